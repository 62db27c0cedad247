// Clocks over the performance counter; GetTickCount is the system's own.
#include "os/clock.h"

#include <windows.h>

static int64_t counter() {
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return v.QuadPart;
}

// Taken when the program's static objects are set up, i.e. at start.
static const int64_t g_start = counter();

int64_t os_perf_counter() { return counter(); }

int64_t os_perf_frequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

long os_clock_ms() { return (long)((counter() - g_start) * 1000 / os_perf_frequency()); }

void os_sleep_ms(int ms) {
    if (ms > 0) Sleep((DWORD)ms);
}
