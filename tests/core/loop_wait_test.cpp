// What the main loop sleeps for after a pass: the fixed pace while something moves every
// pass, else until the next step, second or overlay end.
#include <gtest/gtest.h>

#include <cstring>

#include "core/mainloop.h"
#include "os/keys.h"
#include "pages/pages.h"

namespace {

// One row of the table: set puts the zeroed state in place, nowMs is the wall time in milliseconds
// and tick the separate clock the overlay is measured on. keepPace and paceMs are compared in
// every row.
struct TCase {
    const char* name;
    void (*set)(TTWA* t);
    long nowMs;
    // Unsigned 32 bits, so the overlay's age is a difference that stays right when the counter
    // passes zero.
    uint32_t tick;
    bool keepPace;
    int paceMs;
    int timeoutMs;  // checked when the pace is not kept
    bool framesFlow = false;  // the player writes frames
};

// At rest on the Winamp page at 5.300 s: the title stepped at 5.250 s (70 ms period), the
// RSS scroller at 5.200 s (its period 500 ms), the overlay off.
void rest(TTWA* t) {
    // Sets only what differs from zero, so the caller must clear the struct first; the overlay is
    // off only because of that clearing.
    t->g15Ready = 1;
    t->currentPage = PAGE_WINAMP;
    // Agrees with the whole seconds of the times used, 5300 and 5950, which puts the next change
    // of second at 6000.
    t->second = 5;
    t->titleStepAt = 5250;
    t->trackTitleScrollPeriod = 70;
    t->rssScrollTime = 5200;
    t->rss_scrollPeriod = 500;
    t->dis_volumeTimeout = 1500;
    t->volumeCtrl = 2;
}

// A step is due once more than its period has passed, hence the extra millisecond: 5250 + 71 -
// 5300 = 21. With frames flowing the same step may wait 20 ms longer for a frame to carry it,
// giving 41.
const TCase kCases[] = {
    {"title step next (more than 70 ms after 5.250 s)", rest, 5300, 0, false, 2, 21},
    {"title step while frames come: left to the next frame, woken at the end of its hold", rest, 5300, 0, false, 2, 41,
     true},
    {"second next while frames come",
     [](TTWA* t) {
         rest(t);
         // Title due at 6011, so the second at 6000 wins with 50 ms; the flow of frames does not
         // lengthen that wait.
         t->titleStepAt = 5940;
     },
     5950, 0, false, 2, 50, true},
    {"title hidden on another page: the second next",
     [](TTWA* t) {
         rest(t);
         // The title would be due in 21 ms, but it is not drawn here, so the wait runs to 6000.
         t->currentPage = PAGE_SYSINFO;
     },
     5300, 0, false, 2, 700},
    {"second next",
     [](TTWA* t) {
         rest(t);
         t->second = 5;
         t->titleStepAt = 5940;
     },
     5950, 0, false, 2, 50},
    {"step overdue: no sleep",
     [](TTWA* t) {
         rest(t);
         // Due at 5071, already past: the wait is cut to 0 and never goes negative.
         t->titleStepAt = 5000;
     },
     5300, 0, false, 2, 0},
    {"overlay goes first",
     [](TTWA* t) {
         rest(t);
         t->titleStepAt = 5290;
         t->displayFlags.volumeOverlay = 1;
         // Shown 1490 ms ago out of 1500, so 10 ms remain, ahead of the title's 61.
         t->winampVolAt = 100000 - 1490;
     },
     5300, 100000, false, 2, 10},
    {"overlay over the tick wrap",
     [](TTWA* t) {
         rest(t);
         t->titleStepAt = 5290;
         t->displayFlags.volumeOverlay = 1;
         // The overlay began 16 ticks before the wrap; at tick 1464 its age is 1480, which leaves
         // 20 ms.
         t->winampVolAt = 0xFFFFFFF0u;
     },
     5300, 1464, false, 2, 20},
    {"overlay of a missing mixer is no deadline",
     [](TTWA* t) {
         rest(t);
         t->titleStepAt = 5290;
         t->displayFlags.volumeOverlay = 1;
         // With this control and an unavailable master volume the overlay flag sets no deadline,
         // leaving the title: 5290 + 71 - 5300 = 61.
         t->volumeCtrl = 0;
         t->masterVol.unavailable = 1;
     },
     5300, 100000, false, 2, 61},
    {"no G15: a 10 ms pace",
     [](TTWA* t) {
         rest(t);
         t->g15Ready = 0;
         // A page change is under way too, yet the missing display decides and the pace is 10 ms,
         // not 2.
         t->swapState = 1;
     },
     5300, 0, true, 10, 0},
    {"a rotation keeps the pace",
     [](TTWA* t) {
         rest(t);
         t->swapState = 2;
     },
     5300, 0, true, 2, 0},
    {"Mystify keeps the pace",
     [](TTWA* t) {
         rest(t);
         t->currentPage = PAGE_MYSTIFY;
     },
     5300, 0, true, 2, 0},
    {"Particles: about 60 passes a second",
     [](TTWA* t) {
         rest(t);
         t->currentPage = PAGE_PARTICLES;
     },
     5300, 0, true, 16, 0},
    {"Particles during a page change: the change's pace",
     [](TTWA* t) {
         rest(t);
         t->currentPage = PAGE_PARTICLES;
         // The change outranks the page's own 16 ms pace.
         t->swapState = 2;
     },
     5300, 0, true, 2, 0},
    {"quit: no sleep to speak of",
     [](TTWA* t) {
         rest(t);
         t->quit = 1;
     },
     5300, 0, true, 2, 0},
};

TEST(LoopWait, PaceOrTheNextThingDue) {
    static TTWA t;
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The state is static and outlives a row, so it is cleared each time to keep one row's
        // flags out of the next.
        memset((void*)&t, 0, sizeof t);
        c.set(&t);
        TLOOPWAIT w = loopWaitFor(&t, c.nowMs, c.tick, c.framesFlow);
        EXPECT_EQ(w.keepPace, c.keepPace);
        EXPECT_EQ(w.paceMs, c.paceMs);
        // Rows that keep the pace carry a 0 here only as filler.
        if (!c.keepPace) {
            EXPECT_EQ(w.timeoutMs, c.timeoutMs);
        }
    }
}

TEST(LoopWait, TheRssScrollerStepsOnlyWhenThereIsOneAndItIsShown) {
    static TTWA t;
    memset((void*)&t, 0, sizeof t);
    rest(&t);
    t.titleStepAt = 5290;  // title due at 5.361 s
    t.rssScrollTime = 4810;  // RSS due at 5.311 s
    TLSCROLL scroll{};
    // The scroller pointer is global and is about to point at a local, so the old value must be
    // put back before the test returns. The checks between are EXPECTs, which do not leave early.
    TLSCROLL* saved = rssScroll;
    rssScroll = nullptr;
    EXPECT_EQ(loopWaitFor(&t, 5300, 0).timeoutMs, 61);
    rssScroll = &scroll;
    EXPECT_EQ(loopWaitFor(&t, 5300, 0).timeoutMs, 61) << "the Winamp page is shown";
    // Now the scroller is both present and shown: 4810 + 501 - 5300 = 11 ms.
    t.currentPage = PAGE_RSS;
    EXPECT_EQ(loopWaitFor(&t, 5300, 0).timeoutMs, 11);
    rssScroll = saved;
}

}  // namespace

namespace {

// During a page change the page being left still counts, since it may be drawn from the block;
// dancing lights count only when the keyboard is there.
TEST(LoopWait, TheBlockWakesThePassOnlyForWhatDrawsFromIt) {
    struct TBlockCase {
        const char* name;
        int page, swapState, previousPage;
        bool lights, g15;
        bool waits;
    };
    const TBlockCase cases[] = {
        {"Winamp page", PAGE_WINAMP, 0, 0, false, true, true},
        {"System info", PAGE_SYSINFO, 0, 0, false, true, false},
        {"Particles", PAGE_PARTICLES, 0, 0, false, true, false},
        {"a change away from the Winamp page", PAGE_SYSINFO, 1, PAGE_WINAMP, false, true, true},
        {"a change between two other pages", PAGE_SYSINFO, 1, PAGE_CALENDAR, false, true, false},
        {"the keyboard lights dance on a G15", PAGE_SYSINFO, 0, 0, true, true, true},
        {"dancing lights set, but no G15", PAGE_SYSINFO, 0, 0, true, false, false},
    };
    static TTWA t;
    for (const TBlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        memset((void*)&t, 0, sizeof t);
        t.currentPage = c.page;
        t.swapState = c.swapState;
        t.previousPage = c.previousPage;
        t.displayFlags.g15DancingLights = c.lights;
        t.g15Ready = c.g15;
        EXPECT_EQ(loopWaitsForBlock(&t), c.waits);
    }
}

// The flags run: key, new frame, a step or second due, Winamp page shown. Then come the present
// time, the last frame's time and the time a hold began, -1 for none. A frame 10 ms old means
// frames are coming, one 100 ms old does not. A hold begun 15 ms ago goes on, one of 20 ms is over
// and the picture is shown without a frame.
TEST(LoopWait, StepsOfTheWinampPageWaitForTheNextFrameWhileFramesCome) {
    struct TShowCase {
        const char* name;
        TLOOPSHOW s;
        int show;
    };
    // At 10.000 s; the frames came every 16 ms until `frameAtMs`.
    const TShowCase cases[] = {
        {"nothing new", {false, false, false, true, 10000, 9990, -1}, LOOP_SHOW_NONE},
        {"a new frame", {false, true, false, true, 10000, 10000, -1}, LOOP_SHOW_NOW},
        {"a key", {true, false, false, true, 10000, 9990, -1}, LOOP_SHOW_NOW},
        {"the second while frames come: held", {false, false, true, true, 10000, 9990, -1}, LOOP_SHOW_HOLD},
        {"the second with a new frame: one picture", {false, true, true, true, 10000, 10000, -1}, LOOP_SHOW_NOW},
        {"held, still within the hold", {false, false, false, true, 10000, 9990, 9985}, LOOP_SHOW_HOLD},
        {"held, the next frame came", {false, true, false, true, 10000, 10000, 9990}, LOOP_SHOW_NOW},
        {"held, no frame came in time", {false, false, false, true, 10000, 9975, 9980}, LOOP_SHOW_NOW},
        {"a key while held", {true, false, false, true, 10000, 9990, 9995}, LOOP_SHOW_NOW},
        {"the second, no frames for a while", {false, false, true, true, 10000, 9900, -1}, LOOP_SHOW_NOW},
        {"the second on another page", {false, false, true, false, 10000, 9990, -1}, LOOP_SHOW_NOW},
    };
    for (const TShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loopShowFor(c.s), c.show);
    }
}

}  // namespace
