// The relay visualisation's module, its callbacks and the writer side of the shared block.
#include "plugin/relay.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "os/clock.h"
#include "os/msgbox.h"
#include "os/sem.h"
#include "os/shm.h"
#include "os/wake.h"
#include "player/twashare.h"
#include "player/wamsg.h"
#include "winmsg/winmsg.h"

// Module-level state, one set per loaded library.
static TOSSHM* hMapping = nullptr;
// The block is written from this copy, by the guarded copies of os_shm_write: another
// process that cuts the block short can then not end the player, and the next whole write
// grows it back.
static TWASHARE g_block;
static TWASHARE* share = nullptr;  // &g_block while this plug-in owns the block
static TOSSEM* hSemaphore = nullptr;
static int trackCounter = 9999;  // 9999 makes the first frame refresh everything
static int titlesCounter = 9999;
static int versionRead = 0;
static int stuckWaits = 0;  // lock waits in a row that timed out
static int standby = 0;  // another live player writes the block; frames are not written
static int standbyFrames = 0;
static uint32_t ownWindow = 0;  // the window Init stored, to know our own block again

static void config(TVISMODULE* module);
static int init(TVISMODULE* module);
static int render(TVISMODULE* module);
static void quit(TVISMODULE* module);

static TVISMODULE g_module = {
    "Orvix", 0, nullptr, 0,  0,
    25,  // latency ms
    50,  // delay ms
    2,       2, {},      {}, config, init, render, quit, nullptr,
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

// Writes the whole copy into the block. Whole, so a block another process cut short is
// made whole again by the next frame.
static void publish() {
    if (hMapping && share) os_shm_write(hMapping, 0, share, sizeof *share);
}

// A frame's part of the block: the head (flags, counter, track texts and numbers, spectrum
// and waveform), everything but the titles area, which changes only when it is refreshed.
// A head written into a block that another process cut short grows it back only as far as
// the head, and a cut that spares the head's pages shows nowhere on the way. So the block's
// size is asked on the frames that refresh the track (every sixth): a block cut short then
// gets the whole copy and is whole again within a tenth of a second, for one system call in
// six frames.
static void publishFrame(bool titlesChanged, bool sizeDue) {
    if (!hMapping || !share) return;
    if (titlesChanged || (sizeDue && os_shm_live_size(hMapping) < sizeof *share))
        publish();
    else
        os_shm_write(hMapping, 0, share, offsetof(TWASHARE, titles));
}

static void publishField(size_t offset, size_t len) {
    if (hMapping && share) os_shm_write(hMapping, offset, (const char*)share + offset, len);
}

// Another player's plug-in writes the block when it says it is active and its window
// still answers; a block left by a player that quit or died is free.
static int blockInUse() {
    int32_t head[2] = {0, 0};
    uint32_t wnd = 0;
    if (!os_shm_read(hMapping, 0, head, sizeof head) ||
        !os_shm_read(hMapping, offsetof(TWASHARE, hwnd), &wnd, sizeof wnd))
        return 0;
    return head[0] == 1 && wnd != 0 && wnd != ownWindow && winmsg_is_window(winmsg_hwnd_from32(wnd));
}

// Takes the block for this player: it starts cleared, so nothing of an earlier session
// (titles, file, playlist) shows as this player's.
static void claimBlock() {
    memset(&g_block, 0, sizeof g_block);
    share = &g_block;
    share->active = 1;
    share->frameCounter = 0;
    if (ownWindow) share->hwnd = winmsg_hwnd_from32(ownWindow);
    publish();
    standby = 0;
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
    if (!os_shm_view(hMapping)) {
        os_message_box("Orvix: Unable to map file", "MapViewOfFile()");
        os_shm_close(hMapping);
        hMapping = nullptr;
        return &g_header;
    }
    if (blockInUse()) {
        // Two writers would interleave their frames; the first keeps the block.
        printf(
            "vis_relay: the shared block is in use by another running player; "
            "this one does not write it\n");
        fflush(stdout);
        share = nullptr;
        standby = 1;
        standbyFrames = 0;
    } else {
        claimBlock();
    }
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
    if (module) ownWindow = winmsg_hwnd_to32(module->hwndParent);
    if (share && module) {
        share->hwnd = module->hwndParent;
        publishField(offsetof(TWASHARE, hwnd), sizeof share->hwnd);
    }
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
    if (standby && hMapping && ++standbyFrames % 60 == 0 && !blockInUse()) claimBlock();
    if (!share || !hSemaphore) return 0;
    if (os_sem_wait(hSemaphore, 2000) != OS_WAIT_OK) {
        if (++stuckWaits >= STUCK_WAITS_BEFORE_RENEWAL) renewLock();
        return 0;
    }
    stuckWaits = 0;
    HWND wnd = module->hwndParent;
    share->hwnd = wnd;
    memcpy(share->spectrum, module->spectrumData, sizeof share->spectrum);
    memcpy(share->waveform, module->waveformData, sizeof share->waveform);
    bool trackDue = ++trackCounter > 5;
    if (trackDue) {
        trackCounter = 0;
        refreshTrack(wnd);
    }
    bool titlesDue = ++titlesCounter > 25;
    if (titlesDue) {
        titlesCounter = 1;
        refreshTitles(wnd);
    }
    // The counter goes on from what the block holds (the reader compares with that).
    int32_t counter = share->frameCounter;
    if (os_shm_read(hMapping, offsetof(TWASHARE, frameCounter), &counter, sizeof counter))
        share->frameCounter = counter;
    int next = share->frameCounter + 1;
    share->frameCounter = (next >= 65536 || next < 0) ? 0 : next;
    publishFrame(titlesDue, trackDue);
    os_sem_release(hSemaphore);
    // Wakes a reader that sleeps on the block's counter; one that polls needs nothing. Only
    // the address is passed: the system resolves it, nothing touches the view unguarded.
    if (TWASHARE* view = hMapping ? (TWASHARE*)os_shm_view(hMapping) : nullptr) os_wake_post(&view->frameCounter);
    return 0;
}

static void quit(TVISMODULE* module) {
    if (!module) return;
    // Marks the block as having no player, so a reader does not take it for a live one.
    if (share) {
        share->active = 0;
        publishField(offsetof(TWASHARE, active), sizeof share->active);
    }
    // Lets a reader that is mid-copy finish before the view goes away.
    os_sleep_ms(50);
    // The name stays: a player that starts the plug-in again writes into the same block,
    // so a reader that holds it follows the new session without reopening anything.
    closeHandles();
    standby = 0;
}
