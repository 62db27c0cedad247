// Fuzzes the settings file reader: any bytes as winamp.dat, read into a fresh record.
#include "config/settings.h"
#include "fuzz/harness.h"
#include "os/clock.h"
#include "pages/mystify.h"
#include "pages/pages.h"
#include "pages/particles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzh::InScratch in;
    static TTWA* ttwa = [] {
        fuzzh::scratch();
        fuzzh::noKeyboard();
        return new TTWA{};
    }();
    memset(ttwa, 0, sizeof(*ttwa));
    settingsDefaults(ttwa);
    fuzzh::writeFile("winamp.dat", data, size);
    configLoad(ttwa, "winamp.dat");

    // Whatever was read, the values in force must lie within each setting's range.
    int count = 0;
    const TSETTING* table = settingsTable(&count);
    for (int i = 0; i < count; i++) {
        const TSETTING& s = table[i];
        if (s.range == RANGE_NONE || s.type == SET_TEXT) continue;
        double v = settingGet(ttwa, &s);
        if (v < s.lo || v > s.hi) {
            fprintf(stderr, "setting %s out of range: %g not in %g..%g\n", s.key, v, s.lo, s.hi);
            abort();
        }
    }
    if (ttwa->startPage < 1 || ttwa->startPage > 13) abort();

    // The animation pages set up and drawn with the values read: a count the page cannot
    // use must be cut to its bound, not hang the run or fill the memory.
    static TFRAME* frame = lNewFrame(nullptr, 160, 43);
    static int64_t now = 0;
    particlesSetCounter([] { return now; });
    now = 0;
    if (!particlesSetup(ttwa->tparticles, frame) || particlesMax() > PARTICLES_MAX) abort();
    now = os_perf_frequency() / 20;  // one frame 50 ms later
    particlesFrame(frame);
    mystifyInit(frame, ttwa->mystify_nodes);
    if (mystifyNodeCount() > MYSTIFY_MAX_NODES) abort();
    mystifyUpdateNodes(frame);
    mystifyDrawLineConnects(frame, 1);
    free(ttwa->rss_url);
    if (ttwa->hidDevice) hid_g15_close(ttwa->hidDevice);
    return 0;
}
