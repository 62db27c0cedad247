// Layout of the shared Winamp block and the two names that vis_relay and
// ampdeck agree on. This header is the only thing the two deliverables share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "winmsg/winmsg.h"

// POSIX names of the shared block ("/dev/shm/RUDO2VIZ33e") and the lock.
// Both sides may override them through the environment variables below, so
// tests and a running demo never meet in the same block.
#define TWASHARE_SHM_NAME "/RUDO2VIZ33e"
#define TWASHARE_SEM_NAME "/BymteBUFUTP"
#define TWASHARE_SHM_ENV "AMPDECK_SHM_NAME"
#define TWASHARE_SEM_ENV "AMPDECK_SEM_NAME"

// The block and lock names in force: the environment override when set, else the default.
inline const char* twashare_shm_name() {
    const char* e = getenv(TWASHARE_SHM_ENV);
    return e && *e ? e : TWASHARE_SHM_NAME;
}
inline const char* twashare_sem_name() {
    const char* e = getenv(TWASHARE_SEM_ENV);
    return e && *e ? e : TWASHARE_SEM_NAME;
}

enum : uint32_t {
    TWASHARE_SIZE = 0x8C30,
    TWASHARE_TEXTLEN = 256,
    TWASHARE_SAMPLES = 576,
    TWASHARE_TITLES = 32768,
};

// The player's window as the block keeps it: 32 bits wide on every platform, converted to
// and from the system's window handle where it is read or written.
struct TWAHWND {
    uint32_t value;
    operator HWND() const { return winmsg_hwnd_from32(value); }
    TWAHWND& operator=(HWND hwnd) {
        value = winmsg_hwnd_to32(hwnd);
        return *this;
    }
};
static_assert(sizeof(TWAHWND) == 4);

// Little-endian 32-bit integers, packed without gaps (every field is
// naturally aligned, so no packing pragma is needed; the asserts prove it).
struct TWASHARE {
    int32_t active;  // 1 while the plug-in is loaded
    int32_t frameCounter;  // 0..65535, +1 per written frame
    char title[TWASHARE_TEXTLEN];  // current title, NUL-padded
    char file[TWASHARE_TEXTLEN];  // current file name, NUL-padded
    char directory[TWASHARE_TEXTLEN];  // code 337 answer, or all zero
    int32_t version;  // code 0
    TWAHWND hwnd;  // player's main window
    int32_t position;  // ms
    int32_t length;  // s
    int32_t listPosition;  // from 0
    int32_t listLength;
    int32_t sampleRate;
    int32_t bitRate;
    int32_t channels;
    unsigned char spectrum[2][TWASHARE_SAMPLES];  // channel 0 then channel 1
    unsigned char waveform[2][TWASHARE_SAMPLES];
    char titles[TWASHARE_TITLES];  // NUL-separated, closed by 3 NULs
    int32_t titleCount;
};

static_assert(offsetof(TWASHARE, active) == 0x0000);
static_assert(offsetof(TWASHARE, frameCounter) == 0x0004);
static_assert(offsetof(TWASHARE, title) == 0x0008);
static_assert(offsetof(TWASHARE, file) == 0x0108);
static_assert(offsetof(TWASHARE, directory) == 0x0208);
static_assert(offsetof(TWASHARE, version) == 0x0308);
static_assert(offsetof(TWASHARE, hwnd) == 0x030C);
static_assert(offsetof(TWASHARE, position) == 0x0310);
static_assert(offsetof(TWASHARE, length) == 0x0314);
static_assert(offsetof(TWASHARE, listPosition) == 0x0318);
static_assert(offsetof(TWASHARE, listLength) == 0x031C);
static_assert(offsetof(TWASHARE, sampleRate) == 0x0320);
static_assert(offsetof(TWASHARE, bitRate) == 0x0324);
static_assert(offsetof(TWASHARE, channels) == 0x0328);
static_assert(offsetof(TWASHARE, spectrum) == 0x032C);
static_assert(offsetof(TWASHARE, waveform) == 0x07AC);
static_assert(offsetof(TWASHARE, titles) == 0x0C2C);
static_assert(offsetof(TWASHARE, titleCount) == 0x8C2C);
static_assert(sizeof(TWASHARE) == TWASHARE_SIZE);
