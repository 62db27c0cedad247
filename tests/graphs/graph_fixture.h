// A state record with the graph settings at their defaults and a 160 x 43 Winamp page.
#pragma once
#include <gtest/gtest.h>

#include "state/ttwa.h"
#include "pages/pages.h"

// Sets up a zeroed state record that draws on one frame, with graph settings fixed so that tests
// can work out levels and heights by hand. The settings are a free function because they also suit
// a record made without the fixture.
inline void setGraphDefaults(TTWA* t) {
    t->graph_h = 25;
    t->graph_falloff = 22;
    t->graphAudioScale = 4096.0f;
    t->g15LEDScale = 110.0f;
    t->g15LEDLowerRange = 1;
    t->g15LEDUpperRange = 288;
    t->ledlevel0 = 0, t->ledlevel1 = 25, t->ledlevel2 = 50, t->ledlevel3 = 75, t->ledlevel4 = 98;
    t->ledkblevel0 = 0, t->ledkblevel1 = 55, t->ledkblevel2 = 95;
    t->lastLedLevel = 1;
    t->lastKbLevel = 1;
}

class GraphFixture : public ::testing::Test {
protected:
    void SetUp() override {
        t = new TTWA{};
        page = lNewFrame(nullptr, 160, 43);
        ASSERT_NE(page, nullptr);
        t->pages[PAGE_WINAMP].canvas = page;
        t->mainFrame = page;
        ASSERT_EQ(graphInit(t), 1);
        ASSERT_EQ(t->graphWidth, 160);
        setGraphDefaults(t);
        // Needs graph_h from the defaults just set: 43 - 25 = 18, which puts the graph's bottom
        // edge at the page height.
        t->graphTop = page->height - t->graph_h;  // as the page render sets it
        t->wa.active = 1;
        t->wa.channels = 2;
        t->displayFlags.dis_channel1 = 1;
    }
    void TearDown() override {
        graphCleanup(t);
        lDeleteFrame(page);
        delete t;
    }
    TTWA* t = nullptr;
    TFRAME* page = nullptr;
};
