// A main loop for libpulse on one thread's poll(): the library's descriptors, timers and
// deferred work, waited on with a deadline of the caller's. Unlike the library's own loop
// it needs no wake-up pipe for the work the library queues from inside its callbacks (the
// loop runs it before it sleeps), so a wake-up costs only the descriptors that are ready.
#pragma once
#include <pulse/mainloop-api.h>

#include <cstdint>

struct TPULSELOOP;

TPULSELOOP* mpris_pulseLoopNew();
// Every event source must have been freed by the library before (its contexts unreferenced).
void mpris_pulseLoopFree(TPULSELOOP* loop);
pa_mainloop_api* mpris_pulseLoopApi(TPULSELOOP* loop);

// Runs the deferred work and the timers that are due, then waits until a descriptor is
// ready, a timer is due, `deadlineNs` (CLOCK_MONOTONIC, -1 for none) passes or a wake-up
// comes, and dispatches what became ready. False when poll itself failed.
bool mpris_pulseLoopIterate(TPULSELOOP* loop, int64_t deadlineNs);
// From any thread: ends the current (or next) wait at once.
void mpris_pulseLoopWakeup(TPULSELOOP* loop);
