// Display library speed: one 40-character line printed, a full-frame clear plus 160
// vertical lines, and one rotation step of a full frame.
#include "orvix/orvix.h"

#include <benchmark/benchmark.h>

static void BM_Print40Chars(benchmark::State& state) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    // Printed once in the same font before timing, so the font's first use does not count as part
    // of a pass.
    lPrint(f, "warm the glyph cache", 0, 0, 2016, 1);
    for (auto _ : state) {
        lPrintf(f, 0, 10, 2016, 1, "%s", "Track 12: Some Artist - A Song Title 4:3");
        benchmark::DoNotOptimize(f->buffer[0]);
    }
    lDeleteFrame(f);
}
BENCHMARK(BM_Print40Chars);

static void BM_ClearAnd160VerticalLines(benchmark::State& state) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    for (auto _ : state) {
        lClearFrame(f);
        // Lines end on row 42 and vary in length from 1 to 43 pixels: x = 0 draws row 42 alone, x
        // = 6 gives 42 % 43 = 42 and so the full height.
        for (int x = 0; x < 160; x++) lDrawLine(f, x, 42 - (x * 7) % 43, x, 42, 1);
        benchmark::DoNotOptimize(f->buffer[0]);
    }
    lDeleteFrame(f);
}
BENCHMARK(BM_ClearAnd160VerticalLines);

static void BM_RotationStep(benchmark::State& state) {
    TFRAME* src = lNewFrame(nullptr, 160, 43);
    TFRAME* dst = lNewFrame(nullptr, 160, 43);
    lPrint(src, "A page of text to turn over", 4, 10, 2036, 1);
    float angle = 0;
    for (auto _ : state) {
        lClearFrame(dst);
        lRotateFrameEx(src, dst, 0, angle, 0, 90.0f, -90.0f, 80, 21);
        angle += 0.4f;
        // The angle climbs in steps of 0.4 and starts again at 0 once past 45, so the time is an
        // average over that range.
        if (angle > 45) angle = 0;
        benchmark::DoNotOptimize(dst->buffer[0]);
    }
    lDeleteFrame(src);
    lDeleteFrame(dst);
}
BENCHMARK(BM_RotationStep);
