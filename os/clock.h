// Clocks and sleep.
#pragma once
#include <cstdint>
#include <ctime>

#if defined(_WIN32)
// GetTickCount is the system's own.
#include <windows.h>
#else
// Milliseconds since an arbitrary start, wrapping at 2^32 (compare with unsigned subtraction).
uint32_t GetTickCount();
#endif
// The program clock: wall milliseconds since the program started (the C clock() of this system).
long os_clock_ms();
// High-resolution counter and its frequency (counts per second).
int64_t os_perf_counter();
int64_t os_perf_frequency();
void os_sleep_ms(int ms);
#if !defined(_WIN32)
// CLOCK_MONOTONIC now, in ns: for waits handed to poll and timers that need that clock.
int64_t os_monotonic_ns();
// Shifts GetTickCount by `offset` ms, so tests can run code across the 32-bit wrap.
void os_clock_set_tick_offset(uint32_t offset);
#endif

// The local time of `t`, without the shared buffer of localtime(): 1 with *out filled, 0 on
// failure.
int os_localtime(time_t t, struct tm* out);
