// The frame pacing against simulated fragment arrivals: the frames keep their rate whatever
// the capture does, and fragments that come every two frames cost no wake-up of their own.
#include "mpris/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

const int64_t MS = 1000000;
const int64_t PERIOD = 1000000000LL / 60;
const int64_t SPAN = 10000 * MS;

struct TRUN {
    int frames = 0;
    int wakes = 0;  // the thread's sleeps that ended, by a deadline or an arrival
    int64_t minGap = INT64_MAX, maxGap = 0;  // between frames
};

// The frame loop's use of the pacer, with drawing taking no time: it sleeps until the frame
// is due or the next fragment arrives, whichever comes first. Counted from `from` on.
TRUN simulate(const std::vector<int64_t>& arrivals, int64_t from = 0) {
    TPACER p;
    mpris_pacerStart(&p, PERIOD, 0);
    TRUN r;
    size_t k = 0;
    int64_t now = 0, last = -1;
    while (now < SPAN) {
        bool draw = now >= mpris_pacerDue(&p);
        if (!draw) {
            int64_t due = mpris_pacerDue(&p);
            bool arrival = k < arrivals.size() && arrivals[k] < due;
            now = arrival ? std::max(arrivals[k], now) : due;
            if (now >= from) ++r.wakes;
            if (arrival) {
                ++k;
                draw = mpris_pacerArrived(&p, now);
            }
            if (!draw && now < mpris_pacerDue(&p)) continue;
        }
        if (now < from) {
            mpris_pacerDrawn(&p, now);
            continue;
        }
        ++r.frames;
        if (last >= 0) {
            r.minGap = std::min(r.minGap, now - last);
            r.maxGap = std::max(r.maxGap, now - last);
        }
        last = now;
        mpris_pacerDrawn(&p, now);
    }
    return r;
}

// Fragments every `every` ns from `phase` on, each moved by up to ±`jitter` (a fixed
// pseudo-random sequence), none within [gapFrom, gapTo).
std::vector<int64_t> fragments(int64_t every, int64_t phase, int64_t jitter, int64_t gapFrom = -1, int64_t gapTo = -1) {
    std::vector<int64_t> out;
    uint32_t seed = 12345;
    for (int64_t t = phase; t < SPAN; t += every) {
        seed = seed * 1103515245u + 12345u;
        int64_t j = jitter ? (int64_t)((seed >> 8) % (uint32_t)(2 * jitter + 1)) - jitter : 0;
        if (t >= gapFrom && t < gapTo) continue;
        out.push_back(std::max<int64_t>(t + j, 0));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Pacer, FramesKeepTheirRateAndFragmentsEveryTwoFramesCostNoWakeUp) {
    const int64_t two = 2 * PERIOD;
    struct {
        const char* name;
        std::vector<int64_t> arrivals;
        bool locks;  // fragments every two frames: one wake-up a frame
    } cases[] = {
        {"in phase", fragments(two, 0, 0), true},
        {"a third of a frame late", fragments(two, PERIOD / 3, 0), true},
        {"half a frame late, jittered", fragments(two, PERIOD / 2, 2 * MS), true},
        {"just after a deadline, jittered", fragments(two, PERIOD + MS, MS), true},
        {"every 20 ms", fragments(20 * MS, 0, 0), false},
        {"every frame", fragments(PERIOD, 5 * MS, MS), false},
        {"none", {}, false},
        {"stalled for two seconds", fragments(two, 3 * MS, MS, 3000 * MS, 5000 * MS), false},
    };
    for (const auto& c : cases) {
        TRUN r = simulate(c.arrivals);
        EXPECT_NEAR(r.frames, 600, 2) << c.name;
        EXPECT_GE(r.minGap, PERIOD / 2) << c.name;
        EXPECT_LE(r.maxGap, PERIOD + PERIOD / 2) << c.name;
        int fragmentWakes = r.wakes - r.frames;
        if (c.locks) {
            EXPECT_LE(fragmentWakes, 5) << c.name;
        }
        // Without the lock every fragment may wake the thread, but nothing else does.
        EXPECT_LE(r.wakes, r.frames + (int)c.arrivals.size() + 1) << c.name;
    }
}

TEST(Pacer, LocksAgainAfterAStall) {
    // Fragments every two frames stop for two seconds: a second after they resume, they
    // cost no wake-up of their own again.
    TRUN r = simulate(fragments(2 * PERIOD, 4 * MS, MS, 3000 * MS, 5000 * MS), 6000 * MS);
    EXPECT_NEAR(r.frames, 240, 2);
    EXPECT_LE(r.wakes - r.frames, 3);
}

}  // namespace
