// A terminal for whole-program tests: a pseudo-terminal whose output is kept, and programs
// started on it as a user starts them from a shell (stdin, stdout and stderr the terminal,
// which is their controlling terminal).
#pragma once
#include "tests/e2e/e2e.h"

namespace cli {

using namespace e2e;

struct TTerm {
    int master = -1, slaveFd = -1;
    std::string slave;
    std::thread drain;
    std::atomic<bool> stopping{false};
    std::mutex m;
    std::string text;  // everything the programs wrote, guarded by m

    explicit TTerm(int cols = 160, int rows = 40) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = ptsname(master);
        slaveFd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        resize(cols, rows);
        drain = std::thread([this] {
            char buf[65536];
            while (!stopping) {
                struct pollfd p = {master, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) {
                    std::lock_guard<std::mutex> g(m);
                    text.append(buf, (size_t)n);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        });
    }
    ~TTerm() {
        stopping = true;
        if (drain.joinable()) drain.join();
        if (slaveFd >= 0) ::close(slaveFd);
        if (master >= 0) ::close(master);
    }
    void resize(int cols, int rows) {
        struct winsize ws {};
        ws.ws_col = (unsigned short)cols;
        ws.ws_row = (unsigned short)rows;
        ioctl(master, TIOCSWINSZ, &ws);
    }
    std::string output() {
        std::lock_guard<std::mutex> g(m);
        return text;
    }
    size_t size() {
        std::lock_guard<std::mutex> g(m);
        return text.size();
    }
    bool type(const std::string& keys) { return ::write(master, keys.data(), keys.size()) == (ssize_t)keys.size(); }
    // Raw mode is on (ampdeck reads the keys one by one).
    bool cooked() {
        struct termios t {};
        return tcgetattr(slaveFd, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }
};

// Starts argv in `dir` on the terminal, with the extra environment.
inline TProc startOn(TTerm& term, const std::vector<std::string>& argv, const std::string& dir,
                     const std::vector<std::pair<std::string, std::string>>& env) {
    TProc p;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int s = ::open(term.slave.c_str(), O_RDWR);
        if (s < 0) _exit(126);
        dup2(s, 0);
        dup2(s, 1);
        dup2(s, 2);
        if (s > 2) ::close(s);
        if (chdir(dir.c_str()) != 0) _exit(125);
        setenv("TERM", "xterm", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    p.pid = pid;
    return p;
}

// Runs `cmd` through the shell; its output with stderr, and its exit code in *status.
inline std::string shell(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) out += buf;
    int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

inline const char* kTtyConfig = "[display 1]\ndisplaydriver=g15\nportdriver=tty\nwidth=160\nheight=43\nactive=1\n";

}  // namespace cli
