// Every font id draws the symbols the pages print and CJK text with real glyphs; writes a
// sample sheet of all fonts (orvix_fonts.png) and a page turn (orvix_rotate.png) to look at.
#include "tests/support/frame_text.h"

#include <gtest/gtest.h>

namespace {

const int kFontIds[] = {1001, 1003, 1004, 1028, 1060, 2001, 2010, 2016, 2036, 2037};
// The symbols the pages' texts use, then CJK, Greek and Cyrillic.
const char* kSymbols[] = {"&#9664;",      "&#9654;",      "&#9661;",  "&#9651;", "&#8678;", "&#8681;",
                          "&bull;",       "&dArr;",       "&uArr;",   "&lt;",    "&gt;",    "\xe4\xb8\xad",
                          "\xe6\x97\xa5", "\xed\x95\x9c", "\xce\xb1", "\xd0\x96"};

bool sameFrame(const TFRAME* a, const TFRAME* b) {
    return a && b && a->width == b->width && a->height == b->height && frameText(a) == frameText(b);
}

TEST(Fonts, EverySymbolIsARealGlyphInEveryFont) {
    int old = lSetCharacterEncoding(CMT_UTF8);
    for (int font : kFontIds) {
        TFRAME* unknown = lNewString(nullptr, 0, font, "%s", "?");
        ASSERT_NE(unknown, nullptr) << font;
        for (const char* sym : kSymbols) {
            TFRAME* g = lNewString(nullptr, 0, font, "%s", sym);
            ASSERT_NE(g, nullptr) << font << " " << sym;
            EXPECT_FALSE(sameFrame(g, unknown)) << "font " << font << " draws " << sym << " as '?'";
            EXPECT_NE(frameText(g).find('#'), std::string::npos) << font << " " << sym;
            lDeleteFrame(g);
        }
        lDeleteFrame(unknown);
    }
    lSetCharacterEncoding(old);
}

TEST(Fonts, LineSpacingIsPerFontAndNeverMakesLinesOverlap) {
    EXPECT_EQ(lGetFontLineSpacing(1001), 6);
    EXPECT_EQ(lGetFontLineSpacing(2016), 7);
    EXPECT_EQ(lGetFontLineSpacing(2036), 8);
    EXPECT_EQ(lGetFontLineSpacing(9999), 8);  // unknown ids draw as 2036
    // The pages lower spacings by 2 or 3; our bitmap cells are tight, so lines keep them.
    int old = lSetFontLineSpacing(2016, 4);
    EXPECT_EQ(old, 7);
    EXPECT_EQ(lGetFontLineSpacing(2016), 7);
    lSetFontLineSpacing(2016, old);
    // Larger spacings are taken as given and move the next line.
    TLPRINTREGION r{0, 0, 159, 42, 0, 0, 0, 0};
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    EXPECT_EQ(lSetFontLineSpacing(2036, 11), 8);
    EXPECT_EQ(lGetFontLineSpacing(2036), 11);
    lPrintEx(f, &r, 2036, 0x200, 1, "a");
    lPrintEx(f, &r, 2036, 0x200, 1, "b");
    EXPECT_EQ(r.sy, 11);
    lSetFontLineSpacing(2036, 8);
    EXPECT_EQ(lCacheCharacterRange(1, 255, 2016), 255);
    unsigned codes[] = {0x4E2D, 0x2022};
    EXPECT_EQ(lCacheCharacterBuffer(codes, 2, 2037), 2);
    lDeleteFrame(f);
}

TEST(Fonts, SampleSheetAndPageTurnPng) {
    int old = lSetCharacterEncoding(CMT_UTF8);
    TFRAME* sheet = lNewFrame(nullptr, 320, 200);
    TLPRINTREGION r{0, 0, 319, 199, 0, 0, 0, 0};
    for (int font : kFontIds)
        lPrintEx(sheet, &r, font, 0x200, 1,
                 "%d Ag9 &#9664;&#9654; &#9661;&#9651; &#8678;&#8681; &bull; &dArr;&uArr; &lt;&gt; "
                 "\xe4\xb8\xad\xe6\x96\x87 \xe6\x97\xa5\xe6\x9c\xac \xd0\x96 \xce\xb1",
                 font);
    EXPECT_LE(r.ey, 199);
    EXPECT_TRUE(writePng(sheet, std::string(AMPDECK_BIN_DIR) + "/orvix_fonts.png", 3));

    TFRAME* page = lNewFrame(nullptr, 160, 43);
    TLPRINTREGION pr{0, 2, 159, 42, 0, 0, 0, 0};
    lPrintEx(page, &pr, 2036, 0x2C10, 1, "Orvix v%s\nampdeck.example.org\nby the ampdeck team", lVersion());
    lDrawRectangle(page, 0, 0, 160, 43, 1);
    TFRAME* turned = lNewFrame(nullptr, 160, 43 * 4);
    const float angles[] = {0, 20, 40, 330};
    for (int i = 0; i < 4; i++) {
        TFRAME* one = lNewFrame(nullptr, 160, 43);
        lRotateFrameEx(page, one, i == 3 ? angles[i] : 0, i == 3 ? 0 : angles[i], 0, 90.0f, -90.0f, 80, 21);
        lCopyArea(one, turned, 0, 43 * i, 0, 0, 159, 42);
        lDeleteFrame(one);
    }
    EXPECT_TRUE(writePng(turned, std::string(AMPDECK_BIN_DIR) + "/orvix_rotate.png", 3));
    lDeleteFrame(sheet);
    lDeleteFrame(page);
    lDeleteFrame(turned);
    lSetCharacterEncoding(old);
}

}  // namespace
