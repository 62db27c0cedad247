// Mystify: bounces at 0 and at the width and height, the erase-move-draw step leaving only
// the current polygon, and the failed set-up that never draws.
#include "pages/mystify.h"
#include "pages/pages.h"
#include "visual_util.h"

#include <gtest/gtest.h>

namespace {

struct Bounce {
    int x, y, dx, dy;
    int wantX, wantY;
    int dxSign, dySign;  // sign the velocity must have after the step
};

TEST(Mystify, CornersBounceOffTheEdges) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    ASSERT_EQ(mystifyInit(f, 1), 1);
    const Bounce cases[] = {
        {0, 10, -1, 1, 0, 11, 1, 1},  // past 0 on the left: held at 0, turned right
        {1, 10, -2, 1, 0, 11, 1, 1},
        {159, 10, 2, 1, 160, 11, -1, 1},  // past the width: held at the width, turned left
        {158, 10, 2, 1, 160, 11, 1, 1},  // exactly at the width is a valid position
        {50, 42, 1, 2, 51, 43, 1, -1},  // past the height
        {50, 1, 1, -2, 51, 0, 1, 1},  // past 0 at the top
    };
    for (const Bounce& c : cases) {
        for (int trial = 0; trial < 8; trial++) {
            mystifySetNode(0, c.x, c.y, c.dx, c.dy);
            mystifyUpdateNodes(f);
            int x, y, dx, dy;
            mystifyGetNode(0, &x, &y, &dx, &dy);
            EXPECT_EQ(x, c.wantX);
            EXPECT_EQ(y, c.wantY);
            EXPECT_TRUE(dx * c.dxSign >= 1 && dx * c.dxSign <= 2) << dx;
            EXPECT_TRUE(dy * c.dySign >= 1 && dy * c.dySign <= 2) << dy;
        }
    }
    lDeleteFrame(f);
}

TEST(Mystify, EachStepLeavesOnlyTheCurrentPolygon) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    ASSERT_EQ(mystifyInit(f, 10), 1);
    for (int i = 0; i < 300; i++) renderMystify(nullptr, f);
    TFRAME* fresh = lNewFrame(nullptr, 160, 43);
    mystifyDrawLineConnects(fresh, 1);
    EXPECT_EQ(frameText(f), frameText(fresh));
    EXPECT_NE(frameText(f).find('#'), std::string::npos);
    lDeleteFrame(f);
    lDeleteFrame(fresh);
}

TEST(Mystify, OneCornerIsAPointAndNoCornersDrawNothing) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    ASSERT_EQ(mystifyInit(f, 1), 1);
    lClearFrame(f);
    mystifySetNode(0, 20, 20, 1, 1);
    renderMystify(nullptr, f);
    std::string s = frameText(f);
    EXPECT_EQ(std::count(s.begin(), s.end(), '#'), 1);
    EXPECT_EQ(lGetPixel(f, 21, 21), 1);
    ASSERT_EQ(mystifyInit(f, 0), 1);
    lClearFrame(f);
    renderMystify(nullptr, f);
    EXPECT_EQ(frameText(f).find('#'), std::string::npos);
    lDeleteFrame(f);
}

TEST(Mystify, FailedSetUpLeavesThePageBlank) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    EXPECT_EQ(mystifyInit(f, -5), 0);
    EXPECT_EQ(mystifyNodeCount(), 0);
    for (int i = 0; i < 5; i++) renderMystify(nullptr, f);
    mystifyUpdateNodes(f);
    mystifyDrawLineConnects(f, 1);
    EXPECT_EQ(frameText(f).find('#'), std::string::npos);
    EXPECT_EQ(mystifyInit(nullptr, 10), 0);
    mystifyCleanup();
    lDeleteFrame(f);
}

}  // namespace
