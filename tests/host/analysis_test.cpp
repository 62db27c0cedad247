// The analysis stage: transform, spectrum scaling and waveform bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <complex>
#include <string>
#include <vector>

#include "host/analysis.h"

// Checks the host's transform, spectrum bytes and waveform bytes against values worked out
// separately, with a direct DFT as the reference. The parameterised tests pick a code path in
// SetUp, fill a two-channel window, call host_analyse and compare the bytes it writes. The chosen
// path outlives a single test, so TearDown returns it to automatic.
static std::vector<std::complex<double>> naiveDft(const std::vector<std::complex<double>>& x) {
    size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    // Whole turns don't change the result, so j * k is reduced modulo n to keep the angle small
    // and the reference accurate. With n = 12, j = 5 and k = 7 give 35 % 12 = 11, which is 11/12
    // of a turn.
    for (size_t k = 0; k < n; ++k)
        for (size_t j = 0; j < n; ++j)
            out[k] += x[j] * std::polar(1.0, -6.283185307179586 * (double)(j * k % n) / (double)n);
    return out;
}

TEST(HostFft, MatchesThePlainTransformForMixedAndPrimeLengths) {
    // 1152, 12 and 18 mix factors of 2 and 3, 7 and 2 are prime, and length 1 must return its
    // input unchanged.
    for (int n : {1152, 12, 18, 7, 2, 1}) {
        std::vector<std::complex<double>> x((size_t)n);
        for (int i = 0; i < n; ++i) x[(size_t)i] = {std::sin(i * 0.37) + 0.1 * i, std::cos(i * 1.3)};
        std::vector<std::complex<double>> want = naiveDft(x);
        host_fft(x.data(), n);
        double err = 0;
        for (int i = 0; i < n; ++i) err = std::max(err, std::abs(x[(size_t)i] - want[(size_t)i]));
        EXPECT_LT(err, 1e-6 * n) << "n=" << n;
    }
}

// Every analysis test runs on each code path this processor has.
class HostAnalysis : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, so a missing path shows as skipped
        // instead of passing on another path.
        if (!host_analysisUse(GetParam())) GTEST_SKIP() << "this processor or build lacks the path";
    }
    void TearDown() override { host_analysisUse(HOST_ANALYSIS_AUTO); }
};
INSTANTIATE_TEST_SUITE_P(Paths, HostAnalysis, ::testing::Values(HOST_ANALYSIS_PORTABLE, HOST_ANALYSIS_AVX2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == HOST_ANALYSIS_AVX2 ? "Avx2" : "Portable");
                         });

static void tone(float w[2][HOST_WINDOW], double hz, int rate, double amp) {
    for (int i = 0; i < HOST_WINDOW; ++i) {
        w[0][i] = (float)(amp * std::sin(6.283185307179586 * hz * i / rate));
        w[1][i] = 0;
    }
}

static int peakBin(const unsigned char* s) {
    // The comparison is strict, so the lowest of equal bins wins and an all-zero spectrum gives 0,
    // which the silent channel's check relies on.
    int best = 0;
    for (int k = 1; k < VIS_SAMPLES; ++k)
        if (s[k] > s[best]) best = k;
    return best;
}

TEST_P(HostAnalysis, ToneSpectrumPeaksInItsBin) {
    // Bin k is k * rate / 1152 Hz.
    struct {
        double hz;
        int rate;
        // The bin nearest to hz * 1152 / rate: 1000 Hz at 44100 gives 26.1, so 26, and 15000 Hz
        // gives 391.8, so 392.
        int bin;
    } cases[] = {
        {1000, 44100, 26}, {1000, 48000, 24}, {1000, 8000, 144}, {60, 32000, 2}, {15000, 44100, 392},
    };
    static float w[2][HOST_WINDOW];
    unsigned char spectrum[2][VIS_SAMPLES], wave[2][VIS_SAMPLES];
    for (auto c : cases) {
        tone(w, c.hz, c.rate, 0.9);
        host_analyse(w, spectrum, wave);
        EXPECT_EQ(peakBin(spectrum[0]), c.bin) << c.hz << " Hz at " << c.rate;
        // Bytes follow the square root of the magnitude, so amplitude 0.9 peaks near 255 *
        // sqrt(0.9) = 242; the limit leaves room for a tone that falls between two bins.
        EXPECT_GT(spectrum[0][c.bin], 230) << "near full scale";
        EXPECT_LT(spectrum[0][c.bin + 40 < VIS_SAMPLES ? c.bin + 40 : c.bin - 40], 60) << "far bins stay low";
        EXPECT_EQ(peakBin(spectrum[1]), 0);
        EXPECT_EQ(spectrum[1][c.bin], 0) << "silent channel";
    }
}

// Each channel's bytes against its own Hann-windowed transform in double precision: the
// single-precision transform carrying both channels at once may differ only by rounding.
TEST_P(HostAnalysis, SpectrumOfEachChannelMatchesItsOwnTransform) {
    static float w[2][HOST_WINDOW];
    unsigned char spectrum[2][VIS_SAMPLES], wave[2][VIS_SAMPLES];
    // A fixed seed makes every run use the same noise. The unsigned product wraps by definition,
    // and the upper 24 bits are scaled to the range -0.5 up to, but not including, 0.5.
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (double)(seed >> 8) / (double)(1u << 24) - 0.5;
    };
    struct {
        double amp;  // loud, and quiet enough that most bins sit near 0
        double hz;
    } cases[] = {{0.9, 440}, {0.01, 5000}};
    for (auto c : cases) {
        for (int i = 0; i < HOST_WINDOW; ++i) {
            w[0][i] = (float)(c.amp * (0.7 * std::sin(6.283185307179586 * c.hz * i / 44100) + 0.3 * noise()));
            w[1][i] = (float)(c.amp * noise());
        }
        host_analyse(w, spectrum, wave);
        int worst = 0;
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<std::complex<double>> x(HOST_WINDOW);
            for (int i = 0; i < HOST_WINDOW; ++i)
                x[(size_t)i] = w[ch][i] * (0.5 - 0.5 * std::cos(6.283185307179586 * i / HOST_WINDOW));
            std::vector<std::complex<double>> X = naiveDft(x);
            for (int k = 0; k < VIS_SAMPLES; ++k) {
                // A full-scale sine centred on a bin has magnitude HOST_WINDOW / 4 under this
                // window and maps to 255. A quarter of that magnitude gives 255 * 0.5 = 127.5,
                // which rounds to 128.
                double v = 255.0 * std::sqrt(std::abs(X[(size_t)k]) / (HOST_WINDOW / 4.0));
                int want = v >= 255 ? 255 : (int)(v + 0.5);
                worst = std::max(worst, std::abs(spectrum[ch][k] - want));
            }
        }
        EXPECT_LE(worst, 1) << "amplitude " << c.amp;
    }
}

TEST_P(HostAnalysis, WaveformIsTheNewestSamplesAsSigned8Bit) {
    static float w[2][HOST_WINDOW];
    for (int i = 0; i < HOST_WINDOW; ++i) {
        w[0][i] = i < HOST_WINDOW - VIS_SAMPLES ? 0.5f : 0.0f;  // older half must not show
        w[1][i] = 0;
    }
    struct {
        int at;
        float v;
        // Samples scale by 127, round and are held to -128..127: 0.5 gives 63.5 and so 64, -0.25
        // gives -31.75 and so -32 (0xE0), and -2.0 stops at -128 (0x80).
        unsigned char byte;
    } cases[] = {
        {0, 1.0f, 127}, {1, -1.0f, 0x81}, {2, -2.0f, 0x80}, {3, 2.0f, 127}, {4, 0.5f, 64}, {5, -0.25f, 0xE0}, {6, 0, 0},
    };
    for (auto c : cases) w[0][HOST_WINDOW - VIS_SAMPLES + c.at] = c.v;
    unsigned char spectrum[2][VIS_SAMPLES], wave[2][VIS_SAMPLES];
    host_analyse(w, spectrum, wave);
    for (auto c : cases) EXPECT_EQ(wave[0][c.at], c.byte) << c.v;
    // This sample was left at 0; a byte taken from the older samples would read 64.
    EXPECT_EQ(wave[0][VIS_SAMPLES - 1], 0);
}
