// Capturing the sink's monitor with libpulse-simple: blocking reads of about one frame's
// worth of sound on a thread, kept in a ring of the newest samples.
#include "mpris/capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "os/clock.h"

static const int RING = 4096;  // frames kept, more than one analysis window
static const int CHUNK = MPRIS_CAPTURE_RATE / 30;  // frames per read
static const int RETRY_MS = 3000;

struct TCAPTURE {
    std::string device;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::mutex lock;  // guards the ring
    float ring[RING][2] = {};
    int64_t written = 0;  // frames written since the start
    uint32_t lastAt = 0;  // ms clock of the newest read
    bool any = false;
    float chunk[CHUNK][2];  // the read buffer of the thread
};

static void captureThread(TCAPTURE* c) {
    bool saidFailure = false;
    float(&chunk)[CHUNK][2] = c->chunk;
    while (!c->stop) {
        pa_sample_spec format;
        format.format = PA_SAMPLE_FLOAT32LE;
        format.rate = MPRIS_CAPTURE_RATE;
        format.channels = 2;
        pa_buffer_attr attr;
        memset(&attr, 0xff, sizeof attr);  // (uint32_t)-1: the server's default
        attr.fragsize = (uint32_t)sizeof chunk;  // deliver each frame's worth as it comes
        int err = 0;
        pa_simple* s = pa_simple_new(nullptr, "ampdeck-mpris", PA_STREAM_RECORD,
                                     c->device.empty() ? "@DEFAULT_MONITOR@" : c->device.c_str(), "visualisation",
                                     &format, nullptr, &attr, &err);
        if (!s) {
            if (!saidFailure)
                fprintf(stderr, "ampdeck-mpris: cannot capture the sound server's output: %s; the graphs stay silent\n",
                        pa_strerror(err));
            saidFailure = true;
            for (int waited = 0; waited < RETRY_MS && !c->stop; waited += 50) os_sleep_ms(50);
            continue;
        }
        if (saidFailure) fprintf(stderr, "ampdeck-mpris: capturing the sound server's output\n");
        saidFailure = false;
        while (!c->stop) {
            if (pa_simple_read(s, chunk, sizeof chunk, &err) < 0) {
                fprintf(stderr, "ampdeck-mpris: capture ended: %s; retrying\n", pa_strerror(err));
                saidFailure = true;
                break;
            }
            std::lock_guard<std::mutex> hold(c->lock);
            for (int i = 0; i < CHUNK; ++i) {
                int at = (int)((c->written + i) % RING);
                c->ring[at][0] = chunk[i][0];
                c->ring[at][1] = chunk[i][1];
            }
            c->written += CHUNK;
            c->lastAt = GetTickCount();
            c->any = true;
        }
        pa_simple_free(s);
    }
    c->running = false;
}

TCAPTURE* mpris_captureStart(const std::string& device) {
    TCAPTURE* c = new TCAPTURE();
    c->device = device;
    c->running = true;
    c->thread = std::thread(captureThread, c);
    return c;
}

void mpris_captureStop(TCAPTURE* c) {
    if (!c) return;
    c->stop = true;
    // A read returns within one chunk while sound flows; an idle or vanished server may
    // hold it far longer, and the process must still end promptly.
    for (int i = 0; i < 40 && c->running; ++i) os_sleep_ms(10);
    if (c->running) {
        c->thread.detach();
        return;  // the record stays for the thread until the process ends
    }
    c->thread.join();
    delete c;
}

bool mpris_captureWindow(TCAPTURE* c, float out[2][HOST_WINDOW], int64_t* end) {
    std::lock_guard<std::mutex> hold(c->lock);
    bool live = c->any && (uint32_t)(GetTickCount() - c->lastAt) < (uint32_t)MPRIS_CAPTURE_STALE_MS;
    if (live && end && *end == c->written) return true;
    if (end) *end = live ? c->written : -1;
    if (!live) {
        memset(out, 0, sizeof(float) * 2 * HOST_WINDOW);
        return false;
    }
    int64_t start = c->written - HOST_WINDOW;
    int i = 0;
    for (; start + i < 0 && i < HOST_WINDOW; ++i) out[0][i] = out[1][i] = 0;
    int at = (int)((start + i) % RING);
    for (; i < HOST_WINDOW; ++i) {
        out[0][i] = c->ring[at][0];
        out[1][i] = c->ring[at][1];
        if (++at == RING) at = 0;
    }
    return true;
}

int64_t mpris_captureFrames(TCAPTURE* c) {
    std::lock_guard<std::mutex> hold(c->lock);
    return c->written;
}
