// ampdeck driving the stand-in player: the keys' messages as the player logged them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"
#include "player/wamsg.h"

namespace {

// Starts the built player and ampdeck as child processes, feeds ampdeck keys through a pipe on its
// standard input, and reads from the player's log which messages arrived. The shared block gives
// the test the player's window, which both shows that the player is up and lets a test set the
// volume itself. A test calls startHost(), then startDeck(), then press(), and ends with finish()
// before it reads the log. The checks search that log forward from the last match, so they test
// the order of messages and allow others in between.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A newline at the end of the text adds no empty last line, and an empty or unreadable file
    // gives an empty list.
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Index of the first line at or after `from` that starts with `prefix`, or -1.
int findFrom(const std::vector<std::string>& log, size_t from, const std::string& prefix) {
    // A -1 from an earlier search turns into the largest size_t here, so the loop does not run and
    // the result is -1 again.
    for (size_t i = from; i < log.size(); i++)
        if (log[i].compare(0, prefix.size(), prefix) == 0) return (int)i;
    return -1;
}

// Holds one player and one ampdeck with a folder and block names of their own. startHost() has to
// come first: startDeck() waits for a line in the log that the player writes.
struct Session : testing::Test {
    std::string dir, shmName, semName;
    // -1 means no such child. TearDown() signals only values above 0, since kill() with -1 would
    // reach every process the user may signal.
    pid_t host = -1, deck = -1;
    int keys = -1;
    TOSSHM* shm = nullptr;
    HWND player = 0;

    void SetUp() override {
        char name[] = "/tmp/ampdeck_hostXXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        // A block of its own per test: a block left by the previous test's player would hand
        // over that player's dead window.
        static int run = 0;
        std::string tag = std::to_string(getpid()) + "-" + std::to_string(++run);
        shmName = "/ampdeck-wp-" + tag;
        semName = "/ampdeck-wp-sem-" + tag;
        // Set in the test process before any fork, so both children inherit the same two names
        // through execl().
        setenv(TWASHARE_SHM_ENV, shmName.c_str(), 1);
        setenv(TWASHARE_SEM_ENV, semName.c_str(), 1);
        std::string m3u = "#EXTM3U\n";
        // Four entries, t0 to t3, are the count that the reload test expects. At 300 seconds each,
        // the seeks of 3 seconds stay well inside a track.
        for (int i = 0; i < 4; i++)
            m3u += "#EXTINF:300,Title " + std::to_string(i) + "\n/music/t" + std::to_string(i) + ".mp3\n";
        writeFile(dir + "/list.m3u", m3u);
        writeFile(dir + "/orvix.cfg", "displaydriver=file\nportdriver=pbm\nwidth=160\nheight=43\nactive=1\n");
        // The skip time of 3000 is the step, in milliseconds, that the seek test checks between
        // its jumps.
        writeFile(dir + "/winamp.dat", "volumeCtrl=2\ntrackSkipTime=3000\n");
    }

    void TearDown() override {
        if (keys >= 0) close(keys);
        for (pid_t p : {deck, host})
            if (p > 0) {
                // finish() sets deck back to -1 once it has reaped the child, so a process id that
                // is no longer ours is not signalled here.
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
        if (shm) os_shm_close(shm);
        // A killed player leaves its block and lock behind.
        os_shm_unlink(shmName.c_str());
        os_sem_unlink(semName.c_str());
        std::system(("rm -rf '" + dir + "'").c_str());
        unsetenv(TWASHARE_SHM_ENV);
        unsetenv(TWASHARE_SEM_ENV);
    }

    void startHost() {
        host = fork();
        if (host == 0) {
            std::string bin = AMPDECK_BIN_DIR "/ampdeck-host";
            execl(bin.c_str(), "ampdeck-host", "--playlist", (dir + "/list.m3u").c_str(), "--log",
                  (dir + "/host.log").c_str(), "--dir", dir.c_str(), (char*)nullptr);
            // Reached only when execl() fails. _exit() leaves without running the test program's
            // exit handlers or flushing its copied output buffers a second time.
            _exit(127);
        }
        for (int i = 0; i < 200 && !player; i++) {
            // The open is retried until the block exists, and the view is then read until the
            // window is non-zero: 200 tries of 50 ms, about 10 seconds at most.
            if (!shm) shm = os_shm_open(shmName.c_str(), TWASHARE_SIZE, 0);
            if (shm) player = ((const TWASHARE*)os_shm_view(shm))->hwnd;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_NE(player, 0u) << "the player did not publish its block";
    }

    void startDeck() {
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        deck = fork();
        if (deck == 0) {
            dup2(in[0], 0);
            // The child must drop its copy of the write end, or its standard input would not reach
            // end of file when the test closes keys.
            close(in[1]);
            if (chdir(dir.c_str()) != 0) _exit(120);
            setenv("ORVIX_FRAME_DIR", dir.c_str(), 1);
            if (!freopen((dir + "/deck.out").c_str(), "w", stdout)) _exit(122);
            std::string bin = AMPDECK_BIN_DIR "/ampdeck";
            execl(bin.c_str(), "ampdeck", (char*)nullptr);
            _exit(121);
        }
        close(in[0]);
        keys = in[1];
        // Start-up has run once the program asked the player to save its playlist.
        for (int i = 0; i < 200; i++) {
            // If the line does not come within 200 tries, the loop just runs out and the test goes
            // on to its own checks.
            if (readFile(dir + "/host.log").find("WM_USER 0 120") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // One key (a character or a whole escape sequence), then time for a few passes.
    void press(const std::string& key) {
        // The whole key goes out in one write, so the bytes of an escape sequence arrive together.
        ASSERT_EQ(write(keys, key.data(), key.size()), (ssize_t)key.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }

    int finish() {
        // A lone Escape asks ampdeck to end. The pipe is closed only after press() has given it
        // time to read the key.
        press("\x1b");
        close(keys);
        keys = -1;
        int status = -1;
        for (int i = 0; i < 100; i++) {
            if (waitpid(deck, &status, WNOHANG) == deck) {
                deck = -1;
                // An end by a signal gives -1, so a crash cannot pass for the exit code 0 that the
                // tests expect.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -2;  // still running
    }

    std::vector<std::string> log() { return lines(readFile(dir + "/host.log")); }
};

// These begin with the same byte that finish() sends alone to quit, so they must not be split.
const std::string Up = "\x1b[A", Down = "\x1b[B", Right = "\x1b[C", Left = "\x1b[D", Home = "\x1b[H", End = "\x1b[F";

TEST_F(Session, TransportKeysPlayPauseAndSeekReachThePlayer) {
    startHost();
    startDeck();
    press(Right);
    press(Left);
    press(End);  // stop: play/pause then plays
    press(Home);
    press(Home);  // playing now: pauses
    press("t");  // seek mode: the volume keys seek
    press(Up);
    press(Down);
    press("t");
    press("s");
    press("a");
    EXPECT_EQ(finish(), 0);

    auto l = log();
    int at = findFrom(l, 0, "WM_COMMAND 40048");
    ASSERT_GE(at, 0);
    at = findFrom(l, at, "WM_COMMAND 40044");
    ASSERT_GE(at, 0);
    at = findFrom(l, at, "WM_COMMAND 40047");
    ASSERT_GE(at, 0);
    at = findFrom(l, at, "WM_USER 0 104");
    ASSERT_GE(at, 0);
    at = findFrom(l, at, "WM_COMMAND 40045");  // stopped: play
    ASSERT_GE(at, 0);
    at = findFrom(l, at, "WM_USER 0 104");
    ASSERT_GE(at, 0);
    at = findFrom(l, at, "WM_COMMAND 40046");  // playing: pause
    ASSERT_GE(at, 0);
    // Four seeks of 3000 ms from wherever the track was: forward, back, forward, back.
    std::vector<long> jumps;
    // Without a WM_USER line after the pause the index is -1, the loop is skipped and the count
    // check below fails.
    for (int i = findFrom(l, at, "WM_USER"); i >= 0 && i < (int)l.size(); i++) {
        long w = 0, code = 0;
        if (sscanf(l[i].c_str(), "WM_USER %ld %ld", &w, &code) == 2 && code == 106) jumps.push_back(w);
    }
    // Must stop the test on a wrong count, since the lines below index all four entries.
    ASSERT_EQ(jumps.size(), 4u);
    // Paused, so the position only moves by the jumps: each starts where the last landed.
    EXPECT_GE(jumps[0], 3000);
    EXPECT_EQ(jumps[1], jumps[0] - 3000);
    EXPECT_EQ(jumps[2], jumps[1] + 3000);
    EXPECT_EQ(jumps[3], jumps[2] - 3000);
    EXPECT_EQ(findFrom(l, 0, "WM_USER 255 122"), -1);  // seek mode changed no volume
}

TEST_F(Session, WinampVolumeStepsStopAtTheEnds) {
    startHost();
    startDeck();
    // Sent by the test itself, so the log shows the start value first and ampdeck's step after it.
    // A step is 2: 100 becomes 102, 2 becomes 0, and 254 becomes 255 instead of 256.
    wa_set_volume(player, 254);
    press(Up);
    wa_set_volume(player, 2);
    press(Down);
    wa_set_volume(player, 100);
    press(Up);
    EXPECT_EQ(finish(), 0);
    auto l = log();
    int at = findFrom(l, 0, "WM_USER 254 122");
    ASSERT_GE(at, 0);
    at = findFrom(l, at + 1, "WM_USER 255 122");
    ASSERT_GE(at, 0);
    at = findFrom(l, at, "WM_USER 2 122");
    ASSERT_GE(at, 0);
    at = findFrom(l, at + 1, "WM_USER 0 122");
    ASSERT_GE(at, 0);
    at = findFrom(l, at, "WM_USER 100 122");
    ASSERT_GE(at, 0);
    EXPECT_GE(findFrom(l, at + 1, "WM_USER 102 122"), 0);
}

TEST_F(Session, HitlistWithByteOrderMarkAndCommentsIsEnqueuedAfterAClear) {
    // The mark before the first line and the carriage returns must not end up in a sent name, and
    // the comment lines must not be sent at all.
    writeFile(dir + "/hitlist1.m3u",
              "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:10,One\r\n/music/one.mp3\r\n# a comment\r\n"
              "relative/two.ogg\r\nhttp://example.org/three\r\n");
    startHost();
    startDeck();
    press("m");
    EXPECT_EQ(finish(), 0);
    auto l = log();
    int clear = findFrom(l, 0, "WM_USER 0 101");
    ASSERT_GE(clear, 0);
    std::vector<std::string> sent;
    // The prefix is 16 characters long, so substr(16) leaves just the name. Comparing whole lists
    // checks the order and that nothing extra was sent.
    for (int i = clear; i < (int)l.size(); i++)
        if (l[i].rfind("WM_COPYDATA 100 ", 0) == 0) sent.push_back(l[i].substr(16));
    EXPECT_EQ(sent, (std::vector<std::string>{"/music/one.mp3", "relative/two.ogg", "http://example.org/three"}));
}

TEST_F(Session, PlayersOwnPlaylistIsReloadedFromItsFolder) {
    startHost();
    startDeck();
    press("n");
    EXPECT_EQ(finish(), 0);
    auto l = log();
    int clear = findFrom(l, 0, "WM_USER 0 101");
    ASSERT_GE(clear, 0);
    int copies = 0;
    // Counting starts at the clear, so entries added before it do not count towards the four.
    for (int i = clear; i < (int)l.size(); i++) copies += l[i].rfind("WM_COPYDATA 100 /music/t", 0) == 0;
    EXPECT_EQ(copies, 4);
}

}  // namespace
