// Capturing the sink's monitor with libpulse's asynchronous API on a thread of its own: a
// loop of our own on poll() sleeps until the server hands over a fragment (two frames'
// worth of sound) and copies it into a ring of the newest samples. The frames read the ring
// without a lock: the capture side never waits for them and they never wake it.
#include "mpris/capture.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "mpris/pulse_loop.h"
#include "os/clock.h"

static const int RING = 4096;  // frames kept, more than one analysis window and one fragment
static const int CHUNK = MPRIS_CAPTURE_RATE / 30;  // frames per fragment the server sends
static const int RETRY_MS = 3000;

struct TCAPTURE {
    std::string device;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    TPULSELOOP* loop = nullptr;
    // The ring: frames up to `written` are in place; those up to `reserved` may be being
    // written, so a reader whose window reaches below `reserved - RING` copied a torn one.
    std::atomic<float> ring[RING][2];
    std::atomic<int64_t> reserved{0};
    std::atomic<int64_t> written{0};  // frames written since the start
    std::atomic<uint32_t> lastAt{0};  // ms clock of the newest fragment
    std::atomic<bool> any{false};
};

// Appends `frames` frames to the ring (zeros for a hole in the stream); the capture thread
// is the only writer.
static void append(TCAPTURE* c, const float (*data)[2], size_t frames) {
    int64_t w = c->written.load(std::memory_order_relaxed);
    if (frames > (size_t)RING) {  // only the newest RING frames can be kept
        size_t skip = frames - RING;
        if (data) data += skip;
        w += (int64_t)skip;
        frames = RING;
    }
    c->reserved.store(w + (int64_t)frames, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    int at = (int)(w % RING);
    for (size_t i = 0; i < frames; ++i) {
        c->ring[at][0].store(data ? data[i][0] : 0.0f, std::memory_order_relaxed);
        c->ring[at][1].store(data ? data[i][1] : 0.0f, std::memory_order_relaxed);
        if (++at == RING) at = 0;
    }
    c->written.store(w + (int64_t)frames, std::memory_order_release);
}

// `readable` is all the stream holds: each fragment in it costs one peek and one drop.
static void onRead(pa_stream* s, size_t readable, void* user) {
    TCAPTURE* c = (TCAPTURE*)user;
    bool got = false;
    while (readable > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
        append(c, (const float(*)[2])data, bytes / sizeof(float[2]));
        pa_stream_drop(s);
        readable -= bytes < readable ? bytes : readable;
        got = true;
    }
    if (got) {
        c->lastAt.store(GetTickCount(), std::memory_order_release);
        c->any.store(true, std::memory_order_release);
    }
}

// Runs the loop until `done` says the wait is over or the stop is asked; false when the
// loop itself failed.
template <class F>
static bool runUntil(TCAPTURE* c, TPULSELOOP* loop, F done) {
    while (!c->stop && !done())
        if (!mpris_pulseLoopIterate(loop, -1)) return false;
    return true;
}

// One connection: the context, then the record stream, captured until either fails or the
// stop is asked. What goes wrong is said once until capturing works again.
static void captureOnce(TCAPTURE* c, TPULSELOOP* loop, bool* saidFailure) {
    pa_context* ctx = pa_context_new(mpris_pulseLoopApi(loop), "ampdeck-mpris");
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
    bool saidFailure = false;
    while (c->loop && !c->stop) {
        captureOnce(c, c->loop, &saidFailure);
        for (int waited = 0; waited < RETRY_MS && !c->stop; waited += 50) os_sleep_ms(50);
    }
    c->running = false;
}

TCAPTURE* mpris_captureStart(const std::string& device) {
    TCAPTURE* c = new TCAPTURE();
    c->device = device;
    c->loop = mpris_pulseLoopNew();
    c->running = true;
    c->thread = std::thread(captureThread, c);
    return c;
}

void mpris_captureStop(TCAPTURE* c) {
    if (!c) return;
    c->stop = true;
    if (c->loop) mpris_pulseLoopWakeup(c->loop);
    // The loop's wake-up ends its wait at once; a thread stuck in the library all the same
    // is left to the end of the process, which must still end promptly.
    for (int i = 0; i < 40 && c->running; ++i) os_sleep_ms(10);
    if (c->running) {
        c->thread.detach();
        return;  // the record stays for the thread until the process ends
    }
    c->thread.join();
    mpris_pulseLoopFree(c->loop);
    delete c;
}

bool mpris_captureWindow(TCAPTURE* c, float out[2][HOST_WINDOW], int64_t* end) {
    bool live =
        c->any.load(std::memory_order_acquire) &&
        (uint32_t)(GetTickCount() - c->lastAt.load(std::memory_order_acquire)) < (uint32_t)MPRIS_CAPTURE_STALE_MS;
    if (!live) {
        if (end) *end = -1;
        memset(out, 0, sizeof(float) * 2 * HOST_WINDOW);
        return false;
    }
    // The writer moves on by a fragment at a time, far less than the ring's slack beyond the
    // window, so a copy is torn only when this thread stalled for most of the ring's span;
    // it is then simply taken again.
    for (;;) {
        int64_t w = c->written.load(std::memory_order_acquire);
        if (end && *end == w) return true;
        int64_t start = w - HOST_WINDOW;
        int i = 0;
        for (; start + i < 0 && i < HOST_WINDOW; ++i) out[0][i] = out[1][i] = 0;
        int at = (int)((start + i) % RING);
        for (; i < HOST_WINDOW; ++i) {
            out[0][i] = c->ring[at][0].load(std::memory_order_relaxed);
            out[1][i] = c->ring[at][1].load(std::memory_order_relaxed);
            if (++at == RING) at = 0;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (c->reserved.load(std::memory_order_relaxed) - RING <= start) {
            if (end) *end = w;
            return true;
        }
    }
}

int64_t mpris_captureFrames(TCAPTURE* c) { return c->written.load(std::memory_order_acquire); }
