// What the fuzz targets share: a private scratch folder that is also the working directory,
// a display that writes frames into it, a G15 transfer set that finds no keyboard, and a
// fully built state record for the targets that render pages.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "state/display_setup.h"
#include "core/lock.h"
#include "core/state.h"
#include "devices/hid_g15.h"
#include "os/sem.h"
#include "player/twashare.h"

namespace fuzzh {

// The scratch folder, made once, removed at exit; the fuzzers' files never touch the
// caller's. In memory when /dev/shm is there: the hitlist writer syncs each file.
inline const std::string& scratch() {
    static const std::string* dir = [] {
        char tmpl[] = "/dev/shm/ampdeck-fuzz-XXXXXX";
        char tmpl2[] = "/tmp/ampdeck-fuzz-XXXXXX";
        char* made = mkdtemp(tmpl);
        if (!made) made = mkdtemp(tmpl2);
        if (!made) abort();
        setenv("ORVIX_FRAME_DIR", made, 1);
        unsetenv("ORVIX_FRAME_SEQ");
        auto* d = new std::string(made);  // outlives the exit handler below
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return d;
    }();
    return *dir;
}

// The code under test reads and writes its files in the working directory: each input runs
// inside the scratch folder, and the fuzzer's own paths (corpus, artifacts) stay as given.
struct InScratch {
    char old[4096];
    InScratch() {
        if (!getcwd(old, sizeof old) || chdir(scratch().c_str()) != 0) abort();
    }
    ~InScratch() {
        if (chdir(old) != 0) abort();
    }
};

inline void writeFile(const char* name, const uint8_t* data, size_t size) {
    FILE* f = fopen(name, "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

inline void writeText(const char* name, const char* text) { writeFile(name, (const uint8_t*)text, strlen(text)); }

// No G15 keyboard: the dancing-lights set-up runs its "no device" path without touching
// the machine's HID devices.
inline void noKeyboard() {
    static const THIDG15IO io = {
        [](uint16_t, uint16_t, THIDG15INFO*, int) { return 0; },
        [](const char*) -> void* { return nullptr; },
        [](void*, const uint8_t*, size_t) { return -1; },
        [](void*, uint8_t*, size_t) { return -1; },
        [](void*) {},
    };
    hid_g15_useIO(&io);
}

// The display as the program opens it, with one file device (frames written as PBM).
inline void openDisplay() {
    InScratch in;
    noKeyboard();
    writeText("orvix.cfg",
              "[display 1]\ndisplaydriver=file\nportdriver=pbm\nwidth=160\n"
              "height=43\ndata=0\ndisplaywindow=0,0,159,42\nactive=1\n");
    if (!initDemoConfig("orvix.cfg")) abort();
}

// A state record built by start-up with the default settings (the feed on a closed loopback
// port, so no download leaves the machine),
// its lock made, a private named semaphore, and the block copy pointed at `view`.
inline TTWA* buildState(TWASHARE* view) {
    static TTWA ttwa;
    openDisplay();
    InScratch in;
    writeText("winamp.dat", "rss_url=http://127.0.0.1:9/feed.xml\nrss_updatePeriod=600\n");
    std::string sem = "/ampdeck-fuzz-sem-" + std::to_string(getpid());
    TOSSEM* s = os_sem_open(sem.c_str());
    os_sem_unlink(sem.c_str());  // the handle keeps it; nothing is left behind on exit
    if (!s || !lockInit()) abort();
    if (!initWinamp(&ttwa, s)) abort();
    ttwa.view = view;
    return &ttwa;
}

}  // namespace fuzzh
