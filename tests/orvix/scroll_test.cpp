// Scrolls: positions over a full cycle left and up, the title's "finish the pass" count,
// the RSS back-scroll, drawing only when running and only inside the destination area.
#include "tests/support/frame_text.h"

#include <gtest/gtest.h>

namespace {

// Columns of row 0 of dest where the marker (src column 0) is drawn.
std::vector<int> markerColumns(const TFRAME* dest) {
    std::vector<int> xs;
    for (int x = 0; x < dest->width; x++)
        if (lGetPixel(dest, x, 0)) xs.push_back(x);
    return xs;
}

TEST(Scroll, LeftScrollWrapsRoundAfterTextAndGap) {
    TFRAME* src = lNewFrame(nullptr, 20, 3);
    lDrawLine(src, 0, 0, 0, 2, 1);  // marker at the text's first column
    TFRAME* dest = lNewFrame(nullptr, 40, 3);
    TLSCROLL* s = lNewScroll(src, dest);
    ASSERT_NE(s, nullptr);
    s->flags = 1;
    s->dir = 1;
    s->loopGap = 16;
    const int period = 20 + 16;
    lDrawScroll(s);
    EXPECT_EQ(markerColumns(dest), (std::vector<int>{0, 36}));
    for (int step = 1; step <= period; step++) {
        int pos = lUpdateScroll(s);
        ASSERT_EQ(pos, step % period);
        ASSERT_EQ(s->pos, pos);
        std::vector<int> want;
        for (int x = -pos; x < 40; x += period)
            if (x >= 0) want.push_back(x);
        EXPECT_EQ(markerColumns(dest), want) << "pos " << pos;
    }
    // Finishing the pass from any position brings the text back to its start.
    for (int i = 0; i < 7; i++) lUpdateScroll(s);
    int steps = src->width + s->loopGap - s->pos;
    for (int i = 0; i < steps; i++) lUpdateScroll(s);
    EXPECT_EQ(s->pos, 0);
    lDeleteScroll(s);
    lDeleteFrame(src);
    lDeleteFrame(dest);
}

TEST(Scroll, UpScrollEntersAtTheBottomAndBacksUp) {
    TFRAME* src = lNewFrame(nullptr, 10, 30);
    lDrawLine(src, 0, 0, 9, 0, 1);  // marker row: the text's first row
    TFRAME* dest = lNewFrame(nullptr, 10, 12);
    TLSCROLL* s = lNewScroll(src, dest);
    s->destArea = {0, 0, 9, 11};
    s->flags = 1;
    s->dir = 3;
    s->loopGap = 16;
    const int period = 30 + 12 + 16;
    for (int step = 1; step <= period; step++) {
        int pos = lUpdateScroll(s);
        ASSERT_EQ(pos, step % period);
        for (int y = 0; y < 12; y++)
            ASSERT_EQ(lGetPixel(dest, 4, y), y == 12 - pos ? 1 : 0) << "pos " << pos << " row " << y;
    }
    // At pos = page height the start of the text is at the top.
    s->pos = 11;
    lUpdateScroll(s);
    EXPECT_EQ(lGetPixel(dest, 0, 0), 1);
    // The RSS back-scroll: from 40, set 0 and step (40 - 12) times.
    s->pos = 0;
    for (int i = 0; i < 40 - 12; i++) lUpdateScroll(s);
    EXPECT_EQ(s->pos, 28);
    lDeleteScroll(s);
    lDeleteFrame(src);
    lDeleteFrame(dest);
}

TEST(Scroll, DrawsOnlyWhenRunningAndOnlyInItsArea) {
    TFRAME* src = lNewFrame(nullptr, 4, 2);
    lDrawRectangleFilled(src, 0, 0, 4, 2, 1);
    TFRAME* dest = lNewFrame(nullptr, 10, 4);
    lDrawRectangleFilled(dest, 0, 0, 10, 4, 1);
    TLSCROLL* s = lNewScroll(src, dest);
    s->destArea = {2, 1, 7, 2};
    s->loopGap = 2;
    lUpdateScroll(s);  // flags 0: the position moves, nothing is drawn
    EXPECT_EQ(s->pos, 1);
    EXPECT_EQ(frameText(dest), "##########\n##########\n##########\n##########\n");
    lDrawScroll(s);
    EXPECT_EQ(frameText(dest), "##########\n#####..###\n#####..###\n##########\n");  // gap at 5-6
    s->src = nullptr;  // no source: the area is cleared
    lDrawScroll(s);
    EXPECT_EQ(frameText(dest), "##########\n##......##\n##......##\n##########\n");
    EXPECT_EQ(lUpdateScroll(nullptr), -1);
    EXPECT_EQ(lDrawScroll(nullptr), 0);
    lDeleteScroll(nullptr);
    EXPECT_EQ(lNewScroll(src, nullptr), nullptr);
    lDeleteScroll(s);
    lDeleteFrame(src);
    lDeleteFrame(dest);
}

}  // namespace
