// The capture stage: what the sound server plays, read from the default sink's monitor on
// a thread of its own into a ring that the visualisation frames read.
#pragma once
#include <cstdint>
#include <string>

#include "host/source.h"

struct TCAPTURE;

enum { MPRIS_CAPTURE_RATE = 44100 };
// Data older than this counts as silence: a capture that stops delivering never stalls
// the frames, it only makes them quiet.
enum { MPRIS_CAPTURE_STALE_MS = 250 };

// Starts capturing `device` (a source name; empty for the default sink's monitor). While
// the sound server cannot be reached the thread keeps trying, and the frames are silent.
TCAPTURE* mpris_captureStart(const std::string& device);
// Ends the capture: its thread is woken and joined. A thread that does not end within a
// short bound is left to the end of the process rather than waited for.
void mpris_captureStop(TCAPTURE* capture);

// The newest HOST_WINDOW samples per channel (-1..1), or zeros when none arrived within
// MPRIS_CAPTURE_STALE_MS. True when the window holds live data. *end, when given, gets the
// count of samples captured up to the window's end; when it already holds that count, the
// window is the one `out` has and is not copied again.
bool mpris_captureWindow(TCAPTURE* capture, float out[2][HOST_WINDOW], int64_t* end = nullptr);
// Samples captured since the start (per channel), for tests and diagnostics.
int64_t mpris_captureFrames(TCAPTURE* capture);
