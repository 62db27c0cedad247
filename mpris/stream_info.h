// The followed player's stream at the sound server: its sample rate and channel count,
// found among the server's playback streams by the player's process id.
#pragma once
#include <cstdint>

#include "mpris/bridge.h"

struct TSTREAMINFO;

// Starts a thread that looks the stream up whenever the followed player changes, and again
// every few seconds while it plays, writing the rate and channels into the bridge's record
// (0 while unknown).
TSTREAMINFO* mpris_streamInfoStart(TBRIDGE* bridge);
void mpris_streamInfoStop(TSTREAMINFO* info);

// One look-up: the first playback stream of process `pid`. False when the server cannot be
// reached in time or the process has no stream.
bool mpris_findStream(uint32_t pid, int* sampleRate, int* channels);
