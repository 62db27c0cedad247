// The program under bad conditions: the player killed and started again, the player
// closing with exitOnClose, a feed server that never answers, a stray process holding the
// block's lock. Each runs the real ampdeck and ampdeck-host in a run folder of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "e2e.h"
#include "os/sem.h"

using namespace e2e;

namespace {

bool exists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

// Nanosecond modification time of a file, 0 when missing: the file device rewrites
// lcd.pbm on every pass, so a moving stamp means the main loop runs.
long long stamp(const std::string& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return 0;
    return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

bool loopRuns(const TRun& run, double seconds) {
    long long first = stamp(run.path("lcd.pbm"));
    return waitFor([&] { return stamp(run.path("lcd.pbm")) != first; }, seconds);
}

// Seeks ampdeck asks of the player (the "s" key), as the host logged them.
int seeks(const TRun& run, const std::string& log) {
    int n = 0;
    for (const std::string& l : run.logLines(log))
        if (l.size() > 4 && l.compare(0, 8, "WM_USER ") == 0 && l.compare(l.size() - 4, 4, " 106") == 0) n++;
    return n;
}

// Starts the host and waits until its plug-in has made the block, so ampdeck skips the
// long wait for it.
TProc startHost(TRun& run, const std::string& playlist, const std::string& log,
                const std::vector<std::string>& extra = {}) {
    TProc h = run.host(playlist, log, extra);
    EXPECT_TRUE(waitFor([&] { return exists("/dev/shm" + run.shm); }, 30))
        << "the plug-in made no block: " << readFile(run.path(log + ".out"));
    return h;
}

}  // namespace

// The player dies without a word; ampdeck keeps its last copy on show, and follows the
// player that comes up next in the same block.
TEST(Robustness, HostKilledMidRunThenRestarted) {
    TRun run("kill");
    run.settings("startPage=1\n");
    std::string list1 = run.playlist("first.m3u", {"First host one", "First host two"});
    std::string list2 = run.playlist("second.m3u", {"Second host one", "Second host two", "Third"});
    TProc host1 = startHost(run, list1, "host1.log");
    run.procs.push_back(&host1);
    TProc amp = run.ampdeck();
    run.procs.push_back(&amp);

    // ampdeck is up when it asked the first host to save its playlist and its seeks arrive.
    ASSERT_TRUE(waitFor([&] { return countLines(run.logLines("host1.log"), "WM_USER 0 120") > 0; }, 60))
        << amp.output();
    amp.send("s");
    ASSERT_TRUE(waitFor([&] { return seeks(run, "host1.log") > 0; }, 30)) << amp.output();

    kill(host1.pid, SIGKILL);
    ASSERT_EQ(host1.waitExit(20), 128 + SIGKILL);

    // Alone: still running and drawing, the last copy on show (the page is not blank).
    ASSERT_TRUE(loopRuns(run, 30)) << amp.output();
    ASSERT_TRUE(waitFor([&] { return !run.frame().empty(); }, 10));
    EXPECT_GT(run.frame().setCount(), 50);
    amp.send("s");  // a key for a dead player: no hang
    ASSERT_TRUE(loopRuns(run, 30)) << amp.output();
    EXPECT_TRUE(amp.running());

    // A new player in the same block: ampdeck talks to the new player's window.
    TProc host2 = startHost(run, list2, "host2.log");
    run.procs.push_back(&host2);
    ASSERT_TRUE(waitFor(
        [&] {
            amp.send("s");
            return seeks(run, "host2.log") > 0;
        },
        60))
        << amp.output();
    EXPECT_EQ(seeks(run, "host1.log"), 1);

    amp.send("\x1b");
    EXPECT_EQ(amp.waitExit(60), 0) << amp.output();
    host2.stop();
}

// With exitOnClose on, ampdeck ends by itself, with exit code 0, when the plug-in quits.
TEST(Robustness, ExitOnCloseEndsWithThePlayer) {
    TRun run("close");
    run.settings("exitOnClose=on\n");
    std::string list = run.playlist("list.m3u", {"Closing soon"});
    TProc host = startHost(run, list, "host.log");
    run.procs.push_back(&host);
    TProc amp = run.ampdeck();
    run.procs.push_back(&amp);
    // The player closes (SIGTERM unloads the plug-in as a quit does) only once ampdeck has
    // attached: a player that ends on a clock could be gone before a slow start-up.
    ASSERT_TRUE(waitFor([&] { return countLines(run.logLines("host.log"), "WM_USER 0 120") > 0; }, 60)) << amp.output();
    kill(host.pid, SIGTERM);
    EXPECT_EQ(host.waitExit(60), 0) << readFile(run.path("host.log.out"));
    // The plug-in's quit clears the active flag; the next second's track update sees it.
    EXPECT_EQ(amp.waitExit(60), 0) << amp.output();
}

// The same without exitOnClose: the player's end is not the program's end.
TEST(Robustness, WithoutExitOnCloseTheProgramStays) {
    TRun run("stay");
    run.settings("exitOnClose=off\n");
    std::string list = run.playlist("list.m3u", {"Closing soon"});
    TProc host = startHost(run, list, "host.log");
    run.procs.push_back(&host);
    TProc amp = run.ampdeck();
    run.procs.push_back(&amp);
    ASSERT_TRUE(waitFor([&] { return countLines(run.logLines("host.log"), "WM_USER 0 120") > 0; }, 60));
    kill(host.pid, SIGTERM);
    EXPECT_EQ(host.waitExit(60), 0);
    // Several seconds of track updates after the player went: still drawing.
    for (int i = 0; i < 3; i++) ASSERT_TRUE(loopRuns(run, 30)) << amp.output();
    auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until) ASSERT_TRUE(loopRuns(run, 30));
    EXPECT_TRUE(amp.running());
    amp.send("\x1b");
    EXPECT_EQ(amp.waitExit(60), 0) << amp.output();
}

// A feed server that takes the connection and never answers: start-up gives up after the
// bounded download and the display comes up while the server still holds the line.
TEST(Robustness, HangingFeedServerDoesNotHoldTheDisplay) {
    int srv = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(srv, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(srv, (sockaddr*)&a, sizeof a), 0);
    ASSERT_EQ(listen(srv, 8), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(srv, (sockaddr*)&a, &len), 0);
    int port = ntohs(a.sin_port);
    std::atomic<bool> done{false};
    std::atomic<int> accepted{0};
    // Accepts and reads whatever comes, answers nothing, for as long as the test runs.
    std::thread server([&] {
        std::vector<int> held;
        while (!done) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(srv, &fds);
            timeval tv{0, 50000};
            if (select(srv + 1, &fds, nullptr, nullptr, &tv) > 0) {
                int c = accept(srv, nullptr, nullptr);
                if (c >= 0) {
                    held.push_back(c);
                    accepted++;
                }
            }
        }
        for (int c : held) close(c);
    });

    TRun run("feed");
    run.settings("rss_url=http://127.0.0.1:" + std::to_string(port) + "/feed.xml\npage_rss=on\n");
    std::string list = run.playlist("list.m3u", {"News while it hangs"});
    TProc host = startHost(run, list, "host.log");
    run.procs.push_back(&host);
    auto start = Clock::now();
    TProc amp = run.ampdeck();
    run.procs.push_back(&amp);
    ASSERT_TRUE(waitFor([&] { return accepted > 0; }, 30)) << amp.output();
    // The download runs in the background: the display is up and drawing while the
    // transfer still waits for the server (its failure, after the 15 s bound, would print
    // "RSS feed unavailable").
    bool up = waitFor([&] { return countLines(run.logLines("host.log"), "WM_USER 0 120") > 0; }, 60);
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(up) << "start-up still held after " << took << " s: " << amp.output();
    EXPECT_TRUE(loopRuns(run, 30));
    EXPECT_EQ(amp.output().find("RSS feed unavailable"), std::string::npos)
        << "the display waited for the download: " << amp.output();
    EXPECT_EQ(accepted, 1) << "the feed is fetched once at start";
    // Esc ends the program at once; the transfer is let go, not waited for.
    amp.send("\x1b");
    EXPECT_EQ(amp.waitExit(60), 0) << amp.output();
    EXPECT_EQ(amp.output().find("RSS feed unavailable"), std::string::npos) << amp.output();
    done = true;
    server.join();
    close(srv);
}

// Another process takes the block's lock and keeps it: every copy times out with its line,
// keys still work, Esc still ends the program; once the lock is free copies go on.
TEST(Robustness, StraySemaphoreHolderGivesTimeOutsNoHang) {
    TRun run("sem");
    run.settings("startPage=1\n");
    std::string list = run.playlist("list.m3u", {"Locked out"});
    TProc host = startHost(run, list, "host.log");
    run.procs.push_back(&host);
    TProc amp = run.ampdeck();
    run.procs.push_back(&amp);
    ASSERT_TRUE(waitFor([&] { return countLines(run.logLines("host.log"), "WM_USER 0 120") > 0; }, 60));

    // The stray: a child that takes the lock, then waits for a word on a pipe to let go.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    int took[2];
    ASSERT_EQ(pipe(took), 0);
    pid_t stray = fork();
    if (stray == 0) {
        close(go[1]);
        close(took[0]);
        TOSSEM* s = os_sem_open(run.sem.c_str());
        int ok = s && os_sem_wait(s, 30000) == OS_WAIT_OK;
        char c = ok ? 'y' : 'n';
        if (write(took[1], &c, 1) != 1) _exit(3);
        if (read(go[0], &c, 1) < 0) _exit(4);
        if (ok) os_sem_release(s);
        _exit(ok ? 0 : 2);
    }
    close(go[0]);
    close(took[1]);
    char c = 0;
    ASSERT_EQ(read(took[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    const std::string line = "updateWinampInfo(): WaitForSingleObject(): timed out";
    ASSERT_TRUE(waitFor([&] { return countOccurrences(amp.output(), line) >= 2; }, 60)) << amp.output();
    // Keys are still handled: a seek reaches the player although the block stays locked.
    int before = seeks(run, "host.log");
    amp.send("s");
    ASSERT_TRUE(waitFor([&] { return seeks(run, "host.log") > before; }, 60)) << amp.output();

    // The lock comes back: the time-outs stop (the count settles) and the program goes on.
    ASSERT_EQ(write(go[1], "x", 1), 1);
    int st = 0;
    ASSERT_EQ(waitpid(stray, &st, 0), stray);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    int settled = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            int n = countOccurrences(amp.output(), line);
            if (n == settled) return true;
            settled = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            return false;
        },
        90));
    EXPECT_TRUE(loopRuns(run, 30));

    amp.send("\x1b");
    EXPECT_EQ(amp.waitExit(60), 0) << amp.output();
    close(go[1]);
    close(took[0]);
}
