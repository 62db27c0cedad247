// What drawing from the font pack instead of the font files costs on Linux: the first text
// in every font id from cold (faces opened, or the pack read and inflated), and the heap the
// fonts then hold (counter heap_bytes, from mallinfo2).
#include "orvix/font.h"
#include "orvix/fontpack.h"
#include "orvix/orvix.h"
#include "tests/support/font_sample.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <iterator>

namespace {

size_t heapInUse() { return mallinfo2().uordblks; }

void drawAll() {
    for (int id : kFontSampleIds) {
        TFRAME* f = lNewString(nullptr, 0, id, "%s", kFontSampleText);
        benchmark::DoNotOptimize(f);
        lDeleteFrame(f);
    }
}

std::shared_ptr<const TFONTPACK> readPack() {
    std::ifstream in(AMPDECK_BIN_DIR "/orvix-fonts.pack", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fontPackRead(bytes.data(), bytes.size(), nullptr);
}

void BM_FirstTextFromFontFiles(benchmark::State& state) {
    lSetCharacterEncoding(CMT_UTF8);
    size_t held = 0;
    for (auto _ : state) {
        fontUsePack(nullptr);  // drops every face and glyph
        size_t before = heapInUse();
        drawAll();
        held = heapInUse() - before;
    }
    state.counters["heap_bytes"] = (double)held;
}
BENCHMARK(BM_FirstTextFromFontFiles)->Unit(benchmark::kMillisecond);

void BM_FirstTextFromPack(benchmark::State& state) {
    lSetCharacterEncoding(CMT_UTF8);
    size_t held = 0;
    for (auto _ : state) {
        fontUsePack(nullptr);
        size_t before = heapInUse();
        auto pack = readPack();
        if (!pack) {
            state.SkipWithError("no font pack in the build folder");
            break;
        }
        fontUsePack(pack);
        pack.reset();
        drawAll();
        held = heapInUse() - before;
    }
    fontUsePack(nullptr);
    state.counters["heap_bytes"] = (double)held;
}
BENCHMARK(BM_FirstTextFromPack)->Unit(benchmark::kMillisecond);

}  // namespace
