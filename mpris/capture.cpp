// Capturing the sink's monitor with libpulse's asynchronous API on the caller's loop: the
// server hands over a fragment at a time, which is copied into a ring of the newest samples.
// The connection is a small state machine moved on after each wait, so nothing here ever
// blocks the frames.
#include "mpris/capture.h"

#include <pulse/pulseaudio.h>

#include <cstring>

#include "os/clock.h"

static const int RING = 4096;  // frames kept, more than one analysis window and one fragment
static const int RETRY_MS = 3000;

struct TCAPTURE {
    std::string device;
    TPULSELOOP* loop = nullptr;
    pa_context* ctx = nullptr;
    pa_stream* stream = nullptr;
    bool streamed = false;  // the current connection has delivered a ready stream
    bool saidFailure = false;  // what went wrong was said; said again only after a success
    uint32_t retryAt = 0;  // ms clock of the next connection, while there is none
    float ring[RING][2] = {};
    int64_t written = 0;  // frames written since the start
    uint32_t lastAt = 0;  // ms clock of the newest fragment
    bool any = false;
};

// Appends `frames` frames to the ring (zeros for a hole in the stream).
static void append(TCAPTURE* c, const float (*data)[2], size_t frames) {
    if (frames > (size_t)RING) {  // only the newest RING frames can be kept
        size_t skip = frames - RING;
        if (data) data += skip;
        c->written += (int64_t)skip;
        frames = RING;
    }
    int at = (int)(c->written % RING);
    for (size_t i = 0; i < frames; ++i) {
        c->ring[at][0] = data ? data[i][0] : 0.0f;
        c->ring[at][1] = data ? data[i][1] : 0.0f;
        if (++at == RING) at = 0;
    }
    c->written += (int64_t)frames;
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
        c->lastAt = GetTickCount();
        c->any = true;
    }
}

static void closeConnection(TCAPTURE* c) {
    if (c->stream) {
        pa_stream_set_read_callback(c->stream, nullptr, nullptr);
        pa_stream_disconnect(c->stream);
        pa_stream_unref(c->stream);
        c->stream = nullptr;
    }
    if (c->ctx) {
        pa_context_disconnect(c->ctx);
        pa_context_unref(c->ctx);
        c->ctx = nullptr;
    }
}

// The connection failed or ended: said once until capturing works again, tried anew later.
static void fail(TCAPTURE* c) {
    int err = c->ctx ? pa_context_errno(c->ctx) : PA_OK;
    const char* why = pa_strerror(err == PA_OK ? PA_ERR_UNKNOWN : err);
    if (c->streamed)
        fprintf(stderr, "ampdeck-mpris: capture ended: %s; retrying\n", why);
    else if (!c->saidFailure)
        fprintf(stderr, "ampdeck-mpris: cannot capture the sound server's output: %s; the graphs stay silent\n", why);
    c->saidFailure = true;
    c->streamed = false;
    closeConnection(c);
    c->retryAt = GetTickCount() + RETRY_MS;
}

static bool openStream(TCAPTURE* c) {
    pa_sample_spec format;
    format.format = PA_SAMPLE_FLOAT32LE;
    format.rate = MPRIS_CAPTURE_RATE;
    format.channels = 2;
    pa_buffer_attr attr;
    memset(&attr, 0xff, sizeof attr);  // (uint32_t)-1: the server's default
    attr.fragsize = (uint32_t)(MPRIS_CAPTURE_CHUNK * sizeof(float[2]));
    c->stream = pa_stream_new(c->ctx, "visualisation", &format, nullptr);
    if (!c->stream) return false;
    pa_stream_set_read_callback(c->stream, onRead, c);
    // Latency adjusted to the fragment, so the source wakes the server at that pace; no
    // timing updates, which would wake the loop for nothing.
    return pa_stream_connect_record(c->stream, c->device.empty() ? "@DEFAULT_MONITOR@" : c->device.c_str(), &attr,
                                    PA_STREAM_ADJUST_LATENCY) >= 0;
}

void mpris_captureService(TCAPTURE* c) {
    if (!c || !c->loop) return;
    if (!c->ctx) {
        if ((int32_t)(GetTickCount() - c->retryAt) < 0) return;
        c->ctx = pa_context_new(mpris_pulseLoopApi(c->loop), "ampdeck-mpris");
        if (!c->ctx || pa_context_connect(c->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) fail(c);
        return;
    }
    pa_context_state_t cs = pa_context_get_state(c->ctx);
    if (!PA_CONTEXT_IS_GOOD(cs)) return fail(c);
    if (cs != PA_CONTEXT_READY) return;
    if (!c->stream) {
        if (!openStream(c)) fail(c);
        return;
    }
    pa_stream_state_t ss = pa_stream_get_state(c->stream);
    if (!PA_STREAM_IS_GOOD(ss)) return fail(c);
    if (ss == PA_STREAM_READY && !c->streamed) {
        c->streamed = true;
        if (c->saidFailure) fprintf(stderr, "ampdeck-mpris: capturing the sound server's output\n");
        c->saidFailure = false;
    }
}

TCAPTURE* mpris_captureStart(const std::string& device, TPULSELOOP* loop) {
    TCAPTURE* c = new TCAPTURE();
    c->device = device;
    c->loop = loop;
    c->retryAt = GetTickCount();
    mpris_captureService(c);
    return c;
}

void mpris_captureStop(TCAPTURE* c) {
    if (!c) return;
    closeConnection(c);
    delete c;
}

bool mpris_captureWindow(TCAPTURE* c, float out[2][HOST_WINDOW], int64_t* end) {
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

int64_t mpris_captureFrames(TCAPTURE* c) { return c->written; }
