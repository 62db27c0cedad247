// Fuzzes the settings file reader: any bytes as winamp.dat, read into a fresh record.
#include "config/settings.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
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
    free(ttwa->rss_url);
    if (ttwa->hidDevice) hid_g15_close(ttwa->hidDevice);
    return 0;
}
