// The terminal writer's pacing on a clock of the test's own: frames at the terminal's own
// rate are each shown as they come, also after a burst; faster frames stay at 60 a second.
#include <gtest/gtest.h>

#include <vector>

#include "orvix/tty_pace.h"

namespace {

using Clock = TTTYPACE::Clock;
using us = std::chrono::microseconds;

// Hands `frames` to the pacer at `at(i)` and shows each picture when it is due (a newer frame
// that comes first takes the waiting one's place). Returns each picture's time and, for
// each, the time of the frame it showed.
struct TRun {
    std::vector<Clock::time_point> pictures, shown;
};

template <class At>
TRun run(TTTYPACE& p, int frames, At at, Clock::time_point end) {
    TRun r;
    bool waiting = false;
    Clock::time_point frameAt{};
    int i = 0;
    for (;;) {
        Clock::time_point next = i < frames ? at(i) : end;
        if (waiting && p.dueAt() <= next) {
            Clock::time_point t = p.dueAt() > frameAt ? p.dueAt() : frameAt;
            p.drawn(t);
            r.pictures.push_back(t);
            r.shown.push_back(frameAt);
            waiting = false;
            continue;
        }
        if (i >= frames) break;
        p.frameIn(next);
        frameAt = next;
        waiting = true;
        i++;
    }
    return r;
}

const Clock::time_point t0 = Clock::time_point{} + std::chrono::seconds(100);
const us kFrame(16667);  // a player at 60 frames a second (1/60 s, to the microsecond)

TEST(TtyPace, FramesAtSixtyAreShownAsTheyComeAfterABurst) {
    struct TCase {
        const char* name;
        int burst;  // frames a millisecond apart before the steady ones
        us phase;  // where the steady frames start after the burst
        int jitterUs = 0;  // each steady frame up to this much late
    };
    const TCase cases[] = {
        {"no burst", 0, us(0)},
        {"a burst of 5, frames just after its last slot", 5, us(1000)},
        {"a burst of 5, frames half a frame after it", 5, us(8000)},
        {"a burst of 30, frames just before a slot", 30, us(16000)},
        {"a burst of 30, frames half a frame after it, each late by up to 0.3 ms", 30, us(8000), 300},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTTYPACE p;
        Clock::time_point steady = t0 + us(1000) * c.burst + c.phase;
        const int frames = c.burst + 600;
        auto at = [&](int i) {
            if (i < c.burst) return t0 + us(1000) * i;
            return steady + kFrame * (i - c.burst) + us(c.jitterUs ? (i * 7919) % (c.jitterUs + 1) : 0);
        };
        TRun r = run(p, frames, at, steady + kFrame * 700);
        // After at most a few frames (one is left out to put the slots back behind the
        // frames), every steady frame is its own picture the moment it comes.
        int late = 0;
        for (size_t k = 0; k < r.pictures.size(); k++)
            if (r.shown[k] >= steady + kFrame * 8 && r.pictures[k] - r.shown[k] > us(c.jitterUs + 500)) late++;
        EXPECT_EQ(late, 0);
        int steadyPictures = 0;
        for (auto s : r.shown) steadyPictures += s >= steady;
        EXPECT_GE(steadyPictures, 600 - 2);
    }
}

TEST(TtyPace, FasterFramesStayAtSixtyAndTheLatestIsShown) {
    struct TCase {
        const char* name;
        us every;
        int jitterUs;  // each frame up to this much late (a loop that sleeps between frames)
    };
    const TCase cases[] = {{"1000 a second", us(1000), 0},
                           {"62.5 a second", us(16000), 0},
                           {"61 a second", us(16393), 0},
                           {"61 a second, late by up to 0.3 ms", us(16393), 300}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTTYPACE p;
        const int frames = (int)(std::chrono::seconds(10) / c.every);
        auto at = [&](int i) { return t0 + c.every * i + us(c.jitterUs ? (i * 7919) % (c.jitterUs + 1) : 0); };
        Clock::time_point last = at(frames - 1);
        TRun r = run(p, frames, at, last + std::chrono::seconds(1));
        // At most 60 on average, and at most 61 in any one second.
        EXPECT_LE(r.pictures.size(), 602u);
        EXPECT_GE(r.pictures.size(), 595u);
        for (size_t k = 61; k < r.pictures.size(); k++)
            EXPECT_GE(r.pictures[k] - r.pictures[k - 61], std::chrono::seconds(1)) << "picture " << k;
        ASSERT_FALSE(r.shown.empty());
        EXPECT_EQ(r.shown.back(), last) << "the last frame is shown";
    }
}

TEST(TtyPace, ALoneFrameAfterTheRunIsShownWithinASlot) {
    // Frames at 60 a second stop: the last one, left waiting for a successor that never
    // comes, still goes out, at most two slots after it came.
    TTTYPACE p;
    auto at = [&](int i) { return i < 10 ? t0 + us(1000) * i : t0 + us(10000) + kFrame * (i - 9); };
    TRun r = run(p, 40, at, t0 + std::chrono::seconds(2));
    ASSERT_FALSE(r.shown.empty());
    EXPECT_EQ(r.shown.back(), at(39));
    EXPECT_LE(r.pictures.back() - at(39), TTTYPACE::INTERVAL * 2);
}

}  // namespace
