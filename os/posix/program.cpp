// The running program's place and its stop request on Linux.
#include "os/program.h"

#include <unistd.h>

#include <climits>
#include <csignal>

namespace {
volatile sig_atomic_t g_stop = 0;
void onStop(int) { g_stop = 1; }
}  // namespace

std::string os_program_dir() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    std::string p(self, (size_t)n);
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

std::string os_current_dir() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}

void os_stop_requests_install() {
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
    std::signal(SIGHUP, onStop);  // a closed terminal ends it cleanly too
    std::signal(SIGPIPE, SIG_IGN);
}

int os_stop_requested() { return g_stop ? 1 : 0; }

TOSFINESLEEP::TOSFINESLEEP() {}
TOSFINESLEEP::~TOSFINESLEEP() {}
