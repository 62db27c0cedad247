// Transport and message answers of the stand-in player.
#include "host/player.h"

#include <cstdarg>
#include <cstring>

#include "os/clock.h"
#include "player/wamsg.h"

static uint32_t now(THOST* h) { return h->clock ? h->clock() : GetTickCount(); }

static void remember(THOST* h, const THOSTENTRY& e) { h->known[e.path] = e; }

void host_init(THOST* host, std::vector<THOSTENTRY> playlist, const std::string& directory, int version) {
    host->playlist = std::move(playlist);
    for (const THOSTENTRY& e : host->playlist) remember(host, e);
    host->directory = directory;
    host->version = version;
    host->current = 0;
    host->state = HOST_STOPPED;
    host->positionMs = 0;
    host->tickAt = now(host);
}

HWND host_openWindow(THOST* host) {
    host->hwnd = winmsg_create_window(host_handleMessage, host);
    return host->hwnd;
}

void host_close(THOST* host) {
    if (host->hwnd) winmsg_destroy_window(host->hwnd);
    host->hwnd = 0;
    std::lock_guard<std::mutex> hold(host->lock);
    host_sourceClose(host->source);
    host->source = nullptr;
    host->sourceFor = -1;
}

// Caller holds the lock.
static void startEntry(THOST* h, int index, int state) {
    h->current = index;
    h->positionMs = 0;
    h->tickAt = now(h);
    h->state = h->playlist.empty() ? HOST_STOPPED : state;
}

// Caller holds the lock. Advances the position; at a track's end the next entry starts,
// past the last one playback stops on the last entry.
static void advance(THOST* h) {
    uint32_t t = now(h);
    uint32_t elapsed = t - h->tickAt;
    h->tickAt = t;
    if (h->state != HOST_PLAYING) return;
    if (h->current < 0 || h->current >= (int)h->playlist.size()) {
        h->state = HOST_STOPPED;
        h->positionMs = 0;
        return;
    }
    h->positionMs += elapsed;
    // A long pause of the caller may skip over several short entries.
    while (h->state == HOST_PLAYING) {
        int64_t len = (int64_t)h->playlist[(size_t)h->current].lengthS * 1000;
        if (h->positionMs < len) break;
        int64_t over = h->positionMs - len;
        if (h->current + 1 >= (int)h->playlist.size()) {
            h->state = HOST_STOPPED;
            h->positionMs = 0;
            break;
        }
        h->current++;
        h->positionMs = over;
    }
}

void host_play(THOST* host) {
    std::lock_guard<std::mutex> hold(host->lock);
    startEntry(host, host->current, HOST_PLAYING);
}

void host_tick(THOST* host) {
    std::lock_guard<std::mutex> hold(host->lock);
    advance(host);
}

int host_positionMs(THOST* host) {
    std::lock_guard<std::mutex> hold(host->lock);
    return (int)host->positionMs;
}

void host_readWindow(THOST* host, float out[2][HOST_WINDOW], int* sampleRate, int* channels) {
    std::lock_guard<std::mutex> hold(host->lock);
    memset(out, 0, sizeof(float) * 2 * HOST_WINDOW);
    if (host->current < 0 || host->current >= (int)host->playlist.size()) return;
    const THOSTENTRY& e = host->playlist[(size_t)host->current];
    if (sampleRate) *sampleRate = e.sampleRate;
    if (channels) *channels = e.channels;
    if (host->state != HOST_PLAYING) return;
    if (host->sourceFor != host->current || host->sourcePath != e.path) {
        host_sourceClose(host->source);
        std::string error;
        host->source = host_sourceOpen(e, &error);
        host->sourceFor = host->current;
        host->sourcePath = e.path;
        if (!host->source) {
            fprintf(stderr, "ampdeck-host: %s, skipped\n", error.c_str());
            // The entry cannot sound: let it run out at once so the next one plays.
            host->positionMs = (int64_t)e.lengthS * 1000;
            return;
        }
    }
    host_sourceRead(host->source, (int)host->positionMs, out);
}

static void logLine(THOST* h, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void logLine(THOST* h, const char* fmt, ...) {
    if (!h->log) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(h->log, fmt, ap);
    va_end(ap);
    fputc('\n', h->log);
    fflush(h->log);
}

// Texts answered by address (211, 212, 337) must outlive the call: each answering thread
// keeps its own copies, valid until its next answer of the same code.
static const char* answerText(int code, const std::string& text) {
    static thread_local std::string held[3];
    std::string& slot = held[code == WAU_PLAYLIST_FILE ? 0 : code == WAU_PLAYLIST_TITLE ? 1 : 2];
    slot = text;
    return slot.c_str();
}

static LRESULT answerUser(THOST* h, WPARAM wParam, LPARAM code) {
    intptr_t arg = (intptr_t)wParam;
    int count = (int)h->playlist.size();
    bool inList = h->current >= 0 && h->current < count;
    const THOSTENTRY* cur = inList ? &h->playlist[(size_t)h->current] : nullptr;
    switch (code) {
    case WAU_VERSION:
        return h->version;
    case WAU_PLAYLIST_CLEAR:
        h->playlist.clear();
        startEntry(h, 0, HOST_STOPPED);
        return 0;
    case WAU_IS_PLAYING:
        return h->state;
    case WAU_OUTPUT_TIME:
        if (arg == WAU_TIME_POSITION_MS) return h->state == HOST_STOPPED ? 0 : (LRESULT)h->positionMs;
        if (arg == WAU_TIME_LENGTH_S) return cur ? cur->lengthS : -1;
        return -1;
    case WAU_JUMP_TO_TIME:
        if (!cur || h->state == HOST_STOPPED) return -1;
        h->positionMs = arg < 0 ? 0 : arg;
        h->tickAt = now(h);
        advance(h);  // a jump past the end ends the track
        return 0;
    case WAU_WRITE_PLAYLIST: {
        std::string path = (h->directory.empty() ? std::string(".") : h->directory) + "/winamp.m3u";
        if (!host_saveM3U(path, h->playlist)) fprintf(stderr, "ampdeck-host: cannot write %s\n", path.c_str());
        return h->current;
    }
    case WAU_SET_PLAYLIST_POS:
        if (arg >= 0 && arg < count) startEntry(h, (int)arg, h->state == HOST_PLAYING ? HOST_PLAYING : HOST_STOPPED);
        return 0;
    case WAU_VOLUME:
        if (arg == WAU_VOLUME_QUERY) return h->volume;
        if (arg >= 0 && arg <= 255) h->volume = (int)arg;
        return 0;
    case WAU_PLAYLIST_LENGTH:
        return count;
    case WAU_PLAYLIST_POS:
        return h->current;
    case WAU_TRACK_INFO:
        if (!cur) return 0;
        if (arg == WAU_INFO_SAMPLERATE) return (cur->sampleRate + 500) / 1000;
        if (arg == WAU_INFO_BITRATE) return cur->bitRate;
        if (arg == WAU_INFO_CHANNELS) return cur->channels;
        return 0;
    case WAU_EQ_GET:
        if (arg < 0 || arg >= HOST_EQ_POSITIONS) return 0;
        h->eqLastRead = (int)arg;
        return h->eq[arg];
    case WAU_EQ_SET: {
        int p = h->eqLastRead;
        if (p < WAU_EQ_ENABLED) h->eq[p] = arg < 0 ? 0 : arg > 63 ? 63 : (int)arg;
        else h->eq[p] = arg ? 1 : 0;
        return 0;
    }
    case WAU_PLAYLIST_FILE:
    case WAU_PLAYLIST_TITLE:
        if (arg < 0 || arg >= count) return 0;
        return (LRESULT)answerText((int)code, code == WAU_PLAYLIST_FILE ? h->playlist[(size_t)arg].path
                                                                       : h->playlist[(size_t)arg].title);
    case WAU_INI_DIRECTORY:
        return (LRESULT)answerText((int)code, h->directory);
    }
    return 0;
}

static LRESULT answerCommand(THOST* h, WPARAM command) {
    int count = (int)h->playlist.size();
    switch (command) {
    case WAC_PLAY:
        if (h->state == HOST_PAUSED) {
            h->state = HOST_PLAYING;
            h->tickAt = now(h);
        } else {
            startEntry(h, h->current < count ? h->current : 0, HOST_PLAYING);
        }
        return 0;
    case WAC_PAUSE:
        if (h->state == HOST_PLAYING) h->state = HOST_PAUSED;
        else if (h->state == HOST_PAUSED) {
            h->state = HOST_PLAYING;
            h->tickAt = now(h);
        }
        return 0;
    case WAC_STOP:
        h->state = HOST_STOPPED;
        h->positionMs = 0;
        return 0;
    case WAC_PREV_TRACK:
        if (count) startEntry(h, h->current > 0 ? h->current - 1 : 0, h->state == HOST_STOPPED ? HOST_STOPPED : HOST_PLAYING);
        return 0;
    case WAC_NEXT_TRACK:
        if (count) startEntry(h, h->current + 1 < count ? h->current + 1 : h->current, h->state == HOST_STOPPED ? HOST_STOPPED : HOST_PLAYING);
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
    std::lock_guard<std::mutex> hold(h->lock);
    advance(h);
    switch (msg) {
    case WM_USER:
        logLine(h, "WM_USER %ld %ld", (long)(intptr_t)wParam, (long)lParam);
        return answerUser(h, wParam, lParam);
    case WM_COMMAND:
        logLine(h, "WM_COMMAND %ld", (long)(intptr_t)wParam);
        return answerCommand(h, wParam);
    case WM_COPYDATA: {
        const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lParam;
        if (!cds) return 0;
        // The text ends at its NUL or at the byte count, whichever comes first.
        const char* p = (const char*)cds->lpData;
        std::string text = p ? std::string(p, strnlen(p, cds->cbData)) : std::string();
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
        logLine(h, "WM_COPYDATA %lu %s", (unsigned long)cds->dwData, text.c_str());
        if (cds->dwData == WACD_ENQUEUE_FILE) enqueue(h, text);
        return 0;
    }
    }
    logLine(h, "MSG %u %ld %ld", msg, (long)(intptr_t)wParam, (long)lParam);
    return 0;
}
