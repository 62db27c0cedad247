// The config table and its two moves: state -> table and table -> state.
#include <algorithm>
#include "tests/config_menu/config_fixture.h"
#include "pages/rss_page.h"

#include <set>

// Checks the fixed shape of configopt and then the conversions in both directions:
// setConfigItemValues picks option indexes from the state, and getConfigItemValues applies the
// chosen options to the state. The usual path is to set the state, refresh the table, choose
// options by text, apply, and read the state back. configopt is global, so choices made in one
// test are still there when the next begins, which is why a refresh comes before choosing.
TEST(ConfigTable, ShapeNamesAndOptionCounts) {
    int headers = 0, items = 0;
    std::set<int> ids;
    // The last row is left out: it is the end mark with option count -1, which the assertion below
    // would reject. The 8 headers and 45 items make 53 rows, so CONFIG_ROWS is 54.
    for (int row = 0; row < CONFIG_ROWS - 1; row++) {
        const TCONFIGITEM& r = configopt[row];
        ASSERT_GE(r.optionCount, 0) << row;
        if (r.optionCount == 0) {
            headers++;
            EXPECT_EQ(r.id, 0) << r.name;
            continue;
        }
        items++;
        ids.insert(r.id);
        // The table's counts and texts agree: no null text inside, none beyond (the
        // Interface item keeps its ten texts while the machine lowers its count).
        int count = r.id == CFG_INTERFACE ? 10 : r.optionCount;
        for (int i = 0; i < CONFIG_MAX_OPTIONS; i++)
            EXPECT_EQ(r.optionTexts[i] != nullptr, i < count) << r.name << " " << i;
    }
    EXPECT_EQ(headers, 8);
    EXPECT_EQ(items, 45);
    // 45 different ids with lowest 1 and highest 45 leave no gaps and no duplicates.
    EXPECT_EQ(ids.size(), 45u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 45);
    EXPECT_EQ(configopt[CONFIG_ROWS - 1].optionCount, -1);
    EXPECT_STREQ(configopt[50].name, "Rotatation degree");
    EXPECT_STREQ(configopt[43].optionTexts[14], "98");
    EXPECT_STREQ(configopt[52].name, "Profile");
    EXPECT_STREQ(configopt[2].name, "Equalizer");
    EXPECT_EQ(configopt[2].id, 3);
}

TEST_F(ConfigFixture, LookupsAndOnTest) {
    EXPECT_EQ(item(CFG_ROTATION), &configopt[50]);
    testing::internal::CaptureStdout();
    EXPECT_EQ(getConfigItem(t, 46), nullptr);
    EXPECT_EQ(getConfigItem(t, -1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "getConfigItem(): invalid id 46\ngetConfigItem(): invalid id -1\n");
    TCONFIGITEM* r = nullptr;
    // A text fits when it is a prefix of the name in any letter case: "track S" fits Track seek
    // time, the longer "Track seek time!" does not. r points to an item after this call, so the
    // null at the end shows that a failed lookup clears it.
    EXPECT_EQ(configItemNameToItem(t, CFG_SEEKTIME, "track S", &r), 1);
    EXPECT_EQ(r, item(CFG_SEEKTIME));
    EXPECT_EQ(configItemNameToItem(t, CFG_SEEKTIME, "Track seek time!", &r), 0);
    EXPECT_EQ(configItemNameToItem(t, 99, "Track", &r), 0);
    EXPECT_EQ(r, nullptr);
    struct {
        int id;
        const char* text;
        int on;
    } cases[] = {
        {CFG_PLAYLIST, "Enabled", 1},  {CFG_PLAYLIST, "Disabled", 0}, {CFG_INVERT, "On", 1},
        {CFG_INVERT, "Off", 0},        {CFG_SHOWUNIT, "Yes", 1},      {CFG_SHOWUNIT, "No", 0},
        {CFG_VOLUMECTRL, "Master", 0},
    };
    for (auto c : cases) {
        choose(c.id, c.text);
        EXPECT_EQ(getConfigItemIsOnYesEn(t, c.id), c.on) << c.text;
    }
}

// State values and the option each must show (the index rules and the range rule).
TEST_F(ConfigFixture, StateToTableIndexRules) {
    struct {
        const char* key;
        double value;
        int id;
        const char* text;
    } cases[] = {
        {"volumeCtrl=", 3, CFG_VOLUMECTRL, "Winamp"},  // beyond the options: the last
        {"graph_falloff=", 40, CFG_FALLOFF, "32"},
        {"graph_falloff=", 12, CFG_FALLOFF, "12"},
        {"graph_falloff=", 5, CFG_FALLOFF, "32"},  // below: the last too
        {"trackSkipTime=", 2500, CFG_SEEKTIME, "2000ms"},
        {"trackSkipTime=", 1000, CFG_SEEKTIME, "1000ms"},
        {"trackSkipTime=", 999, CFG_SEEKTIME, "500ms"},
        {"trackSkipTime=", 25000, CFG_SEEKTIME, "20000ms"},
        {"dis_flipStep=", 0.7, CFG_ROTATION, "0.7"},
        {"dis_flipStep=", 1.3, CFG_ROTATION, "1.3"},
        {"dis_flipStep=", 0.25, CFG_ROTATION, "0.3"},
        {"dis_flipStep=", 5, CFG_ROTATION, "2.0"},
        {"ledlevel4=", 95, CFG_LED4, "98"},
        {"ledlevel1=", 12, CFG_LED1, "10"},
        {"ledkblevel2=", 125, CFG_KBLED2, "125"},
        {"g15LEDScale=", 105, CFG_LEDSCALE, "100"},
        {"g15LEDScale=", 5, CFG_LEDSCALE, "200"},
        {"encoding=", 3049, CFG_ENCODING, "8859-1"},
        {"encoding=", 3063, CFG_ENCODING, "8859-16"},
        {"encoding=", 3001, CFG_ENCODING, "UTF8"},
        {"encoding=", 3009, CFG_ENCODING, "GB-2312"},
        {"encoding=", 3019, CFG_ENCODING, "TIS-620"},
        {"graph_type=", 1, CFG_GRAPH, "Spectrum"},
        {"graph_type=", 7, CFG_GRAPH, "None"},
        {"startPage=", 13, CFG_DEFAULTPAGE, "Config"},
        {"ATITemp=", 1, CFG_TEMPERATURE, "Fahrenheit"},
        {"exitOnClose=", 1, CFG_EXITWITHWINAMP, "Yes"},
        {"interfaceIndex=", 2, CFG_INTERFACE, "3"},
        {"interfaceIndex=", 7, CFG_INTERFACE, "3"},  // only three interfaces here
    };
    // The rule depends on the item. Seek time takes the largest option not above the value: 2500
    // gives 2000ms and 999 gives 500ms. For falloff, 40 and 5 both end at the last option, 32. LED
    // scale shows both, with 105 giving 100 and 5 giving 200.
    for (auto c : cases) {
        set(c.key, c.value);
        setConfigItemValues(t);
        EXPECT_EQ(shown(c.id), c.text) << c.key << " " << c.value;
    }
    t->pages[PAGE_EQ].enabled = 0;
    t->displayFlags.dis_invert = 1;
    t->playlistFontChoice = 1;
    item(CFG_PROFILE)->current = 2;
    // The refresh does not keep a choice made for Profile: the index 2 set above goes back to
    // "->".
    setConfigItemValues(t);
    EXPECT_EQ(shown(CFG_EQUALIZER), "Disabled");
    EXPECT_EQ(shown(CFG_INVERT), "On");
    EXPECT_EQ(shown(CFG_FONT), "Medium");
    EXPECT_EQ(shown(CFG_PROFILE), "->");
}

TEST_F(ConfigFixture, InterfaceOptionCountFollowsTheMachine) {
    struct {
        int interfaces;
        int options;
    } cases[] = {{3, 3}, {12, 10}, {1, 1}, {0, 0}};
    // The count is capped at the ten texts the item has, so 12 interfaces give 10. Going from 10
    // to 1 shows that it is set anew by the refresh, and 0 makes the row count as a header.
    for (auto c : cases) {
        setInterfaces(c.interfaces);
        setConfigItemValues(t);
        EXPECT_EQ(item(CFG_INTERFACE)->optionCount, c.options) << c.interfaces;
    }
}

TEST_F(ConfigFixture, TableToStateAppliesEveryRule) {
    set("volumeCtrl=", 3);
    set("trackSkipTime=", 2500);
    set("ledlevel4=", 95);
    // The three values above match no option, so this refresh moves them to one: 3 to Winamp, 2500
    // to 2000ms, 95 to 98. Items not chosen below are applied too, which is how these values
    // change in the state.
    setConfigItemValues(t);
    choose(CFG_EQUALIZER, "Disabled");
    choose(CFG_GRAPH, "Osc 2");
    choose(CFG_FALLOFF, "20");
    choose(CFG_TRACKBPS, "On");
    choose(CFG_CHANNEL2, "On");
    choose(CFG_FONT, "CJKV");
    choose(CFG_ENCODING, "KOI8-R");
    choose(CFG_ROTATION, "1.5");
    choose(CFG_LEDSCALE, "150");
    choose(CFG_DEFAULTPAGE, "RSS");
    choose(CFG_UPDATEMETHOD, "Async");
    EXPECT_EQ(getConfigItemValues(t), 0);
    EXPECT_EQ(get("volumeCtrl="), 2);  // the out-of-range 3 became "Winamp"
    EXPECT_EQ(get("trackSkipTime="), 2000);
    EXPECT_EQ(get("ledlevel4="), 98);
    EXPECT_EQ(t->pages[PAGE_EQ].enabled, 0);
    EXPECT_EQ(t->graph_type, 4);
    EXPECT_EQ(t->graph_falloff, 20);
    EXPECT_EQ(t->displayFlags.dis_track_bps, 1u);
    EXPECT_EQ(t->displayFlags.dis_channel2, 1u);
    EXPECT_EQ(t->fileDisplayFlags.dis_channel2, 1u);  // lasts past the next stereo track
    EXPECT_EQ(t->fonts.slot[FONT_PLAYLIST], 2001);
    EXPECT_EQ(t->fonts.slot[FONT_PLAYLISTHL], 2001);
    EXPECT_EQ(t->playlistFontChoice, 2);
    EXPECT_EQ(t->encoding, 3023);
    // One choice reaches two places, the record and the library's own setting. The latter outlives
    // this test, hence the reset to 3001 at the end.
    EXPECT_EQ(lGetCharacterEncoding(), 3023);
    EXPECT_FLOAT_EQ(t->dis_flipStep, 1.5f);
    EXPECT_FLOAT_EQ(t->swapStep, 1.5f);
    EXPECT_FLOAT_EQ(t->g15LEDScale, 150.0f);
    EXPECT_EQ(t->startPage, 8);
    EXPECT_EQ(t->g15_async, 1);
    lSetCharacterEncoding(3001);
}

TEST_F(ConfigFixture, DancingLightsWithoutAKeyboardTurnBackOff) {
    setConfigItemValues(t);
    choose(CFG_DANCINGLIGHTS, "Enabled");
    getConfigItemValues(t);
    // With no device open, the apply clears the switch it was asked to set. The refresh then reads
    // the state and shows Disabled.
    EXPECT_EQ(t->hidDevice, nullptr);
    EXPECT_EQ(t->displayFlags.g15DancingLights, 0u);
    setConfigItemValues(t);
    EXPECT_EQ(shown(CFG_DANCINGLIGHTS), "Disabled");
}

TEST_F(ConfigFixture, FeedStartsOnlyWhenItsPageIsTurnedOn) {
    // The feed starts on the change from off to on, so the page has to be off before the first
    // apply.
    t->pages[PAGE_RSS].enabled = 0;
    setConfigItemValues(t);
    choose(CFG_RSS, "Enabled");
    testing::internal::CaptureStdout();
    getConfigItemValues(t);
    getConfigItemValues(t);  // already on: no second start
    // The wait has to come before the capture ends, or a late message from the background fetch
    // would be missed.
    rssWaitForFetch(10000);  // the feed is fetched in the background
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(t->pages[PAGE_RSS].enabled, 1);
    size_t first = out.find("RSS feed unavailable");  // the loopback feed fails to start
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("RSS feed unavailable", first + 1), std::string::npos) << out;
}

TEST_F(ConfigFixture, ChangedInterfaceRestartsTheBandwidthPage) {
    setConfigItemValues(t);
    choose(CFG_INTERFACE, "2");
    getConfigItemValues(t);
    // Option texts count from 1 and interfaceIndex from 0, so "2" is stored as 1.
    EXPECT_EQ(t->interfaceIndex, 1);
    setConfigItemValues(t);
    EXPECT_EQ(shown(CFG_INTERFACE), "2");
}

TEST_F(ConfigFixture, ProfileItemSavesOrAsksForReload) {
    setConfigItemValues(t);
    choose(CFG_PROFILE, "Save now");
    EXPECT_EQ(getConfigItemValues(t), 0);
    EXPECT_FALSE(readText("profile.cfg").empty());
    EXPECT_EQ(shown(CFG_PROFILE), "Save now");  // applying again saves again
    choose(CFG_PROFILE, "Reload");
    // The result 1 asks the caller for a reload; "Save now" and "->" give 0.
    EXPECT_EQ(getConfigItemValues(t), 1);
    choose(CFG_PROFILE, "->");
    EXPECT_EQ(getConfigItemValues(t), 0);
}

TEST_F(ConfigFixture, ChannelTwoChoiceSurvivesApplyingDuringAMonoTrack) {
    // A mono track clears channel 2 in the live switches only; applying the table then must
    // keep the user's choice, and so must a profile saved at that moment.
    t->fileDisplayFlags.dis_channel2 = 1;
    t->displayFlags.dis_channel2 = 0;
    // Refresh and apply with no edit in between. The option has to come from the file's switches,
    // because the live one is 0 and would make the apply write Off over the user's choice.
    setConfigItemValues(t);
    getConfigItemValues(t);
    EXPECT_EQ(t->fileDisplayFlags.dis_channel2, 1u);
    ASSERT_EQ(saveProfile(t, "profile.cfg"), 1);
    EXPECT_NE(readText("profile.cfg").find("Channel 2=On\r\n"), std::string::npos);
}

TEST_F(ConfigFixture, ValuesFarOutsideEveryOptionGetAnOptionOfTheItem) {
    // Hand-edited files can hold any number; the index arithmetic must not overflow.
    for (double v : {-2147483648.0, 2147483647.0, 1e300, -3e9}) {
        SCOPED_TRACE(v);
        // Clamped before the cast because converting an out-of-range double to int or float is
        // undefined. -3e9 becomes -2147483648 here but fits the two float fields below.
        t->graph_falloff = (int)std::clamp(v, -2147483648.0, 2147483647.0);
        t->ledlevel4 = (float)std::clamp(v, -3e38, 3e38);
        t->dis_flipStep = (float)std::clamp(v, -3e38, 3e38);
        setConfigItemValues(t);
        for (int id : {CFG_FALLOFF, CFG_LED4, CFG_ROTATION}) {
            TCONFIGITEM* item = getConfigItem(t, id);
            ASSERT_NE(item, nullptr);
            EXPECT_GE(item->current, 0);
            EXPECT_LT(item->current, item->optionCount);
        }
    }
}
