// The real ampdeck-host program: the plug-in loaded beside it, messages from another
// process, and a clean end on a signal or after --seconds.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "os/clock.h"
#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"
#include "player/wamsg.h"
#include "tests/host/tone_file.h"

struct HostProcess : ::testing::Test {
    std::string dir, shmName, semName;
    pid_t pid = -1;

    void SetUp() override {
        char t[] = "/tmp/ampdeck-hostproc-XXXXXX";
        dir = mkdtemp(t) ? t : "/tmp";
        std::string tag = std::to_string(getpid());
        shmName = "/ampdeck-hp-" + tag;
        semName = "/ampdeck-hp-sem-" + tag;
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        os_shm_unlink(shmName.c_str());
        os_sem_unlink(semName.c_str());
        (void)!system(("rm -rf '" + dir + "'").c_str());
    }

    void launch(std::vector<std::string> args) {
        pid = fork();
        if (pid == 0) {
            setenv(TWASHARE_SHM_ENV, shmName.c_str(), 1);
            setenv(TWASHARE_SEM_ENV, semName.c_str(), 1);
            std::string bin = std::string(AMPDECK_BIN_DIR) + "/ampdeck-host";
            std::vector<char*> argv{(char*)bin.c_str()};
            for (std::string& a : args) argv.push_back((char*)a.c_str());
            argv.push_back(nullptr);
            freopen((dir + "/stderr").c_str(), "w", stderr);
            execv(bin.c_str(), argv.data());
            _exit(127);
        }
    }

    // Waits until the block exists and frames are being written.
    TOSSHM* waitForBlock() {
        for (int i = 0; i < 200; ++i) {
            TOSSHM* s = os_shm_open(shmName.c_str(), TWASHARE_SIZE, 0);
            if (s && ((TWASHARE*)os_shm_view(s))->frameCounter > 1) return s;
            if (s) os_shm_close(s);
            os_sleep_ms(25);
        }
        return nullptr;
    }

    int waitExit(int ms) {
        for (int i = 0; i < ms / 10; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            os_sleep_ms(10);
        }
        return -1;
    }

    std::string file(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(HostProcess, AnswersAnotherProcessAndEndsCleanlyOnSigterm) {
    std::string extra = dir + "/extra.wav";
    ASSERT_TRUE(writeTone(extra, 22050, 1, 2.0, 440, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    launch({"--playlist", AMPDECK_DATA_DIR "/demo.m3u", "--dir", dir, "--log", dir + "/log", "--fps", "60",
            "--device", "none"});
    TOSSHM* s = waitForBlock();
    ASSERT_NE(s, nullptr) << file(dir + "/stderr");
    const TWASHARE* w = (const TWASHARE*)os_shm_view(s);
    HWND hwnd = w->hwnd;
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(wa_playlist_length(hwnd), 12);
    EXPECT_EQ(wa_is_playing(hwnd), 1);
    EXPECT_STREQ(w->title, "Aurora Lane - Morning Light");
    EXPECT_EQ(w->listLength, 12);
    EXPECT_EQ(w->titleCount, 12);
    wa_enqueue_file(hwnd, extra.c_str());
    EXPECT_EQ(wa_playlist_length(hwnd), 13);
    wa_command(hwnd, WAC_NEXT_TRACK);
    EXPECT_EQ(wa_playlist_pos(hwnd), 1);
    wa_write_playlist(hwnd);
    std::string saved = file(dir + "/winamp.m3u");
    EXPECT_NE(saved.find("#EXTINF:187,Zo\xC3\xAB B\xC3\xA9ranger"), std::string::npos);
    EXPECT_NE(saved.find("#EXTINF:2,extra\r\n" + extra + "\r\n"), std::string::npos);
    // The plug-in follows within a track refresh (6 frames at 60 fps).
    for (int i = 0; i < 100 && w->listPosition != 1; ++i) os_sleep_ms(10);
    EXPECT_EQ(w->listPosition, 1);
    EXPECT_EQ(w->sampleRate, 48);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitExit(3000), 0);
    EXPECT_EQ(w->active, 0);  // the plug-in's Quit ran
    std::string log = file(dir + "/log");
    size_t a = log.find("WM_COPYDATA 100 " + extra + "\n");
    size_t b = log.find("WM_COMMAND 40048\n");
    size_t c = log.find("WM_USER 0 120\n");
    EXPECT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    os_shm_close(s);
}

TEST_F(HostProcess, SecondsEndsItAndBadInputIsReported) {
    std::string bad = dir + "/bad.m3u";
    std::ofstream(bad) << "/nowhere/a.mp3\n" << dir << "\n";
    launch({"--playlist", bad, "--seconds", "1"});
    EXPECT_EQ(waitExit(5000), 0);
    EXPECT_NE(file(dir + "/stderr").find("not a file"), std::string::npos);

    launch({"--playlist", dir + "/missing.m3u", "--seconds", "0"});
    EXPECT_EQ(waitExit(5000), 0);
    EXPECT_NE(file(dir + "/stderr").find("cannot read playlist"), std::string::npos);

    launch({"--demo", "--plugin", dir + "/none.so", "--seconds", "1"});
    EXPECT_EQ(waitExit(5000), 1);
    EXPECT_NE(file(dir + "/stderr").find("cannot load plug-in"), std::string::npos);

    launch({"--fps", "0", "--demo"});
    EXPECT_EQ(waitExit(5000), 2);
}
