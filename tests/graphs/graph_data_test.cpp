// The graph-data step on synthetic spectra and waveforms, and the dancing-light levels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/hid_g15.h"
#include "pages/graphs.h"
#include "pages/pages.h"
#include "graph_fixture.h"

namespace {

class GraphData : public GraphFixture {
protected:
    void frame() {
        t->wa.frameCounter++;
        graphDataStep(t);
    }
    void fillSpectrum(uint8_t v) { memset(t->wa.spectrum, v, sizeof t->wa.spectrum); }
};

}  // namespace

TEST_F(GraphData, SilenceFallsByFalloffEachFrameToZero) {
    t->graph_type = GRAPH_SPECTRUM;
    memset(t->levels, 100, (size_t)t->graphWidth);
    fillSpectrum(0);
    const int expected[] = {78, 56, 34, 12, 0, 0};
    for (int want : expected) {
        frame();
        for (int x : {0, 1, 80, 159}) ASSERT_EQ(t->levels[x], want) << "column " << x;
    }
    // Every line has shrunk to the bottom.
    for (int x = 0; x < t->graphWidth; x++) EXPECT_EQ(t->barTops[x], t->graphTop + t->graph_h);
}

TEST_F(GraphData, LoudInputIsCappedAt255AndReachesTheTallestTop) {
    t->graph_type = GRAPH_BAR;
    fillSpectrum(255);
    frame();
    for (int x = 0; x < t->graphWidth; x++) {
        ASSERT_EQ(t->levels[x], 255) << x;
        // Bottom - 255 x 25 / 256 = 43 - 24.9
        ASSERT_EQ(t->barTops[x], 18) << x;
    }
}

TEST_F(GraphData, HigherColumnsAreWeightedUpByTheLog) {
    t->graph_type = GRAPH_SPECTRUM;
    fillSpectrum(10);  // each column sums 6 bytes: total 60
    frame();
    // new = trunc(60 + 60 ln(k^2 + 1)) / 6
    const struct {
        int k, level, top;
    } cases[] = {
        {0, 10, 42}, {1, 16, 41}, {2, 26, 40}, {10, 56, 37}, {40, 83, 34}, {159, 111, 32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t->levels[c.k], c.level) << c.k;
        EXPECT_EQ(t->barTops[c.k], c.top) << c.k;
    }
    // A fresh value below the falling level does not pull it down faster than the falloff.
    fillSpectrum(1);
    frame();
    EXPECT_EQ(t->levels[159], 111 - 22);
    EXPECT_EQ(t->levels[0], 1);
}

TEST_F(GraphData, InactivePluginOrRepeatedFrameLeavesEverythingAlone) {
    t->graph_type = GRAPH_SPECTRUM;
    fillSpectrum(200);
    t->wa.active = 0;
    frame();
    EXPECT_EQ(t->levels[5], 0);
    EXPECT_EQ(t->lastSeq, -1);
    t->wa.active = 1;
    graphDataStep(t);  // frame counter 1, new
    EXPECT_EQ(t->lastSeq, 1);
    memset(t->levels, 7, (size_t)t->graphWidth);
    graphDataStep(t);  // same counter again
    EXPECT_EQ(t->levels[5], 7);
}

TEST_F(GraphData, OscilloscopePointsWithTheChannelShift) {
    t->graph_type = GRAPH_OSC1;
    for (int i = 0; i < 576; i++) {
        t->wa.waveform[0][i] = (uint8_t)i;  // point x reads byte 3x
        t->wa.waveform[1][i] = 0x7F;  // loudest positive sample
    }
    t->displayFlags.dis_channel1 = 1;
    t->displayFlags.dis_channel2 = 1;

    t->wa.channels = 2;
    frame();
    // y = (((3x) ^ 0x80) >> 1 >> 1) + 18 - 25 - 4
    EXPECT_EQ(t->wavePoints1[0].y, (0x80 >> 2) - 11);
    EXPECT_EQ(t->wavePoints1[50].y, ((150 ^ 0x80) >> 2) - 11);
    EXPECT_EQ(t->wavePoints1[159].x, 159);
    EXPECT_EQ(t->wavePoints1[159].y, (((477 & 0xFF) ^ 0x80) >> 2) - 11);
    EXPECT_EQ(t->wavePoints2[10].y, (0xFF >> 2) + 18 - 25 + 60);

    // Mono: double height, and channel 2 is not refreshed.
    for (int x = 0; x < t->graphWidth; x++) t->wavePoints2[x] = {x, -99};
    t->wa.channels = 1;
    frame();
    EXPECT_EQ(t->wavePoints1[0].y, (0x80 >> 1) - 11);
    EXPECT_EQ(t->wavePoints1[50].y, ((150 ^ 0x80) >> 1) - 11);
    EXPECT_EQ(t->wavePoints2[10].y, -99);

    // A channel that is off keeps its last points.
    t->displayFlags.dis_channel1 = 0;
    memset(t->wa.waveform[0], 0x7F, 576);
    frame();
    EXPECT_EQ(t->wavePoints1[50].y, ((150 ^ 0x80) >> 1) - 11);
}

TEST_F(GraphData, OddChannelCountsNeverShiftWildly) {
    t->graph_type = GRAPH_OSC3;
    t->displayFlags.dis_channel1 = 1;
    memset(t->wa.waveform[0], 0, 576);
    for (int channels : {0, -3, 6}) {
        t->wa.channels = channels;
        frame();
        int want = channels > 1 ? (0x80 >> 2) - 11 : (0x80 >> 1) - 11;
        EXPECT_EQ(t->wavePoints1[3].y, want) << channels;
    }
}

TEST_F(GraphData, VuSumsAndTheRunningMaximum) {
    t->graph_type = GRAPH_VU;
    t->g15LEDLowerRange = 1;
    t->g15LEDUpperRange = 11;
    for (int j = 0; j < 576; j++) t->wa.spectrum[0][j] = (j & 1) ? 10 : 0;  // K = 10 x 10
    frame();
    EXPECT_EQ(t->vuLength[0], 3);  // trunc(100 x 159 / 4096)
    EXPECT_FLOAT_EQ(t->vuLevel[0], (159.0f / 110.0f) * (100.0f * 159.0f / 4096.0f));
    EXPECT_EQ(t->vuLength[1], 0);
    EXPECT_FLOAT_EQ(t->graphAudioScale, 4096.0f);

    // A sum above the maximum raises it; this pass still measures against the old one.
    t->g15LEDUpperRange = 501;  // K = 10 x 500
    frame();
    EXPECT_FLOAT_EQ(t->graphAudioScale, 5000.0f);
    EXPECT_EQ(t->vuLength[0], 194);  // trunc(5000 x 159 / 4096)
    frame();
    EXPECT_EQ(t->vuLength[0], 159);

    // Upper not above lower: no sum, the bars vanish.
    t->g15LEDLowerRange = 300;
    t->g15LEDUpperRange = 300;
    frame();
    EXPECT_EQ(t->vuLength[0], 0);
    EXPECT_FLOAT_EQ(t->vuLevel[0], 0.0f);
    EXPECT_FLOAT_EQ(t->graphAudioScale, 5000.0f);
}

TEST_F(GraphData, RangesOutsideTheSpectrumAreKeptInside) {
    t->graph_type = GRAPH_VU;
    t->g15LEDLowerRange = 0;
    t->g15LEDUpperRange = 100000;
    fillSpectrum(0);
    t->wa.spectrum[0][0] = 255;
    frame();
    EXPECT_EQ(t->graphAudioScale, 4096.0f);
    EXPECT_EQ(t->vuLength[0], (int)(255 * 159 / 4096.0f));
}

TEST(DanceLevels, StrictThresholdsOverLoudness) {
    TTWA* t = new TTWA{};
    setGraphDefaults(t);
    const struct {
        float L;
        int led, kb;
    } cases[] = {
        {-1.0f, -1, -1}, {0.0f, -1, -1}, {0.5f, 0, 0},  {25.0f, 0, 0}, {25.01f, 1, 0}, {50.0f, 1, 0}, {55.0f, 2, 0},
        {55.5f, 2, 1},   {75.5f, 3, 1},  {95.0f, 3, 1}, {96.0f, 3, 2}, {98.0f, 3, 2},  {98.1f, 4, 2}, {1000.0f, 4, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(danceLedLevel(t, c.L), c.led) << c.L;
        EXPECT_EQ(danceKbLevel(t, c.L), c.kb) << c.L;
    }
    delete t;
}

namespace {
std::vector<std::vector<uint8_t>> sentReports;
int token;
int noEnum(uint16_t, uint16_t, THIDG15INFO*, int) { return 0; }
void* noOpen(const char*) { return nullptr; }
int keepSend(void*, const uint8_t* d, size_t n) {
    sentReports.emplace_back(d, d + n);
    return (int)n;
}
int noGet(void*, uint8_t*, size_t) { return -1; }
void noClose(void*) {}
const THIDG15IO keepIO = {noEnum, noOpen, keepSend, noGet, noClose};
}  // namespace

TEST_F(GraphData, LightsSendOnlyChangesAndRememberWithoutADevice) {
    THIDG15 dev{&keepIO, &token, ""};
    sentReports.clear();
    t->hidDevice = &dev;
    typedef std::vector<uint8_t> B;
    // Start: both last levels are 1.
    danceLights(t, 30.0f);  // LED 1 (unchanged), kb 0 (changed)
    EXPECT_EQ(sentReports, (std::vector<B>{{0x02, 0x01, 0x00, 0x00}}));
    sentReports.clear();
    danceLights(t, 99.0f);  // LED 4, kb 2
    EXPECT_EQ(sentReports, (std::vector<B>{{0x02, 0x04, 0x00, 0x00}, {0x02, 0x01, 0x02, 0x00}}));
    sentReports.clear();
    danceLights(t, 99.5f);  // same levels: nothing
    EXPECT_TRUE(sentReports.empty());
    danceLights(t, 0.0f);  // passes no threshold: both left as they are
    EXPECT_TRUE(sentReports.empty());
    EXPECT_EQ(t->lastLedLevel, 4);
    EXPECT_EQ(t->lastKbLevel, 2);

    t->hidDevice = nullptr;
    danceLights(t, 60.0f);
    EXPECT_TRUE(sentReports.empty());
    EXPECT_EQ(t->lastLedLevel, 2);
    EXPECT_EQ(t->lastKbLevel, 1);
}

TEST_F(GraphData, DataStepDrivesTheLightsOnlyWithTheG15Driver) {
    THIDG15 dev{&keepIO, &token, ""};
    t->hidDevice = &dev;
    t->graph_type = GRAPH_SPECTRUM;
    t->displayFlags.g15DancingLights = 1;
    t->g15LEDLowerRange = 1;
    t->g15LEDUpperRange = 288;
    for (int j = 0; j < 576; j++) t->wa.spectrum[0][j] = (j & 1) ? 250 : 0;  // very loud

    sentReports.clear();
    t->g15Ready = 0;
    frame();
    EXPECT_TRUE(sentReports.empty());
    EXPECT_EQ(t->vuLength[0], 0);

    t->g15Ready = 1;
    frame();
    typedef std::vector<uint8_t> B;
    EXPECT_EQ(sentReports, (std::vector<B>{{0x02, 0x04, 0x00, 0x00}, {0x02, 0x01, 0x02, 0x00}}));
    EXPECT_GT(t->vuLength[0], 0);
    t->hidDevice = nullptr;
}

// Before any frame was analysed (a player that has quit, or none yet) the spectrum and bar
// graphs draw silence in their XOR colour, never full-height bars that invert the page.
TEST_F(GraphData, NoFrameYetDrawsSilenceNotAnInvertedPage) {
    for (int type : {GRAPH_SPECTRUM, GRAPH_BAR}) {
        t->graph_type = type;
        lClearFrame(page);
        graphDraw(t, page);
        int set = 0;
        for (int y = 0; y < page->height; y++)
            for (int x = 0; x < page->width; x++) set += lGetPixel(page, x, y) != 0;
        // Silence: one row at the bottom (spectrum) or the bars' feet below it (bar).
        EXPECT_LE(set, page->width * (page->height - (t->graphTop + t->graph_h))) << type;
        EXPECT_LT(set, page->width * page->height / 4) << type;
    }
}
