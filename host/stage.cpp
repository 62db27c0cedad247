// The audio stage: the current entry decoded in order into one buffer that the sound
// device and the analysis both read, and the position taken from what the device played.
#include "host/stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "host/output.h"
#include "os/clock.h"

enum {
    LATENCY_MS = 240,  // the device's buffer: long enough to ride out a busy moment
    // Without a device: how far decoding runs ahead of the position, and how long the stage
    // then rests. It decodes on one frame in a fifth of a second and is still 100 ms ahead
    // when it does; the lead stays well inside the history even at 192 kHz.
    AHEAD_MS = 300,
    AHEAD_WAIT_MS = 200,
    IDLE_MS = 200,  // rest while paused or stopped; a command brings the stage back at once
    // The device is asked at least this often while it plays; between its reports the
    // position is carried forward by the clock for at most EXTRAPOLATE_MS (the frame that
    // does the asking may come a frame late).
    MAX_WAIT_MS = 90,
    EXTRAPOLATE_MS = 130,
};

uint32_t host_now(THOST* h) { return h->clock ? h->clock() : GetTickCount(); }

bool host_deviceMode(const THOST* h) { return h->started && !h->silent; }

int64_t host_entryLengthMs(const THOSTENTRY& e) { return e.lengthMs > 0 ? e.lengthMs : (int64_t)e.lengthS * 1000; }

// Frames of this stretch heard by now: the device's last report, carried forward by the
// clock while it plays, never past what was written.
static int64_t heardFrames(THOST* h) {
    if (h->stageGeneration != h->generation || h->segRate <= 0) return 0;
    if (!host_deviceMode(h)) return (int64_t)(int32_t)(host_now(h) - h->segTick) * h->segRate / 1000;
    int64_t heard = h->segHeard;
    // The device reports at least every MAX_WAIT_MS; a device that says it runs but has not
    // started (a sound server filling its own buffer) is not believed longer.
    if (h->heardRunning)
        heard += std::min<int64_t>((uint32_t)(host_now(h) - h->heardAt), EXTRAPOLATE_MS) * h->segRate / 1000;
    heard = std::min(heard, h->segWritten);
    // Never back: what was once said to be heard stays heard.
    h->segHeardShown = std::max(h->segHeardShown, heard);
    return h->segHeardShown;
}

int64_t host_positionLocked(THOST* h) {
    if (h->state == HOST_STOPPED) return 0;
    if (h->state == HOST_PAUSED) return h->holdMs;
    if (!host_deviceMode(h)) return h->segStartMs + (int32_t)(host_now(h) - h->segTick);
    int64_t pos = h->segStartMs + (h->segRate > 0 ? heardFrames(h) * 1000 / h->segRate : 0);
    if (h->current >= 0 && h->current < (int)h->playlist.size())
        pos = std::min(pos, host_entryLengthMs(h->playlist[(size_t)h->current]));
    return pos;
}

void host_startEntryLocked(THOST* h, int index, int state) {
    h->current = index;
    h->segStartMs = 0;
    h->holdMs = 0;
    h->segTick = host_now(h);
    h->state = h->playlist.empty() ? HOST_STOPPED : state;
    h->generation++;
}

void host_trackEndedLocked(THOST* h, uint32_t at) {
    if (h->current + 1 < (int)h->playlist.size()) {
        h->current++;
        h->state = HOST_PLAYING;
    } else {
        h->state = HOST_STOPPED;
    }
    h->segStartMs = 0;
    h->holdMs = 0;
    h->segTick = at;
    h->generation++;
}

void host_advanceClockLocked(THOST* h) {
    if (host_deviceMode(h)) return;
    // A long pause of the caller may pass over several short entries.
    while (h->state == HOST_PLAYING) {
        if (h->current < 0 || h->current >= (int)h->playlist.size()) {
            h->state = HOST_STOPPED;
            h->generation++;
            return;
        }
        int64_t len = host_entryLengthMs(h->playlist[(size_t)h->current]);
        int64_t pos = host_positionLocked(h);
        if (pos < len) return;
        host_trackEndedLocked(h, h->segTick + (uint32_t)(len - h->segStartMs));
    }
}

// Decodes up to `n` frames into the history; the count decoded. The sound is read straight
// into the ring, in at most two runs (it may wrap once). At the end of the sound the
// stretch is marked ended.
static int decode(THOST* h, int n) {
    int got = 0;
    while (got < n) {
        size_t at = (size_t)((h->historyEnd + got) & (HOST_HISTORY - 1));
        int run = (int)std::min<int64_t>(n - got, (int64_t)HOST_HISTORY - (int64_t)at);
        int read = host_sourceRead(h->source, h->history[0].data() + at, h->history[1].data() + at, run);
        got += std::max(read, 0);
        if (read < run) break;
    }
    h->historyEnd += got;
    if (got < n) {
        h->eof = true;
        h->eofAt = host_now(h);
        h->eofDelay = -1;
    }
    return got;
}

static void report(const std::string& line) { fprintf(stderr, "ampdeck-host: %s\n", line.c_str()); }

// The device failed: the rest plays silently, from the position heard so far.
static void goSilent(THOST* h, const std::string& why) {
    report(why + ", playing silently");
    int64_t pos = host_positionLocked(h);
    if (h->out) host_outputClose(h->out);
    h->out = nullptr;
    h->silent = true;
    if (h->state == HOST_PLAYING) {
        h->segStartMs = pos;
        h->segTick = host_now(h);
    }
    h->generation++;
}

// Starts the stretch the transport asked for. False when the stage must look again (the
// entry was skipped, or a command came while the lock was released).
static bool restart(THOST* h, std::unique_lock<std::mutex>& lk) {
    uint64_t gen = h->generation;
    h->stageGeneration = gen;
    h->eof = false;
    h->eofDelay = -1;
    h->segWritten = h->segHeard = h->segHeardShown = 0;
    h->unwritten = 0;
    h->heardRunning = false;
    if (h->out) host_outputDrop(h->out);
    if (h->state != HOST_PLAYING) return true;
    if (h->current < 0 || h->current >= (int)h->playlist.size()) {
        h->state = HOST_STOPPED;
        return true;
    }
    const THOSTENTRY& e = h->playlist[(size_t)h->current];
    if (!h->source || h->sourceFor != h->current || h->sourcePath != e.path) {
        host_sourceClose(h->source);
        h->historyFor = nullptr;  // a new sound's history starts empty
        std::string error;
        h->source = host_sourceOpen(e, &error);
        h->sourceFor = h->current;
        h->sourcePath = e.path;
        if (!h->source) {
            report(error + ", skipped");
            host_trackEndedLocked(h, host_now(h));
            return false;
        }
    }
    if (h->history[0].empty()) {
        h->history[0].assign(HOST_HISTORY, 0.0f);
        h->history[1].assign(HOST_HISTORY, 0.0f);
    }
    h->segRate = host_sourceRate(h->source);
    int64_t start = h->segStartMs * h->segRate / 1000;
    if (start >= host_sourceFrames(h->source)) {  // a jump past the end ends the track
        host_trackEndedLocked(h, host_now(h));
        return false;
    }
    if (!host_sourceSeek(h->source, start)) {
        report("cannot seek in " + e.path + ", skipped");
        host_trackEndedLocked(h, host_now(h));
        return false;
    }
    // What was decoded of this sound just before the new start stays good for the analysis
    // (a pause and play, a short jump back); anything else begins anew.
    bool sameSound = h->historyFor == h->source;
    if (!sameSound || start < h->historyFirst || start > h->historyEnd || h->historyEnd - start > HOST_HISTORY)
        h->historyFirst = start;
    h->historyFor = h->source;
    h->segStartFrame = start;
    h->historyEnd = start;
    if (host_deviceMode(h) && (!h->out || host_outputRate(h->out) != h->segRate)) {
        if (h->out) host_outputClose(h->out);
        h->out = nullptr;
        std::string device = h->device, error;
        int rate = h->segRate;
        lk.unlock();  // opening a sound server's stream takes a moment: messages go on
        TOUTPUT* out = host_outputOpen(device, rate, LATENCY_MS, &error);
        lk.lock();
        h->out = out;
        if (!out) {
            goSilent(h, "no sound device (" + error + ")");
            return false;
        }
        if (h->generation != gen) return false;
    }
    return true;
}

// The frames of the history from `first`, scaled by the player volume, for the device:
// clamped to 16 bits and rounded to the nearest (ties to even), four frames at a time where
// the processor has the instructions.
static void toPcm(THOST* h, int64_t first, int n) {
    h->pcm.resize((size_t)n * 2);
    float gain = (float)h->volume / 255.0f * 32767.0f;
    int16_t* pcm = h->pcm.data();
    int i = 0;
    while (i < n) {
        size_t at = (size_t)((first + i) & (HOST_HISTORY - 1));
        int run = (int)std::min<int64_t>(n - i, (int64_t)HOST_HISTORY - (int64_t)at);
        const float* l = h->history[0].data() + at;
        const float* r = h->history[1].data() + at;
        int k = 0;
#if defined(__SSE2__) || defined(_M_X64)
        const __m128 g = _mm_set1_ps(gain), lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
        for (; k + 4 <= run; k += 4) {
            __m128 vl = _mm_min_ps(hi, _mm_max_ps(lo, _mm_mul_ps(_mm_loadu_ps(l + k), g)));
            __m128 vr = _mm_min_ps(hi, _mm_max_ps(lo, _mm_mul_ps(_mm_loadu_ps(r + k), g)));
            __m128i a = _mm_cvtps_epi32(_mm_unpacklo_ps(vl, vr)), b = _mm_cvtps_epi32(_mm_unpackhi_ps(vl, vr));
            _mm_storeu_si128((__m128i*)(pcm + (size_t)(i + k) * 2), _mm_packs_epi32(a, b));
        }
#endif
        for (; k < run; ++k)
            for (int c = 0; c < 2; ++c) {
                float v = (c ? r : l)[k] * gain;
                v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
                pcm[(size_t)(i + k) * 2 + (size_t)c] = (int16_t)lrintf(v);
            }
        i += run;
    }
}

int host_pumpLocked(THOST* h, std::unique_lock<std::mutex>& lk) {
    host_advanceClockLocked(h);
    if (h->stageGeneration != h->generation && !restart(h, lk)) return 0;
    if (h->state != HOST_PLAYING || !h->source || h->stageGeneration != h->generation) return IDLE_MS;
    int rate = h->segRate;
    if (!host_deviceMode(h)) {
        // Decoding keeps a little ahead of the clock.
        int64_t target = std::min(host_positionLocked(h) * rate / 1000 + (int64_t)AHEAD_MS * rate / 1000,
                                  host_sourceFrames(h->source));
        if (target - h->historyEnd > HOST_HISTORY) {  // far behind: only the newest frames matter
            h->historyEnd = h->historyFirst = target - HOST_HISTORY;
            host_sourceSeek(h->source, h->historyEnd);
        }
        while (h->historyEnd < target && !h->eof) decode(h, (int)std::min<int64_t>(target - h->historyEnd, rate / 10));
        return AHEAD_WAIT_MS;
    }
    TOUTPUTSTATE dev = host_outputState(h->out);
    h->segHeard = std::max<int64_t>(0, h->segWritten - dev.delay);
    h->heardAt = host_now(h);
    h->heardRunning = dev.running;
    if (h->eof && h->unwritten == 0) {
        // The last frames are queued: the track ends when they have been heard.
        host_outputStart(h->out);
        uint32_t t = host_now(h);
        if (dev.delay != h->eofDelay) {
            h->eofDelay = dev.delay;
            h->eofAt = t;
        }
        if (dev.delay <= 0 || t - h->eofAt > 1000) {  // a device that stopped counting ends it too
            host_trackEndedLocked(h, t);
            return 0;
        }
        return (int)std::min<long>(50, dev.delay * 1000 / rate + 1);
    }
    // Frames go to the device two periods at a time, when that much room has opened and a
    // period stays queued (a buffer of two periods gets one at a time): the sound server's
    // client thread then wakes for half as many writes as with one period a step. The room
    // opens no faster than the device plays, so until it can have opened the stage rests:
    // at least 10 ms, at most MAX_WAIT_MS so that the heard position stays fresh. A device
    // that cannot tell its room gets a period.
    int period = (int)std::clamp<long>(host_outputPeriod(h->out), rate / 100, rate / 5);
    auto want = [&](long room, long delay) { return std::clamp<long>(room + delay - period, period, 2L * period); };
    auto rest = [&](long room, long delay) {
        return (int)std::clamp<long>((want(room, delay) - room) * 1000 / rate, 10, MAX_WAIT_MS);
    };
    int n = period;
    if (dev.room >= 0) {
        if (dev.room < want(dev.room, dev.delay)) return rest(dev.room, dev.delay);
        n = (int)std::min<long>(dev.room, rate / 2);
    }
    // Frames decoded before and not taken go first; the rest is decoded now.
    int64_t first = h->historyEnd - h->unwritten;
    if (n > h->unwritten) decode(h, n - h->unwritten);
    int got = (int)std::min<int64_t>(h->historyEnd - first, n);
    if (got <= 0) return 0;
    toPcm(h, first, got);
    // The write takes what fits and never waits, so holding the lock costs messages nothing.
    long written = host_outputWrite(h->out, h->pcm.data(), got);
    if (written < 0) {
        goSilent(h, "the sound device stopped");
        return 0;
    }
    h->segWritten += written;
    h->unwritten = (int)(h->historyEnd - first - written);
    // The room the device had is gone: the next look is due when new room can have opened
    // (soon when it took less than it said it had room for). A device that could not tell
    // its room (an underrun just recovered from) is asked again at once, and after the last
    // frames the track's end is watched from now on.
    if (dev.room < 0 || h->eof) return 0;
    long room = std::max<long>(dev.room - written, 0);
    return written < got ? 10 : rest(room, dev.delay + written);
}

void host_windowViewLocked(THOST* h, float scratch[2][HOST_WINDOW], const float* view[2]) {
    view[0] = scratch[0];
    view[1] = scratch[1];
    if (h->state != HOST_PLAYING || !h->source || h->stageGeneration != h->generation || h->segRate <= 0) {
        memset(scratch, 0, sizeof(float) * 2 * HOST_WINDOW);
        return;
    }
    int64_t end = host_deviceMode(h) ? h->segStartFrame + heardFrames(h) : host_positionLocked(h) * h->segRate / 1000;
    end = std::min(end, h->historyEnd);
    int64_t oldest = std::max<int64_t>(h->historyEnd - HOST_HISTORY, h->historyFirst);
    int64_t from = end - HOST_WINDOW;
    int lead = (int)std::clamp<int64_t>(oldest - from, 0, HOST_WINDOW);
    // Most frames the window lies whole in one run of the ring: it is read where it is.
    size_t start = (size_t)(from & (HOST_HISTORY - 1));
    if (lead == 0 && start + HOST_WINDOW <= (size_t)HOST_HISTORY) {
        view[0] = h->history[0].data() + start;
        view[1] = h->history[1].data() + start;
        return;
    }
    // Frames before the oldest one kept are silence; the rest are copied from the ring in at
    // most two runs (it may wrap once inside the window).
    for (int c = 0; c < 2; ++c) {
        memset(scratch[c], 0, sizeof(float) * (size_t)lead);
        int i = lead;
        while (i < HOST_WINDOW) {
            size_t at = (size_t)((from + i) & (HOST_HISTORY - 1));
            int run = (int)std::min<int64_t>(HOST_WINDOW - i, (int64_t)HOST_HISTORY - (int64_t)at);
            memcpy(scratch[c] + i, h->history[c].data() + at, sizeof(float) * (size_t)run);
            i += run;
        }
    }
}

void host_stageCloseLocked(THOST* h) {
    if (h->out) host_outputClose(h->out);
    h->out = nullptr;
    host_sourceClose(h->source);
    h->source = nullptr;
    h->historyFor = nullptr;
    h->sourceFor = -1;
}
