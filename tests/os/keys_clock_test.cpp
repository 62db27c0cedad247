// The key state table and the clocks, including the 32-bit wrap of the tick count.
#include "os/clock.h"
#include "os/keys.h"

#include <gtest/gtest.h>

TEST(Keys, PressMemoryIsConsumedByAsyncPollOnly) {
    GetAsyncKeyState(VK_MEDIA_STOP);
    os_keys_tap(VK_MEDIA_STOP);
    EXPECT_EQ(GetKeyState(VK_MEDIA_STOP), 0);  // a tap is never "held"
    EXPECT_EQ(GetAsyncKeyState(VK_MEDIA_STOP) & 1, 1);
    EXPECT_EQ(GetAsyncKeyState(VK_MEDIA_STOP) & 1, 0);

    os_keys_set_down(VK_CONTROL, 1);
    EXPECT_NE(GetKeyState(VK_CONTROL) & 0x8000, 0);
    short s = GetAsyncKeyState(VK_CONTROL);
    EXPECT_NE(s & 0x8000, 0);
    EXPECT_EQ(s & 1, 1);
    s = GetAsyncKeyState(VK_CONTROL);
    EXPECT_NE(s & 0x8000, 0);
    EXPECT_EQ(s & 1, 0);  // still down, but no new press
    os_keys_set_down(VK_CONTROL, 0);
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);

    for (int vk : {-1, 256, 100000}) {
        os_keys_tap(vk);
        os_keys_set_down(vk, 1);
        EXPECT_EQ(GetAsyncKeyState(vk), 0);
    }
}

TEST(Keys, TimedHoldEndsAndLongerHoldWins) {
    os_keys_hold_for(VK_MENU, 40);
    EXPECT_NE(GetKeyState(VK_MENU) & 0x8000, 0);
    os_keys_hold_for(VK_MENU, 5);  // must not shorten the first
    os_sleep_ms(15);
    EXPECT_NE(GetKeyState(VK_MENU) & 0x8000, 0);
    os_sleep_ms(40);
    EXPECT_EQ(GetKeyState(VK_MENU), 0);
}

TEST(Clock, TickCountWrapsAndHoldsSurviveTheWrap) {
    uint32_t now = GetTickCount();
    // Put the tick count 50 ms before the wrap.
    os_clock_set_tick_offset(0xFFFFFFFFu - 50u - now + 1u);
    uint32_t before = GetTickCount();
    EXPECT_GT(before, 0xFFFFFF00u);
    os_keys_hold_for(VK_SHIFT, 150);  // ends after the wrap
    os_sleep_ms(80);
    uint32_t after = GetTickCount();
    EXPECT_LT(after, 1000u);  // wrapped
    EXPECT_GE(after - before, 75u);
    EXPECT_LT(after - before, 10000u);
    EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
    os_sleep_ms(100);
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
    os_clock_set_tick_offset(0);
}

TEST(Clock, ProgramClockAndCounterAdvanceInWallTime) {
    long c0 = os_clock_ms();
    int64_t p0 = os_perf_counter();
    os_sleep_ms(30);  // sleeping uses no CPU: a CPU-time clock would stand still
    EXPECT_GE(os_clock_ms() - c0, 28);
    EXPECT_GE((os_perf_counter() - p0) * 1000 / os_perf_frequency(), 28);
    EXPECT_GT(os_perf_frequency(), 1000);
}
