// Cost of pushing one 160 x 43 frame: the terminal picture, the G15 report, a file frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orvix/display.h"
#include "orvix/tty_picture.h"

static std::vector<uint8_t> pattern() {
    std::vector<uint8_t> px(160 * 43);
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)((i * 7 + i / 160) % 3 == 0);
    return px;
}

static void BM_TtyHalfBlocks(benchmark::State& st) {
    std::vector<uint8_t> px = pattern();
    for (auto _ : st) benchmark::DoNotOptimize(orvix_tty_render(px.data(), 160, 43, 170, 50));
}
BENCHMARK(BM_TtyHalfBlocks);

static void BM_TtyBraille(benchmark::State& st) {
    std::vector<uint8_t> px = pattern();
    for (auto _ : st) benchmark::DoNotOptimize(orvix_tty_render(px.data(), 160, 43, 100, 50));
}
BENCHMARK(BM_TtyBraille);

// What the terminal gets for the lines of a spectrum that moved: bars of 22 lines, each a
// little higher or lower than in the picture before.
static void BM_TtyLineChanges(benchmark::State& st) {
    auto bars = [](int shift) {
        std::vector<uint8_t> px(160 * 43, 0);
        for (int x = 0; x < 160; x++) {
            int h = (x * 37 + shift * (x % 5 + 1)) % 43;
            for (int y = 43 - h; y < 43; y++) px[(size_t)y * 160 + (size_t)x] = 1;
        }
        return px;
    };
    std::vector<uint8_t> a = bars(0), b = bars(1);
    TTTYGEOMETRY g = orvix_tty_geometry(160, 43, 160, 50);
    std::vector<std::string> was(22), now(22);
    for (int l = 0; l < 22; l++) {
        orvix_tty_render_line(was[(size_t)l], a.data(), 160, 43, g, l);
        orvix_tty_render_line(now[(size_t)l], b.data(), 160, 43, g, l);
    }
    std::string out;
    for (auto _ : st) {
        out.clear();
        for (int l = 0; l < 22; l++) orvix_tty_line_change(out, l + 1, was[(size_t)l], now[(size_t)l]);
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["bytes"] = (double)out.size();
}
BENCHMARK(BM_TtyLineChanges);

// The same lines as the terminal port sends them now: from the frames' cell codes (the codes
// of the changed lines taken from the new frame each time, as the port does).
static void BM_TtyCellChanges(benchmark::State& st) {
    auto bars = [](int shift) {
        std::vector<uint8_t> px(160 * 43, 0);
        for (int x = 0; x < 160; x++) {
            int h = (x * 37 + shift * (x % 5 + 1)) % 43;
            for (int y = 43 - h; y < 43; y++) px[(size_t)y * 160 + (size_t)x] = 1;
        }
        return px;
    };
    std::vector<uint8_t> a = bars(0), b = bars(1);
    TTTYGEOMETRY g = orvix_tty_geometry(160, 43, 160, 50);
    std::vector<uint8_t> was((size_t)22 * 160), now(160);
    for (int l = 0; l < 22; l++) orvix_tty_line_cells(was.data() + (size_t)l * 160, a.data(), 160, 43, g, l);
    std::string out;
    for (auto _ : st) {
        out.clear();
        for (int l = 0; l < 22; l++) {
            orvix_tty_line_cells(now.data(), b.data(), 160, 43, g, l);
            orvix_tty_cells_change(out, l + 1, was.data() + (size_t)l * 160, now.data(), 160, true);
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["bytes"] = (double)out.size();
}
BENCHMARK(BM_TtyCellChanges);

static void BM_G15Report(benchmark::State& st) {
    std::vector<uint8_t> px = pattern();
    uint8_t out[992];
    for (auto _ : st) {
        orvix_g15_pack_report(px.data(), 160, 43, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_G15Report);

// A whole lRefresh of a changed frame through the file driver (encode, temporary file, rename).
static void BM_RefreshFile(benchmark::State& st) {
    char dir[] = "/tmp/orvix_bench_XXXXXX";
    if (!mkdtemp(dir)) {
        st.SkipWithError("no scratch folder");
        return;
    }
    setenv("ORVIX_FRAME_DIR", dir, 1);
    THWD* hw = lOpen();
    const char* port = st.range(0) ? "png" : "pbm";
    if (!lSelectDevice(hw, "file", port, 160, 43, 1, 0, nullptr)) {
        st.SkipWithError("no file device");
        lClose(hw);
        return;
    }
    std::vector<uint8_t> px = pattern();
    TFRAME f{hw, 160, 43, px.data()};
    // One pixel changes each time: an unchanged frame is not written again.
    size_t i = 0;
    for (auto _ : st) {
        px[i++ % px.size()] ^= 1;
        benchmark::DoNotOptimize(lRefresh(&f));
    }
    lClose(hw);
    std::string cmd = std::string("rm -rf ") + dir;
    if (system(cmd.c_str()) != 0) {}
}
BENCHMARK(BM_RefreshFile)->Arg(0)->Arg(1);
