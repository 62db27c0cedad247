// Which canvases renderFrames redraws, in which order, and when the Mystify pause comes.
#include "compose_fixture.h"

// Runs renderFramesWith over a table of page states and compares the recorded events, in order,
// with the expected list. Each case gives the current and previous page, the swap state and
// whether the second has changed. One list therefore checks which pages are drawn, their order and
// the pause together.
struct TCadenceCase {
    const char* name;
    int current, previous, swapState;
    bool newSecond;
    std::vector<int> disabled;
    std::vector<int> expected;  // page ids; -45 is the Mystify pause
};

TEST_F(Compose, RenderFramesOrderAndCadence) {
    const TCadenceCase cases[] = {
        {"winamp, same second", 1, 0, 0, false, {}, {1}},
        {"winamp, new second: bandwidth is sampled though hidden", 1, 0, 0, true, {}, {1, 4}},
        {"mystify shown pauses", 10, 0, 0, false, {}, {10, -45}},
        {"mystify being left: no pause", 1, 10, 1, false, {}, {1, 10}},
        {"particles entering from mystify", 11, 10, 2, true, {}, {10, 11, 4}},
        {"secondly page waits for the new second", 8, 0, 0, false, {}, {}},
        {"secondly pages in their fixed order", 2, 8, 1, true, {}, {4, 8, 2}},
        {"eq and calendar", 3, 9, 2, true, {4}, {3, 9}},
        {"previous page counts only during a change", 6, 5, 0, true, {}, {4, 6}},
        {"about is never redrawn", 12, 0, 0, true, {}, {4}},
        {"disabled current page is not drawn", 7, 0, 0, true, {7, 4}, {}},
        {"config, sysinfo, att, proclist", 13, 7, 1, true, {4}, {13, 7}},
        {"proclist after calendar", 5, 9, 1, true, {4}, {9, 5}},
    };
    for (const TCadenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // ttwa is shared by the cases, so each one first enables pages 1 to 13; otherwise a page
        // disabled for one case would stay off in the next.
        for (int id = 1; id <= 13; ++id) ttwa->pages[id].enabled = 1;
        for (int id : c.disabled) ttwa->pages[id].enabled = 0;
        ttwa->currentPage = c.current;
        ttwa->previousPage = c.previous;
        ttwa->swapState = c.swapState;
        ttwa->second = 7;
        // 6 against 7 counts as a new second, 7 against 7 as the same one.
        ttwa->lastSecond = c.newSecond ? 6 : 7;
        g_rec.events.clear();
        renderFramesWith(ttwa, &kRecordIO);
        EXPECT_EQ(g_rec.events, c.expected);
    }
}
