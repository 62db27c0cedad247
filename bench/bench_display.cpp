// Cost of pushing one 160 x 43 frame: the terminal picture, the G15 report, a file frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orvix/display.h"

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
