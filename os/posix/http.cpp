// HTTP GET through the ampdeck-fetch helper (os/posix/fetch_main.cpp): the transfer runs in
// a process of its own, so libcurl and its TLS stack (several megabytes) are never loaded
// into the program. The body comes back through a pipe; the helper's exit status says
// whether the transfer worked.
#include "os/http.h"
#include "os/program.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

const TOSHTTPLIMITS os_http_default_limits = {5000, 15000};

namespace {

// Beyond the helper's own time bound: its start and exit.
constexpr long kGraceMs = 3000;

long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The helper beside the running program (the build's bin folder, an installed bin folder)
// or in ../libexec/ampdeck from it.
std::string helperPath() {
    std::string dir = os_program_dir();
    if (dir == ".") return "";  // never a helper from the working directory
    dir += "/";
    for (const char* rel : {"ampdeck-fetch", "../libexec/ampdeck/ampdeck-fetch"}) {
        std::string p = dir + rel;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// Starts the helper with its stdout on `out`, stdin and stderr on /dev/null (its words
// would land in a terminal display's picture). Returns its pid, or -1.
pid_t spawnHelper(const std::string& path, char* const argv[], int out) {
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) return -1;
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The helper starts with the default signal dispositions and no blocked signals,
    // whatever the program set for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

}  // namespace

long os_http_get(const char* url, char* buf, size_t limit, const TOSHTTPLIMITS* limits) {
    if (!url || !*url || (!buf && limit)) return -1;
    if (!limits) limits = &os_http_default_limits;
    static const std::string helper = helperPath();
    if (helper.empty()) return -1;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::string limitArg = std::to_string(limit), connectArg = std::to_string(limits->connectMs),
                totalArg = std::to_string(limits->totalMs);
    char name[] = "ampdeck-fetch";
    char* argv[] = {name, const_cast<char*>(url), limitArg.data(), connectArg.data(), totalArg.data(), nullptr};
    pid_t pid = spawnHelper(helper, argv, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }

    // The body, until the helper closes its end; a helper that outlives its own bound is ended.
    size_t used = 0;
    bool late = false;
    long long deadline = nowMs() + limits->connectMs + limits->totalMs + kGraceMs;
    for (;;) {
        long long left = deadline - nowMs();
        if (left <= 0) {
            late = true;
            break;
        }
        pollfd p = {fds[0], POLLIN, 0};
        int r = poll(&p, 1, (int)(left < INT_MAX ? left : INT_MAX));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char scratch[4096];
        char* into = used < limit ? buf + used : scratch;
        size_t room = used < limit ? limit - used : sizeof scratch;
        ssize_t n = read(fds[0], into, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (used < limit) used += (size_t)n;  // anything past the limit is dropped
    }
    close(fds[0]);
    if (late) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (late || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return (long)used;
}
