// Draws each page from this machine's own figures: the pages must draw without failing,
// and with AMPDECK_SNAPSHOT_DIR set they can be looked at.
#include <gtest/gtest.h>

#include "helpers.h"
#include "pages/bandwidth.h"
#include "pages/pages.h"
#include "pages/att.h"
#include "pages/proclist.h"

// Draws four pages in turn into one shared 160 by 43 frame and asks only that each leaves some
// pixels set, because the figures differ from machine to machine. The process list, system and
// bandwidth pages are also written as PNG files when the snapshot folder is set. The bandwidth
// state and the block name outlive the frame, so both are reset along the way.
TEST(SystemPagesLive, DrawFromThisMachine) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    TTWA* t = new TTWA{};
    t->fonts.font_bwvalue = 2016;
    t->fonts.font_bwclock = 1060;
    t->fonts.font_proclist = 2016;
    t->procSelected = 3;
    t->displayFlags.bwclock = 1;

    int sel = 3, count = 1;
    EXPECT_EQ(renderProcList(f, 2016, &sel, 1, &count, 0, 1, 0), 3);
    EXPECT_GT(systest::setPixels(f, 0, 0, 159, 42), 0);
    if (const char* d = getenv("AMPDECK_SNAPSHOT_DIR")) writePng(f, std::string(d) + "/live_proclist.png");

    ASSERT_EQ(sysInfoInit(), 1);
    renderSysInfo(t, f);
    EXPECT_GT(systest::setPixels(f, 0, 0, 159, 42), 0);
    if (const char* d = getenv("AMPDECK_SNAPSHOT_DIR")) writePng(f, std::string(d) + "/live_sysinfo.png");

    ASSERT_GE(bandwidthInit(f, 0), 1);
    // The first drawing may only take the counters, so several are needed before differences can
    // show.
    for (int i = 0; i < 4; i++) renderBandwidth(t, f);
    EXPECT_GT(systest::setPixels(f, 0, 0, 159, 42), 0);
    if (const char* d = getenv("AMPDECK_SNAPSHOT_DIR")) writePng(f, std::string(d) + "/live_bandwidth.png");
    bandwidthCleanup();

    attSetBlockName("ampdeck-test-absent-block");
    renderATT(t, f);
    EXPECT_GT(systest::setPixels(f, 0, 0, 159, 7), 0);  // the not-found text
    attSetBlockName(nullptr);
    lDeleteFrame(f);
    delete t;
}
