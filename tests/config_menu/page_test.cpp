// The Config page: what it draws, and how its keys move, edit and apply the table.
#include "tests/config_menu/config_fixture.h"
#include "tests/support/frame_text.h"

#include "core/frames.h"
#include "orvix/display.h"
#include "os/keys.h"
#include "config/config_page.h"
#include "pages/pages.h"

struct ConfigPage : ConfigFixture {
    TFRAME* canvas() { return t->pages[PAGE_CONFIG].canvas; }
    void SetUp() override {
        ConfigFixture::SetUp();
        setConfigItemValues(t);
        renderConfig(t, canvas());
    }
    void key(int k) { EXPECT_EQ(displayInput_Config(t, k), 0); }
};

TEST_F(ConfigPage, GoldenFramesInSelectAndEditMode) {
    expectGoldenFrame(canvas(), "select_top");
    key('1');  // edit mode: the option is inverted instead of the name
    expectGoldenFrame(canvas(), "edit_top");
    key('1');
    for (int i = 0; i < 14; i++) key('3');  // down into the Winamp section
    expectGoldenFrame(canvas(), "select_scrolled");
}

TEST_F(ConfigPage, FitsRowsAboveTheLastEightPixels) {
    // configEnd is the first row not drawn; the page never draws into the bottom 8 rows
    // except for the text that reached that line.
    EXPECT_GT(t->configEnd, 2);
    EXPECT_LT(t->configEnd, 8);
    int lastInked = 0;
    for (int y = 0; y < 43; y++)
        for (int x = 0; x < 160; x++)
            if (canvas()->buffer[y * 160 + x]) lastInked = y;
    // The rows that fit are all drawn: the text reaches the bottom band of the page.
    EXPECT_GE(lastInked, 43 - 8);
}

// Key sequences from the start (highlight on row 1, list at its top) and where they end.
TEST_F(ConfigPage, NavigationOverHeadersWithTheTwoRowScroll) {
    int end = t->configEnd;  // rows 0 .. end-1 are shown
    ASSERT_GT(end, 2);
    key('2');  // previous on the first item: nothing moves
    EXPECT_EQ(t->configHighlight, 1);
    EXPECT_EQ(t->configTop, 0);
    for (int i = 1; i < 12; i++) key('3');
    EXPECT_EQ(t->configHighlight, 12);  // "Config", the last page item
    key('3');  // across the "Winamp" header
    EXPECT_EQ(t->configHighlight, 14);
    key('2');  // back across the header
    EXPECT_EQ(t->configHighlight, 12);
    for (int i = 0; i < 80; i++) key('3');  // past the end: stays on Profile
    EXPECT_EQ(t->configHighlight, 52);
    EXPECT_STREQ(configopt[t->configHighlight].name, "Profile");
    EXPECT_LT(t->configTop, 52);
    for (int i = 0; i < 80; i++) key(VK_VOLUME_DOWN);
    EXPECT_EQ(t->configHighlight, 1);
    EXPECT_EQ(t->configTop, 0);
}

TEST_F(ConfigPage, CrossingAHeaderScrollsTwoRowsOnlyWhenItWasNotDrawn) {
    struct {
        int top, end, highlight, wantHighlight, wantTop;
    } cases[] = {
        {8, 13, 12, 14, 10},  // the header was the first row not drawn: both compares scroll
        {9, 16, 12, 14, 9},  // header and item in view: no scroll
        {9, 14, 12, 14, 11},  // the header was the last row drawn: two, header and item come into view
        {48, 52, 51, 52, 49},  // the last item: stays, scrolls while beyond the end
        {48, 53, 52, 52, 48},
    };
    for (auto c : cases) {
        t->configTop = c.top;
        t->configEnd = c.end;
        t->configHighlight = c.highlight;
        key('3');
        EXPECT_EQ(t->configHighlight, c.wantHighlight) << c.highlight;
        EXPECT_EQ(t->configTop, c.wantTop) << c.highlight;
    }
    int top = 13, hl = 13;
    getPrevConfigHL(t, &top, 0, &hl);  // continuing from the "Winamp" header
    EXPECT_EQ(hl, 12);
    EXPECT_EQ(top, 12);
    top = 0, hl = 0;
    getPrevConfigHL(t, &top, 0, &hl);  // above the first header: back to the first item
    EXPECT_EQ(hl, 1);
    EXPECT_EQ(top, 0);
}

TEST_F(ConfigPage, EveryHighlightIsAnItemAndShown) {
    // Walking down and back up, the highlight never rests on a header and is always drawn.
    for (int step = 0; step < 110; step++) {
        key(step < 55 ? '3' : '2');
        int hl = t->configHighlight;
        ASSERT_GT(configopt[hl].optionCount, 0) << "row " << hl;
        EXPECT_GE(hl, t->configTop) << "step " << step;
        EXPECT_LT(hl, t->configEnd) << "step " << step;
    }
}

TEST_F(ConfigPage, EditModeStepsWithoutWrapping) {
    key('1');
    EXPECT_EQ(t->configEditMode, 1);
    TCONFIGITEM* playlist = &configopt[1];
    playlist->current = 0;
    key('2');
    EXPECT_EQ(playlist->current, 0);
    key('3');
    EXPECT_EQ(playlist->current, 1);
    key('3');
    EXPECT_EQ(playlist->current, 1);
    key('1');
    EXPECT_EQ(t->configEditMode, 0);
    EXPECT_EQ(t->configHighlight, 1);
}

TEST_F(ConfigPage, OutOfRangeIndexIsDrawnAsTheLastOptionAndKept) {
    item(CFG_VOLUMECTRL)->current = 3;
    t->configTop = 13;  // the Winamp section in view
    renderConfig(t, canvas());
    EXPECT_EQ(item(CFG_VOLUMECTRL)->current, 2);
    std::string rows = frameText(canvas());
    item(CFG_VOLUMECTRL)->current = 2;
    renderConfig(t, canvas());
    EXPECT_EQ(frameText(canvas()), rows);  // drawn as "Winamp"
}

TEST_F(ConfigPage, ApplyTakesEffectAndReloadWithoutAProfileReappliesTheEdits) {
    choose(CFG_INVERT, "On");
    key('t');
    EXPECT_EQ(t->displayFlags.dis_invert, 1u);
    choose(CFG_GRAPH, "VU");
    choose(CFG_PROFILE, "Reload");
    testing::internal::CaptureStdout();
    key('t');
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Orvix: wa: profile profile.cfg not found"), std::string::npos);
    EXPECT_EQ(t->graph_type, 6);
    EXPECT_EQ(shown(CFG_PROFILE), "->");
}

TEST_F(ConfigPage, SaveNowThenReloadRestoresTheSavedChoice) {
    choose(CFG_TEMPERATURE, "Fahrenheit");
    choose(CFG_PROFILE, "Save now");
    key('t');
    EXPECT_EQ(t->ATITemp, 1);
    EXPECT_NE(readText("profile.cfg").find("Temperature=Fahrenheit\r\n"), std::string::npos);
    choose(CFG_TEMPERATURE, "Celsius");
    choose(CFG_PROFILE, "Reload");
    key('t');  // the profile wins over the unsaved edit
    EXPECT_EQ(t->ATITemp, 1);
    EXPECT_EQ(shown(CFG_TEMPERATURE), "Fahrenheit");
}

TEST_F(ConfigPage, OtherKeysGoToTheCommonHandler) {
    EXPECT_EQ(displayInput_Config(t, 27), 1);  // Esc ends the program
    EXPECT_EQ(t->configHighlight, 1);
}
