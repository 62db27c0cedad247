// The now-playing page's layouts as golden frames ('#' set, '.' clear, one line per row).
// AMPDECK_UPDATE_GOLDEN=1 rewrites the files from the current output.
#include <gtest/gtest.h>
#include "tests/support/frame_text.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "os/clock.h"
#include "pages/pages.h"
#include "winamp/track_details.h"
#include "winmsg/winmsg.h"

namespace {

LRESULT player(void*, HWND, unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_USER) return 0;
    if (lParam == 105) return 61000;  // position 1:01
    if (lParam == 122 && (intptr_t)wParam == -666) return 191;  // volume 74 %
    return 0;
}

struct Page {
    std::unique_ptr<TTWA> t = std::make_unique<TTWA>();
    HWND w = 0;
    Page() {
        memset(t.get(), 0, sizeof(TTWA));
        TFONTS& f = t->fonts;
        f.font_samRate = f.font_bitRate = 1001;
        f.font_trackNumber = f.font_trackPosition = f.font_trackLength = 1003;
        f.font_scroll = 2010;
        t->mainFrame = lNewFrame(nullptr, 160, 43);
        t->pages[1].canvas = t->mainFrame;
        t->graph_type = 7;  // no graph: the graph has tests of its own
        t->graph_h = 25;
        t->dis_volumeTimeout = 1500;
        t->encoding = CMT_UTF8;
        t->trackTitleScrollPeriod = 70;
        t->favRating = 1;
        t->masterVol.unavailable = 1;
        t->waveVol.unavailable = 1;
        t->displayFlags.dis_track_pos = 1;
        t->displayFlags.dis_track_info = 1;
        t->displayFlags.dis_scroll = 1;
        w = winmsg_create_window(player, nullptr);
        t->wa.hwnd = w;
        t->wa.listPosition = 1;
        t->wa.listLength = 4;
        t->wa.length = 200;
        t->wa.sampleRate = 44;
        t->wa.bitRate = 192;
        t->wa.channels = 2;
        strcpy(t->wa.title, "Aurora - Morning Light");
        t->favOverlay = lNewFrame(nullptr, 102, 10);
        t->seekMarker = lNewString(nullptr, 0, 2010, "&#9664;&#9654;");
        EXPECT_EQ(trackDetailsInit(t.get()), 1);
        EXPECT_EQ(winampTitleInit(t.get()), 1);
        updateTrackDetails(t.get());
        winampTitleUpkeep(t.get());
    }
    ~Page() {
        trackDetailsCleanup(t.get());
        lDeleteScroll(t->titleScroll);
        lDeleteFrame(t->titleImage);
        lDeleteFrame(t->favOverlay);
        lDeleteFrame(t->seekMarker);
        lDeleteFrame(t->mainFrame);
        winmsg_destroy_window(w);
    }
    std::string render() {
        renderWinampMain(t.get(), t->mainFrame);
        return frameText(t->mainFrame);
    }
};

TEST(WinampRender, TrackInfo) {
    Page p;
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + "track_info" + ".txt", p.render());
}

TEST(WinampRender, Rates) {
    Page p;
    p.t->displayFlags.dis_track_khz = 1;
    p.t->displayFlags.dis_track_bps = 1;
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + "rates" + ".txt", p.render());
}

TEST(WinampRender, MasterVolumeOverlayReplacesTheDetails) {
    Page p;
    p.t->displayFlags.dis_track_khz = 1;
    p.t->displayFlags.seekMode = 1;
    p.t->displayFlags.volumeOverlay = 1;
    p.t->volumeCtrl = 0;
    p.t->masterVol.unavailable = 0;
    p.t->masterVol.maximum = 65535;
    p.t->masterVol.value = 32768;
    strcpy(p.t->masterVol.lineName, "Master");
    p.t->masterVol.changedAt = GetTickCount();
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + "volume_master" + ".txt", p.render());
    EXPECT_TRUE(p.t->displayFlags.volumeOverlay);
    // Once the time-out has passed the details are back and the bit is cleared.
    p.t->masterVol.changedAt = GetTickCount() - 5000;
    p.render();
    EXPECT_FALSE(p.t->displayFlags.volumeOverlay);
}

TEST(WinampRender, WinampVolumeOverlay) {
    Page p;
    p.t->displayFlags.volumeOverlay = 1;
    p.t->volumeCtrl = 2;
    p.t->winampVolAt = GetTickCount();
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + "volume_winamp" + ".txt", p.render());
}

TEST(WinampRender, SeekMode) {
    Page p;
    p.t->displayFlags.seekMode = 1;
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + "seek_mode" + ".txt", p.render());
}

TEST(WinampRender, RatingBoxDrawnOnlyWhenTheRatingChanged) {
    Page p;
    p.t->displayFlags.ratingOverlay = 1;
    p.t->favRating = 7;
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + "rating_box" + ".txt", p.render());
    EXPECT_EQ(p.t->favRatingDrawn, 7);
    // A box drawn for 7 stays as it is while the rating stays 7.
    lClearFrame(p.t->favOverlay);
    lSetPixel(p.t->favOverlay, 50, 5, 1);
    p.render();
    EXPECT_EQ(lGetPixel(p.t->favOverlay, 50, 5), 1);
    EXPECT_EQ(lGetPixel(p.t->favOverlay, 0, 0), 0);
}

// The box keeps its outline (top edge, both sides; the bottom open) and the whole of both
// labels inside it, for every rating.
TEST(WinampRender, RatingBoxTextStaysInsideItsOutline) {
    Page p;
    TFRAME* box = p.t->favOverlay;
    const int w = box->width, h = box->height;
    for (int rating : {1, 5, 9}) {
        p.t->favRating = rating;
        EXPECT_EQ(renderFavOverlay(p.t.get()), rating);
        for (int x = 0; x < w; x++) EXPECT_EQ(lGetPixel(box, x, 0), 1) << "top edge at x " << x;
        for (int y = 0; y < h - 1; y++) {
            EXPECT_EQ(lGetPixel(box, 0, y), 1) << "left edge at y " << y;
            EXPECT_EQ(lGetPixel(box, w - 1, y), 1) << "right edge at y " << y;
            if (y > 0) {
                EXPECT_EQ(lGetPixel(box, w - 2, y), 0) << "text touches the right edge at y " << y;
            }
        }
        for (int x = 1; x < w - 1; x++) EXPECT_EQ(lGetPixel(box, x, h - 1), 0) << "open bottom at x " << x;
        // Ink in all three parts: "Hate it", the rating in the middle, "Like it" at the right.
        auto ink = [&](int left, int right) {
            int n = 0;
            for (int y = 1; y < h - 1; y++)
                for (int x = left; x <= right; x++) n += lGetPixel(box, x, y);
            return n;
        };
        EXPECT_GT(ink(2, 25), 0);
        EXPECT_GT(ink(w / 2 - 2, w / 2 + 2), 0);
        EXPECT_GT(ink(w - 30, w - 3), 0);
    }
}

TEST(WinampRender, Inverted) {
    Page p;
    p.t->displayFlags.dis_invert = 1;
    std::string inverted = p.render();
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + "inverted" + ".txt", inverted);
    p.t->displayFlags.dis_invert = 0;
    std::string plain = p.render();
    ASSERT_EQ(plain.size(), inverted.size());
    for (size_t i = 0; i < plain.size(); i++)
        if (plain[i] != '\n') {
            ASSERT_NE(plain[i], inverted[i]) << i;
        }
}

// The page keeps what lies under its graph between passes. After each change the kept
// picture must be what drawing it all again gives: an image remade with new text (most
// likely at the old one's address), the title's step and a new title, the bar, the flags,
// and a canvas scribbled on between passes.
TEST(WinampRender, KeptPartsFollowEveryChange) {
    Page p;
    // Drawn again for certain: a pass of another look first, so nothing kept can match.
    auto drawnAgain = [&] {
        p.t->displayFlags.seekMode ^= 1;
        p.render();
        p.t->displayFlags.seekMode ^= 1;
        return p.render();
    };
    auto remake = [](TFRAME*& image, const char* text) {
        lDeleteFrame(image);
        image = lNewString(nullptr, 0, 1003, "%s", text);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"nothing", [] {}},
        {"position text remade", [&] { remake(p.t->positionImage, "9:58"); }},
        {"length text remade", [&] { remake(p.t->lengthImage, "3:21"); }},
        {"title step", [&] { lUpdateScroll(p.t->titleScroll); }},
        {"new title",
         [&] {
             strcpy(p.t->wa.title, "Nordlys - Evening Dark");
             winampTitleUpkeep(p.t.get());
         }},
        {"bar", [&] { p.t->positionMs = 150000; }},
        {"rates shown",
         [&] {
             p.t->displayFlags.dis_track_khz = 1;
             p.t->displayFlags.dis_track_bps = 1;
         }},
        {"details hidden", [&] { p.t->displayFlags.dis_track_info = 0; }},
        {"scribbled canvas", [&] { memset(p.t->mainFrame->buffer, 1, 160 * 43); }},
    };
    std::string before = p.render();
    for (const Step& s : steps) {
        s.change();
        std::string kept = p.render();
        EXPECT_EQ(kept, drawnAgain()) << s.what;
        if (strcmp(s.what, "nothing") != 0 && strcmp(s.what, "scribbled canvas") != 0) {
            EXPECT_NE(kept, before) << s.what << " changed nothing on the page";
        }
        before = kept;
    }
}

}  // namespace
