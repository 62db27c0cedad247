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
    // The tick count is moved forward by hand, so a test thread that the machine leaves
    // waiting for a while sees the same states: the holds are long beside any such wait.
    os_keys_hold_for(VK_MENU, 20000);
    EXPECT_NE(GetKeyState(VK_MENU) & 0x8000, 0);
    os_keys_hold_for(VK_MENU, 50);  // must not shorten the first
    os_clock_set_tick_offset(10000);
    EXPECT_NE(GetKeyState(VK_MENU) & 0x8000, 0);
    os_clock_set_tick_offset(20001);
    EXPECT_EQ(GetKeyState(VK_MENU), 0);
    // A longer second hold does extend the first.
    os_clock_set_tick_offset(0);
    os_keys_hold_for(VK_MENU, 50);
    os_keys_hold_for(VK_MENU, 20000);
    os_clock_set_tick_offset(10000);
    EXPECT_NE(GetKeyState(VK_MENU) & 0x8000, 0);
    os_clock_set_tick_offset(20001);
    EXPECT_EQ(GetKeyState(VK_MENU), 0);
    os_clock_set_tick_offset(0);
}

TEST(Clock, TickCountWrapsAndHoldsSurviveTheWrap) {
    uint32_t now = GetTickCount();
    // Put the tick count a second before the wrap; the later steps move it by hand.
    const uint32_t base = 0xFFFFFFFFu - 1000u - now + 1u;
    os_clock_set_tick_offset(base);
    uint32_t before = GetTickCount();
    EXPECT_GT(before, 0xFFFFF000u);
    os_keys_hold_for(VK_SHIFT, 5000);  // ends after the wrap
    os_sleep_ms(20);
    EXPECT_GE(GetTickCount() - before, 18u);  // the clock runs on its own before the wrap
    os_clock_set_tick_offset(base + 2000);
    uint32_t after = GetTickCount();
    EXPECT_LT(after, 10000u);  // wrapped
    EXPECT_GE(after - before, 2000u);
    EXPECT_NE(GetKeyState(VK_SHIFT) & 0x8000, 0);
    os_clock_set_tick_offset(base + 6000);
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
