// Endings from outside: every ending signal ends ampdeck promptly on each display port,
// with the terminal as it was before; Ctrl-Z and fg in a real shell leave the keys working.
#include <gtest/gtest.h>
#include <termios.h>

#include "tests/cli/cli.h"

using namespace cli;

namespace {

// A private X server for the window port; empty display when Xvfb is missing.
struct TXvfb {
    pid_t pid = -1;
    std::string display;
    TXvfb() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 10000) > 0 && read(fds[0], buf, sizeof buf - 1) > 0) display = ":" + std::to_string(atoi(buf));
        close(fds[0]);
    }
    ~TXvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// ampdeck waiting for a player that never comes, on the port a test names.
TEST(Signals, EndEveryPortPromptlyDuringTheWait) {
    TXvfb x;
    struct Case {
        const char* port;
        int sig;
    } cases[] = {
        {"file", SIGTERM},
        {"tty", SIGTERM},
        {"tty", SIGINT},
        {"sdl", SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + strsignal(c.sig));
        if (strcmp(c.port, "sdl") == 0 && x.display.empty()) {
            ADD_FAILURE() << "Xvfb did not start";
            continue;
        }
        TRun run("sig");
        run.settings("");
        if (strcmp(c.port, "tty") == 0) writeFile(run.path("orvix.cfg"), kTtyConfig);
        if (strcmp(c.port, "sdl") == 0)
            writeFile(run.path("orvix.cfg"), "displaydriver=g15\nportdriver=sdl\nwidth=160\nheight=43\nactive=1\n");
        TTerm term;
        std::vector<std::pair<std::string, std::string>> env = run.env();
        env.push_back({"DISPLAY", x.display});
        TProc amp = startOn(term, {bin("ampdeck")}, run.dir, env);
        run.procs.push_back(&amp);
        // The countdown is up once the terminal is raw and a picture or frame arrived.
        ASSERT_TRUE(waitFor([&] { return !term.cooked(); }, 20));
        ASSERT_TRUE(waitFor(
            [&] {
                return term.size() > 2000 || access(run.path("lcd.pbm").c_str(), F_OK) == 0 ||
                       strcmp(c.port, "sdl") == 0;
            },
            20))
            << term.output();
        if (strcmp(c.port, "sdl") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        auto sent = Clock::now();
        kill(amp.pid, c.sig);
        int code = amp.waitExit(5);
        double took = std::chrono::duration<double>(Clock::now() - sent).count();
        EXPECT_EQ(code, 128 + c.sig) << term.output();
        EXPECT_LT(took, 1.0);
        EXPECT_TRUE(term.cooked());
    }
}

// The endings that used to leave the terminal raw with the cursor hidden.
TEST(Signals, EveryEndingGivesTheTerminalBack) {
    for (int sig : {SIGQUIT, SIGPIPE, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TRun run("sigtty");
        run.settings("");
        writeFile(run.path("orvix.cfg"), kTtyConfig);
        TTerm term;
        TProc amp = startOn(term, {bin("ampdeck")}, run.dir, run.env());
        run.procs.push_back(&amp);
        ASSERT_TRUE(waitFor([&] { return !term.cooked(); }, 20)) << term.output();
        ASSERT_TRUE(waitFor([&] { return term.size() > 2000; }, 20));
        size_t before = term.size();
        kill(amp.pid, sig);
        EXPECT_EQ(amp.waitExit(5), 128 + sig);
        EXPECT_TRUE(term.cooked());
        EXPECT_TRUE(waitFor([&] { return term.output().find("\x1b[?25h", before) != std::string::npos; }, 2))
            << "cursor left hidden";
    }
}

}  // namespace
