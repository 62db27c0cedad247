// The sound output: 16-bit stereo frames to an ALSA playback device, written without
// blocking so the audio stage can answer commands while the device plays.
#pragma once
#include <cstdint>
#include <string>

struct TOUTPUT;

// Opens `device` (ALSA's "default" is the sound server where one runs) for 16-bit stereo at
// `rate` Hz with about `latencyMs` of buffer. Null with *error when there is no such device.
TOUTPUT* host_outputOpen(const std::string& device, int rate, int latencyMs, std::string* error);
void host_outputClose(TOUTPUT* out);

// The rate the device was opened with.
int host_outputRate(const TOUTPUT* out);
// Frames that can be written now; negative when the device is gone.
long host_outputAvail(TOUTPUT* out);
// Writes up to `frames` interleaved stereo frames; the count written, negative when the
// device is gone. An underrun is recovered from, not reported.
long host_outputWrite(TOUTPUT* out, const int16_t* frames, long count);
// Frames written but not heard yet (0 when nothing is queued).
long host_outputDelay(TOUTPUT* out);
// Starts playback of what is queued even when it is less than the start threshold (a
// track's last frames).
void host_outputStart(TOUTPUT* out);
// Throws away what is queued, at once, ready for new frames.
void host_outputDrop(TOUTPUT* out);
// Waits up to `ms` for room in the device's buffer.
void host_outputWait(TOUTPUT* out, int ms);
