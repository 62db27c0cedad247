// The running program's place and its stop request on Windows.
#include "os/program.h"

#include <windows.h>
#include <mmsystem.h>

namespace {
volatile LONG g_stop = 0;

// Ctrl+C, Ctrl+Break, a closed console, log-off and shut-down: the program ends in its own
// time, so a hosted plug-in's Quit still runs.
BOOL WINAPI onConsoleEvent(DWORD) {
    InterlockedExchange(&g_stop, 1);
    return TRUE;
}

std::string folderOf(const char* path, DWORD n, DWORD size) {
    if (n == 0 || n >= size) return ".";
    std::string p(path, n);
    size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? "." : p.substr(0, slash);
}
}  // namespace

std::string os_program_dir() {
    char buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return folderOf(buf, n, sizeof buf);
}

std::string os_current_dir() {
    char buf[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string(".");
}

void os_stop_requests_install() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

int os_stop_requested() { return InterlockedCompareExchange(&g_stop, 0, 0) ? 1 : 0; }

TOSFINESLEEP::TOSFINESLEEP() { timeBeginPeriod(1); }
TOSFINESLEEP::~TOSFINESLEEP() { timeEndPeriod(1); }
