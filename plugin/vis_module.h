// The player's visualisation plug-in interface: the header a plug-in library hands out and
// the module records the player fills and calls. Included by the plug-in and by the host.
#pragma once
#include <cstdint>

#include "winmsg/winmsg.h"

constexpr int VIS_HEADER_VERSION = 0x101;  // interface version a host accepts
constexpr int VIS_SAMPLES = 576;  // points per channel of spectrum and waveform data

struct TVISMODULE;

// One visualisation. The host fills the window, instance, rate, channel and data fields;
// the plug-in fills the description, timing, channel requests and callbacks.
struct TVISMODULE {
    const char* description;
    HWND hwndParent;  // the player's main window
    void* hDllInstance;  // the library's handle in the host
    int sRate;  // sample rate of the playing track, Hz
    int nCh;  // its channel count
    int latencyMs;  // how far ahead of the sound the data may be taken
    int delayMs;  // the wanted time between two Render calls
    int spectrumNch;  // spectrum channels wanted (0-2)
    int waveformNch;  // waveform channels wanted (0-2)
    unsigned char spectrumData[2][VIS_SAMPLES];  // 0-255 magnitudes, low to high frequency
    unsigned char waveformData[2][VIS_SAMPLES];  // signed 8-bit samples stored as bytes
    void (*Config)(TVISMODULE* module);
    int (*Init)(TVISMODULE* module);  // 0 on success
    int (*Render)(TVISMODULE* module);  // 0 on success, 1 to be stopped
    void (*Quit)(TVISMODULE* module);
    void* userData;
};

// What the library's one export returns.
struct TVISHEADER {
    int version;  // VIS_HEADER_VERSION
    const char* description;
    TVISMODULE* (*getModule)(int index);  // null past the last module
};

typedef TVISHEADER* (*TVISGETHEADER)();

// The name of the library's only export.
#define VIS_GETHEADER_NAME "winampVisGetHeader"
