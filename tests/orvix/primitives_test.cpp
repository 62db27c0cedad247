// Frames and drawing primitives: what each call draws, clipping at every edge, the copy
// styles, inversion, and harmless null frames and degenerate rectangles.
#include "tests/support/frame_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>

namespace {

// Drawing calls run on small frames, and the resulting pixels are compared with pictures written
// as text. Each table row gets a fresh 8 x 5 frame, or a source and a destination for the copy
// table; frameText() turns the result into lines and rows() brings the expected picture into the
// same form. Single tests then cover resizing, cloning, refused sizes and null arguments. Frames
// belong to the test that creates them and are deleted at its end.
struct Case {
    const char* name;
    std::function<void(TFRAME*)> draw;
    const char* expected;  // 8 x 5 frame as text, rows separated by '|'
};

// The closing newline is added here because frameText() ends its last row with one too; expected
// strings therefore have no trailing '|'.
std::string rows(const char* s) {
    std::string r;
    for (; *s; s++) r += *s == '|' ? '\n' : *s;
    return r + "\n";
}

// Sets columns 0 to 3 of all five rows. The caller deletes the frame.
TFRAME* filledLeftHalf() {
    TFRAME* f = lNewFrame(nullptr, 8, 5);
    lDrawRectangleFilled(f, 0, 0, 4, 5, 1);
    return f;
}

// Where a row passes a colour, it comes last: 1 sets pixels and 2 inverts them. Bar lengths follow
// from the space available: 50 per cent of the six columns inside a frame is three, and 40 per
// cent of five rows is two, counted up from the bottom.
const Case kCases[] = {
    {"pixel in, out and inverted",
     [](TFRAME* f) {
         lSetPixel(f, 0, 0, 1);
         // Pixels are stored row after row, so without a check on x, (8, 0) would land on (0, 1)
         // and (-1, 2) on (7, 1).
         lSetPixel(f, 8, 0, 1);
         lSetPixel(f, -1, 2, 1);
         // Two inversions cancel out, so this corner ends clear.
         lSetPixel(f, 7, 4, 2);
         lSetPixel(f, 7, 4, 2);
         lSetPixel(f, 3, 2, 2);
     },
     "#.......|........|...#....|........|........"},
    {"horizontal line clipped both ends", [](TFRAME* f) { lDrawLine(f, -5, 1, 20, 1, 1); },
     "........|########|........|........|........"},
    {"vertical line drawn bottom to top", [](TFRAME* f) { lDrawLine(f, 2, 4, 2, 1, 1); },
     "........|..#.....|..#.....|..#.....|..#....."},
    {"diagonal leaving the frame", [](TFRAME* f) { lDrawLine(f, 5, 0, 10, 5, 1); },
     ".....#..|......#.|.......#|........|........"},
    {"shallow line as spans", [](TFRAME* f) { lDrawLine(f, 0, 0, 7, 1, 1); },
     "####....|....####|........|........|........"},
    {"line entirely outside",
     [](TFRAME* f) {
         lDrawLine(f, -10, -3, -1, -1, 1);
         lDrawLine(f, 0, 9, 7, 9, 1);
     },
     "........|........|........|........|........"},
    {"dotted line", [](TFRAME* f) { lDrawLineDotted(f, 0, 2, 7, 2, 1); },
     "........|........|#.#.#.#.|........|........"},
    {"rectangle outline, corners once under invert", [](TFRAME* f) { lDrawRectangle(f, 1, 1, 4, 3, 2); },
     "........|.####...|.#..#...|.####...|........"},
    {"rectangle past the right and bottom edges", [](TFRAME* f) { lDrawRectangle(f, 5, 2, 10, 10, 1); },
     "........|........|.....###|.....#..|.....#.."},
    {"zero and negative sizes draw nothing",
     [](TFRAME* f) {
         lDrawRectangle(f, 1, 1, 0, 3, 1);
         lDrawRectangleFilled(f, 1, 1, 3, -2, 1);
         lInvertArea(f, 2, 2, 0, 0);
     },
     "........|........|........|........|........"},
    {"filled rectangle from negative corner", [](TFRAME* f) { lDrawRectangleFilled(f, -2, -2, 4, 4, 1); },
     "##......|##......|........|........|........"},
    {"invert area over a half-set frame",
     [](TFRAME* f) {
         // The area is x, y, width, height: columns 2 to 5 of rows 1 and 2 flip, which clears 2
         // and 3 and sets 4 and 5.
         lDrawRectangleFilled(f, 0, 0, 4, 5, 1);
         lInvertArea(f, 2, 1, 4, 2);
     },
     "####....|##..##..|##..##..|####....|####...."},
    {"huge rectangle is clipped, not walked", [](TFRAME* f) { lDrawRectangleFilled(f, INT_MIN / 2, 3, INT_MAX, 2, 1); },
     "........|........|........|########|########"},
    {"poly-line inverted keeps its joints",
     [](TFRAME* f) {
         // The points (3, 0) and (3, 3) each belong to two segments. Inverting them once per
         // segment would clear them again, so a joint must be drawn once.
         TLPOINT p[] = {{0, 0}, {3, 0}, {3, 3}, {6, 3}};
         lDrawPolyLineTo(f, p, 4, 2);
     },
     "####....|...#....|...#....|...####.|........"},
    {"poly-line of one point",
     [](TFRAME* f) {
         TLPOINT p[] = {{4, 2}};
         lDrawPolyLineTo(f, p, 1, 1);
     },
     "........|........|....#...|........|........"},
    {"framed bar at 50 per cent", [](TFRAME* f) { lDrawPBar(f, 0, 0, 8, 5, 50.0f, 0x202, 1); },
     "########|####...#|####...#|####...#|########"},
    {"framed bar inverting text below",
     [](TFRAME* f) {
         // The full bar inverts this pixel along with the rest of the inside, leaving it as the
         // one gap.
         lSetPixel(f, 2, 2, 1);
         lDrawPBar(f, 0, 0, 8, 5, 100.0f, 0x202, 2);
     },
     "########|########|##.#####|########|########"},
    {"framed bar with NaN value shows only its frame", [](TFRAME* f) { lDrawPBar(f, 0, 0, 8, 5, NAN, 0x202, 1); },
     "########|#......#|#......#|#......#|########"},
    {"vertical bar from its bottom row, 40 per cent", [](TFRAME* f) { lDrawPBar(f, 2, 4, 2, 5, 40.0f, 0x506, 1); },
     "........|........|........|..##....|..##...."},
    {"vertical bar over 100 per cent is full", [](TFRAME* f) { lDrawPBar(f, 0, 4, 1, 5, 250.0f, 0x506, 1); },
     "#.......|#.......|#.......|#.......|#......."},
    {"band turned left with wrap-around",
     [](TFRAME* f) {
         lDrawLine(f, 0, 1, 1, 1, 1);
         lSetPixel(f, 0, 3, 1);
         // Edges are inclusive, and the last argument 2 wraps. In a band of 8 columns, 0 and 1
         // moved left by 3 come back at 5 and 6; row 3 is outside the band and stays.
         lMoveAreaLeft(f, 0, 1, 7, 2, 3, 2);
     },
     "........|.....##.|........|#.......|........"},
    {"band turned by more than its width",
     [](TFRAME* f) {
         lSetPixel(f, 0, 0, 1);
         // 17 modulo the width of 8 is 1, so column 0 goes to column 7.
         lMoveAreaLeft(f, 0, 0, 7, 0, 17, 2);
     },
     ".......#|........|........|........|........"},
    {"band shifted without wrap clears the right",
     [](TFRAME* f) {
         lDrawLine(f, 0, 0, 7, 0, 1);
         // Columns 4 to 7 move to 2 to 5, and 6 and 7 are cleared; columns 0 and 1 lie left of the
         // band and keep their pixels.
         lMoveAreaLeft(f, 2, 0, 7, 0, 2, 0);
     },
     "######..|........|........|........|........"},
};

class Primitives : public ::testing::TestWithParam<Case> {};

TEST_P(Primitives, DrawsExpectedPixels) {
    TFRAME* f = lNewFrame(nullptr, 8, 5);
    ASSERT_NE(f, nullptr);
    GetParam().draw(f);
    EXPECT_EQ(frameText(f), rows(GetParam().expected)) << GetParam().name;
    lDeleteFrame(f);
}

INSTANTIATE_TEST_SUITE_P(Table, Primitives, ::testing::ValuesIn(kCases));

// dx and dy say where the area's top left corner lands; the source edges are inclusive. Clipping
// the source moves the target along: with left -3 and dx -1, source column 0 lands on column 2,
// and the columns before it write nothing, so the pixel at 0 survives.
struct CopyCase {
    const char* name;
    int dx, dy, left, top, right, bottom, style;
    const char* expected;
};

// The source is a frame with its left half set; the destination starts with a diagonal.
const CopyCase kCopies[] = {
    {"overwrite", 2, 1, 2, 0, 5, 1, 1, "#.......|.###....|..##....|...#....|....#..."},
    {"xor", 0, 0, 0, 0, 7, 4, 2, ".###....|#.##....|##.#....|###.....|#####..."},
    {"or", 0, 0, 0, 0, 7, 4, 3, "####....|####....|####....|####....|#####..."},
    {"corners given backwards", 0, 0, 7, 4, 0, 0, 3, "####....|####....|####....|####....|#####..."},
    {"clipped at the destination's far edge", 6, 3, 0, 0, 7, 4, 1, "#.......|.#......|..#.....|...#..##|....#.##"},
    {"source area partly outside the source", -1, 0, -3, 0, 1, 0, 1, "#.##....|.#......|..#.....|...#....|....#..."},
    {"extreme coordinates", INT_MAX, INT_MIN, INT_MIN, 0, INT_MAX, INT_MAX, 1,
     "#.......|.#......|..#.....|...#....|....#..."},
};

class Copies : public ::testing::TestWithParam<CopyCase> {};

TEST_P(Copies, CopiesWithStyleAndClipping) {
    const CopyCase& c = GetParam();
    TFRAME* src = filledLeftHalf();
    TFRAME* dst = lNewFrame(nullptr, 8, 5);
    // Pixels already in the destination make the styles distinguishable: overwrite can clear them,
    // or keeps them, and xor clears them where the source is set.
    for (int i = 0; i < 5; i++) lSetPixel(dst, i, i, 1);
    lCopyAreaEx(src, dst, c.dx, c.dy, c.left, c.top, c.right, c.bottom, c.style);
    EXPECT_EQ(frameText(dst), rows(c.expected)) << c.name;
    lDeleteFrame(src);
    lDeleteFrame(dst);
}

INSTANTIATE_TEST_SUITE_P(Table, Copies, ::testing::ValuesIn(kCopies));

// Copying in place from left to right would read pixels just written and smear the line to
// #######. instead of moving it by one.
TEST(Frames, CopyWithinOneFrameReadsTheOriginal) {
    TFRAME* f = lNewFrame(nullptr, 8, 1);
    lDrawLine(f, 0, 0, 2, 0, 1);  // ###.....
    lCopyArea(f, f, 1, 0, 0, 0, 5, 0);
    EXPECT_EQ(frameText(f), "####....\n");
    lDeleteFrame(f);
}

// The frame pointer must stay the same, so that holders of it remain valid. A refused resize
// leaves the frame as it was: 70000 x 70000 is 4.9 billion pixels, more than a 32-bit int holds,
// and the width is still 6 afterwards.
TEST(Frames, ResizeKeepsOverlapAndClearsNewPixels) {
    TFRAME* f = filledLeftHalf();
    TFRAME* before = f;
    ASSERT_EQ(lResizeFrame(f, 6, 7, 0), 1);
    EXPECT_EQ(f, before);
    EXPECT_EQ(frameText(f), rows("####..|####..|####..|####..|####..|......|......"));
    EXPECT_EQ(lResizeFrame(f, 0, 7, 0), 0);
    EXPECT_EQ(lResizeFrame(f, 70000, 70000, 0), 0);
    EXPECT_EQ(f->width, 6);
    lDeleteFrame(f);
}

TEST(Frames, CloneCopyClearAndInvert) {
    TFRAME* f = filledLeftHalf();
    TFRAME* c = lCloneFrame(f);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->buffer, f->buffer);
    EXPECT_EQ(frameText(c), frameText(f));
    lInvertFrame(c);
    EXPECT_EQ(frameText(c), rows("....####|....####|....####|....####|....####"));
    TFRAME* small = lNewFrame(nullptr, 3, 2);
    EXPECT_EQ(lCopyFrame(c, small, 1), 1);
    EXPECT_EQ(frameText(small), rows("...|..."));
    lClearFrame(f);
    EXPECT_EQ(frameText(f), rows("........|........|........|........|........"));
    EXPECT_EQ(lGetPixel(c, 7, 4), 1);
    // Reading outside the frame gives 0 even right beside a set pixel.
    EXPECT_EQ(lGetPixel(c, 8, 4), 0);
    EXPECT_EQ(lGetPixel(c, -1, 0), 0);
    lDeleteFrame(f);
    lDeleteFrame(c);
    lDeleteFrame(small);
}

TEST(Frames, BadSizesGiveNull) {
    EXPECT_EQ(lNewFrame(nullptr, 0, 5), nullptr);
    EXPECT_EQ(lNewFrame(nullptr, 5, -1), nullptr);
    // The product of these sizes overflows an int, so it has to be rejected before any allocation
    // is sized from it.
    EXPECT_EQ(lNewFrame(nullptr, INT_MAX, INT_MAX), nullptr);
    EXPECT_EQ(lCloneFrame(nullptr), nullptr);
}

TEST(Frames, NullFramesAreHarmless) {
    TLPOINT p[] = {{0, 0}, {1, 1}};
    lDeleteFrame(nullptr);
    lClearFrame(nullptr);
    lSetPixel(nullptr, 0, 0, 1);
    EXPECT_EQ(lGetPixel(nullptr, 0, 0), 0);
    EXPECT_EQ(lCopyFrame(nullptr, nullptr, 1), 0);
    EXPECT_EQ(lCopyArea(nullptr, nullptr, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(lResizeFrame(nullptr, 3, 3, 0), 0);
    lInvertArea(nullptr, 0, 0, 3, 3);
    lInvertFrame(nullptr);
    lMoveAreaLeft(nullptr, 0, 0, 3, 3, 1, 2);
    lDrawLine(nullptr, 0, 0, 5, 5, 1);
    lDrawLineDotted(nullptr, 0, 0, 5, 5, 1);
    lDrawRectangle(nullptr, 0, 0, 5, 5, 1);
    lDrawRectangleFilled(nullptr, 0, 0, 5, 5, 1);
    lDrawPolyLineTo(nullptr, p, 2, 1);
    lDrawPBar(nullptr, 0, 0, 5, 5, 50, 0x202, 1);
    EXPECT_EQ(lRotateFrameEx(nullptr, nullptr, 0, 10, 0, 90, -90, 0, 0), 0);
    // With a real frame and one null argument, the call must also leave the frame's pixels
    // untouched.
    TFRAME* f = lNewFrame(nullptr, 4, 4);
    lDrawPolyLineTo(f, nullptr, 3, 1);
    lCopyArea(f, nullptr, 0, 0, 0, 0, 3, 3);
    EXPECT_EQ(frameText(f), rows("....|....|....|...."));
    lDeleteFrame(f);
}

}  // namespace
