// Composition costs at the full 160 x 43 frame: one rotation step, one Line fade row, and
// renderFrames passes with the animated pages due.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "core/compose.h"
#include "state/display_setup.h"
#include "core/lock.h"
#include "core/state.h"

static int noRefresh(TFRAME*) { return 1; }
static void noSleep(int) {}
static void noRender(TTWA*, int) {}
static const TCOMPOSEIO kQuietIO = {noRender, noRefresh, noSleep};

// One state record for all benchmarks, built as start-up builds it, on the file driver.
static TTWA* benchState() {
    static TTWA* ttwa = nullptr;
    if (ttwa) return ttwa;
    char dir[] = "/tmp/ampdeck_benchXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return nullptr;
    setenv("ORVIX_FRAME_DIR", dir, 1);
    FILE* cfg = fopen("orvix.cfg", "w");
    if (!cfg) return nullptr;
    fputs("displaydriver=file\nportdriver=pbm\nwidth=160\nheight=43\nactive=1\n", cfg);
    fclose(cfg);
    if (initDemoConfig("orvix.cfg") <= 0 || !lockInit()) return nullptr;
    ttwa = new TTWA{};
    if (!initWinamp(ttwa, nullptr)) return nullptr;
    ttwa->pageCount = 13;
    ttwa->currentPage = 1;
    displayFrame(ttwa) = ttwa->pages[1].canvas;
    return ttwa;
}

static void BM_RotationStep(benchmark::State& state) {
    TTWA* ttwa = benchState();
    if (!ttwa) return state.SkipWithError("no state");
    ttwa->pageSwapEffect = (int)state.range(0);
    ttwa->swapStep = 0.4f;
    for (auto _ : state) {
        // Keep the angle in the first half so every pass draws a rotation.
        ttwa->swapState = 1;
        ttwa->swapAngle = 20.0f;
        displayFrame(ttwa) = ttwa->pages[1].canvas;
        updateDisplayWith(ttwa, frame, &kQuietIO);
    }
}
BENCHMARK(BM_RotationStep)->Arg(SWAP_ROTATE1)->Arg(SWAP_ROTATE2);

// A whole Line fade is 2 x 43 rows; the figure per row is the time divided by 86.
static void BM_LineFade(benchmark::State& state) {
    TTWA* ttwa = benchState();
    if (!ttwa) return state.SkipWithError("no state");
    ttwa->pageSwapEffect = SWAP_LINEFADE;
    for (auto _ : state) {
        ttwa->swapState = 1;
        ttwa->currentPage = 12;  // the About card: the page with the most ink
        displayFrame(ttwa) = ttwa->pages[1].canvas;
        updateDisplayWith(ttwa, frame, &kQuietIO);
    }
    state.SetItemsProcessed(state.iterations() * 2 * frame->height);  // rows
}
BENCHMARK(BM_LineFade);

// renderFrames passes within one second: only the animated pages are due. At most two of
// them can be due at once (the current page and the page being left).
static void BM_RenderFrames(benchmark::State& state) {
    TTWA* ttwa = benchState();
    if (!ttwa) return state.SkipWithError("no state");
    static const int kCases[][3] = {
        {PAGE_WINAMP, 0, 0}, {PAGE_PARTICLES, PAGE_MYSTIFY, 1}, {PAGE_MYSTIFY, PAGE_WINAMP, 1}};
    const int* c = kCases[state.range(0)];
    ttwa->currentPage = c[0];
    ttwa->previousPage = c[1];
    ttwa->swapState = c[2];
    ttwa->second = ttwa->lastSecond = 1;
    for (auto _ : state) {
        lockTTWA();
        renderFrames(ttwa);
        unlockTTWA();
    }
    ttwa->swapState = 0;
}
BENCHMARK(BM_RenderFrames)->ArgName("case")->Arg(0)->Arg(1)->Arg(2);
