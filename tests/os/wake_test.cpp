// Wake-ups: a writer in another process, input from another thread, and time-outs.
#include "tests/support/child.h"
#include "os/shm.h"
#include "os/wake.h"

#include <chrono>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct WakeBlock : testing::Test {
    std::string name = "ampdeck-test-wake-" + std::to_string(getpid());
    TOSSHM* shm = nullptr;
    volatile int32_t* word = nullptr;
    void SetUp() override {
        shm = os_shm_create(name.c_str(), 4096);
        ASSERT_NE(shm, nullptr);
        word = (volatile int32_t*)os_shm_view(shm);
        *word = 7;
    }
    void TearDown() override {
        os_shm_close(shm);
        os_shm_unlink(name.c_str());
    }
};

// A post from another process wakes the sleeper long before its time-out, whether the
// writer moved the word or only posted it.
TEST_F(WakeBlock, AWriterInAnotherProcessWakesTheSleeper) {
    for (const char* mode : {"change", "post"}) {
        SCOPED_TRACE(mode);
        *word = 7;
        TCHILD c = child_start({"wake", name, mode});
        auto t0 = Clock::now();
        int r = os_wake_wait(word, 7, os_wake_input_count(), 20000);
        double took = secondsSince(t0);
        kill(c.pid, SIGTERM);
        child_wait(c);
        EXPECT_EQ(r, OS_WAKE_POSTED);
        EXPECT_LT(took, 10.0) << "slept to the time-out";
        if (std::string(mode) == "change") {
            EXPECT_EQ(*word, 8);
        }
    }
}

// A copy that faulted on the cut block maps the view over the block again, in place: a
// sleeper on the word is still woken by a writer in another process.
TEST_F(WakeBlock, TheWordStillWakesAfterACutBlockWasMappedAgain) {
    const std::string file = "/dev/shm/" + name;
    ASSERT_EQ(truncate(file.c_str(), 0), 0);
    int32_t v = 0;
    ASSERT_EQ(os_shm_read(shm, 0, &v, sizeof v), 0);
    ASSERT_EQ(truncate(file.c_str(), 4096), 0);
    *word = 7;
    TCHILD c = child_start({"wake", name, "change"});
    auto t0 = Clock::now();
    int r = os_wake_wait(word, 7, os_wake_input_count(), 20000);
    double took = secondsSince(t0);
    child_wait(c);
    EXPECT_EQ(r, OS_WAKE_POSTED);
    EXPECT_LT(took, 10.0) << "slept to the time-out";
    EXPECT_EQ(*word, 8);
}

TEST_F(WakeBlock, WhatAlreadyHappenedReturnsAtOnceAndNothingSleepsToTheTimeOut) {
    uint32_t inputs = os_wake_input_count();
    // The word moved before the wait.
    EXPECT_EQ(os_wake_wait(word, 6, inputs, 20000), OS_WAKE_POSTED);
    // A key counted between the look at the count and the wait is not lost.
    os_wake_input();
    auto t0 = Clock::now();
    EXPECT_EQ(os_wake_wait(word, 7, inputs, 20000), OS_WAKE_INPUT);
    EXPECT_LT(secondsSince(t0), 10.0);
    // Nothing at all: the time-out, not earlier.
    inputs = os_wake_input_count();
    t0 = Clock::now();
    EXPECT_EQ(os_wake_wait(word, 7, inputs, 60), OS_WAKE_TIMEOUT);
    EXPECT_GE(secondsSince(t0), 0.055);
    EXPECT_EQ(os_wake_wait(word, 7, inputs, 0), OS_WAKE_TIMEOUT);
}

TEST(Wake, InputFromAnotherThreadWakesWithOrWithoutABlock) {
    static int32_t local = 0;
    for (const volatile int32_t* w : {(const volatile int32_t*)&local, (const volatile int32_t*)nullptr}) {
        SCOPED_TRACE(w ? "block word" : "no block");
        uint32_t inputs = os_wake_input_count();
        std::thread key([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            os_wake_input();
        });
        auto t0 = Clock::now();
        int r = os_wake_wait(w, 0, inputs, 20000);
        double took = secondsSince(t0);
        key.join();
        EXPECT_EQ(r, OS_WAKE_INPUT);
        EXPECT_LT(took, 10.0);
        EXPECT_NE(os_wake_input_count(), inputs);
    }
}

}  // namespace
