// One visualisation frame of the stand-in player: decode, analyse, publish.
#pragma once
#include "host/player.h"
#include "host/vis_loader.h"

// The plain buffers between the three stages.
struct TFRAMEDATA {
    float window[2][HOST_WINDOW];  // the audio window, when it could not be read in place
    unsigned char spectrum[2][VIS_SAMPLES];
    unsigned char waveform[2][VIS_SAMPLES];
    int sampleRate;
    int channels;
    int audioWaitMs;  // until the audio stage is next due, as host_tick said
};

// Brings playback up to now (the audio stage's work when it is due), takes the current audio window, analyses it and hands it to
// the plug-in's Render. Returns Render's result (1 when no plug-in is loaded).
int host_frame(THOST* host, TVISPLUGIN* plugin, TFRAMEDATA* data);
