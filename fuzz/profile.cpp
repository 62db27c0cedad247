// Fuzzes the profile reader: any bytes as profile.cfg, applied to a state record built by
// start-up. What the reader leaves must survive a save and a reload unchanged.
#include <string>

#include "config/config_table.h"
#include "config/profile.h"
#include "fuzz/harness.h"

static std::string slurp(const char* name) {
    std::string s;
    FILE* f = fopen(name, "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzh::InScratch in;
    static TTWA* ttwa = [] {
        TTWA* t = fuzzh::buildState(nullptr);
        t->configTable = configopt;
        return t;
    }();
    lockTTWA();
    fuzzh::writeFile("profile.cfg", data, size);
    loadProfile(ttwa, "profile.cfg");
    setConfigItemValues(ttwa);
    if (ttwa->startPage < 1 || ttwa->startPage > 13) abort();
    if (ttwa->pageSwapEffect < 0 || ttwa->pageSwapEffect > 6) abort();
    if (!saveProfile(ttwa, "first.cfg")) abort();
    loadProfile(ttwa, "first.cfg");
    setConfigItemValues(ttwa);
    if (!saveProfile(ttwa, "second.cfg")) abort();
    std::string a = slurp("first.cfg"), b = slurp("second.cfg");
    if (a != b) {
        fprintf(stderr, "a saved profile read back saves differently:\n--- first\n%s\n--- second\n%s\n", a.c_str(),
                b.c_str());
        abort();
    }
    unlockTTWA();
    return 0;
}
