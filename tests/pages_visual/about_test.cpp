// The About card, as a golden frame.
#include "pages/pages.h"
#include "visual_util.h"

#include <gtest/gtest.h>

#include <memory>

// Draws the card into a bare 160 by 43 frame, with no host started, and compares it as text.
TEST(About, GoldenCard) {
    auto ttwa = std::make_unique<TTWA>();
    ttwa->fonts.font_about = 2036;
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    ASSERT_EQ(aboutDraw(ttwa.get(), f), 1);
    std::string s = frameText(f);
    EXPECT_EQ(s, golden("about", s));
    // Without a frame the call must report 0, not 1.
    EXPECT_EQ(aboutDraw(ttwa.get(), nullptr), 0);
    lDeleteFrame(f);
}
