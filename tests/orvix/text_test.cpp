// Text: golden renderings of layout with each flag and style, wrapping, CJK fallback and
// character references; the region record a print reports; safe formatting; threads.
#include "tests/support/frame_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// Checks how text is drawn and what a print writes back into its region record. Golden cases pair
// a name and a frame size with a drawing function; one parameterised test runs each, turns the
// frame into text and compares it with the text golden returns for that name. Several later tests
// work out their numbers from the font's line spacing instead. A record passed to several prints
// carries the position from one to the next, so the order of those prints matters.
struct GoldenCase {
    const char* name;
    int width, height;
    std::function<void(TFRAME*)> draw;
};

// The left and top edges are repeated as the start position, so printing begins in the corner
// unless a test overwrites sx and sy.
TLPRINTREGION region(int l, int t, int r, int b) { return {l, t, r, b, l, t, 0, 0}; }

void stripes(TFRAME* f) {
    // Even columns are set and odd ones clear, so each style is seen acting on both kinds of
    // background pixel.
    for (int x = 0; x < f->width; x += 2) lDrawLine(f, x, 0, x, f->height - 1, 1);
}

const GoldenCase kGolden[] = {
    {"style_set", 40, 9,
     [](TFRAME* f) {
         stripes(f);
         lPrint(f, "Ab 12", 1, 1, 2016, 1);
     }},
    {"style_xor", 40, 9,
     [](TFRAME* f) {
         stripes(f);
         lPrint(f, "Ab 12", 1, 1, 2016, 2);
     }},
    {"style_opaque", 40, 9,
     [](TFRAME* f) {
         stripes(f);
         lPrint(f, "Ab 12", 1, 1, 2016, 3);
     }},
    {"newline_rows", 60, 26,
     [](TFRAME* f) {
         TLPRINTREGION r = region(1, -1, 59, 25);
         r.sx = r.sy = 0;  // a zeroed record: the first line goes to the region's top
         lPrintEx(f, &r, 2036, 0x600, 3, "Name");
         r.sx = 40;  // a value column on the same line
         lPrintEx(f, &r, 2036, 0, 1, "On");
         lPrintEx(f, &r, 2036, 0x600, 3, "Next");  // back to the left edge, below
         lPrintEx(f, &r, 2036, 0x200, 1, "Third");
     }},
    {"centred_block", 60, 30,
     [](TFRAME* f) {
         TLPRINTREGION r = region(0, 2, 59, 29);
         r.sx = r.sy = 0;
         // The lines differ in length, so the picture shows how each is placed against the others.
         lPrintEx(f, &r, 2036, 0x2C10, 1, "Orvix v%s\nshort\nthe last line", "1.0");
     }},
    {"inverted_line", 50, 10,
     [](TFRAME* f) {
         TLPRINTREGION r = region(0, 0, 49, 9);
         lPrintEx(f, &r, 2016, 0x40200, 1, ">%s<", "Sel");
     }},
    {"clip_to_region", 40, 12,
     [](TFRAME* f) {
         lDrawRectangle(f, 4, 1, 20, 9, 1);
         TLPRINTREGION r = region(5, 2, 22, 8);
         lPrintEx(f, &r, 2036, 0x10, 1, "Clipped text");
     }},
    {"wrap_chars", 30, 26,
     [](TFRAME* f) {
         TLPRINTREGION r = region(0, 0, 29, 25);
         lPrintEx(f, &r, 2016, 0x400, 1, "abcdefghij klm");
     }},
    {"wrap_words", 40, 26,
     [](TFRAME* f) {
         TLPRINTREGION r = region(0, 0, 39, 25);
         lPrintEx(f, &r, 2016, 0x800, 1, "one two three four");
     }},
    {"wrap_words_long_word_broken", 30, 26,
     [](TFRAME* f) {
         TLPRINTREGION r = region(0, 0, 29, 25);
         // This case and the next print the same text in the same width. Bit 0x200000 is set only
         // here, and here the long word is split instead of kept whole.
         lPrintEx(f, &r, 2016, 0x200800, 1, "ab abcdefghijkl cd");
     }},
    {"wrap_words_long_word_kept", 30, 26,
     [](TFRAME* f) {
         TLPRINTREGION r = region(0, 0, 29, 25);
         lPrintEx(f, &r, 2016, 0x810, 1, "ab abcdefghijkl cd");
     }},
    {"cjk_fallback", 60, 16,
     [](TFRAME* f) {
         // The string is split before B because a hex escape takes in every hex digit after it:
         // \x87B would be read as one number. The six bytes are two Chinese characters in UTF-8.
         lPrint(f,
                "A\xe4\xb8\xad\xe6\x96\x87"
                "B",
                0, 1, 2016, 1);
     }},
    {"entities", 90, 14,
     [](TFRAME* f) { lPrint(f, "&lt;&#9664;&bull;&dArr;&#x25B3;&gt; &nope; &amp", 0, 1, 2036, 1); }},
    {"entities_literal", 90, 14,
     [](TFRAME* f) {
         // Bit 0x100000 keeps the references as written, so the ampersands and names themselves
         // are drawn.
         TLPRINTREGION r = region(0, 1, 89, 13);
         lPrintEx(f, &r, 2036, 0x100000, 1, "&lt;&bull;");
     }},
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesGoldenRendering) {
    const GoldenCase& c = GetParam();
    TFRAME* f = lNewFrame(nullptr, c.width, c.height);
    c.draw(f);
    std::string actual = frameText(f);
    EXPECT_EQ(actual, golden(c.name, actual)) << c.name;
    lDeleteFrame(f);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Text, Golden, ::testing::ValuesIn(kGolden),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PrintRegion, ReportsTheBoxOfWhatWasPrinted) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    int lh = lGetFontLineSpacing(2016);
    ASSERT_GT(lh, 4);
    TLPRINTREGION r = region(0, 0, 159, 42);
    r.sx = 30;
    r.sy = 7;
    ASSERT_EQ(lPrintEx(f, &r, 2016, 0, 1, "%i", 27), 1);
    EXPECT_EQ(r.sx, 30);
    EXPECT_EQ(r.sy, 7);
    // The end row is inclusive: with a line spacing of 12, a print starting at row 7 ends at row
    // 18.
    EXPECT_EQ(r.ey, 7 + lh - 1);
    EXPECT_GT(r.ex, 30);
    // Every set pixel lies inside the reported box.
    for (int y = 0; y < 43; y++)
        for (int x = 0; x < 160; x++)
            if (lGetPixel(f, x, y)) {
                EXPECT_GE(x, r.sx);
                EXPECT_LE(x, r.ex);
                EXPECT_GE(y, r.sy);
                EXPECT_LE(y, r.ey);
            }
    // A new-line print goes directly below.
    ASSERT_EQ(lPrintEx(f, &r, 2016, 0x200, 1, "next"), 1);
    // The next line starts on the row after the old ey, 19 for a spacing of 12, and sx returns to
    // the left edge although the first print began at 30.
    EXPECT_EQ(r.sy, 7 + lh);
    EXPECT_EQ(r.sx, 0);
    lDeleteFrame(f);
}

TEST(PrintRegion, NothingFitsBelowTheBottom) {
    TFRAME* f = lNewFrame(nullptr, 40, 20);
    TLPRINTREGION r = region(0, 0, 39, 19);
    int prints = 0;
    while (lPrintEx(f, &r, 2036, 0x200, 1, "line") == 1) prints++;
    int lh = lGetFontLineSpacing(2036);
    // Lines start at 0, lh, 2 * lh and so on while that row is at most 19. With lh 7 the starts
    // are 0, 7 and 14, and 19 / 7 + 1 gives 3.
    EXPECT_EQ(prints, (19 / lh) + 1);  // the last line may start on the bottom row and be cut
    TLPRINTREGION before = r;
    EXPECT_EQ(lPrintEx(f, &r, 2036, 0x200, 1, "more"), 0);
    // A refused print must leave the record as it was, so a caller can go on using its position.
    EXPECT_EQ(memcmp(&before, &r, sizeof r), 0);
    lDeleteFrame(f);
}

TEST(PrintRegion, MetricsGiveTheHeightThePrintUses) {
    const char* text = "Title\n\n &bull; Item one is long enough to wrap twice on a narrow page\nand its text";
    std::vector<unsigned int> codes(lCountCharacters(text));
    ASSERT_EQ(lDecodeCharacterBuffer(text, codes.data(), (int)codes.size()), (int)codes.size());
    // Title takes indexes 0 to 4, the newlines 5 and 6 and the space 7, so the whole reference has
    // become one code at 8.
    EXPECT_EQ(codes[8], 0x2022u);  // the bullet
    TLPRINTREGION r{0, 0, 59, 0, 0, 0, 0, 0};
    // The last index is passed here, size - 1, whereas lPrintList below gets the full size. Flags,
    // font and width must match in both calls or the heights would differ.
    ASSERT_EQ(lGetTextMetricsList(codes.data(), 0, (int)codes.size() - 1, 0x200C10, 2037, &r), 1);
    int lh = lGetFontLineSpacing(2037);
    EXPECT_EQ((r.bottom + 1) % lh, 0);
    // Three newlines make four lines, and wrapping the long one twice adds two more.
    EXPECT_GE((r.bottom + 1) / lh, 6);
    EXPECT_EQ(r.ey, 0);  // untouched, so the print starts where the layout started
    // The frame is exactly as high as the measured layout, so a print that needed more rows would
    // not fit.
    TFRAME* f = lNewFrame(nullptr, 60, r.bottom + 1);
    ASSERT_EQ(lPrintList(f, codes.data(), 0, (int)codes.size(), &r, 2037, 0x200C10, 1), 1);
    EXPECT_EQ(r.ey, r.bottom);
    int lastRowUsed = 0;
    for (int y = 0; y < f->height; y++)
        for (int x = 0; x < f->width; x++)
            if (lGetPixel(f, x, y)) lastRowUsed = y;
    // Some pixel must fall in the last measured line, which shows that no empty line was added to
    // the height.
    EXPECT_GT(lastRowUsed, r.bottom - lh);
    lDeleteFrame(f);
}

TEST(NewString, IsExactlyAsLargeAsItsText) {
    TFRAME* s = lNewString(nullptr, 0, 2010, "<Orvix %s> ", lVersion());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->height, lGetFontLineSpacing(2010));
    TFRAME* two = lNewString(nullptr, 0, 2010, "%s", "<Orvix 1.0> \nx");
    ASSERT_NE(two, nullptr);
    // The newline arrives through an argument and still starts a second line.
    EXPECT_EQ(two->height, 2 * s->height);
    EXPECT_GE(two->width, s->width);
    EXPECT_EQ(lNewString(nullptr, 0, 2010, "%s", ""), nullptr);
    // The literal flag keeps references as written, so the text is wider.
    TFRAME* lit = lNewString(nullptr, 0x100000, 2010, "%s", "&lt;");
    TFRAME* dec = lNewString(nullptr, 0, 2010, "%s", "&lt;");
    ASSERT_TRUE(lit && dec);
    // Four characters are drawn against one. The exact factor relies on font 2010 giving them all
    // the same width.
    EXPECT_EQ(lit->width, 4 * dec->width);
    lDeleteFrame(s);
    lDeleteFrame(two);
    lDeleteFrame(lit);
    lDeleteFrame(dec);
}

TEST(Format, ArgumentsAreNeverFormats) {
    TFRAME* a = lNewFrame(nullptr, 120, 10);
    TFRAME* b = lNewFrame(nullptr, 120, 10);
    // The argument holds format codes of its own. If the finished text were formatted again, %n
    // would write through a pointer nobody passed.
    lPrintf(a, 0, 0, 2016, 1, "%s", "%s%n%x");
    lPrint(b, "%s%n%x", 0, 0, 2016, 1);
    EXPECT_EQ(frameText(a), frameText(b));
    // A long formatted text is not cut at any internal buffer size.
    std::string longText(600, 'i');
    // The right edge lies far beyond the 120-pixel frame, so ex can report the full length of the
    // text instead of stopping at the frame.
    TLPRINTREGION r = region(0, 0, 100000, 9);
    lPrintEx(a, &r, 2016, 0, 1, "%s|", longText.c_str());
    EXPECT_GT(r.ex, 600);
    lDeleteFrame(a);
    lDeleteFrame(b);
}

TEST(Threads, TwoThreadsPrintingAtOnceDrawWhatOneDoes) {
    auto render = [](int font, const char* text) {
        // Each call has its own frame and region, so the threads share nothing but what the
        // library itself keeps.
        TFRAME* f = lNewFrame(nullptr, 160, 43);
        TLPRINTREGION r = region(0, 0, 159, 42);
        for (int i = 0; i < 3; i++) lPrintEx(f, &r, font, 0xA00, 1, "%s %d", text, i);
        std::string s = frameText(f);
        lDeleteFrame(f);
        return s;
    };
    // Fonts 1004 and 2037 are first loaded here, by both threads at once.
    std::string exp1, exp2, got1, got2;
    std::thread t1([&] {
        // Repeating the work makes it likelier that the threads overlap. Only the last picture of
        // each is compared.
        for (int i = 0; i < 50; i++) got1 = render(1004, "\xe6\x97\xa5\xe6\x9c\xac abc");
    });
    std::thread t2([&] {
        for (int i = 0; i < 50; i++) got2 = render(2037, "\xce\xb1\xce\xb2 xyz &hearts;");
    });
    t1.join();
    t2.join();
    // The expected pictures are made after the joins. Making them earlier would load the fonts on
    // this thread and take the first load away from the two others.
    exp1 = render(1004, "\xe6\x97\xa5\xe6\x9c\xac abc");
    exp2 = render(2037, "\xce\xb1\xce\xb2 xyz &hearts;");
    EXPECT_EQ(got1, exp1);
    EXPECT_EQ(got2, exp2);
    // Two blank pictures would also be equal, so one must be seen to contain set pixels.
    EXPECT_NE(exp1.find('#'), std::string::npos);
}

}  // namespace
