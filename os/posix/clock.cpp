// Clocks over CLOCK_MONOTONIC. The program clock counts wall time, not CPU time.
#include "os/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

int64_t os_monotonic_ns() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Taken when the program's static objects are set up, i.e. at start.
static const int64_t g_startNs = os_monotonic_ns();

static std::atomic<uint32_t> g_tickOffset{0};

uint32_t GetTickCount() { return (uint32_t)(uint64_t)(os_monotonic_ns() / 1000000LL) + g_tickOffset.load(); }

void os_clock_set_tick_offset(uint32_t offset) { g_tickOffset = offset; }

long os_clock_ms() { return (long)((os_monotonic_ns() - g_startNs) / 1000000LL); }

int64_t os_perf_counter() { return os_monotonic_ns(); }

int64_t os_perf_frequency() { return 1000000000LL; }

void os_sleep_ms(int ms) {
    if (ms <= 0) return;
    struct timespec left {
        ms / 1000, (long)(ms % 1000) * 1000000L
    };
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}
