// Calendar page with the clock fixed: month and year arithmetic of the offset, the lower
// bound of the keys, the six-row month, the marked day, and a golden frame.
#include "pages/calendar.h"
#include "pages/pages.h"
#include "visual_util.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

time_t gNow;
time_t fixedNow() { return gNow; }

struct CalendarTest : ::testing::Test {
    void SetUp() override { calendarSetClock(fixedNow); }
    void TearDown() override { calendarSetClock(nullptr); }
    std::string draw(time_t now, int offset) {
        gNow = now;
        TFRAME* f = lNewFrame(nullptr, 160, 43);
        EXPECT_EQ(calendarDraw(f, offset), 1);
        std::string s = frameText(f);
        lDeleteFrame(f);
        return s;
    }
};

TEST_F(CalendarTest, OffsetsStepMonthsAndYears) {
    // Drawing a month at an offset looks exactly like that month drawn as the current one
    // on the same day number at the same time.
    // Offset 0 follows today: another day of the same month marks another number.
    EXPECT_NE(draw(localAt(2025, 12, 15, 10, 30, 0), 0), draw(localAt(2025, 12, 16, 10, 30, 0), 0));
    EXPECT_EQ(draw(localAt(2025, 12, 15, 10, 30, 0), 1), draw(localAt(2026, 1, 15, 10, 30, 0), 0));
    EXPECT_EQ(draw(localAt(2025, 3, 9, 8, 0, 5), 13), draw(localAt(2026, 4, 9, 8, 0, 5), 0));
    EXPECT_EQ(draw(localAt(2025, 3, 9, 8, 0, 5), -2), draw(localAt(2025, 1, 9, 8, 0, 5), 0));
    EXPECT_EQ(draw(localAt(2025, 12, 15, 10, 30, 0), 25), draw(localAt(2028, 1, 15, 10, 30, 0), 0));
    EXPECT_NE(draw(localAt(2025, 12, 15, 10, 30, 0), 1), draw(localAt(2025, 12, 15, 10, 30, 0), 0));
}

TEST_F(CalendarTest, OffsetBelowJanuaryAfterTheMonthMovedShowsJanuary) {
    // -11 set in December, drawn in January (and in March): January of the current year.
    EXPECT_EQ(draw(localAt(2026, 1, 20, 9, 0, 0), -11), draw(localAt(2026, 1, 20, 9, 0, 0), 0));
    EXPECT_EQ(draw(localAt(2026, 3, 20, 9, 0, 0), -11), draw(localAt(2026, 1, 20, 9, 0, 0), 0));
}

TEST_F(CalendarTest, KeysStopAtJanuaryAndComeBack) {
    auto ttwa = std::make_unique<TTWA>();
    ttwa->masterVol.unavailable = 1;
    ttwa->waveVol.unavailable = 1;
    ttwa->pages[PAGE_CALENDAR].canvas = lNewFrame(nullptr, 160, 43);
    gNow = localAt(2025, 3, 9, 8, 0, 5);
    EXPECT_EQ(calendarLowestOffset(), -2);
    for (int i = 0; i < 3; i++) EXPECT_EQ(displayInput_Calendar(ttwa.get(), 174), 0);
    EXPECT_EQ(ttwa->calOffset, -2);
    EXPECT_NE(ttwa->volumeKeyTime, 0u);
    EXPECT_EQ(frameText(ttwa->pages[PAGE_CALENDAR].canvas), draw(localAt(2025, 1, 9, 8, 0, 5), 0));
    displayInput_Calendar(ttwa.get(), '3');
    displayInput_Calendar(ttwa.get(), 175);
    EXPECT_EQ(ttwa->calOffset, 0);
    displayInput_Calendar(ttwa.get(), '3');
    displayInput_Calendar(ttwa.get(), 't');
    EXPECT_EQ(ttwa->calOffset, 0);
    lDeleteFrame(ttwa->pages[PAGE_CALENDAR].canvas);
}

// Whether any pixel is set in the rectangle.
bool inked(const std::string& text, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (text[(size_t)y * 161 + x] == '#') return true;
    return false;
}

TEST_F(CalendarTest, ThirtyOneDaysFromASaturdaySpanSixRows) {
    // 1 March 2025 is a Saturday.
    std::string s = draw(localAt(2025, 3, 20, 12, 0, 0), 0);
    EXPECT_TRUE(inked(s, 86, 0, 94, 6));  // the 1st, in the Saturday column
    EXPECT_FALSE(inked(s, 0, 0, 85, 6));  // nothing before it in the first row
    EXPECT_TRUE(inked(s, 2, 35, 12, 41));  // 30th, Sunday of the sixth row
    EXPECT_TRUE(inked(s, 16, 35, 26, 41));  // 31st, Monday
    EXPECT_FALSE(inked(s, 30, 35, 94, 41));
}

TEST_F(CalendarTest, TodaysNumberIsInvertedInAnyMonthThatHasIt) {
    // The 20th of April 2025 is a Sunday in the fourth row: its box is inverted, so the
    // pixel left of the number's first column is set.
    std::string april = draw(localAt(2025, 4, 20, 12, 0, 0), 0);
    EXPECT_EQ(april[(size_t)20 * 161 + 1], '#');
    // Drawn from March 20th one month on: the same day number is marked.
    EXPECT_EQ(draw(localAt(2025, 3, 20, 12, 0, 0), 1), april);
    // From March 31st, April has no 31st: nothing is inverted there.
    std::string fromThe31st = draw(localAt(2025, 3, 31, 12, 0, 0), 1);
    EXPECT_EQ(fromThe31st[(size_t)20 * 161 + 1], '.');
}

TEST_F(CalendarTest, GoldenDecember) {
    std::string s = draw(localAt(2025, 12, 15, 10, 30, 0), 0);
    EXPECT_EQ(s, golden("calendar_dec2025", s));
}

}  // namespace
