// Visual pages: one Particles frame with 3000 live particles (10 ms of simulation, five
// slices, as between two passes of the main loop) and one Mystify step.
#include "pages/mystify.h"
#include "pages/pages.h"
#include "pages/particles.h"

#include "os/clock.h"

#include <benchmark/benchmark.h>

static int64_t gCounter = 0;
static int64_t fakeCounter() { return gCounter; }

static void BM_ParticlesFrame3000(benchmark::State& state) {
    particlesSetCounter(fakeCounter);
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    particlesSetup(3000, f);
    const int64_t step = os_perf_frequency() / 100;
    for (int i = 0; i < 1300; i++) {  // 13 s: the fountain is full
        gCounter += step;
        particlesFrame(f);
    }
    for (auto _ : state) {
        gCounter += step;
        particlesFrame(f);
        benchmark::DoNotOptimize(f->buffer[0]);
    }
    particlesCleanup();
    particlesSetCounter(os_perf_counter);
    lDeleteFrame(f);
}
BENCHMARK(BM_ParticlesFrame3000);

static void BM_MystifyStep(benchmark::State& state) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    mystifyInit(f, 10);
    for (auto _ : state) {
        renderMystify(nullptr, f);
        benchmark::DoNotOptimize(f->buffer[0]);
    }
    mystifyCleanup();
    lDeleteFrame(f);
}
BENCHMARK(BM_MystifyStep);
