// The poll loop that carries libpulse: descriptors, timers and deferred work reach their
// callbacks, sources freed from callbacks are neither run again nor leaked, and a wait ends
// at its deadline or at a wake-up from another thread, even one sent before it began.
#include "mpris/pulse_loop.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "os/clock.h"

namespace {

const int64_t MS = 1000000;

struct PulseLoop : ::testing::Test {
    TPULSELOOP* loop = mpris_pulseLoopNew();
    pa_mainloop_api* api = mpris_pulseLoopApi(loop);
    int pipeFds[2] = {-1, -1};
    void SetUp() override {
        ASSERT_NE(loop, nullptr);
        ASSERT_EQ(pipe(pipeFds), 0);
    }
    void TearDown() override {
        mpris_pulseLoopFree(loop);
        close(pipeFds[0]);
        close(pipeFds[1]);
    }
};

struct TCOUNTS {
    int calls = 0, destroyed = 0;
    pa_io_event_flags_t got = PA_IO_EVENT_NULL;
    pa_io_event* other = nullptr;  // freed by the first callback, when set
};

TEST_F(PulseLoop, DescriptorsReachTheirCallbacksAndMayBeFreedFromThem) {
    TCOUNTS a, b;
    auto cb = [](pa_mainloop_api* loopApi, pa_io_event* e, int, pa_io_event_flags_t f, void* user) {
        TCOUNTS* c = (TCOUNTS*)user;
        ++c->calls;
        c->got = f;
        loopApi->io_free(e);
        if (c->other) loopApi->io_free(c->other);
    };
    auto destroy = [](pa_mainloop_api*, pa_io_event*, void* user) { ++((TCOUNTS*)user)->destroyed; };
    pa_io_event* first = api->io_new(api, pipeFds[0], PA_IO_EVENT_INPUT, cb, &a);
    pa_io_event* second = api->io_new(api, pipeFds[0], PA_IO_EVENT_INPUT, cb, &b);
    api->io_set_destroy(first, destroy);
    api->io_set_destroy(second, destroy);
    a.other = second;

    // Nothing to read: the wait ends at its deadline, no callback runs.
    ASSERT_TRUE(mpris_pulseLoopIterate(loop, os_monotonic_ns() + 20 * MS));
    EXPECT_EQ(a.calls + b.calls, 0);

    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    int64_t start = os_monotonic_ns();
    ASSERT_TRUE(mpris_pulseLoopIterate(loop, start + 2000 * MS));
    EXPECT_LT(os_monotonic_ns() - start, 1000 * MS);
    EXPECT_EQ(a.calls, 1);
    EXPECT_TRUE(a.got & PA_IO_EVENT_INPUT);
    EXPECT_EQ(b.calls, 0) << "freed by the first callback before its turn";
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 1);
    ASSERT_TRUE(mpris_pulseLoopIterate(loop, os_monotonic_ns() + 10 * MS));
    EXPECT_EQ(a.calls + b.calls, 1) << "freed sources are not polled again";
}

TEST_F(PulseLoop, DeferredWorkRunsBeforeTheWaitAndTimersAtTheirTime) {
    int deferRuns = 0, timerRuns = 0;
    pa_defer_event* d = api->defer_new(
        api,
        [](pa_mainloop_api* loopApi, pa_defer_event* e, void* user) {
            ++*(int*)user;
            loopApi->defer_enable(e, 0);
        },
        &deferRuns);
    struct timeval at;
    gettimeofday(&at, nullptr);
    at.tv_usec += 50000;
    if (at.tv_usec >= 1000000) {
        at.tv_sec += 1;
        at.tv_usec -= 1000000;
    }
    pa_time_event* t = api->time_new(
        api, &at, [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) { ++*(int*)user; },
        &timerRuns);

    int64_t start = os_monotonic_ns();
    // No deadline of the caller's: the timer's ends the wait.
    while (timerRuns == 0 && os_monotonic_ns() - start < 2000 * MS) ASSERT_TRUE(mpris_pulseLoopIterate(loop, -1));
    int64_t took = os_monotonic_ns() - start;
    EXPECT_EQ(deferRuns, 1) << "it disabled itself";
    EXPECT_EQ(timerRuns, 1);
    EXPECT_GE(took, 45 * MS);
    EXPECT_LT(took, 1000 * MS);

    // A timer fires once per start; restarted, it fires again.
    ASSERT_TRUE(mpris_pulseLoopIterate(loop, os_monotonic_ns() + 20 * MS));
    EXPECT_EQ(timerRuns, 1);
    gettimeofday(&at, nullptr);
    api->time_restart(t, &at);
    api->defer_enable(d, 1);
    ASSERT_TRUE(mpris_pulseLoopIterate(loop, os_monotonic_ns() + 20 * MS));
    EXPECT_EQ(timerRuns, 2);
    EXPECT_EQ(deferRuns, 2);
    api->time_free(t);
    api->defer_free(d);
}

TEST_F(PulseLoop, AWakeUpEndsTheWaitEvenWhenSentBeforeIt) {
    mpris_pulseLoopWakeup(loop);
    int64_t start = os_monotonic_ns();
    ASSERT_TRUE(mpris_pulseLoopIterate(loop, -1));
    EXPECT_LT(os_monotonic_ns() - start, 1000 * MS);

    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        mpris_pulseLoopWakeup(loop);
    });
    start = os_monotonic_ns();
    ASSERT_TRUE(mpris_pulseLoopIterate(loop, start + 5000 * MS));
    int64_t took = os_monotonic_ns() - start;
    other.join();
    EXPECT_GE(took, 20 * MS);
    EXPECT_LT(took, 2000 * MS);
}

}  // namespace
