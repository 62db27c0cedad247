// The sound output: 16-bit stereo frames to an ALSA playback device.
#pragma once
#include <cstdint>
#include <string>

struct TOUTPUT;

// Opens `device` (ALSA's "default" is the sound server where one runs) for 16-bit stereo at
// `rate` Hz with about `latencyMs` of buffer. Null with *error when there is no such device.
TOUTPUT* host_outputOpen(const std::string& device, int rate, int latencyMs, std::string* error);
void host_outputClose(TOUTPUT* out);

// The rate the device was opened with, and the frames it takes at a time.
int host_outputRate(const TOUTPUT* out);
long host_outputPeriod(const TOUTPUT* out);
// Writes up to `count` interleaved stereo frames, as many as fit now: it never waits for
// room. The count taken, negative when the device is gone. An underrun is recovered from.
long host_outputWrite(TOUTPUT* out, const int16_t* frames, long count);

// What the device says in one look.
struct TOUTPUTSTATE {
    long room;  // frames that fit in its buffer now; negative when it cannot say (an
        // underrun to recover from)
    long delay;  // frames written but not heard yet (0 when nothing is queued)
    bool running;  // playing (not yet started, stopped or underrun: false)
};
TOUTPUTSTATE host_outputState(TOUTPUT* out);
// Starts playback of what is queued even when it is less than the start threshold (a
// track's last frames).
void host_outputStart(TOUTPUT* out);
// Throws away what is queued, at once, ready for new frames.
void host_outputDrop(TOUTPUT* out);
