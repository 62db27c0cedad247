// The bridge between the player's window messages and an MPRIS player: what is known of the
// followed player, and the answers to every message code from it. Reads are answered from
// this record at once; commands go out through `send` and wait for the player.
#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "winmsg/winmsg.h"

enum { MPRIS_STOPPED = 0, MPRIS_PLAYING = 1, MPRIS_PAUSED = 3 };  // answers of code 104
enum { MPRIS_DEFAULT_VERSION = 0x5080 };

struct TMPRISTRACK {
    std::string id;  // MPRIS track id (an object path), empty when the player gives none
    std::string url;  // xesam:url
    std::string title;  // xesam:title
    std::string artist;  // xesam:artist, joined with ", "
    int64_t lengthUs = 0;  // mpris:length, 0 when unknown
};

// What is known of the followed player. `present` is false while no player is followed.
struct TMPRISSTATE {
    bool present = false;
    std::string busName;  // well-known name, org.mpris.MediaPlayer2.*
    uint32_t pid = 0;  // its process, 0 when the bus does not say
    int status = MPRIS_STOPPED;
    int64_t positionUs = 0;  // as read at `positionAt`
    uint32_t positionAt = 0;  // ms clock of that reading
    double rate = 1.0;  // playback rate, for the position between readings
    double volume = 1.0;  // MPRIS Volume, 0..1 (may exceed 1)
    TMPRISTRACK current;
    bool hasTrackList = false;
    bool canEditTracks = false;
    std::vector<TMPRISTRACK> tracks;  // the player's track list, when it has one
    int sampleRate = 0;  // Hz, of the player's stream at the sound server, 0 unknown
    int channels = 0;
};

// A command for the player, carried out on the bus thread.
struct TMPRISCOMMAND {
    enum Kind { NONE, PREVIOUS, PLAY, PAUSE, STOP, NEXT, SEEK, VOLUME, GOTO, ADD, CLEAR } kind = NONE;
    int64_t value = 0;  // SEEK: position in µs; VOLUME: 0..255
    std::string text;  // GOTO: track id; ADD: URI
};

// Carries out a command and waits for it; true when the player accepted it.
typedef bool (*TMPRISSEND)(void* user, const TMPRISCOMMAND& command);

struct TBRIDGE {
    std::mutex lock;  // guards everything below
    TMPRISSTATE state;
    std::string directory;  // answered to code 337; winamp.m3u is written there
    int version = MPRIS_DEFAULT_VERSION;
    int eqLastRead = 0;
    FILE* log = nullptr;  // one line per message received, when set
    uint32_t (*clock)() = nullptr;  // ms clock; GetTickCount when null
    TMPRISSEND send = nullptr;
    void* sendUser = nullptr;
    // Told, with the lock held, when the followed player, its track or its status may have
    // changed, so a watcher of the record sleeps until then instead of looking at it on a timer.
    void (*changed)(void* user) = nullptr;
    void* changedUser = nullptr;
};

// Tells the bridge's watcher of a change. Caller holds the lock.
inline void mpris_stateChanged(TBRIDGE* bridge) {
    if (bridge->changed) bridge->changed(bridge->changedUser);
}

// The message window's handler; `user` is the TBRIDGE.
LRESULT mpris_handleMessage(void* user, HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam);

// Position in ms now: the last reading moved on by the time since, while playing. Caller
// holds the lock.
int64_t mpris_positionMs(TBRIDGE* bridge);

// A file:// URL as a local path (percent-escapes decoded); other URLs unchanged.
std::string mpris_urlToPath(const std::string& url);
// A path or URL as a URI for the player: URLs unchanged, paths made absolute (against the
// working directory) and escaped as file:// URIs. Empty for an empty text.
std::string mpris_pathToUri(const std::string& path);
// "Artist - Title", or the title alone, or the file's name when there is no title.
std::string mpris_displayTitle(const TMPRISTRACK& track);
