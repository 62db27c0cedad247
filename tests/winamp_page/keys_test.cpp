// Soft-key rules, the track info cycle, page navigation and the track detail texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/keys.h"
#include "orvix/orvix.h"
#include "pages/pages.h"
#include "winamp/track_details.h"
#include "winmsg/winmsg.h"

namespace {

// Calls the key, navigation, volume and track text functions directly on a TTWA record in memory,
// with no second process. Each test takes a fresh record from record(), sets the few fields its
// rule depends on, makes the call and checks the fields or the returned code. The track text tests
// also need a main frame set before trackDetailsInit(), and they compare the drawn images with
// reference images of the expected text. Where a player has to answer, a window procedure in this
// process does it.
std::unique_ptr<TTWA> record() {
    auto t = std::make_unique<TTWA>();
    setCommonKeyHandler(commonKeys);
    memset(t.get(), 0, sizeof(TTWA));
    // Pages are numbered from 1 to 13, and entry 0 stays disabled.
    for (int i = 1; i <= 13; i++) t->pages[i].enabled = 1;
    t->pageCount = 13;
    t->currentPage = 1;
    return t;
}

// One press and its expected result. bits holds the soft keys held down, with 1, 2, 4 and 8 for
// keys 1 to 4, so 1 | 8 is the first and the last together. code is 0 wherever the action is not a
// dispatch.
struct SoftCase {
    int bits, shift, ctrl, alt;
    int page;  // current page
    int action;  // SOFTKEY_*
    int code;
};

class SoftKeys : public testing::TestWithParam<SoftCase> {};

TEST_P(SoftKeys, MapBitsAndModifiersToACode) {
    const SoftCase& c = GetParam();
    auto t = record();
    t->currentPage = c.page;
    int action = -1;
    int code = softKeyCode(t.get(), c.bits, c.shift, c.ctrl, c.alt, &action);
    EXPECT_EQ(action, c.action);
    EXPECT_EQ(code, c.code);
}

// Soft key 3 with Ctrl is the one combination here that depends on the page: 'k' on the process
// list, 'f' on the playlist and nothing on the system page. The other cases use page 1.
INSTANTIATE_TEST_SUITE_P(
    Rules, SoftKeys,
    testing::Values(SoftCase{1 | 8, 1, 1, 1, 1, SOFTKEY_QUIT, 0},  // 1 and 4 end whatever is held
                    SoftCase{1 | 8, 0, 0, 0, 1, SOFTKEY_QUIT, 0}, SoftCase{2, 1, 0, 0, 1, SOFTKEY_DISPATCH, 'k'},
                    SoftCase{4, 1, 1, 0, 1, SOFTKEY_DISPATCH, 'l'},  // Shift beats Ctrl
                    SoftCase{1, 1, 0, 0, 1, SOFTKEY_DISPATCH, 'q'},  // Shift leaves soft key 1 alone
                    SoftCase{1, 0, 0, 1, 1, SOFTKEY_DISPATCH, 'd'},
                    SoftCase{1, 0, 1, 1, 1, SOFTKEY_DISPATCH, 'd'},  // Alt before Ctrl
                    SoftCase{1, 0, 1, 0, 1, SOFTKEY_NEXTVOLUME, 0}, SoftCase{1, 0, 0, 0, 1, SOFTKEY_DISPATCH, 'q'},
                    SoftCase{2, 0, 1, 0, 1, SOFTKEY_DISPATCH, 'g'}, SoftCase{2, 0, 0, 0, 1, SOFTKEY_DISPATCH, 'w'},
                    SoftCase{4, 0, 1, 0, PAGE_PROCLIST, SOFTKEY_DISPATCH, 'k'},
                    SoftCase{4, 0, 1, 0, PAGE_PLAYLIST, SOFTKEY_DISPATCH, 'f'},
                    SoftCase{4, 0, 1, 0, PAGE_SYSINFO, SOFTKEY_NONE, 0}, SoftCase{4, 0, 0, 0, 1, SOFTKEY_DISPATCH, '1'},
                    SoftCase{8, 0, 0, 0, 1, SOFTKEY_DISPATCH, 't'}, SoftCase{8, 1, 0, 0, 1, SOFTKEY_DISPATCH, 't'},
                    SoftCase{0, 0, 0, 0, 1, SOFTKEY_NONE, 0}));

TEST(SoftKeysState, QuitSetDoesNothingAndALeftPageStillCounts) {
    auto t = record();
    t->quit = 1;
    int action = -1;
    EXPECT_EQ(softKeyCode(t.get(), 1 | 8, 0, 0, 0, &action), 0);
    EXPECT_EQ(action, SOFTKEY_NONE);
    t->quit = 0;
    // The system page alone gives no code for this key, as the table above shows, so the 'f' below
    // can only come from the page being left.
    t->currentPage = PAGE_SYSINFO;
    t->previousPage = PAGE_PLAYLIST;
    t->swapState = 1;  // leaving the Playlist page
    EXPECT_EQ(softKeyCode(t.get(), 4, 0, 1, 0, &action), 'f');
    // A disabled page does not count even while it is being left.
    t->pages[PAGE_PLAYLIST].enabled = 0;
    EXPECT_EQ(softKeyCode(t.get(), 4, 0, 1, 0, &action), 0);
    t->swapState = 0;
    t->pages[PAGE_PLAYLIST].enabled = 1;
    EXPECT_EQ(softKeyCode(t.get(), 4, 0, 1, 0, &action), 0);  // no change running
}

TEST(TrackInfo, CycleGoesAllOnInfoOnlyNothingAllOn) {
    auto t = record();
    // The mask keeps the three bits the cycle works on: 0x02 info, 0x04 kHz and 0x08 kbps,
    // together 0x0E.
    auto bits = [&] { return t->displayFlags.word & 0x0E; };
    t->displayFlags.word = 0x0E;  // info, kHz, kbps
    trackInfoCycle(t.get());
    EXPECT_EQ(bits(), 0x02u);
    trackInfoCycle(t.get());
    EXPECT_EQ(bits(), 0x00u);
    trackInfoCycle(t.get());
    EXPECT_EQ(bits(), 0x0Eu);
    t->displayFlags.word = 0x08;  // only the bit rate: nothing changes
    trackInfoCycle(t.get());
    EXPECT_EQ(bits(), 0x08u);
    t->displayFlags.word = 0x06;  // info and kHz: info goes
    trackInfoCycle(t.get());
    EXPECT_EQ(bits(), 0x04u);
}

TEST(Navigation, SkipsDisabledPagesAndWraps) {
    auto t = record();
    t->currentPage = 1;
    // Going back from the first page wraps to the last. A backward change has swapState 2 and
    // starts at angle 360, and previousPage keeps the page that was left.
    pagePrev(t.get());
    EXPECT_EQ(t->currentPage, 13);
    EXPECT_EQ(t->swapState, 2);
    EXPECT_EQ(t->previousPage, 1);
    EXPECT_FLOAT_EQ(t->swapAngle, 360.0f);
    // Begun while the backward change is still set, so its state 2 moves to lastSwapState and the
    // forward state 1 takes its place.
    pageNext(t.get());
    EXPECT_EQ(t->currentPage, 1);
    EXPECT_EQ(t->lastSwapState, 2);
    EXPECT_EQ(t->swapState, 1);

    // Leaves page 1 and pages 5 to 11. Next from 1 therefore skips to 5, previous from 5 returns
    // to 1, and previous from 1 passes 13 and 12 to reach 11.
    for (int id : {2, 3, 4, 12, 13}) t->pages[id].enabled = 0;
    t->currentPage = 1;
    pageNext(t.get());
    EXPECT_EQ(t->currentPage, 5);
    pagePrev(t.get());
    EXPECT_EQ(t->currentPage, 1);
    pagePrev(t.get());
    EXPECT_EQ(t->currentPage, 11);

    // With page 1 alone enabled the search must come round to its start and end there instead of
    // looping.
    for (int id = 2; id <= 13; id++) t->pages[id].enabled = 0;
    pageNext(t.get());
    EXPECT_EQ(t->currentPage, 1);
    pagePrev(t.get());
    EXPECT_EQ(t->currentPage, 1);
    EXPECT_EQ(getNextPage(t.get(), 1), 1);
    EXPECT_EQ(getPrevPage(t.get(), 1), 1);
}

TEST(Navigation, PageHooksResetWhatTheyOwn) {
    auto t = record();
    // The move from page 1 to 2 puts the cursor on the playing entry, 7, and the move from 8 to 9
    // sets the calendar offset back to 0.
    t->wa.listPosition = 7;
    t->playlistCursor = 2;
    t->currentPage = 1;
    pageNext(t.get());
    EXPECT_EQ(t->playlistCursor, 7);
    t->calOffset = 5;
    t->currentPage = 8;
    pageNext(t.get());
    EXPECT_EQ(t->calOffset, 0);
}

TEST(CommonKeys, DirectJumpAndToggles) {
    auto t = record();
    // The jump to the start page must also drop the running page change, so a change is set up
    // here first: swapState and previousPage have to go to 0, and swapStep has to take the
    // configured flip step.
    t->startPage = 4;
    t->currentPage = 9;
    t->swapState = 1;
    t->previousPage = 8;
    t->dis_flipStep = 0.7f;
    EXPECT_EQ(handleCommonKeys(t.get(), 'd'), 0);
    EXPECT_EQ(t->currentPage, 4);
    EXPECT_EQ(t->swapState, 0);
    EXPECT_EQ(t->previousPage, 0);
    EXPECT_FLOAT_EQ(t->swapStep, 0.7f);
    // 27 is Escape and returns 1, while 'd' and 'z' return 0.
    EXPECT_EQ(handleCommonKeys(t.get(), 27), 1);
    EXPECT_EQ(handleCommonKeys(t.get(), 'z'), 0);
    // The flags start cleared, so one press of each key has to turn its flag on.
    handleCommonKeys(t.get(), 'i');
    handleCommonKeys(t.get(), 'o');
    handleCommonKeys(t.get(), 'u');
    EXPECT_TRUE(t->displayFlags.dis_invert);
    EXPECT_TRUE(t->displayFlags.dis_scroll);
    EXPECT_TRUE(t->displayFlags.dis_track_pos);
}

TEST(VolumeControl, NextControlCyclesAndStampsIt) {
    auto t = record();
    // The record starts at control 0, so four calls give 1, 2, 0 and 1: wave, Winamp, master and
    // wave again.
    const int order[] = {1, 2, 0, 1};
    for (int expected : order) {
        // Clearing all three stamps before each call shows that only the newly chosen control gets
        // one.
        t->masterVol.changedAt = t->waveVol.changedAt = t->winampVolAt = 0;
        nextVolumeControl(t.get());
        EXPECT_EQ(t->volumeCtrl, expected);
        EXPECT_TRUE(t->displayFlags.volumeOverlay);
        EXPECT_EQ(t->masterVol.changedAt != 0, expected == 0);
        EXPECT_EQ(t->waveVol.changedAt != 0, expected == 1);
        EXPECT_EQ(t->winampVolAt != 0, expected == 2);
    }
}

// A stand-in player window in this process: answers the position query.
int answerPosition = 0;
// The reply comes from a global that the test sets before updateTrackDetails(). Messages other
// than the position query get 0.
LRESULT player(void*, HWND, unsigned msg, WPARAM, LPARAM lParam) {
    return msg == WM_USER && lParam == 105 ? answerPosition : 0;
}

// The sizes are compared first so that memcmp() stays inside both buffers. A missing image on
// either side counts as different.
bool sameImage(const TFRAME* a, const TFRAME* b) {
    return a && b && a->width == b->width && a->height == b->height &&
           memcmp(a->buffer, b->buffer, (size_t)a->width * a->height) == 0;
}

// Input values and the texts they must give. listPosition counts from 0, length is in seconds and
// positionMs in milliseconds, so 59 and 59999 both read 0:59.
struct DetailCase {
    int listPosition, listLength, length, positionMs, sampleRate, bitRate;
    const char *trackText, *lengthText, *positionText, *khzText, *kbText;
};

class TrackDetails : public testing::TestWithParam<DetailCase> {};

TEST_P(TrackDetails, TextsShowTheValues) {
    const DetailCase& c = GetParam();
    auto t = record();
    // These fonts must match the font column of the table below, or the reference images would
    // differ from the drawn ones.
    t->fonts.font_trackNumber = t->fonts.font_trackLength = t->fonts.font_trackPosition = 1003;
    t->fonts.font_samRate = t->fonts.font_bitRate = 1001;
    TFRAME* page = lNewFrame(nullptr, 160, 43);
    t->mainFrame = page;
    ASSERT_EQ(trackDetailsInit(t.get()), 1);
    HWND w = winmsg_create_window(player, nullptr);
    t->wa.hwnd = w;
    t->wa.listPosition = c.listPosition;
    t->wa.listLength = c.listLength;
    t->wa.length = c.length;
    t->wa.sampleRate = c.sampleRate;
    t->wa.bitRate = c.bitRate;
    t->wa.channels = 2;
    answerPosition = c.positionMs;
    EXPECT_EQ(updateTrackDetails(t.get()), 1);
    struct {
        TFRAME* image;
        int font;
        const char* text;
    } expect[] = {{t->trackNumImage, 1003, c.trackText},
                  {t->lengthImage, 1003, c.lengthText},
                  {t->positionImage, 1003, c.positionText},
                  {t->sampleRateImage, 1001, c.khzText},
                  {t->bitRateImage, 1001, c.kbText}};
    for (auto& e : expect) {
        // The expected text is drawn in the same font and compared pixel by pixel, because the
        // record is checked by its images and not by strings.
        TFRAME* ref = lNewString(nullptr, 0, e.font, "%s", e.text);
        EXPECT_TRUE(sameImage(e.image, ref)) << e.text;
        lDeleteFrame(ref);
    }
    trackDetailsCleanup(t.get());
    winmsg_destroy_window(w);
    lDeleteFrame(page);
}

// A position past the end is held at the last entry, so 9 in a list of 4 reads 4/4, and an empty
// list reads 0/0. Minutes do not roll over into hours: 3725 seconds are 62 * 60 + 5, shown as
// 62:05.
INSTANTIATE_TEST_SUITE_P(
    Texts, TrackDetails,
    testing::Values(DetailCase{3, 4, 59, 59999, 44, 128, "Trk 4/4", "0:59", "0:59", "44khz", "128kb"},
                    DetailCase{0, 4, 60, 60000, 48, 320, "Trk 1/4", "1:00", "1:00", "48khz", "320kb"},
                    DetailCase{9, 4, 5, 5000, 22, 64, "Trk 4/4", "0:05", "0:05", "22khz", "64kb"},
                    DetailCase{0, 0, 3725, 3725000, 0, 0, "Trk 0/0", "62:05", "62:05", "0khz", "0kb"}));

TEST(TrackDetailsState, ChannelTwoFollowsMonoAndThePluginEnds) {
    auto t = record();
    TFRAME* page = lNewFrame(nullptr, 160, 43);
    t->mainFrame = page;
    ASSERT_EQ(trackDetailsInit(t.get()), 1);
    // The file flags keep the configured choice and the display flags the current one. Mono clears
    // only the current flag, so the return to two channels can restore it.
    t->fileDisplayFlags.dis_channel2 = 1;
    t->displayFlags.dis_channel2 = 1;
    t->wa.channels = 1;
    updateTrackDetails(t.get());
    EXPECT_FALSE(t->displayFlags.dis_channel2);
    t->wa.channels = 2;
    updateTrackDetails(t.get());
    EXPECT_TRUE(t->displayFlags.dis_channel2);

    TWASHARE view{};
    view.active = 0;
    t->view = &view;
    // A new length would need a new image, so the unchanged pointer below shows that the call
    // returned before drawing the texts.
    t->wa.length = 99;
    TFRAME* before = t->lengthImage;
    t->exitOnClose = 0;
    EXPECT_EQ(updateTrackDetails(t.get()), 0);
    EXPECT_EQ(t->quit, 0);
    EXPECT_EQ(t->lengthImage, before);  // the texts stay as they were
    // An inactive block alone left quit at 0. With exitOnClose set, the same state ends the
    // program.
    t->exitOnClose = 1;
    updateTrackDetails(t.get());
    EXPECT_EQ(t->quit, 1);
    trackDetailsCleanup(t.get());
    lDeleteFrame(page);
}

}  // namespace
