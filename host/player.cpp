// Transport and message answers of the stand-in player.
#include "host/player.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "host/output.h"
#include "host/stage.h"
#include "player/wamsg.h"

static uint32_t now(THOST* h) { return host_now(h); }

// Keyed by path, so a later entry with the same path replaces the earlier one.
static void remember(THOST* h, const THOSTENTRY& e) { h->known[e.path] = e; }

void host_init(THOST* host, std::vector<THOSTENTRY> playlist, const std::string& directory, int version) {
    host->playlist = std::move(playlist);
    // Entries given at the start are remembered too, so a path enqueued again after
    // WAU_PLAYLIST_CLEAR still finds its title and length.
    for (const THOSTENTRY& e : host->playlist) remember(host, e);
    host->directory = directory;
    host->version = version;
    host->current = 0;
    host->state = HOST_STOPPED;
    host->segStartMs = host->holdMs = 0;
    host->segTick = host_now(host);
    host->generation++;
}

HWND host_openWindow(THOST* host) {
    // The host itself is the handler's user pointer, so it must stay at this address until
    // host_close has destroyed the window.
    host->hwnd = winmsg_create_window(host_handleMessage, host);
    return host->hwnd;
}

void host_audioStart(THOST* host, const std::string& device) {
    std::lock_guard<std::mutex> hold(host->lock);
    // Only the first call chooses the device; a later one changes nothing until host_close clears
    // started.
    if (host->started) return;
    host->device = device;
    host->silent = device == "none";
    host->started = true;
    host->generation++;  // the stretch starts again under the new clock
    host->segTick = host_now(host);
}

void host_close(THOST* host) {
    // Destroyed before the lock is taken, because host_handleMessage takes the same lock. Zeroing
    // hwnd lets a second close skip this step.
    if (host->hwnd) winmsg_destroy_window(host->hwnd);
    host->hwnd = 0;
    std::lock_guard<std::mutex> hold(host->lock);
    host->started = false;
    host_stageCloseLocked(host);
}

void host_play(THOST* host) {
    std::lock_guard<std::mutex> hold(host->lock);
    host_startEntryLocked(host, host->current, HOST_PLAYING);
}

int host_tick(THOST* host) {
    std::unique_lock<std::mutex> lk(host->lock);
    // Until the stage is due it has nothing to do, unless the transport moved (a command, or
    // a track that ended by the clock).
    host_advanceClockLocked(host);
    // The signed difference of two 32-bit millisecond counts stays right when the counter wraps:
    // due 5 and now 0xFFFFFFFB give 10 ms left, while due 100 and now 130 give -30, which is
    // overdue.
    int32_t left = (int32_t)(host->due - host_now(host));
    // A changed generation overrides the wait, so a seek or pause reaches the stage on this call
    // even if its next work was some time off.
    if (host->stageGeneration == host->generation && left > 0) return left;
    // A few rounds when entries are skipped or the device takes more at once.
    int wait = 0;
    // A result of 0 means the stage wants another round at once. Sixteen rounds bound the time one
    // frame spends here; if all return 0, due becomes now and the next call carries on.
    for (int i = 0; i < 16 && (wait = host_pumpLocked(host, lk)) == 0; ++i) {}
    host->due = host_now(host) + (uint32_t)wait;
    return wait;
}

int host_positionMs(THOST* host) {
    std::lock_guard<std::mutex> hold(host->lock);
    return (int)host_positionLocked(host);
}

void host_viewWindow(THOST* host, float scratch[2][HOST_WINDOW], const float* view[2], int* sampleRate, int* channels) {
    std::lock_guard<std::mutex> hold(host->lock);
    // With no current entry the window is silence, and the caller's sampleRate and channels keep
    // the values they came with.
    if (host->current < 0 || host->current >= (int)host->playlist.size()) {
        memset(scratch, 0, sizeof(float) * 2 * HOST_WINDOW);
        view[0] = scratch[0];
        view[1] = scratch[1];
        return;
    }
    const THOSTENTRY& e = host->playlist[(size_t)host->current];
    if (sampleRate) *sampleRate = e.sampleRate;
    if (channels) *channels = e.channels;
    host_windowViewLocked(host, scratch, view);
}

void host_readWindow(THOST* host, float out[2][HOST_WINDOW], int* sampleRate, int* channels) {
    const float* view[2];
    host_viewWindow(host, out, view, sampleRate, channels);
    // A channel that host_viewWindow already placed in out is left alone, as memcpy must not be
    // given overlapping buffers.
    for (int c = 0; c < 2; ++c)
        if (view[c] != out[c]) memcpy(out[c], view[c], sizeof(float) * HOST_WINDOW);
}

static void logLine(THOST* h, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void logLine(THOST* h, const char* fmt, ...) {
    if (!h->log) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(h->log, fmt, ap);
    va_end(ap);
    fputc('\n', h->log);
    // Flushed line by line, so the log is complete up to the last message even if the program is
    // killed.
    fflush(h->log);
}

// Texts answered by address (211, 212, 337) must outlive the call: each answering thread
// keeps its own copies, valid until its next answer of the same code.
static const char* answerText(int code, const std::string& text) {
    // One slot per code, so asking for a title leaves the file path answered just before intact.
    static thread_local std::string held[3];
    std::string& slot = held[code == WAU_PLAYLIST_FILE ? 0 : code == WAU_PLAYLIST_TITLE ? 1 : 2];
    slot = text;
    return slot.c_str();
}

// Expects the lock held and the clock advanced, as host_handleMessage does. The request code comes
// in lParam and its argument in wParam.
static LRESULT answerUser(THOST* h, WPARAM wParam, LPARAM code) {
    intptr_t arg = (intptr_t)wParam;
    int count = (int)h->playlist.size();
    bool inList = h->current >= 0 && h->current < count;
    const THOSTENTRY* cur = inList ? &h->playlist[(size_t)h->current] : nullptr;
    switch (code) {
    case WAU_VERSION: return h->version;
    case WAU_PLAYLIST_CLEAR:
        // cur points into this vector and is no longer valid after the clear. The known map is
        // kept.
        h->playlist.clear();
        host_startEntryLocked(h, 0, HOST_STOPPED);
        return 0;
    case WAU_IS_PLAYING: return h->state;
    // The position is in milliseconds but the length in seconds; -1 answers a missing entry or an
    // unknown argument.
    case WAU_OUTPUT_TIME:
        if (arg == WAU_TIME_POSITION_MS) return (LRESULT)host_positionLocked(h);
        if (arg == WAU_TIME_LENGTH_S) return cur ? cur->lengthS : -1;
        return -1;
    case WAU_JUMP_TO_TIME:
        if (!cur || h->state == HOST_STOPPED) return -1;
        // While paused only the held position moves, and resume starts from it. For a 180 s track
        // a jump to 200000 is held as 180000; while playing it is stored as it is and the clock
        // then ends the track.
        if (h->state == HOST_PAUSED) {
            h->holdMs = std::clamp<int64_t>(arg, 0, host_entryLengthMs(*cur));
            return 0;
        }
        h->segStartMs = arg < 0 ? 0 : arg;
        h->segTick = now(h);
        h->generation++;
        host_advanceClockLocked(h);  // a jump past the end ends the track
        return 0;
    case WAU_WRITE_PLAYLIST: {
        std::string path = (h->directory.empty() ? std::string(".") : h->directory) + "/winamp.m3u";
        if (!host_saveM3U(path, h->playlist)) fprintf(stderr, "ampdeck-host: cannot write %s\n", path.c_str());
        return h->current;
    }
    case WAU_SET_PLAYLIST_POS:
        // A paused player counts as stopped here, unlike the track commands in answerCommand,
        // which go on playing. An index outside the list is ignored.
        if (arg >= 0 && arg < count)
            host_startEntryLocked(h, (int)arg, h->state == HOST_PLAYING ? HOST_PLAYING : HOST_STOPPED);
        return 0;
    case WAU_VOLUME:
        if (arg == WAU_VOLUME_QUERY) return h->volume;
        // Values outside 0 to 255 are ignored, not clamped.
        if (arg >= 0 && arg <= 255) h->volume = (int)arg;
        return 0;
    case WAU_PLAYLIST_LENGTH: return count;
    case WAU_PLAYLIST_POS: return h->current;
    case WAU_TRACK_INFO:
        if (!cur) return 0;
        // Rounded to the nearest kHz: 44100 gives 44 and 47600 gives 48.
        if (arg == WAU_INFO_SAMPLERATE) return (cur->sampleRate + 500) / 1000;
        if (arg == WAU_INFO_BITRATE) return cur->bitRate;
        if (arg == WAU_INFO_CHANNELS) return cur->channels;
        return 0;
    case WAU_EQ_GET:
        if (arg < 0 || arg >= HOST_EQ_POSITIONS) return 0;
        // Reading a position also selects it for the next WAU_EQ_SET, which carries no index of
        // its own. The range check above keeps the stored index inside eq.
        h->eqLastRead = (int)arg;
        return h->eq[arg];
    case WAU_EQ_SET: {
        int p = h->eqLastRead;
        // Positions below WAU_EQ_ENABLED hold levels from 0 to 63, so 70 is stored as 63 and -5 as
        // 0; the remaining ones are switches, stored as 0 or 1.
        if (p < WAU_EQ_ENABLED)
            h->eq[p] = arg < 0 ? 0 : arg > 63 ? 63 : (int)arg;
        else
            h->eq[p] = arg ? 1 : 0;
        return 0;
    }
    case WAU_PLAYLIST_FILE:
    case WAU_PLAYLIST_TITLE:
        if (arg < 0 || arg >= count) return 0;
        return (LRESULT)answerText(
            (int)code, code == WAU_PLAYLIST_FILE ? h->playlist[(size_t)arg].path : h->playlist[(size_t)arg].title);
    case WAU_INI_DIRECTORY: return (LRESULT)answerText((int)code, h->directory);
    }
    return 0;
}

// Playback goes on from the position held at the pause.
static void resume(THOST* h) {
    h->state = HOST_PLAYING;
    // segStartMs and segTick change as a pair: a position and the moment playback stood there.
    h->segStartMs = h->holdMs;
    h->segTick = now(h);
    h->generation++;
}

static LRESULT answerCommand(THOST* h, WPARAM command) {
    int count = (int)h->playlist.size();
    // Changing tracks while paused starts the new track playing; a stopped player stays stopped.
    int keep = h->state == HOST_STOPPED ? HOST_STOPPED : HOST_PLAYING;
    switch (command) {
    case WAC_PLAY:
        if (h->state == HOST_PAUSED)
            resume(h);
        else
            host_startEntryLocked(h, h->current < count ? h->current : 0, HOST_PLAYING);
        return 0;
    case WAC_PAUSE:
        if (h->state == HOST_PLAYING) {
            // Taken while the state still says playing, since this is the value resume later
            // starts from.
            h->holdMs = host_positionLocked(h);
            h->state = HOST_PAUSED;
            h->generation++;
        } else if (h->state == HOST_PAUSED) {
            resume(h);
        }
        return 0;
    case WAC_STOP:
        // current is left alone, so the next WAC_PLAY starts the same entry.
        h->state = HOST_STOPPED;
        h->holdMs = 0;
        h->generation++;
        return 0;
    case WAC_PREV_TRACK:
        if (count) host_startEntryLocked(h, h->current > 0 ? h->current - 1 : 0, keep);
        return 0;
    case WAC_NEXT_TRACK:
        // At the last entry the index stays put and that entry starts again: with three entries, 2
        // stays 2. WAC_PREV_TRACK does the same at 0.
        if (count) host_startEntryLocked(h, h->current + 1 < count ? h->current + 1 : h->current, keep);
        return 0;
    }
    return 0;
}

// Appends an enqueued path: a path seen before keeps its title, length and rates.
static void enqueue(THOST* h, const std::string& path) {
    if (path.empty()) return;
    auto it = h->known.find(path);
    THOSTENTRY e;
    std::string error;
    // The lookup comes before any reading of the path, so entries that play as generated sound and
    // name no file can be enqueued again.
    if (it != h->known.end()) {
        e = it->second;
    } else if (!host_entryFromPath(path, &e, &error)) {
        fprintf(stderr, "ampdeck-host: %s, skipped\n", error.c_str());
        return;
    }
    remember(h, e);
    h->playlist.push_back(e);
}

LRESULT host_handleMessage(void* user, HWND, unsigned msg, WPARAM wParam, LPARAM lParam) {
    THOST* h = (THOST*)user;
    // Held for the whole answer. The mutex is not recursive, so code reached from here must use
    // the Locked functions, not host_play or host_positionMs.
    std::lock_guard<std::mutex> hold(h->lock);
    // A message that moves the transport moves the generation: the audio stage acts on it at
    // the next frame. A volume change applies to the next frames written.
    host_advanceClockLocked(h);
    switch (msg) {
    case WM_USER:
        logLine(h, "WM_USER %ld %ld", (long)(intptr_t)wParam, (long)lParam);
        return answerUser(h, wParam, lParam);
    case WM_COMMAND: logLine(h, "WM_COMMAND %ld", (long)(intptr_t)wParam); return answerCommand(h, wParam);
    case WM_COPYDATA: {
        const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lParam;
        if (!cds) return 0;
        // The text ends at its NUL or at the byte count, whichever comes first.
        const char* p = (const char*)cds->lpData;
        // The sender need not terminate the text: strnlen stops at cbData. A null pointer gives an
        // empty string, which enqueue ignores.
        std::string text = p ? std::string(p, strnlen(p, cds->cbData)) : std::string();
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
        logLine(h, "WM_COPYDATA %lu %s", (unsigned long)cds->dwData, text.c_str());
        if (cds->dwData == WACD_ENQUEUE_FILE) enqueue(h, text);
        return 0;
    }
    }
    // Other messages, and WM_USER codes or commands without a case, are logged and answered with
    // 0.
    logLine(h, "MSG %u %ld %ld", msg, (long)(intptr_t)wParam, (long)lParam);
    return 0;
}
