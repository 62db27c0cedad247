// The whole program from outside (shared by the end-to-end tests and the whole-process
// benchmark, so it needs no test framework): a run folder of its own (orvix.cfg with a file device,
// winamp.dat, a private shared block and lock named through the environment), ampdeck and
// ampdeck-host as real processes, console keys on a pipe, and bounded waits that poll.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/twashare.h"
#include "tests/support/pbm.h"

namespace e2e {

using Clock = std::chrono::steady_clock;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// Polls `cond` every 20 ms until it holds or `seconds` pass; true when it held. The bounds
// are generous: a loaded two-core machine running the sanitizer build is the yardstick.
inline bool waitFor(const std::function<bool()>& cond, double seconds) {
    auto until = Clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    for (;;) {
        if (cond()) return true;
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A frame the file driver wrote (P4 PBM); empty when the file is missing or cut.
struct TPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> px;  // one byte per pixel, 1 set
    bool empty() const { return px.empty(); }
    int setCount() const {
        int n = 0;
        for (uint8_t p : px) n += p;
        return n;
    }
};

inline TPicture readPbm(const std::string& path) {
    TPBM pbm = parsePbm(readFile(path));
    TPicture pic;
    pic.width = pbm.width;
    pic.height = pbm.height;
    pic.px = std::move(pbm.px);
    return pic;
}

// A child process: its id, the write end of its standard input (or -1), its output file.
struct TProc {
    pid_t pid = -1;
    int stdinFd = -1;
    std::string outPath;
    int status = -1;  // wait status once reaped

    bool running() {
        if (pid <= 0) return false;
        if (status != -1) return false;
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            status = st;
            return false;
        }
        return r == 0;
    }
    // Waits up to `seconds` for the end; the exit code, 128 + signal, or -1 still running.
    int waitExit(double seconds) {
        waitFor([&] { return !running(); }, seconds);
        if (status == -1) return -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return -1;
    }
    // Types console keys; false when the pipe is closed (the program ended).
    bool send(const std::string& keys) {
        return stdinFd >= 0 && ::write(stdinFd, keys.data(), keys.size()) == (ssize_t)keys.size();
    }
    std::string output() const { return readFile(outPath); }
    // Ends the process if it still runs (SIGKILL after a grace period) and reaps it.
    void stop(int sig = SIGTERM) {
        if (stdinFd >= 0) {
            ::close(stdinFd);
            stdinFd = -1;
        }
        if (!running()) return;
        kill(pid, sig);
        if (waitExit(20) == -1) {
            kill(pid, SIGKILL);
            waitExit(20);
        }
    }
};

// A pseudo-terminal that a child takes as its controlling terminal, so the g15 driver's
// terminal port draws there. A thread drains it, so the child never blocks on output, and
// notes when each piece of output arrived. The parent keeps the slave open too: a master
// with no slave open reads nothing but errors.
struct TPty {
    int master = -1, slaveFd = -1;
    std::string slave;
    std::thread drain;
    std::atomic<bool> stopping{false};
    std::atomic<long> bytes{0};
    std::mutex m;
    std::vector<Clock::time_point> arrivals;  // guarded by m

    bool open(int cols = 160, int rows = 48) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        slave = ptsname(master);
        slaveFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        struct winsize ws {};
        ws.ws_col = (unsigned short)cols;
        ws.ws_row = (unsigned short)rows;
        ioctl(master, TIOCSWINSZ, &ws);
        drain = std::thread([this] {
            char buf[65536];
            while (!stopping) {
                struct pollfd p = {master, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) {
                    bytes += n;
                    std::lock_guard<std::mutex> g(m);
                    arrivals.push_back(Clock::now());
                } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        });
        return true;
    }
    ~TPty() {
        stopping = true;
        if (drain.joinable()) drain.join();
        if (slaveFd >= 0) ::close(slaveFd);
        if (master >= 0) ::close(master);
    }
};

// Starts argv[0] (a program of the build) in `dir` with extra environment entries, console
// keys on a pipe when `keysPipe`, output (both streams) into outPath. With a terminal path
// the child starts a session whose controlling terminal that is (a pty's slave).
inline TProc spawn(const std::vector<std::string>& argv, const std::string& dir,
                   const std::vector<std::pair<std::string, std::string>>& env, bool keysPipe,
                   const std::string& outPath, const std::string& controllingTty = "") {
    TProc p;
    p.outPath = outPath;
    int in[2] = {-1, -1};
    if (keysPipe && pipe(in) != 0) return p;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!controllingTty.empty()) {
            setsid();
            int s = ::open(controllingTty.c_str(), O_RDWR);  // becomes the controlling terminal
            if (s < 0) _exit(126);
            if (s > 2) ::close(s);
        }
        int nul = ::open("/dev/null", O_RDONLY);
        dup2(keysPipe ? in[0] : nul, 0);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        if (keysPipe) {
            ::close(in[0]);
            ::close(in[1]);
        }
        if (chdir(dir.c_str()) != 0) _exit(125);
        // The terminal port refuses a dumb terminal; the test's pty is not one.
        if (!controllingTty.empty()) setenv("TERM", "xterm", 1);
        for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (keysPipe) {
        ::close(in[0]);
        p.stdinFd = in[1];
        signal(SIGPIPE, SIG_IGN);
    }
    p.pid = pid;
    return p;
}

inline std::string bin(const char* name) { return std::string(AMPDECK_BIN_DIR) + "/" + name; }

// Settings every run uses on top of its own: the feed on a closed loopback port (no test
// reaches outside the machine), no G15 light device search.
inline const char* kBaseSettings =
    "rss_url=http://127.0.0.1:9/feed.xml\n"
    "rss_updatePeriod=600\n"
    "g15DancingLights=off\n"
    "encoding=UTF-8\n";

// A run folder with its private block and lock names; removed at the end.
struct TRun {
    std::string dir, shm, sem;
    std::vector<TProc*> procs;

    explicit TRun(const std::string& tag) {
        std::string t = "/tmp/ampdeck-e2e-" + tag + "-XXXXXX";
        std::vector<char> tmpl(t.begin(), t.end());
        tmpl.push_back(0);
        if (!mkdtemp(tmpl.data())) abort();
        dir = tmpl.data();
        std::string id = tag + "-" + std::to_string(getpid());
        shm = "/ampdeck-e2e-" + id;
        sem = "/ampdeck-e2e-sem-" + id;
        displayConfig("");
    }
    ~TRun() {
        for (TProc* p : procs) p->stop(SIGKILL);
        std::string s = "/dev/shm" + shm, m = "/dev/shm/sem." + sem.substr(1);
        unlink(s.c_str());
        unlink(m.c_str());
        if (!getenv("AMPDECK_E2E_KEEP")) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // orvix.cfg: a file device writing lcd.pbm into the run folder, plus `more` sections.
    void displayConfig(const std::string& more) {
        writeFile(path("orvix.cfg"),
                  "[display 1]\ndisplaydriver=file\nportdriver=pbm\nwidth=160\n"
                  "height=43\ndata=0\ndisplaywindow=0,0,159,42\nactive=1\n" +
                      more);
    }
    void settings(const std::string& lines) { writeFile(path("winamp.dat"), kBaseSettings + lines); }

    std::vector<std::pair<std::string, std::string>> env() const {
        return {{TWASHARE_SHM_ENV, shm}, {TWASHARE_SEM_ENV, sem}, {"ORVIX_FRAME_DIR", dir}};
    }

    // ampdeck with console keys on a pipe; its output in ampdeck.out (or `out`).
    TProc ampdeck(const std::string& out = "ampdeck.out", const TPty* pty = nullptr) {
        return spawn({bin("ampdeck")}, dir, env(), true, path(out), pty ? pty->slave : "");
    }
    // ampdeck-host on the playlist file (or --demo when empty), logging to `log`.
    TProc host(const std::string& playlist, const std::string& log, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> a = {bin("ampdeck-host")};
        if (playlist.empty())
            a.push_back("--demo");
        else {
            a.push_back("--playlist");
            a.push_back(playlist);
        }
        for (const std::string& e : {std::string("--dir"), dir, std::string("--log"), path(log)}) a.push_back(e);
        for (const std::string& e : extra) a.push_back(e);
        return spawn(a, dir, env(), false, path(log + ".out"));
    }
    // A playlist of generated entries: "#EXTINF:<len>,<title>" then a path per title.
    std::string playlist(const std::string& name, const std::vector<std::string>& titles, int lengthS = 120) {
        std::string m3u = "#EXTM3U\n";
        for (size_t i = 0; i < titles.size(); i++)
            m3u += "#EXTINF:" + std::to_string(lengthS) + "," + titles[i] + "\n/music/" + name + "/track" +
                   std::to_string(i) + ".mp3\n";
        writeFile(path(name), m3u);
        return path(name);
    }

    TPicture frame() const { return readPbm(path("lcd.pbm")); }
    // Lines the host logged so far.
    std::vector<std::string> logLines(const std::string& log) const {
        std::vector<std::string> out;
        std::istringstream in(readFile(path(log)));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

inline int countLines(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
}

inline int countOccurrences(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
    return n;
}

}  // namespace e2e
