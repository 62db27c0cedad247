// The stand-in player: playlist, transport, volume, equalizer, its answers to every window
// message of the player interface, and the audio stage that plays the current entry.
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
enum { HOST_EQ_POSITIONS = 13 };  // 10 bands, preamp, 2 switches
enum { HOST_DEFAULT_VERSION = 0x5080 };
enum { HOST_HISTORY = 1 << 16 };  // decoded frames kept for the analysis (a power of two)

struct TOUTPUT;

struct THOST {
    std::mutex lock;  // messages arrive on two threads; the frame thread also plays the sound
    std::vector<THOSTENTRY> playlist;
    std::map<std::string, THOSTENTRY> known;  // every entry seen, so re-enqueued paths keep details
    int current = 0;  // playlist index
    int state = HOST_STOPPED;
    int volume = 200;
    int eq[HOST_EQ_POSITIONS] = {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 1, 0};
    int eqLastRead = 0;
    int version = HOST_DEFAULT_VERSION;
    std::string directory;  // answered to code 337; winamp.m3u is saved there
    FILE* log = nullptr;  // one line per message received, when set
    HWND hwnd = 0;  // its message window
    uint32_t (*clock)() = nullptr;  // ms clock; GetTickCount when null

    // What the transport asks for. Every command that changes what should sound moves
    // `generation`; the audio stage then starts a new stretch of playback.
    uint64_t generation = 1;
    int64_t segStartMs = 0;  // track position where the current stretch began
    uint32_t segTick = 0;  // when it began (the position's clock without a device)
    int64_t holdMs = 0;  // the position while paused

    // The audio stage's side.
    uint64_t stageGeneration = 0;  // the generation it is playing
    TSOURCE* source = nullptr;  // the current entry's sound, read in order
    int sourceFor = -1;  // playlist index `source` belongs to
    std::string sourcePath;
    int segRate = 0;  // frames per second of the stretch
    int64_t segStartFrame = 0;
    int64_t segWritten = 0;  // frames handed to the device in this stretch
    int64_t segHeard = 0;  // of them heard at `heardAt`
    int64_t segHeardShown = 0;  // the most ever reported heard, so the position never goes back
    uint32_t heardAt = 0;
    bool heardRunning = false;  // the device was playing at `heardAt`
    bool eof = false;  // the stretch reached the end of the sound
    uint32_t eofAt = 0;
    int64_t eofDelay = -1;
    std::vector<float> history[2];  // decoded frames, ring of HOST_HISTORY by track frame
    int64_t historyEnd = 0;  // track frame after the newest one kept
    int64_t historyFirst = 0;  // first frame of the run decoded without a gap
    const TSOURCE* historyFor = nullptr;  // the sound the history holds
    int unwritten = 0;  // frames at the end of the history the device has not taken yet
    std::vector<int16_t> pcm;  // the next frames for the device
    uint32_t due = 0;  // when the stage next has work, unless a command comes first

    // The sound device.
    std::string device = "default";  // ALSA device; "none" plays silently
    TOUTPUT* out = nullptr;
    bool silent = false;  // no device: the position follows the clock
    bool started = false;  // host_audioStart was called
};

// Sets up the record: playlist, directory, version. Does not open a window.
void host_init(THOST* host, std::vector<THOSTENTRY> playlist, const std::string& directory, int version);
// Creates the message window answering for `host`; 0 on failure.
HWND host_openWindow(THOST* host);
// Closes the window, the device and the sound.
void host_close(THOST* host);

// Plays on ALSA device `device` ("none": silent, in real time). Without it the position
// follows the host's clock. Either way host_tick does the stage's work.
void host_audioStart(THOST* host, const std::string& device);

// Starts the current entry from its beginning (the player's play command).
void host_play(THOST* host);
// Brings playback up to now: track end moves to the next entry, the list end stops. When the
// audio stage is due (or a command came) it decodes and hands the device what fits without
// waiting; on other calls it makes no device call. Returns the ms until it is next due.
int host_tick(THOST* host);
// Current position in ms: what has been heard of the current entry.
int host_positionMs(THOST* host);

// The analysis input for this frame: the HOST_WINDOW frames that end at what is being heard
// (silence while stopped or paused). Also gives the entry's rate and channel count.
void host_readWindow(THOST* host, float out[2][HOST_WINDOW], int* sampleRate, int* channels);
// The same window without a copy where it can: `view` gets each channel's HOST_WINDOW frames,
// in the decoded history itself or, when they are not there in one run, in `scratch`. Valid
// until the caller's next host_tick (only host_tick decodes).
void host_viewWindow(THOST* host, float scratch[2][HOST_WINDOW], const float* view[2], int* sampleRate, int* channels);

// The message window's handler (public for tests that call it directly).
LRESULT host_handleMessage(void* user, HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam);
