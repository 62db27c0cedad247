// Capturing the sink's monitor with libpulse's asynchronous API on a thread of its own: one
// plain main loop there sleeps until the server hands over a fragment (about one frame's
// worth of sound) and copies it into a ring of the newest samples. No second thread and no
// blocking read in between, so each fragment costs the capture one wake-up.
#include "mpris/capture.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "os/clock.h"

static const int RING = 4096;  // frames kept, more than one analysis window
static const int CHUNK = MPRIS_CAPTURE_RATE / 30;  // frames per fragment the server sends
static const int RETRY_MS = 3000;

struct TCAPTURE {
    std::string device;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    std::mutex loopLock;  // guards `loop` against the stop request's wake-up
    pa_mainloop* loop = nullptr;
    std::mutex lock;  // guards the ring
    float ring[RING][2] = {};
    int64_t written = 0;  // frames written since the start
    uint32_t lastAt = 0;  // ms clock of the newest fragment
    bool any = false;
};

// Appends `frames` frames to the ring (zeros for a hole in the stream). Caller holds the lock.
static void append(TCAPTURE* c, const float (*data)[2], size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        int at = (int)((c->written + (int64_t)i) % RING);
        c->ring[at][0] = data ? data[i][0] : 0.0f;
        c->ring[at][1] = data ? data[i][1] : 0.0f;
    }
    c->written += (int64_t)frames;
}

static void onRead(pa_stream* s, size_t, void* user) {
    TCAPTURE* c = (TCAPTURE*)user;
    std::lock_guard<std::mutex> hold(c->lock);
    bool got = false;
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
        append(c, (const float(*)[2])data, bytes / sizeof(float[2]));
        pa_stream_drop(s);
        got = true;
    }
    if (got) {
        c->lastAt = GetTickCount();
        c->any = true;
    }
}

// Runs the loop until `done` says the wait is over or the stop is asked; false when the
// loop itself failed.
template <class F>
static bool runUntil(TCAPTURE* c, pa_mainloop* loop, F done) {
    while (!c->stop && !done())
        if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
    return true;
}

// One connection: the context, then the record stream, captured until either fails or the
// stop is asked. What goes wrong is said once until capturing works again.
static void captureOnce(TCAPTURE* c, pa_mainloop* loop, bool* saidFailure) {
    pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "ampdeck-mpris");
    if (!ctx) return;
    pa_stream* stream = nullptr;
    bool streamed = false;
    bool ok = pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    auto contextSettled = [&] {
        pa_context_state_t st = pa_context_get_state(ctx);
        return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
    };
    if (ok) ok = runUntil(c, loop, contextSettled) && pa_context_get_state(ctx) == PA_CONTEXT_READY;
    if (ok && !c->stop) {
        pa_sample_spec format;
        format.format = PA_SAMPLE_FLOAT32LE;
        format.rate = MPRIS_CAPTURE_RATE;
        format.channels = 2;
        pa_buffer_attr attr;
        memset(&attr, 0xff, sizeof attr);  // (uint32_t)-1: the server's default
        attr.fragsize = (uint32_t)(CHUNK * sizeof(float[2]));  // deliver each frame's worth as it comes
        stream = pa_stream_new(ctx, "visualisation", &format, nullptr);
        ok = stream != nullptr;
        if (ok) {
            pa_stream_set_read_callback(stream, onRead, c);
            // Latency adjusted to the fragment, so the source wakes the server at that pace;
            // no timing updates, which would wake this thread for nothing.
            ok = pa_stream_connect_record(stream, c->device.empty() ? "@DEFAULT_MONITOR@" : c->device.c_str(), &attr,
                                          PA_STREAM_ADJUST_LATENCY) >= 0;
        }
        auto streamSettled = [&] {
            pa_stream_state_t st = pa_stream_get_state(stream);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st) || !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx));
        };
        if (ok) ok = runUntil(c, loop, streamSettled) && pa_stream_get_state(stream) == PA_STREAM_READY;
        if (ok && !c->stop) {
            streamed = true;
            if (*saidFailure) fprintf(stderr, "ampdeck-mpris: capturing the sound server's output\n");
            *saidFailure = false;
            auto ended = [&] {
                return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) ||
                       !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx));
            };
            runUntil(c, loop, ended);
        }
    }
    if (!c->stop) {
        int err = pa_context_errno(ctx);
        const char* why = pa_strerror(err == PA_OK ? PA_ERR_UNKNOWN : err);
        if (streamed)
            fprintf(stderr, "ampdeck-mpris: capture ended: %s; retrying\n", why);
        else if (!*saidFailure)
            fprintf(stderr, "ampdeck-mpris: cannot capture the sound server's output: %s; the graphs stay silent\n",
                    why);
        *saidFailure = true;
    }
    if (stream) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
}

static void captureThread(TCAPTURE* c) {
    pa_mainloop* loop = pa_mainloop_new();
    {
        std::lock_guard<std::mutex> hold(c->loopLock);
        c->loop = loop;
    }
    bool saidFailure = false;
    while (loop && !c->stop) {
        captureOnce(c, loop, &saidFailure);
        for (int waited = 0; waited < RETRY_MS && !c->stop; waited += 50) os_sleep_ms(50);
    }
    {
        std::lock_guard<std::mutex> hold(c->loopLock);
        c->loop = nullptr;
    }
    if (loop) pa_mainloop_free(loop);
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
    {
        std::lock_guard<std::mutex> hold(c->loopLock);
        if (c->loop) pa_mainloop_wakeup(c->loop);
    }
    // The loop's wake-up ends its wait at once; a thread stuck in the library all the same
    // is left to the end of the process, which must still end promptly.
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
