// The stand-in player: playlist, transport, position in real time, volume, equalizer,
// and its answers to every window message of the player interface.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/playlist.h"
#include "host/source.h"
#include "winmsg/winmsg.h"

enum { HOST_STOPPED = 0, HOST_PLAYING = 1, HOST_PAUSED = 3 };  // answers of code 104
enum { HOST_EQ_POSITIONS = 13 };                              // 10 bands, preamp, 2 switches
enum { HOST_DEFAULT_VERSION = 0x5080 };

struct THOST {
    std::mutex lock;                     // messages arrive on two threads
    std::vector<THOSTENTRY> playlist;
    std::map<std::string, THOSTENTRY> known;  // every entry seen, so re-enqueued paths keep details
    int current = 0;                     // playlist index
    int state = HOST_STOPPED;
    int64_t positionMs = 0;              // at `tickAt` (only moves while playing)
    uint32_t tickAt = 0;
    int volume = 200;
    int eq[HOST_EQ_POSITIONS] = {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 1, 0};
    int eqLastRead = 0;
    int version = HOST_DEFAULT_VERSION;
    std::string directory;               // answered to code 337; winamp.m3u is saved there
    FILE* log = nullptr;                 // one line per message received, when set
    HWND hwnd = 0;                       // its message window
    uint32_t (*clock)() = nullptr;       // ms clock; GetTickCount when null
    TSOURCE* source = nullptr;           // the current entry's sound (opened lazily)
    int sourceFor = -1;                  // playlist index `source` belongs to
    std::string sourcePath;
};

// Sets up the record: playlist, directory, version. Does not open a window.
void host_init(THOST* host, std::vector<THOSTENTRY> playlist, const std::string& directory, int version);
// Creates the message window answering for `host`; 0 on failure.
HWND host_openWindow(THOST* host);
void host_close(THOST* host);

// Starts the current entry from its beginning (the player's play command).
void host_play(THOST* host);
// Brings the position up to now: track end moves to the next entry, the list end stops.
void host_tick(THOST* host);
// Current position in ms (after host_tick).
int host_positionMs(THOST* host);

// The decode stage for this frame: the window of the current entry at its position
// (silence while stopped or paused). Also gives the entry's rate and channel count.
void host_readWindow(THOST* host, float out[2][HOST_WINDOW], int* sampleRate, int* channels);

// The message window's handler (public for tests that call it directly).
LRESULT host_handleMessage(void* user, HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam);
