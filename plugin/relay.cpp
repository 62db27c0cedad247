// The relay visualisation's module, its callbacks and the writer side of the shared block.
#include "plugin/relay.h"

#include <cstdio>
#include <cstring>

#include "os/clock.h"
#include "os/msgbox.h"
#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"
#include "player/wamsg.h"

// Module-level state, one set per loaded library.
static TOSSHM* hMapping = nullptr;
static TWASHARE* share = nullptr;
static TOSSEM* hSemaphore = nullptr;
static int trackCounter = 9999;   // 9999 makes the first frame refresh everything
static int titlesCounter = 9999;
static int versionRead = 0;
static int stuckWaits = 0;        // lock waits in a row that timed out

static void config(TVISMODULE* module);
static int init(TVISMODULE* module);
static int render(TVISMODULE* module);
static void quit(TVISMODULE* module);

static TVISMODULE g_module = {
    "Orvix", 0, nullptr, 0, 0,
    25,  // latency ms
    50,  // delay ms
    2, 2, {}, {},
    config, init, render, quit, nullptr,
};

static TVISMODULE* getModule(int index) { return index == 0 ? &g_module : nullptr; }

static TVISHEADER g_header = {
    VIS_HEADER_VERSION,
    "Orvix, a plugin for LCD controllers (SEDxxxx, G15, etc..)",
    getModule,
};

static void closeHandles() {
    if (hMapping) os_shm_close(hMapping);
    if (hSemaphore) os_sem_close(hSemaphore);
    hMapping = nullptr;
    share = nullptr;
    hSemaphore = nullptr;
}

TVISHEADER* relay_getHeader() {
    // Every fetch opens the block and the lock again: drop what an earlier fetch opened so
    // nothing leaks, and start the cadence anew with the reset frame counter.
    closeHandles();
    stuckWaits = 0;
    trackCounter = 9999;
    titlesCounter = 9999;
    versionRead = 0;

    hMapping = os_shm_create(twashare_shm_name(), TWASHARE_SIZE);
    if (!hMapping) {
        os_message_box("Orvix: Unable to create file mapping object", "CreateFileMapping()");
        return &g_header;
    }
    share = (TWASHARE*)os_shm_view(hMapping);
    if (!share) {
        os_message_box("Orvix: Unable to map file", "MapViewOfFile()");
        os_shm_close(hMapping);
        hMapping = nullptr;
        return &g_header;
    }
    share->active = 1;
    share->frameCounter = 0;
    hSemaphore = os_sem_open(twashare_sem_name());
    if (!hSemaphore) {
        printf("failed to open or create process lock: %i\n", os_last_error());
        fflush(stdout);
    }
    return &g_header;
}

static void config(TVISMODULE* module) {
    if (!module) return;
    os_message_box("Orvix plugin\nNothing to configure\n", "Configuration");
}

static int init(TVISMODULE* module) {
    if (share && module) share->hwnd = winmsg_hwnd_to32(module->hwndParent);
    return 0;
}

// Copies a text the player answered into a 256-byte field: at most 255 bytes, the rest
// zero. A null answer leaves the field as it was.
static void copyText(char* field, const char* text) {
    if (!text) return;
    size_t n = strnlen(text, TWASHARE_TEXTLEN - 1);
    memcpy(field, text, n);
    memset(field + n, 0, TWASHARE_TEXTLEN - n);
}

static void refreshTrack(HWND wnd) {
    share->position = wa_position_ms(wnd);
    share->length = wa_length_s(wnd);
    share->listPosition = wa_playlist_pos(wnd);
    share->listLength = wa_playlist_length(wnd);
    share->bitRate = wa_track_info(wnd, WAU_INFO_BITRATE);
    share->channels = wa_track_info(wnd, WAU_INFO_CHANNELS);
    share->sampleRate = wa_track_info(wnd, WAU_INFO_SAMPLERATE);
    copyText(share->title, wa_playlist_title(wnd, share->listPosition));
    if (!versionRead) {
        versionRead = 1;
        share->version = wa_version(wnd);
        if (share->version > WAU_VERSION_WITH_INI_DIRECTORY) copyText(share->directory, wa_ini_directory(wnd));
    }
    copyText(share->file, wa_playlist_file(wnd, share->listPosition));
}

// Fills the titles area in playlist order. A title that would not leave room for its NUL
// and the three closing NULs ends the list: only whole titles are written and counted.
static void refreshTitles(HWND wnd) {
    int listLength = share->listLength;
    if (listLength == 0) return;
    size_t pos = 0;
    int count = 0;
    for (int i = 0; i < listLength; ++i) {
        const char* t = wa_playlist_title(wnd, i);
        if (!t || !*t) break;
        size_t n = strnlen(t, TWASHARE_TITLES);
        if (pos + n + 1 + 3 > TWASHARE_TITLES) break;
        memcpy(share->titles + pos, t, n);
        share->titles[pos + n] = 0;
        pos += n + 1;
        ++count;
    }
    memset(share->titles + pos, 0, 3);
    share->titleCount = count;
}

// A reader holds the lock only while it copies the block, a matter of microseconds. Three
// waits of 2 s in a row mean its holder died with it (a killed process cannot give it
// back): the name then gets a fresh lock, which the reader finds when it reopens the name
// after its own time-outs.
enum { STUCK_WAITS_BEFORE_RENEWAL = 3 };

static void renewLock() {
    printf("vis_relay: the process lock was never given back; making a new one\n");
    fflush(stdout);
    os_sem_close(hSemaphore);
    os_sem_unlink(twashare_sem_name());
    hSemaphore = os_sem_open(twashare_sem_name());
    stuckWaits = 0;
}

static int render(TVISMODULE* module) {
    if (!module) return 1;
    if (!share || !hSemaphore) return 0;
    if (os_sem_wait(hSemaphore, 2000) != OS_WAIT_OK) {
        if (++stuckWaits >= STUCK_WAITS_BEFORE_RENEWAL) renewLock();
        return 0;
    }
    stuckWaits = 0;
    HWND wnd = module->hwndParent;
    share->hwnd = winmsg_hwnd_to32(wnd);
    memcpy(share->spectrum, module->spectrumData, sizeof share->spectrum);
    memcpy(share->waveform, module->waveformData, sizeof share->waveform);
    if (++trackCounter > 5) {
        trackCounter = 0;
        refreshTrack(wnd);
    }
    if (++titlesCounter > 25) {
        titlesCounter = 1;
        refreshTitles(wnd);
    }
    int next = share->frameCounter + 1;
    share->frameCounter = (next >= 65536 || next < 0) ? 0 : next;
    os_sem_release(hSemaphore);
    return 0;
}

static void quit(TVISMODULE* module) {
    if (!module) return;
    if (share) share->active = 0;
    // Lets a reader that is mid-copy finish before the view goes away.
    os_sleep_ms(50);
    // The name stays: a player that starts the plug-in again writes into the same block,
    // so a reader that holds it follows the new session without reopening anything.
    if (hMapping) os_shm_close(hMapping);
    if (hSemaphore) os_sem_close(hSemaphore);
    hMapping = nullptr;
    share = nullptr;
    hSemaphore = nullptr;
}
