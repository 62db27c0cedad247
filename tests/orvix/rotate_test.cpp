// Rotation with perspective: identity at angle 0, mirror images at 180 degrees, a quarter
// turn in the plane, and the foreshortening of a page turned about its vertical axis.
#include "tests/support/frame_text.h"

#include <gtest/gtest.h>

namespace {

// An asymmetric pattern so mirrors and turns are told apart.
TFRAME* pattern() {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    lPrint(f, "Rotate Fg", 10, 5, 2036, 1);
    lDrawLine(f, 0, 21, 159, 21, 1);
    lDrawRectangle(f, 100, 2, 40, 30, 1);
    return f;
}

TEST(Rotate, AngleZeroIsTheFrameItself) {
    TFRAME* src = pattern();
    TFRAME* dst = lNewFrame(nullptr, 160, 43);
    ASSERT_EQ(lRotateFrameEx(src, dst, 0, 0, 0, 90.0f, -90.0f, 80, 21), 1);
    EXPECT_EQ(frameText(dst), frameText(src));
    lDeleteFrame(src);
    lDeleteFrame(dst);
}

TEST(Rotate, HalfTurnsMirror) {
    TFRAME* src = pattern();
    TFRAME* dst = lNewFrame(nullptr, 160, 43);
    lRotateFrameEx(src, dst, 0, 180, 0, 90.0f, -90.0f, 80, 21);
    for (int y = 0; y < 43; y++)
        for (int x = 1; x < 160; x++) ASSERT_EQ(lGetPixel(dst, x, y), lGetPixel(src, 160 - x, y)) << x << "," << y;
    lClearFrame(dst);
    lRotateFrameEx(src, dst, 180, 0, 0, 90.0f, -90.0f, 80, 21);
    for (int y = 0; y < 43; y++)
        for (int x = 0; x < 160; x++) ASSERT_EQ(lGetPixel(dst, x, y), lGetPixel(src, x, 42 - y)) << x << "," << y;
    lDeleteFrame(src);
    lDeleteFrame(dst);
}

TEST(Rotate, QuarterTurnInThePlane) {
    TFRAME* src = lNewFrame(nullptr, 160, 43);
    lDrawLine(src, 60, 21, 100, 21, 1);  // horizontal through the centre
    TFRAME* dst = lNewFrame(nullptr, 160, 43);
    lRotateFrameEx(src, dst, 0, 0, 90, 90.0f, -90.0f, 80, 21);
    for (int y = 2; y <= 40; y++) EXPECT_EQ(lGetPixel(dst, 80, y), 1) << y;
    EXPECT_EQ(lGetPixel(dst, 70, 21), 0);
    lDeleteFrame(src);
    lDeleteFrame(dst);
}

// Rows covered in column x.
int coveredRows(const TFRAME* f, int x) {
    int n = 0;
    for (int y = 0; y < f->height; y++) n += lGetPixel(f, x, y) == 0;
    return n;
}

TEST(Rotate, PageTurnedAboutItsVerticalAxisIsForeshortened) {
    TFRAME* src = lNewFrame(nullptr, 160, 43);  // blank page
    TFRAME* dst = lNewFrame(nullptr, 160, 43);
    lDrawRectangleFilled(dst, 0, 0, 160, 43, 1);  // what the page does not cover stays set
    lRotateFrameEx(src, dst, 0, 45, 0, 90.0f, -90.0f, 80, 21);
    int first = -1, last = -1;
    for (int x = 0; x < 160; x++)
        if (coveredRows(dst, x)) {
            if (first < 0) first = x;
            last = x;
        }
    ASSERT_GE(first, 0);
    // The turned page is narrower than the frame...
    EXPECT_GT(first + (159 - last), 40);
    // ...its near edge fills the height while its far edge is about 43 * 90 / 146 rows tall.
    int a = coveredRows(dst, first), b = coveredRows(dst, last);
    EXPECT_EQ(std::max(a, b), 43);
    EXPECT_NEAR(std::min(a, b), 27, 3);
    lDeleteFrame(src);
    lDeleteFrame(dst);
}

}  // namespace
