// The page change effects, pass by pass, from a known start.
#include "compose_fixture.h"

#include <atomic>
#include <cmath>
#include <thread>

#include "core/keys.h"
#include "core/lock.h"

// Runs passes until the change ends; the number of passes it took (limit + 1 if it did not).
static int runToEnd(Compose& t, int limit) {
    for (int n = 1; n <= limit; ++n) {
        t.pass();
        if (t.ttwa->swapState == 0) return n;
    }
    return limit + 1;
}

struct TRotationCase {
    int effect;
    bool forward;
};

TEST_F(Compose, RotationSwitchesHalfWayAndEnds) {
    const TRotationCase cases[] = {
        {SWAP_ROTATE1, true}, {SWAP_ROTATE1, false}, {SWAP_ROTATE2, true}, {SWAP_ROTATE2, false}};
    for (const TRotationCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "effect " << c.effect << (c.forward ? " forward" : " backward"));
        ttwa->pageSwapEffect = c.effect;
        ttwa->currentPage = 1;
        displayFrame(ttwa) = canvas(1);
        g_rec = TRECORD{};
        if (c.forward)
            pageNext(ttwa);
        else
            pagePrev(ttwa);
        int target = c.forward ? 2 : 13;
        ASSERT_EQ(ttwa->currentPage, target);

        int switchPass = 0, endPass = 0;
        for (int n = 1; n <= 400 && !endPass; ++n) {
            pass();
            if (!switchPass && displayFrame(ttwa) == canvas(target)) {
                switchPass = n;
                EXPECT_FLOAT_EQ(ttwa->swapAngle, c.forward ? 315.0f : 45.0f);
            }
            if (ttwa->swapState == 0) endPass = n;
        }
        // 0.4 degrees a pass: 45.2 is the first angle past 45, and 360.2 past 360.
        EXPECT_EQ(switchPass, 113);
        EXPECT_EQ(endPass, 226);
        EXPECT_EQ(ttwa->swapAngle, 0.0f);
        // Every pass but the last showed the composition; the last shows the new page flat.
        ASSERT_EQ(g_rec.pushed.size(), 226u);
        EXPECT_EQ(g_rec.pushed[10], composition);
        EXPECT_EQ(g_rec.pushed[224], composition);
        EXPECT_EQ(g_rec.pushed.back(), canvas(target));
        pass();
        EXPECT_EQ(g_rec.pushed.back(), canvas(target));
        EXPECT_EQ(ttwa->swapState, 0);
    }
}

TEST_F(Compose, PageKeyInSecondHalfGivesFollowUpRotation) {
    ttwa->pageSwapEffect = SWAP_ROTATE1;
    pageNext(ttwa);  // 1 -> 2
    for (int n = 0; n < 150; ++n) pass();
    ASSERT_EQ(displayFrame(ttwa), canvas(2));
    ASSERT_GT(ttwa->swapAngle, 315.0f);
    lockTTWA();
    pageNext(ttwa);  // 2 -> 3 while page 2 is still turning in
    unlockTTWA();
    ASSERT_EQ(ttwa->currentPage, 3);

    // The rotation to page 2 finishes (pass 226), then a new one runs from page 2 to page 3.
    for (int n = 151; n < 226; ++n) pass();
    EXPECT_EQ(ttwa->swapState, 1);
    pass();
    EXPECT_EQ(displayFrame(ttwa), canvas(2));
    EXPECT_EQ(g_rec.pushed.back(), canvas(2));
    EXPECT_EQ(ttwa->swapState, 1);
    EXPECT_EQ(ttwa->swapAngle, 0.0f);
    EXPECT_EQ(runToEnd(*this, 400), 226);
    EXPECT_EQ(displayFrame(ttwa), canvas(3));
}

TEST_F(Compose, PageKeyInFirstHalfRedirectsTheSwitch) {
    ttwa->pageSwapEffect = SWAP_ROTATE2;
    pageNext(ttwa);  // 1 -> 2
    for (int n = 0; n < 50; ++n) pass();
    pageNext(ttwa);  // 2 -> 3 before the old page has turned away
    EXPECT_EQ(50 + runToEnd(*this, 400), 226);
    EXPECT_EQ(displayFrame(ttwa), canvas(3));
    pass();  // no follow-up: the display is on the newest page
    EXPECT_EQ(ttwa->swapState, 0);
}

// Steps the settings file can give that would never end a rotation, or would skip its
// half-way switch: each is brought into range and the change still reaches the new page.
struct TStepCase {
    float step;  // as set
    float kept;  // the step the rotation runs with
    int fewest, most;  // passes the change takes
};

TEST_F(Compose, OutOfRangeRotationStepIsBroughtInSoTheChangeEnds) {
    const TStepCase cases[] = {
        {0.0f, 0.1f, 900, 910},  // 0.1 degrees a pass
        {-3.0f, 0.1f, 900, 910}, {NAN, 0.1f, 900, 910},
        {315.0f, 45.0f, 1, 99},  // would jump past the switch at 45 degrees
        {400.0f, 45.0f, 1, 99},
    };
    for (const TStepCase& c : cases) {
        SCOPED_TRACE(c.step);
        ttwa->pageSwapEffect = SWAP_ROTATE1;
        ttwa->currentPage = 1;
        displayFrame(ttwa) = canvas(1);
        ttwa->swapStep = c.step;
        pageNext(ttwa);
        int passes = runToEnd(*this, 2000);
        EXPECT_FLOAT_EQ(ttwa->swapStep, c.kept);
        EXPECT_GE(passes, c.fewest);
        EXPECT_LE(passes, c.most);
        EXPECT_EQ(displayFrame(ttwa), canvas(2));
        EXPECT_EQ(ttwa->swapState, 0);
    }
}

struct TSlideCase {
    int effect;
    int steps;  // pixels to cover: the display's width or height
};

TEST_F(Compose, SlideAdvancesEverySecondPass) {
    for (const TSlideCase& c : {TSlideCase{SWAP_SLIDELEFT, 160}, TSlideCase{SWAP_SLIDEUP, 43}}) {
        SCOPED_TRACE(c.effect);
        ttwa->pageSwapEffect = c.effect;
        ttwa->currentPage = 1;
        displayFrame(ttwa) = canvas(1);
        ttwa->slideToggle = 0;
        ttwa->slideOffset = 0;
        g_rec = TRECORD{};
        pageNext(ttwa);
        pass();
        EXPECT_EQ(ttwa->slideOffset, 1);
        pass();
        EXPECT_EQ(ttwa->slideOffset, 1);  // the off pass
        pass();
        EXPECT_EQ(ttwa->slideOffset, 2);
        int passes = 3 + runToEnd(*this, 1000);
        EXPECT_EQ(passes, 2 * c.steps - 1);
        EXPECT_EQ(g_rec.pushed.size(), (size_t)c.steps);  // one picture per step
        EXPECT_EQ(ttwa->slideOffset, 0);
        EXPECT_EQ(displayFrame(ttwa), canvas(2));
        EXPECT_EQ(g_rec.pushed.back(), composition);  // the last picture stays one pass
        pass();
        EXPECT_EQ(g_rec.pushed.back(), canvas(2));
    }
}

TEST_F(Compose, DirectShowsTheNewPageInOnePass) {
    ttwa->pageSwapEffect = SWAP_DIRECT;
    pagePrev(ttwa);
    pass();
    EXPECT_EQ(ttwa->swapState, 0);
    EXPECT_EQ(ttwa->swapAngle, 0.0f);
    EXPECT_EQ(displayFrame(ttwa), canvas(13));
    EXPECT_EQ(g_rec.pushed, std::vector<TFRAME*>{canvas(13)});
    // A value that names no effect behaves as Direct rather than never ending.
    ttwa->pageSwapEffect = 9;
    pageNext(ttwa);
    pass();
    EXPECT_EQ(ttwa->swapState, 0);
    EXPECT_EQ(displayFrame(ttwa), canvas(1));
}

TEST_F(Compose, LineFadeRunsToItsEndInOneCall) {
    ttwa->pageSwapEffect = SWAP_LINEFADE;
    ttwa->currentPage = 1;
    pageNext(ttwa);  // to the Playlist, which is redrawn before it is shown
    pass();
    EXPECT_EQ(ttwa->swapState, 0);
    EXPECT_EQ(displayFrame(ttwa), canvas(2));
    // One picture and a 10 ms pause per row, melting the old page then building the new.
    EXPECT_EQ(g_rec.pushed.size(), 86u);
    EXPECT_EQ(g_rec.sleptMs, 860);
    EXPECT_EQ(std::count(g_rec.events.begin(), g_rec.events.end(), 2), 1);
    EXPECT_TRUE(samePixels(composition, canvas(2)));
}

TEST_F(Compose, KeyDuringLineFadeRedirectsToNewestPage) {
    ttwa->pageSwapEffect = SWAP_LINEFADE;
    pageNext(ttwa);  // 1 -> 2
    // The key thread presses "next page" while the fade shows its first row; it can only get
    // in if the fade let go of the lock for its pause.
    static std::atomic<bool> done;
    static std::thread keyThread;
    static TTWA* state;
    done = false;
    state = ttwa;
    g_rec.onSleep = [] {
        if (keyThread.joinable()) return;
        keyThread = std::thread([] {
            lockTTWA();
            pageNext(state);
            unlockTTWA();
            done = true;
        });
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    pass();
    ASSERT_TRUE(keyThread.joinable());
    keyThread.join();
    keyThread = std::thread();
    EXPECT_TRUE(done);
    EXPECT_EQ(ttwa->currentPage, 3);
    EXPECT_EQ(displayFrame(ttwa), canvas(3));
    EXPECT_TRUE(samePixels(composition, canvas(3)));
}

TEST_F(Compose, DragLaysTheNewPageOverInTiles) {
    ttwa->pageSwapEffect = SWAP_DRAG;
    pageNext(ttwa);
    pageNext(ttwa);  // two keys before the pass: it goes straight to the newest page
    pass();
    EXPECT_EQ(ttwa->swapState, 0);
    EXPECT_EQ(displayFrame(ttwa), canvas(3));
    // 20 columns x 6 rows of 8 x 8 tiles, each shown with a 2 ms pause, on a copy of the old
    // page that neither canvas nor the composition frame is.
    ASSERT_EQ(g_rec.pushed.size(), 120u);
    EXPECT_EQ(g_rec.sleptMs, 240);
    for (TFRAME* f : {canvas(1), canvas(3), composition})
        EXPECT_EQ(std::count(g_rec.pushed.begin(), g_rec.pushed.end(), f), 0);
    std::vector<uint8_t> expected(canvas(3)->buffer, canvas(3)->buffer + 160 * 43);
    EXPECT_EQ(g_rec.lastPixels, expected);
}
