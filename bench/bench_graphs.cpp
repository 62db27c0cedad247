// The graph-data step per visualisation frame and the drawing of each graph type.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "state/ttwa.h"
#include "pages/graphs.h"
#include "pages/pages.h"

namespace {

// A state record as the program runs it: 160 x 43 page, default settings, a busy signal.
struct Rig {
    TTWA* t;
    TFRAME* page;
    Rig(int graphType) {
        t = new TTWA{};
        page = lNewFrame(nullptr, 160, 43);
        // The main frame and the Winamp page's canvas are the same frame, so the destructor
        // deletes it just once.
        t->mainFrame = t->pages[PAGE_WINAMP].canvas = page;
        graphInit(t);
        t->graph_type = graphType;
        t->graph_h = 25;
        // The graph takes the bottom 25 rows of the page: 43 - 25 = 18, so rows 18 to 42.
        t->graphTop = 43 - 25;
        t->graph_falloff = 22;
        t->graphAudioScale = 4096.0f;
        t->g15LEDScale = 110.0f;
        t->g15LEDLowerRange = 1;
        t->g15LEDUpperRange = 288;
        t->ledlevel1 = 25, t->ledlevel2 = 50, t->ledlevel3 = 75, t->ledlevel4 = 98;
        t->ledkblevel1 = 55, t->ledkblevel2 = 95;
        t->wa.active = 1;
        t->wa.channels = 2;
        t->displayFlags.dis_channel1 = t->displayFlags.dis_channel2 = 1;
        t->displayFlags.g15DancingLights = 1;
        t->g15Ready = 1;
        for (int c = 0; c < 2; c++)
            for (int i = 0; i < 576; i++) {
                // Spectrum values stay between 8 and 248, so the byte does not wrap. Waveform
                // samples are signed, -100 to 100, and keep their bit pattern in the unsigned
                // array. Adding c shifts the phase so that the two channels differ.
                t->wa.spectrum[c][i] = (uint8_t)(128 + 120 * sin(i * 0.37 + c));
                t->wa.waveform[c][i] = (uint8_t)(int8_t)(100 * sin(i * 0.14 + c));
            }
    }
    ~Rig() {
        graphCleanup(t);
        lDeleteFrame(page);
        delete t;
    }
};

void BM_GraphDataStep(benchmark::State& state) {
    Rig rig((int)state.range(0));
    for (auto _ : state) {
        rig.t->wa.frameCounter++;
        graphDataStep(rig.t);
        benchmark::DoNotOptimize(rig.t->levels[100]);
    }
}
BENCHMARK(BM_GraphDataStep)->DenseRange(GRAPH_SPECTRUM, GRAPH_VU)->ArgName("graph_type");

void BM_GraphDraw(benchmark::State& state) {
    Rig rig((int)state.range(0));
    // Three untimed data steps give the graph something to draw; the timed loop then redraws that
    // same data.
    for (int i = 0; i < 3; i++) {
        rig.t->wa.frameCounter++;
        graphDataStep(rig.t);
    }
    for (auto _ : state) {
        graphDraw(rig.t, rig.page);
        benchmark::DoNotOptimize(rig.page->buffer[160 * 30]);
    }
}
// DenseRange includes both ends, so GRAPH_NONE is timed here too, while the data step's range ends
// at GRAPH_VU.
BENCHMARK(BM_GraphDraw)->DenseRange(GRAPH_SPECTRUM, GRAPH_NONE)->ArgName("graph_type");

}  // namespace
