// The stand-in player's sound output on Windows: 16-bit stereo through waveOut, in a ring
// of buffers that the device hands back as it plays them; a write waits for free ones.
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
    HANDLE done = nullptr;  // set by the device each time it hands a buffer back
    int rate = 0;
    int bufferFrames = 0;
    WAVEHDR hdr[BUFFERS]{};
    std::vector<int16_t> data[BUFFERS];
    int next = 0;  // the buffer written next
    int64_t written = 0;  // frames handed to the device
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
    out->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    MMRESULT r = waveOutOpen(&out->wave, id, &fmt, (DWORD_PTR)out->done, 0, CALLBACK_EVENT);
    if (r != MMSYSERR_NOERROR) {
        if (error) *error = "waveOut " + device + ": " + waveError(r);
        CloseHandle(out->done);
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
    CloseHandle(out->done);
    delete out;
}

int host_outputRate(const TOUTPUT* out) { return out ? out->rate : 0; }

// The device takes one buffer at a time.
long host_outputPeriod(const TOUTPUT* out) { return out ? out->bufferFrames : 0; }

long host_outputWrite(TOUTPUT* out, const int16_t* frames, long count) {
    long done = 0;
    while (done < count) {
        WAVEHDR& h = out->hdr[out->next];
        if (!(h.dwFlags & WHDR_DONE)) {
            // The device hands a buffer back within one buffer's play time; one that keeps
            // none for a second has stopped.
            if (WaitForSingleObject(out->done, 1000) == WAIT_TIMEOUT && !(h.dwFlags & WHDR_DONE)) return -1;
            continue;
        }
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

// The ring of buffers does not say: the stage writes a buffer at a time, waiting for it.
long host_outputAvail(TOUTPUT*) { return -1; }

long host_outputDelay(TOUTPUT* out) {
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    if (waveOutGetPosition(out->wave, &t, sizeof t) != MMSYSERR_NOERROR || t.wType != TIME_SAMPLES) return 0;
    int64_t played = (int64_t)t.u.sample;
    return played >= out->written ? 0 : (long)(out->written - played);
}

// Playing while any written buffer has not come back.
bool host_outputRunning(TOUTPUT* out) {
    for (const WAVEHDR& h : out->hdr)
        if (!(h.dwFlags & WHDR_DONE)) return true;
    return false;
}

// The device plays each buffer as soon as it is written: there is no threshold to pass.
void host_outputStart(TOUTPUT*) {}

void host_outputDrop(TOUTPUT* out) {
    waveOutReset(out->wave);  // every buffer comes back marked done; the position restarts
    out->written = 0;
}
