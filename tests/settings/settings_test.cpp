// The settings file reader: conversion and range rules, post-processing, bad input.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "config/settings.h"
#include "pages/mystify.h"
#include "pages/pages.h"
#include "pages/particles.h"

namespace {

// Writes small texts to temporary files, runs configLoad on a cleared and defaulted record, and
// compares what the record then holds. Many tests use load, which chains these steps and drops the
// printed output. Tests that need that output, a field set beforehand or an absent file make the
// calls themselves. Results are read by key through settingFind and settingGet, or straight from
// the fields where working copies and file copies differ. One test sets up the animation pages
// directly and reads no file.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& content) {
        char name[] = "/tmp/settings_testXXXXXX";
        int fd = mkstemp(name);
        // mkstemp replaces the six X characters in place, so the path is copied only after the
        // call.
        path = name;
        FILE* f = fdopen(fd, "wb");
        // Writing by size rather than as a C string lets content with NUL bytes reach the file
        // whole.
        fwrite(content.data(), 1, content.size(), f);
        // Closing flushes the text and also closes fd, which the stream owns since fdopen;
        // configLoad opens the file by its path afterwards.
        fclose(f);
    }
    ~TempFile() { remove(path.c_str()); }
};

// A record as initWinamp leaves it before configLoad: cleared, then the defaults.
std::unique_ptr<TTWA> freshRecord() {
    auto t = std::make_unique<TTWA>();
    // Clearing comes first so that settings without a default, such as rss_url, start as null or
    // zero instead of leftover memory.
    memset(t.get(), 0, sizeof(TTWA));
    // Pages are numbered from 1, so index 0 stays disabled; the page counts of 13 expected further
    // down rest on this loop.
    for (int i = 1; i <= 13; i++) t->pages[i].enabled = 1;
    settingsDefaults(t.get());
    return t;
}

// Requires configLoad to return 1, so it only suits files that exist. The temporary file is gone
// when this returns; the record is all the caller gets.
std::unique_ptr<TTWA> load(const std::string& content) {
    auto t = freshRecord();
    TempFile f(content);
    testing::internal::CaptureStdout();
    EXPECT_EQ(configLoad(t.get(), f.path.c_str()), 1);
    // Ends the capture and discards the warnings. Googletest allows one stdout capture at a time,
    // so it has to finish before a test starts another.
    testing::internal::GetCapturedStdout();
    return t;
}

// Takes the key with or without its "=". EXPECT_NE records a failure but does not stop, so the
// null check below still matters; -12345 is no expected value in these tests.
double valueOf(const TTWA* t, const char* key) {
    const TSETTING* s = settingFind(key);
    EXPECT_NE(s, nullptr) << key;
    return s ? settingGet(t, s) : -12345;
}

struct LineCase {
    const char* text;  // file content
    const char* key;  // setting to look at
    double expected;
};

class SettingsLines : public testing::TestWithParam<LineCase> {};

TEST_P(SettingsLines, StoresTheConvertedValue) {
    const LineCase& c = GetParam();
    auto t = load(c.text);
    // Both sides are narrowed to float, so a setting held as float can match a decimal such as
    // 0.4, which has no exact binary form.
    EXPECT_FLOAT_EQ((float)valueOf(t.get(), c.key), (float)c.expected) << c.text;
}

// A row expecting the default, such as 2010 for font_scroll, shows that the line was ignored.
// Out-of-range numbers go two ways: some move to the nearest bound (deviceNumber=9 gives 8, 0x300
// is 768 and gives 576), others fall back to a fixed value (startPage=14 gives 1, volumeCtrl=4
// gives 0). Rows with two lines first store a value, to tell keeping it from replacing it:
// startPage=5 then x gives 1, not 5.
INSTANTIATE_TEST_SUITE_P(
    Rules, SettingsLines,
    testing::Values(
        LineCase{"font_scroll=1234\n", "font_scroll", 1234},
        LineCase{"font_scroll = 1234\n", "font_scroll", 2010},  // spaces around "="
        LineCase{"font_scroll =1234\n", "font_scroll", 2010},
        LineCase{"font_scroll=1234 ; the title\n", "font_scroll", 1234},
        LineCase{"font_scroll=1234;x\n", "font_scroll", 1234}, LineCase{"font_scroll=1234\tx\n", "font_scroll", 1234},
        LineCase{"Font_scroll=1234\n", "font_scroll", 2010},  // keys are case-sensitive
        LineCase{" font_scroll=1234\n", "font_scroll", 2010},
        LineCase{"font_scroll1234\n", "font_scroll", 2010},  // no "="
        LineCase{"font_scroll=12ms\n", "font_scroll", 12},
        LineCase{"font_scroll=abc\n", "font_scroll", 2010},  // int keeps the old value
        LineCase{"font_scroll=-7\n", "font_scroll", -7},
        LineCase{"trackSkipTime=100\ntrackSkipTime=200\n", "trackSkipTime", 200},
        LineCase{"trackSkipTime=99999999999999999999\n", "trackSkipTime", INT_MAX},
        LineCase{"trackSkipTime=-99999999999999999999\n", "trackSkipTime", INT_MIN},
        LineCase{"trackSkipTime=0x10\n", "trackSkipTime", 0},  // plain int: no base prefix
        LineCase{"dis_invert=YES\n", "dis_invert", 1}, LineCase{"dis_invert=on\n", "dis_invert", 1},
        LineCase{"dis_invert=Enabled\n", "dis_invert", 1}, LineCase{"dis_invert=o\n", "dis_invert", 0},
        LineCase{"dis_track_pos=off\n", "dis_track_pos", 0}, LineCase{"dis_track_pos=\n", "dis_track_pos", 0},
        LineCase{"dis_track_pos=1\n", "dis_track_pos", 0},  // only the words count
        LineCase{"exitOnClose=yes\n", "exitOnClose", 1}, LineCase{"startPage=0\n", "startPage", 1},
        LineCase{"startPage=14\n", "startPage", 1}, LineCase{"startPage=13\n", "startPage", 13},
        LineCase{"startPage=5\nstartPage=x\n", "startPage", 1},  // number: no digits is 0
        LineCase{"interfaceIndex=3\ninterfaceIndex=x\n", "interfaceIndex", 0},
        LineCase{"volumeCtrl=3\n", "volumeCtrl", 3}, LineCase{"volumeCtrl=4\n", "volumeCtrl", 0},
        LineCase{"volumeCtrl=-1\n", "volumeCtrl", 0}, LineCase{"deviceNumber=0\n", "deviceNumber", 1},
        LineCase{"deviceNumber=9\n", "deviceNumber", 8}, LineCase{"deviceNumber=x\n", "deviceNumber", 1},
        LineCase{"g15LEDUpperRange=0x300\n", "g15LEDUpperRange", 576},
        LineCase{"g15LEDUpperRange=4\n", "g15LEDUpperRange", 5},
        LineCase{"g15LEDUpperRange=010\n", "g15LEDUpperRange", 8},  // octal
        LineCase{"g15LEDLowerRange=0\n", "g15LEDLowerRange", 1},
        LineCase{"g15LEDLowerRange=600\n", "g15LEDLowerRange", 571},
        LineCase{"graphAudioScale=0.5\n", "graphAudioScale", 1.0},
        LineCase{"graphAudioScale=1e30\n", "graphAudioScale", 16384.0},
        LineCase{"graphAudioScale=nan\n", "graphAudioScale", 4096.0},
        LineCase{"graphAudioScale=inf\n", "graphAudioScale", 4096.0},
        LineCase{"g15LEDScale=1000\n", "g15LEDScale", 512.0}, LineCase{"dis_flipStep=1.5\n", "dis_flipStep", 1.5},
        LineCase{"dis_flipStep=fast\n", "dis_flipStep", 0.4}, LineCase{"ledlevel3=70.5\n", "ledlevel3", 70.5},
        LineCase{"ledlevel2=0x20\n", "ledlevel2", 0},  // decimal only
        LineCase{"ledlevel2=-.5e1\n", "ledlevel2", -5}, LineCase{"ledlevel2=+7.\n", "ledlevel2", 7},
        LineCase{"ledlevel2=.\n", "ledlevel2", 50},  // no digit: kept
        LineCase{"tparticles=100000\n", "tparticles", 6880},  // bounded to the page
        LineCase{"tparticles=2147483647\n", "tparticles", 6880},
        LineCase{"tparticles=-5\n", "tparticles", 0},  // 0: the page's 3000
        LineCase{"mystify_nodes=100000000\n", "mystify_nodes", 1000},
        LineCase{"mystify_nodes=-3\n", "mystify_nodes", 0}, LineCase{"ledkblevel2=90\n", "ledkblevel2", 90},
        LineCase{"encoding=UTF-8\n", "encoding", CMT_UTF8}, LineCase{"page_rss=off\n", "page_rss", 0},
        LineCase{"page_calendar=no\n", "page_calendar", 0},
        LineCase{"[settings]\n\n;comment\nunknown=5\n", "trackSkipTime", 3000}));

TEST(Settings, TextValueIsAHeapCopyCutAtTheFirstSpace) {
    auto t = load("rss_url=http://example.org/a b\nrss_url=http://example.org/feed\n");
    ASSERT_NE(t->rss_url, nullptr);
    EXPECT_STREQ(t->rss_url, "http://example.org/feed");
    // The test frees the string itself, and does so before t is replaced, because the pointer goes
    // away with the old record.
    free(t->rss_url);
    t = load("rss_url=http://example.org/a b\n");
    ASSERT_NE(t->rss_url, nullptr);
    EXPECT_STREQ(t->rss_url, "http://example.org/a");
    free(t->rss_url);
}

TEST(Settings, GraphHeightKeyIsRecognisedButChangesNothing) {
    auto t = load("graph_h=99\n");
    EXPECT_EQ(t->graph_h, 25);
}

TEST(Settings, MissingFileKeepsDefaultsRunsPostProcessingAndSaysSo) {
    // load cannot be used here: it always creates the file and expects 1. The 0 returned for a
    // missing file still leaves a usable record with its page and overlay state set.
    auto t = freshRecord();
    testing::internal::CaptureStdout();
    EXPECT_EQ(configLoad(t.get(), "/nonexistent/winamp.dat"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Orvix: wa: config file /nonexistent/winamp.dat not found\n");
    EXPECT_EQ(t->currentPage, 1);
    EXPECT_EQ(t->pageCount, 13);
    EXPECT_TRUE(t->displayFlags.volumeOverlay);
    EXPECT_EQ(t->fonts.font_scroll, 2010);
}

TEST(Settings, PostProcessingDerivesTheWorkingCopies) {
    auto t = load("font_scroll=1001\ndis_channel2=on\nstartPage=9\ndis_flipStep=2.5\n");
    EXPECT_EQ(t->fonts.font_scroll, 1001);
    EXPECT_TRUE(t->displayFlags.dis_channel2);
    EXPECT_TRUE(t->displayFlags.volumeOverlay);  // shown for a while after start-up
    // The overlay flag is turned on only in the working flags; the file copy keeps what the
    // settings said.
    EXPECT_FALSE(t->fileDisplayFlags.volumeOverlay);
    EXPECT_EQ(t->currentPage, 9);
    EXPECT_EQ(t->swapState, 0);
    EXPECT_EQ(t->previousPage, 0);
    // The step comes from dis_flipStep in the file, so 2.5 here rules out the default of 0.4.
    EXPECT_FLOAT_EQ(t->swapStep, 2.5f);
    EXPECT_EQ(t->pageCount, 13);
}

TEST(Settings, PlaylistFontPairFollowsTheChoice) {
    const int expected[] = {2016, 2036, 2001};
    for (int choice = 0; choice <= 2; choice++) {
        auto t = freshRecord();
        // The choice has to be set before configLoad, which replaces the fonts after reading. For
        // choice 0 both working fonts become 2016 while the file copy keeps 1028.
        t->playlistFontChoice = choice;
        TempFile f("font_playList=1028\nfont_playListHL=1028\n");
        testing::internal::CaptureStdout();
        configLoad(t.get(), f.path.c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(t->fonts.font_playList, expected[choice]);
        EXPECT_EQ(t->fonts.font_playListHL, expected[choice]);
        EXPECT_EQ(t->fileFonts.font_playList, 1028);
    }
    auto t = freshRecord();
    t->playlistFontChoice = 7;  // no pair: the file's fonts stay
    TempFile f("font_playList=1028\n");
    testing::internal::CaptureStdout();
    configLoad(t.get(), f.path.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(t->fonts.font_playList, 1028);
}

TEST(Settings, VolumeOverlayStampsTheSelectedControl) {
    for (int ctrl = 0; ctrl <= 3; ctrl++) {
        auto t = load("volumeCtrl=" + std::to_string(ctrl) + "\n");
        // Comparing two truth values checks both directions: the chosen control has a time stamp
        // and the other two have none. With volumeCtrl=3 none of the three is stamped.
        EXPECT_EQ(t->masterVol.changedAt != 0, ctrl == 0) << ctrl;
        EXPECT_EQ(t->waveVol.changedAt != 0, ctrl == 1) << ctrl;
        EXPECT_EQ(t->winampVolAt != 0, ctrl == 2) << ctrl;
    }
}

TEST(Settings, DancingLightsWithoutKeyboardAreOffButKeptInTheFileCopy) {
    auto t = load("g15DancingLights=on\n");
    EXPECT_TRUE(t->fileDisplayFlags.g15DancingLights);
    // No G15 keyboard is attached on a test machine, so the device does not open.
    EXPECT_EQ((bool)t->displayFlags.g15DancingLights, t->hidDevice != nullptr);
    // An opened device belongs to the record, so the test closes it before the record goes away.
    if (t->hidDevice) hid_g15_close(t->hidDevice);
}

TEST(Settings, EmptyAndCommentOnlyFilesGiveExactlyTheDefaults) {
    auto reference = freshRecord();
    // No line here stores anything, so each value must equal the reference exactly, with no float
    // tolerance.
    for (const char* content : {"", ";only a comment\n; another\n", "\n\n\n"}) {
        auto t = load(content);
        int count = 0;
        const TSETTING* table = settingsTable(&count);
        for (int i = 0; i < count; i++)
            EXPECT_EQ(settingGet(t.get(), &table[i]), settingGet(reference.get(), &table[i]))
                << table[i].key << " in \"" << content << "\"";
    }
}

TEST(Settings, ShippedSettingsFileListsEveryKeyWithItsDefault) {
    std::ifstream in(AMPDECK_DATA_DIR "/winamp.dat");
    ASSERT_TRUE(in.good());
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int count = 0;
    const TSETTING* table = settingsTable(&count);
    // Each key must start a line, either active or straight after ";". The leading newline stops a
    // match inside a longer name, and it also means that a key on the very first line of the file
    // would not count.
    for (int i = 0; i < count; i++)
        EXPECT_TRUE(text.find(std::string("\n") + table[i].key) != std::string::npos ||
                    text.find(std::string("\n;") + table[i].key) != std::string::npos)
            << table[i].key << " missing";  // rss_url has no default, so it is commented out

    auto reference = freshRecord();
    auto t = load(text);
    // Each active line in the shipped file must repeat the built-in default, so changing a default
    // means changing winamp.dat too.
    for (int i = 0; i < count; i++) {
        // Table keys include their "=", so the comparison needs it as well.
        if (strcmp(table[i].key, "encoding=") == 0) continue;  // the demo's UTF-8
        EXPECT_FLOAT_EQ((float)settingGet(t.get(), &table[i]), (float)settingGet(reference.get(), &table[i]))
            << table[i].key;
    }
    EXPECT_EQ(t->encoding, CMT_UTF8);
}

TEST(Settings, BadInputNeverCrashesNorChangesOtherSettings) {
    std::string junk;
    junk += std::string("trackSkipTime=") + std::string(200000, '9') + "\n";  // overlong
    junk += std::string(100000, 'x') + "\n";
    // The length is given because the bytes are raw: 12 characters of key and "=" plus 4 bytes
    // make 16. None of them is a digit, so the old 2010 stays.
    junk += std::string("font_scroll=\x01\x02\xff\xfe", 16) + "\n";
    // 21 counts the NUL and the text after it; without the length the string would end at "on".
    junk += std::string("dis_invert=on\0garbage", 21) + "\n";  // NUL byte
    junk += "=\n==\n=5\nrss_url\nstartPage\n\r\n\x7f\x80\x81\n";
    auto t = load(junk);
    // The 200000 nines saturate at INT_MAX rather than wrapping around.
    EXPECT_EQ(t->trackSkipTime, INT_MAX);
    EXPECT_EQ(t->fileFonts.font_scroll, 2010);
    EXPECT_EQ(t->startPage, 1);
    EXPECT_EQ(t->rss_url, nullptr);
    EXPECT_EQ(t->mystify_nodes, 10);
}

TEST(Settings, TableDeclaresEachKeyOnceEndingInItsOnlyEquals) {
    int count = 0;
    const TSETTING* table = settingsTable(&count);
    // The sum is 74; adding or removing a setting means updating it here.
    EXPECT_EQ(count, 13 + 11 + 27 + 11 + 12);
    for (int i = 0; i < count; i++) {
        const char* eq = strchr(table[i].key, '=');
        ASSERT_NE(eq, nullptr) << table[i].key;
        // strchr finds the first "=", so a terminator right after it proves that the key has just
        // one and ends with it.
        EXPECT_EQ(eq[1], 0) << table[i].key;
        // Comparing addresses shows that the lookup returns this very entry, not another one with
        // the same key.
        EXPECT_EQ(settingFind(table[i].key), &table[i]);
        // Looking at earlier keys only is enough: as each key has its sole "=" at the end, one can
        // be a prefix of another only when both are equal.
        for (int j = 0; j < i; j++)
            EXPECT_NE(strncmp(table[i].key, table[j].key, strlen(table[j].key)), 0)
                << table[j].key << " is a prefix of " << table[i].key;
    }
}

}  // namespace

// The pages themselves take no more than they can use, whatever they are handed.
TEST(Settings, AnimationPagesCutHugeCountsToTheirBounds) {
    TFRAME* frame = lNewFrame(nullptr, 160, 43);
    ASSERT_NE(frame, nullptr);
    // The same number goes to both pages. 600 lies within both bounds and comes back unchanged,
    // which shows that the cut applies only to larger requests.
    struct {
        int asked, particles, nodes;
    } cases[] = {
        {INT_MAX, PARTICLES_MAX, MYSTIFY_MAX_NODES},
        {100000, PARTICLES_MAX, MYSTIFY_MAX_NODES},
        {600, 600, 600},
    };
    // Setup runs again for each case with no cleanup between, so both pages must accept being set
    // up repeatedly.
    for (auto c : cases) {
        ASSERT_EQ(particlesSetup(c.asked, frame), 1) << c.asked;
        EXPECT_EQ(particlesMax(), c.particles) << c.asked;
        ASSERT_EQ(mystifyInit(frame, c.asked), 1) << c.asked;
        EXPECT_EQ(mystifyNodeCount(), c.nodes) << c.asked;
    }
    // The pages are cleaned up before the frame they were set up with is deleted.
    particlesCleanup();
    mystifyCleanup();
    lDeleteFrame(frame);
}

// One warning line per unknown key or unreadable value, with the file and line number;
// reading goes on, and blank lines, comments and section headers stay silent.
TEST(Settings, IgnoredLinesAreEachNamedOnceWithFileAndLine) {
    // The steps of load are repeated here because this test needs the printed text that load
    // throws away.
    auto t = freshRecord();
    TempFile f(
        "; comment\n\n[section]\nFont_scroll=5\ntrackSkipTime=soon\ndis_flipStep=0x2\n"
        "dis_scroll=maybe\nstartPage=x\ntrackSkipTime=2500 ; the last one holds\nnonsense\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(configLoad(t.get(), f.path.c_str()), 1);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string p = f.path;
    EXPECT_EQ(out, p + ":4: unknown key \"Font_scroll=5\": ignored\n" + p +
                       ":5: value \"soon\" of trackSkipTime= cannot be read: ignored\n" + p +
                       ":7: value \"maybe\" of dis_scroll= cannot be read: ignored\n" + p +
                       ":8: value \"x\" of startPage= cannot be read: ignored\n" + p +
                       ":10: unknown key \"nonsense\": ignored\n");
    EXPECT_EQ(valueOf(t.get(), "trackSkipTime="), 2500);
    EXPECT_FLOAT_EQ((float)valueOf(t.get(), "dis_flipStep="), 0.0f);  // "0x2" reads 0: decimal
    EXPECT_EQ(valueOf(t.get(), "startPage="), 1);
}
