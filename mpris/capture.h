// The capture stage: what the sound server plays, read from the default sink's monitor into
// a ring that the visualisation frames read. It runs on the frames' own thread, on the loop
// that thread waits in, so a fragment of sound wakes no other thread.
#pragma once
#include <cstdint>
#include <string>

#include "host/source.h"
#include "mpris/pulse_loop.h"

struct TCAPTURE;

enum { MPRIS_CAPTURE_RATE = 44100 };
// Frames per fragment the server is asked to hand over: two visualisation frames at 60/s,
// so the spectrum still changes 30 times a second.
enum { MPRIS_CAPTURE_CHUNK = MPRIS_CAPTURE_RATE / 30 };
// Data older than this counts as silence: a capture that stops delivering never stalls
// the frames, it only makes them quiet.
enum { MPRIS_CAPTURE_STALE_MS = 250 };

// Starts capturing `device` (a source name; empty for the default sink's monitor) on `loop`,
// which the caller's thread runs. While the sound server cannot be reached the capture keeps
// trying, and the frames are silent.
TCAPTURE* mpris_captureStart(const std::string& device, TPULSELOOP* loop);
// Moves the connection on; called after each iteration of the loop: ends a connection that
// failed and starts the next one when it is due (what goes wrong is said once).
void mpris_captureService(TCAPTURE* capture);
// Ends the capture and its connection.
void mpris_captureStop(TCAPTURE* capture);

// The newest HOST_WINDOW samples per channel (-1..1), or zeros when none arrived within
// MPRIS_CAPTURE_STALE_MS. True when the window holds live data. *end, when given, gets the
// count of samples captured up to the window's end; when it already holds that count, the
// window is the one `out` has and is not copied again.
bool mpris_captureWindow(TCAPTURE* capture, float out[2][HOST_WINDOW], int64_t* end = nullptr);
// Samples captured since the start (per channel): a change tells that a fragment arrived.
int64_t mpris_captureFrames(TCAPTURE* capture);
