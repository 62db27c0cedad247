// The running program's own place and the plain stop request of the helper programs.
#pragma once
#include <string>

// The folder of the running executable, without a trailing separator ("." when unknown).
std::string os_program_dir();
// The working directory ("." when unknown).
std::string os_current_dir();
// The separator between a folder and a name on this system.
#if defined(_WIN32)
constexpr char OS_PATH_SEPARATOR = '\\';
#else
constexpr char OS_PATH_SEPARATOR = '/';
#endif

// From this call on, the requests that end a program (Ctrl+C, SIGTERM, a closed terminal or
// console window, log-off) set the flag that os_stop_requested() reads; the program then
// ends in its own time. A broken pipe does not end it.
void os_stop_requests_install();
int os_stop_requested();

// Short sleeps as exact as the system allows while this object lives (Windows sleeps in
// steps of 15.6 ms otherwise); nothing to do on Linux.
class TOSFINESLEEP {
public:
    TOSFINESLEEP();
    ~TOSFINESLEEP();
    TOSFINESLEEP(const TOSFINESLEEP&) = delete;
    TOSFINESLEEP& operator=(const TOSFINESLEEP&) = delete;
};
