// Each graph type drawn from a fixed frame of a generated tone, against golden frames kept
// as text ('#' set, '.' clear). AMPDECK_UPDATE_GOLDEN=1 rewrites them after a wanted change.
#include <gtest/gtest.h>
#include "tests/support/frame_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "graph_fixture.h"
#include "pages/graphs.h"

namespace {

const double kPi = 3.14159265358979323846;

// Stereo tone at 44.1 kHz: 1 kHz with a third harmonic on the left, 2.5 kHz on the right.
double sample(int ch, int n) {
    double t = n / 44100.0;
    if (ch == 0) return 0.6 * sin(2 * kPi * 1000 * t) + 0.25 * sin(2 * kPi * 3000 * t);
    return 0.4 * sin(2 * kPi * 2500 * t + 0.5);
}

// The block's fixed frame: 576 signed waveform bytes and 576 spectrum magnitudes per
// channel, the spectrum from a Hann-windowed 1152-point DFT on a 0 to 255 scale.
void toneFrame(TWASHARE& wa) {
    const int N = 1152;
    for (int ch = 0; ch < 2; ch++) {
        for (int i = 0; i < 576; i++) wa.waveform[ch][i] = (uint8_t)(int8_t)lround(sample(ch, i) * 127);
        for (int k = 0; k < 576; k++) {
            double re = 0, im = 0;
            for (int n = 0; n < N; n++) {
                double w = 0.5 - 0.5 * cos(2 * kPi * n / (N - 1));
                re += w * sample(ch, n) * cos(2 * kPi * k * n / N);
                im -= w * sample(ch, n) * sin(2 * kPi * k * n / N);
            }
            double mag = sqrt(re * re + im * im) / (N / 4.0);  // a full-scale sine gives 1
            double db = 20 * log10(mag + 1e-9);  // 0 dB at full scale
            long v = lround((db + 72) * 3.5);  // 72 dB of range
            wa.spectrum[ch][k] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

class GoldenGraphs : public GraphFixture, public ::testing::WithParamInterface<int> {};

const char* names[] = {"", "spectrum", "bar", "osc1", "osc2", "osc3", "vu", "none"};

TEST_P(GoldenGraphs, MatchesGolden) {
    static TWASHARE tone;  // the DFT is slow enough to do once
    static bool made = false;
    if (!made) {
        toneFrame(tone);
        made = true;
    }
    memcpy(t->wa.spectrum, tone.spectrum, sizeof tone.spectrum);
    memcpy(t->wa.waveform, tone.waveform, sizeof tone.waveform);
    t->graph_type = GetParam();
    t->displayFlags.dis_channel2 = 1;
    for (int i = 0; i < 3; i++) {
        t->wa.frameCounter++;
        graphDataStep(t);
    }
    lClearFrame(page);
    graphDraw(t, page);
    std::string got = frameText(page);

    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/graph_" + names[GetParam()] + ".txt", got);
    if (GetParam() == GRAPH_NONE)
        EXPECT_EQ(got.find('#'), std::string::npos);
    else
        EXPECT_NE(got.find('#'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, GoldenGraphs, ::testing::Range(1, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(names[i.param]); });

}  // namespace
