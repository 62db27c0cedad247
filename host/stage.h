// The audio stage of the stand-in player and the transport steps it shares with the
// message answers. Every function here runs with THOST::lock held.
#pragma once
#include <mutex>

#include "host/player.h"

uint32_t host_now(THOST* h);
// Whether a sound device sets the position (else the clock does).
bool host_deviceMode(const THOST* h);
// An entry's length in ms.
int64_t host_entryLengthMs(const THOSTENTRY& e);
// The position of the current entry in ms, as heard.
int64_t host_positionLocked(THOST* h);
// Makes `index` the current entry, from its start, in `state`.
void host_startEntryLocked(THOST* h, int index, int state);
// The current entry ended at tick `at`: the next one plays, after the last playback stops.
void host_trackEndedLocked(THOST* h, uint32_t at);
// Without a device: the entries whose end the clock has passed give way to the next.
void host_advanceClockLocked(THOST* h);

// One step of the audio stage: starts a new stretch when the transport asked for one,
// decodes, hands the device what fits without waiting. May release the lock while it opens
// the device. Returns 0 when there is more to do at once, else the ms until it has work
// again (unless a command comes first).
int host_pumpLocked(THOST* h, std::unique_lock<std::mutex>& lk);
// The analysis window, the decoded frames up to the heard position: each channel's
// HOST_WINDOW frames in the history itself when they lie there in one run, else copied into
// `scratch` (with silence where nothing was decoded). Only the audio stage writes the
// history, and only in host_tick, so the view holds until the caller's next host_tick.
void host_windowViewLocked(THOST* h, float scratch[2][HOST_WINDOW], const float* view[2]);
// Closes the device and the sound.
void host_stageCloseLocked(THOST* h);
