// The last error of the platform layer, kept per thread so callers on different threads
// do not see each other's failures.
#include "os/win32/error.h"
#include "os/sem.h"

#include <windows.h>

static thread_local unsigned long g_lastError = 0;

int os_last_error() { return (int)g_lastError; }

void os_set_last_error(unsigned long err) { g_lastError = err; }

unsigned long os_record_last_error() {
    g_lastError = GetLastError();
    return g_lastError;
}

std::string os_object_name(const char* name) {
    std::string n;
    for (const char* p = name; p && *p; ++p)
        if (*p != '/') n += *p;
    return n;
}
