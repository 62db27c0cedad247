// The followed player's stream at the sound server: its sample rate and channel count,
// found among the server's playback streams by the player's process id.
#pragma once
#include <cstdint>

#include "mpris/bridge.h"

struct TSTREAMINFO;

// Starts a thread that looks the stream up whenever the followed player or the server's
// playback streams change, and every few seconds while it is not found, writing the rate
// and channels into the bridge's record (0 while unknown). Null when it cannot start.
TSTREAMINFO* mpris_streamInfoStart(TBRIDGE* bridge);
void mpris_streamInfoStop(TSTREAMINFO* info);
