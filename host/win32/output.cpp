// The stand-in player's sound output on Windows: 16-bit stereo through waveOut, in a ring
// of buffers that the device hands back as it plays them; a write fills the free ones.
#include "host/output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>
#include <mmsystem.h>

namespace {
constexpr int BUFFERS = 8;
}

struct TOUTPUT {
    HWAVEOUT wave = nullptr;
    int rate = 0;
    int bufferFrames = 0;
    WAVEHDR hdr[BUFFERS]{};
    std::vector<int16_t> data[BUFFERS];
    int next = 0;  // the buffer written next
    int64_t written = 0;  // frames handed to the device
    DWORD fullSince = 0;  // when a write first found no free buffer; 0: one was free
};

static std::string waveError(MMRESULT r) {
    char text[MAXERRORLENGTH] = {};
    if (waveOutGetErrorTextA(r, text, sizeof text) != MMSYSERR_NOERROR) return "error " + std::to_string(r);
    return text;
}

// "default" is the system's chosen device; a number picks that device.
TOUTPUT* host_outputOpen(const std::string& device, int rate, int latencyMs, std::string* error) {
    UINT id = WAVE_MAPPER;
    if (device != "default") {
        char* end = nullptr;
        unsigned long n = strtoul(device.c_str(), &end, 10);
        if (device.empty() || *end) {
            if (error) *error = "waveOut " + device + ": not a device number";
            return nullptr;
        }
        id = (UINT)n;
    }
    WAVEFORMATEX fmt{};
    fmt.wFormatTag = WAVE_FORMAT_PCM;
    fmt.nChannels = 2;
    fmt.nSamplesPerSec = (DWORD)rate;
    fmt.wBitsPerSample = 16;
    fmt.nBlockAlign = 4;
    fmt.nAvgBytesPerSec = (DWORD)rate * 4;
    TOUTPUT* out = new TOUTPUT;
    MMRESULT r = waveOutOpen(&out->wave, id, &fmt, 0, 0, CALLBACK_NULL);
    if (r != MMSYSERR_NOERROR) {
        if (error) *error = "waveOut " + device + ": " + waveError(r);
        delete out;
        return nullptr;
    }
    out->rate = rate;
    out->bufferFrames = std::max(64, rate * latencyMs / 1000 / BUFFERS);
    for (int i = 0; i < BUFFERS; ++i) {
        out->data[i].resize((size_t)out->bufferFrames * 2);
        out->hdr[i].lpData = (LPSTR)out->data[i].data();
        out->hdr[i].dwBufferLength = (DWORD)(out->bufferFrames * 4);
        waveOutPrepareHeader(out->wave, &out->hdr[i], sizeof(WAVEHDR));
        out->hdr[i].dwFlags |= WHDR_DONE;  // free for the first write
    }
    return out;
}

void host_outputClose(TOUTPUT* out) {
    if (!out) return;
    waveOutReset(out->wave);
    for (WAVEHDR& h : out->hdr) waveOutUnprepareHeader(out->wave, &h, sizeof(WAVEHDR));
    waveOutClose(out->wave);
    delete out;
}

int host_outputRate(const TOUTPUT* out) { return out ? out->rate : 0; }

// The device takes one buffer at a time.
long host_outputPeriod(const TOUTPUT* out) { return out ? out->bufferFrames : 0; }

// The device hands a buffer back within one buffer's play time; one that keeps none for a
// second has stopped. Called when no buffer is free.
static bool stalled(TOUTPUT* out) {
    DWORD t = GetTickCount() | 1;
    if (!out->fullSince) out->fullSince = t;
    return t - out->fullSince > 1000;
}

long host_outputWrite(TOUTPUT* out, const int16_t* frames, long count) {
    long done = 0;
    while (done < count) {
        WAVEHDR& h = out->hdr[out->next];
        if (!(h.dwFlags & WHDR_DONE)) {
            if (stalled(out)) return -1;
            break;
        }
        out->fullSince = 0;
        long n = std::min<long>(count - done, out->bufferFrames);
        memcpy(h.lpData, frames + done * 2, (size_t)n * 4);
        h.dwBufferLength = (DWORD)(n * 4);
        h.dwFlags &= ~WHDR_DONE;
        if (waveOutWrite(out->wave, &h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return -1;
        out->next = (out->next + 1) % BUFFERS;
        out->written += n;
        done += n;
    }
    return done;
}

// Room: the free buffers from the next one on (they come back in order); playing while any
// written buffer has not come back.
TOUTPUTSTATE host_outputState(TOUTPUT* out) {
    TOUTPUTSTATE s{0, 0, false};
    for (int i = 0; i < BUFFERS && (out->hdr[(out->next + i) % BUFFERS].dwFlags & WHDR_DONE); ++i)
        s.room += out->bufferFrames;
    s.running = s.room < (long)BUFFERS * out->bufferFrames;
    if (s.room > 0)
        out->fullSince = 0;
    else if (stalled(out))
        s.room = -1;  // the write then finds the device stopped
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    if (waveOutGetPosition(out->wave, &t, sizeof t) == MMSYSERR_NOERROR && t.wType == TIME_SAMPLES) {
        int64_t played = (int64_t)t.u.sample;
        s.delay = played >= out->written ? 0 : (long)(out->written - played);
    }
    return s;
}

// The device plays each buffer as soon as it is written: there is no threshold to pass.
void host_outputStart(TOUTPUT*) {}

void host_outputDrop(TOUTPUT* out) {
    waveOutReset(out->wave);  // every buffer comes back marked done; the position restarts
    out->written = 0;
    out->fullSince = 0;
}
