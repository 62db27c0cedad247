// The terminal's own keys with a player running: Up and Down on the list pages, the volume
// keys on the sound server's Master volume, and the keys after Ctrl-Z and fg in a shell.
#include <gtest/gtest.h>

#include <regex>

#include "tests/cli/cli.h"
#include "tests/support/sound_server.h"

using namespace cli;

namespace {

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kMute = "\x1b[2~";

// ampdeck (file display, keys on a pipe) following ampdeck-host on a playlist of its own.
struct TSession {
    TRun run;
    TProc host, amp;
    explicit TSession(const std::string& tag, const std::string& settings,
                      const std::vector<std::pair<std::string, std::string>>& extraEnv = {})
        : run(tag) {
        run.settings(settings);
        std::string list = run.playlist("keys.m3u", {"One", "Two", "Three", "Four", "Five"}, 300);
        std::vector<std::pair<std::string, std::string>> env = run.env();
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        host = spawn({bin("ampdeck-host"), "--playlist", list, "--dir", run.dir, "--log", run.path("host.log")},
                     run.dir, env, false, run.path("host.out"));
        run.procs.push_back(&host);
        amp = spawn({bin("ampdeck")}, run.dir, env, true, run.path("ampdeck.out"));
        run.procs.push_back(&amp);
    }
    bool started() {
        return waitFor([&] { return countLines(run.logLines("host.log"), "WM_USER 0 120") > 0; }, 60);
    }
    // The entry the Playlist page starts with its key "1" (code 121 carries the index).
    int played(size_t nth) {
        int index = -1;
        waitFor(
            [&] {
                size_t seen = 0;
                for (const std::string& l : run.logLines("host.log")) {
                    int i, code;
                    if (sscanf(l.c_str(), "WM_USER %d %d", &i, &code) == 2 && code == 121 && ++seen == nth) {
                        index = i;
                        return true;
                    }
                }
                return false;
            },
            20);
        return index;
    }
};

TEST(TerminalKeys, UpAndDownMoveTheHighlightUpAndDownOnThePlaylist) {
    TSession s("listkeys", "startPage=2\n");
    ASSERT_TRUE(s.started()) << s.amp.output();
    auto key = [&](const std::string& k) {
        ASSERT_TRUE(s.amp.send(k));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    key("1");
    int first = s.played(1);
    ASSERT_GE(first, 0) << s.amp.output();
    ASSERT_LE(first, 2);
    key(kDown);
    key(kDown);
    key("1");
    EXPECT_EQ(s.played(2), first + 2) << "Down moves the highlight down the list";
    key(kUp);
    key("1");
    EXPECT_EQ(s.played(3), first + 1) << "Up moves it up";
}

// A private sound server with a null sink, reached through ALSA's default mixer; only the
// programs started here are led to it, not this process.
struct TSoundServer {
    TSOUNDSERVER server;
    std::string skip;
    TSoundServer() {
        if (!soundServerStart(&server, false)) skip = server.error;
    }
    ~TSoundServer() { soundServerStop(&server); }
    std::string pactl(const std::string& args) { return soundServerCommand(server, "pactl " + args); }
    // The null sink's volume in raw units (65536 is 100 %), -1 when unreadable.
    long volume() {
        std::smatch m;
        std::string out = pactl("get-sink-volume @DEFAULT_SINK@");
        if (!std::regex_search(out, m, std::regex(R"(:\s*(\d+)\s*/)"))) return -1;
        return std::stol(m[1]);
    }
    std::vector<std::pair<std::string, std::string>> env() const { return soundServerEnv(server); }
};

TEST(TerminalKeys, VolumeKeysStepTheMasterVolumeAndMuteTogglesIt) {
    TSoundServer sound;
    if (!sound.skip.empty()) GTEST_SKIP() << sound.skip;
    sound.pactl("set-sink-volume @DEFAULT_SINK@ 32768");
    // The winmsg sockets live in the runtime folder: the host and ampdeck share the server's.
    TSession s("volkeys", "startPage=1\nmasterAudioDevice=0\n", sound.env());
    ASSERT_TRUE(s.started()) << s.amp.output();
    const long step = 65536 / 50;
    struct Step {
        std::string key;
        long expect;
    } steps[] = {
        {kUp, 32768 + step}, {kUp, 32768 + 2 * step}, {kDown, 32768 + step}, {kMute, 0}, {kMute, 32768 + step},
    };
    for (const Step& st : steps) {
        ASSERT_TRUE(s.amp.send(st.key));
        EXPECT_TRUE(waitFor([&] { return std::labs(sound.volume() - st.expect) <= 2; }, 5))
            << "volume " << sound.volume() << ", expected " << st.expect << "\n"
            << s.amp.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

// A shell with job control in tmux, as a user has it.
struct TTmux {
    std::string socket;
    bool ok = false;
    explicit TTmux(const std::string& tag) : socket("ampdeck-cli-" + tag + "-" + std::to_string(getpid())) {
        ok = system(("tmux -L " + socket +
                     " -f /dev/null new-session -d -x 170 -y 40 "
                     "'env -i PATH=/usr/bin:/bin TERM=xterm LANG=C.UTF-8 bash --norc --noprofile -i'")
                        .c_str()) == 0;
    }
    ~TTmux() { system(("tmux -L " + socket + " kill-server 2>/dev/null").c_str()); }
    void keys(const std::string& k) { system(("tmux -L " + socket + " send-keys " + k).c_str()); }
    void line(const std::string& text) { keys("-l '" + text + "'"), keys("Enter"); }
    std::string screen() {
        std::string out;
        FILE* p = popen(("tmux -L " + socket + " capture-pane -p -S -100").c_str(), "r");
        if (!p) return out;
        char buf[4096];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
        return out;
    }
    bool shows(const std::string& text, double seconds) {
        return waitFor([&] { return screen().find(text) != std::string::npos; }, seconds);
    }
};

TEST(TerminalKeys, CtrlZAndFgGiveTheShellItsTerminalAndTheKeysWorkAtOnce) {
    if (system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "no tmux";
    TRun run("ctrlz");
    run.settings("");
    writeFile(run.path("orvix.cfg"), kTtyConfig);
    TTmux tmux("ctrlz");
    ASSERT_TRUE(tmux.ok);
    tmux.line("cd " + run.dir + " && export " + TWASHARE_SHM_ENV + "=" + run.shm + " " + TWASHARE_SEM_ENV + "=" +
              run.sem + " && PS1='$ '");
    tmux.line(bin("ampdeck"));
    ASSERT_TRUE(tmux.shows("\xe2\x96\x84", 20)) << tmux.screen();  // the countdown's picture
    tmux.keys("C-z");
    ASSERT_TRUE(tmux.shows("Stopped", 5)) << tmux.screen();
    tmux.line("stty -a | grep -o -- ' -*icanon'");
    EXPECT_TRUE(tmux.shows("\nicanon\n", 5)) << "the shell got a raw terminal back\n" << tmux.screen();
    tmux.line("fg");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    tmux.keys("x");  // any key ends the wait; no Enter
    EXPECT_TRUE(tmux.shows("Winamp plugin not found", 5)) << tmux.screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the shell's prompt again
    tmux.line("echo EXIT=$?");
    EXPECT_TRUE(tmux.shows("EXIT=6", 5)) << tmux.screen();
}
