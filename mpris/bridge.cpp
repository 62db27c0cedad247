// Answers of the player's window messages from what is known of the MPRIS player.
#include "mpris/bridge.h"

#include <cstdarg>
#include <cstring>
#include <unistd.h>

#include "os/clock.h"
#include "player/wamsg.h"

// Turns window messages into answers read from the bridge's record and into commands for the
// followed player. mpris_handleMessage takes the lock, lets answerUser or answerCommand read the
// record and fill in at most one command, and releases the lock before handing that command to the
// send callback. A player without a track list is treated as a playlist of one entry, its current
// track. The helpers that read the record expect the lock to be held, while the path and URL
// functions touch no shared state.
static uint32_t now(TBRIDGE* b) { return b->clock ? b->clock() : GetTickCount(); }

int64_t mpris_positionMs(TBRIDGE* b) {
    const TMPRISSTATE& s = b->state;
    if (!s.present || s.status == MPRIS_STOPPED) return 0;
    int64_t us = s.positionUs;
    // The unsigned difference stays right when the ms clock wraps: from 0xFFFFFF00 to 0x100 is 512
    // ms. At rate 1.5 those add 512 * 1000 * 1.5 = 768000 µs.
    if (s.status == MPRIS_PLAYING) us += (int64_t)((double)(uint32_t)(now(b) - s.positionAt) * 1000.0 * s.rate);
    // Keeps the estimate from running past the end of the track; an unknown length (0) sets no
    // bound.
    if (s.current.lengthUs > 0 && us > s.current.lengthUs) us = s.current.lengthUs;
    return us < 0 ? 0 : us / 1000;
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string mpris_urlToPath(const std::string& url) {
    if (url.compare(0, 7, "file://") != 0) return url;
    std::string rest = url.substr(7);
    // "file://host/path": only the local host names a path here.
    if (!rest.empty() && rest[0] != '/') {
        size_t slash = rest.find('/');
        std::string host = rest.substr(0, slash);
        if (host != "localhost") return url;
        rest = slash == std::string::npos ? "/" : rest.substr(slash);
    }
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        int hi, lo;
        // "%20" gives 2 * 16 + 0 = 32, a space, and the index then moves past all three
        // characters. An escape that is cut short or has a bad digit, such as "%4" at the end,
        // stays in the path as plain text.
        if (rest[i] == '%' && i + 2 < rest.size() && (hi = hexValue(rest[i + 1])) >= 0 &&
            (lo = hexValue(rest[i + 2])) >= 0) {
            char c = (char)(hi * 16 + lo);
            if (c == 0) return url;  // a NUL cannot be part of a path
            out += c;
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

static bool isUrl(const std::string& s) {
    size_t colon = s.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i)
        if (!isalnum((unsigned char)s[i]) && s[i] != '+' && s[i] != '-' && s[i] != '.') return false;
    return true;
}

std::string mpris_pathToUri(const std::string& path) {
    if (path.empty()) return "";
    if (isUrl(path)) return path;
    std::string abs = path;
    if (abs[0] != '/') {
        char cwd[4096];
        // An unknown working directory also gives the empty text, which the message handler
        // answers as a failed enqueue.
        if (!getcwd(cwd, sizeof cwd)) return "";
        abs = std::string(cwd) + "/" + path;
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Bytes are read as unsigned so that the shift below yields 0..15. The two UTF-8 bytes of é,
    // 0xC3 and 0xA9, become %C3%A9.
    for (unsigned char c : abs) {
        if (isalnum(c) || strchr("/-._~!$&'()*+,;=:@", c))
            uri += (char)c;
        else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

std::string mpris_displayTitle(const TMPRISTRACK& t) {
    if (!t.title.empty()) return t.artist.empty() ? t.title : t.artist + " - " + t.title;
    std::string p = mpris_urlToPath(t.url);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

static void logLine(TBRIDGE* b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void logLine(TBRIDGE* b, const char* fmt, ...) {
    if (!b->log) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(b->log, fmt, ap);
    va_end(ap);
    fputc('\n', b->log);
    fflush(b->log);
}

// The entries the player interface sees: the track list, or the current track alone.
static int listLength(const TMPRISSTATE& s) {
    if (!s.present) return 0;
    if (s.hasTrackList) return (int)s.tracks.size();
    return s.current.url.empty() && s.current.title.empty() ? 0 : 1;
}

// Finds the current track by its id, the first match winning. Without a list, an id or a match the
// answer is 0, so callers get no negative position.
static int listPosition(const TMPRISSTATE& s) {
    if (s.hasTrackList && !s.current.id.empty())
        for (size_t i = 0; i < s.tracks.size(); ++i)
            if (s.tracks[i].id == s.current.id) return (int)i;
    return 0;
}

// The pointer leads into the record itself and is good only while the caller holds the lock.
static const TMPRISTRACK* entry(const TMPRISSTATE& s, intptr_t index) {
    if (index < 0 || index >= listLength(s)) return nullptr;
    return s.hasTrackList ? &s.tracks[(size_t)index] : &s.current;
}

// Texts answered by address (211, 212, 337) must outlive the call: each answering thread
// keeps its own copies, valid until its next answer of the same code.
static const char* answerText(int code, const std::string& text) {
    static thread_local std::string held[3];
    std::string& slot = held[code == WAU_PLAYLIST_FILE ? 0 : code == WAU_PLAYLIST_TITLE ? 1 : 2];
    slot = text;
    return slot.c_str();
}

// The playlist as extended M3U in the bridge's folder (code 120). Caller holds the lock.
static void writePlaylist(TBRIDGE* b) {
    std::string path = (b->directory.empty() ? std::string(".") : b->directory) + "/winamp.m3u";
    // Written beside the target and renamed over it at the end, so a reader of the playlist does
    // not meet a half-written file.
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    bool ok = f && fputs("#EXTM3U\r\n", f) >= 0;
    for (int i = 0; ok && i < listLength(b->state); ++i) {
        const TMPRISTRACK* t = entry(b->state, i);
        if (fprintf(f, "#EXTINF:%d,%s\r\n%s\r\n", (int)(t->lengthUs / 1000000), mpris_displayTitle(*t).c_str(),
                    mpris_urlToPath(t->url).c_str()) < 0)
            ok = false;
    }
    // Buffered text may reach the disk only in fclose, so a full disk can show up here first and
    // must still stop the rename.
    if (f && fclose(f) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        remove(tmp.c_str());
        fprintf(stderr, "ampdeck-mpris: cannot write %s\n", path.c_str());
    }
}

// Works out the answer of a WM_USER code; a command for the player goes to *out. Caller
// holds the lock.
static LRESULT answerUser(TBRIDGE* b, WPARAM wParam, LPARAM code, TMPRISCOMMAND* out) {
    intptr_t arg = (intptr_t)wParam;
    TMPRISSTATE& s = b->state;
    switch (code) {
    case WAU_VERSION: return b->version;
    case WAU_PLAYLIST_CLEAR:
        if (s.hasTrackList && s.canEditTracks) out->kind = TMPRISCOMMAND::CLEAR;
        return 0;
    case WAU_IS_PLAYING: return s.present ? s.status : MPRIS_STOPPED;
    case WAU_OUTPUT_TIME:
        if (arg == WAU_TIME_POSITION_MS) return (LRESULT)mpris_positionMs(b);
        if (arg == WAU_TIME_LENGTH_S) return s.present ? (LRESULT)(s.current.lengthUs / 1000000) : 0;
        return -1;
    case WAU_JUMP_TO_TIME:
        if (!s.present || s.status == MPRIS_STOPPED) return -1;
        out->kind = TMPRISCOMMAND::SEEK;
        // The message carries milliseconds and the command microseconds: 1500 becomes 1500000.
        // Negative times seek to the start.
        out->value = (int64_t)(arg < 0 ? 0 : arg) * 1000;
        return 0;
    // The file is written before the position is answered; with no player it holds just the header
    // line.
    case WAU_WRITE_PLAYLIST: writePlaylist(b); return listPosition(s);
    case WAU_SET_PLAYLIST_POS: {
        // Going to an entry needs a track list, so the single-entry view of the current track
        // gives no command here.
        const TMPRISTRACK* t = s.hasTrackList ? entry(s, arg) : nullptr;
        if (t && !t->id.empty()) {
            out->kind = TMPRISCOMMAND::GOTO;
            out->text = t->id;
        }
        return 0;
    }
    case WAU_VOLUME:
        if (arg == WAU_VOLUME_QUERY) {
            // Adds a half to round to the nearest step: a volume of 0.5 gives 127.5 + 0.5 = 128.
            // Players may report more than 1, which the next line caps at 255.
            double v = s.present ? s.volume * 255.0 + 0.5 : 0;
            return v < 0 ? 0 : v > 255 ? 255 : (LRESULT)v;
        }
        if (s.present && arg >= 0 && arg <= 255) {
            out->kind = TMPRISCOMMAND::VOLUME;
            out->value = arg;
        }
        return 0;
    case WAU_PLAYLIST_LENGTH: return listLength(s);
    case WAU_PLAYLIST_POS: return listPosition(s);
    case WAU_TRACK_INFO:
        if (!s.present) return 0;
        // Rounded to whole kHz: 44100 gives 44 and 47600 gives 48.
        if (arg == WAU_INFO_SAMPLERATE) return (s.sampleRate + 500) / 1000;
        if (arg == WAU_INFO_CHANNELS) return s.channels;
        return 0;  // the stream carries decoded sound: the file's bit rate is not known
    case WAU_EQ_GET:
        if (arg >= 0 && arg <= WAU_EQ_AUTOLOAD) b->eqLastRead = (int)arg;
        return 0;
    case WAU_EQ_SET: return 0;
    case WAU_PLAYLIST_FILE:
    case WAU_PLAYLIST_TITLE: {
        // With no player the answers are empty texts, not null, so the block's title and
        // file name say that nothing plays instead of keeping the last track's.
        const TMPRISTRACK* t = entry(s, arg);
        // An index outside a filled list answers null; a player whose list is empty gets the empty
        // text, like no player at all.
        if (!t) return s.present && listLength(s) > 0 ? 0 : (LRESULT)answerText((int)code, "");
        return (LRESULT)answerText((int)code,
                                   code == WAU_PLAYLIST_FILE ? mpris_urlToPath(t->url) : mpris_displayTitle(*t));
    }
    case WAU_INI_DIRECTORY: return (LRESULT)answerText((int)code, b->directory);
    }
    return 0;
}

static void answerCommand(TBRIDGE* b, WPARAM command, TMPRISCOMMAND* out) {
    const TMPRISSTATE& s = b->state;
    if (!s.present) return;
    switch (command) {
    case WAC_PREV_TRACK: out->kind = TMPRISCOMMAND::PREVIOUS; break;
    case WAC_PLAY: out->kind = TMPRISCOMMAND::PLAY; break;
    case WAC_PAUSE:
        // The player's pause key toggles: it resumes a paused track.
        if (s.status == MPRIS_PLAYING)
            out->kind = TMPRISCOMMAND::PAUSE;
        else if (s.status == MPRIS_PAUSED)
            out->kind = TMPRISCOMMAND::PLAY;
        break;
    case WAC_STOP: out->kind = TMPRISCOMMAND::STOP; break;
    case WAC_NEXT_TRACK: out->kind = TMPRISCOMMAND::NEXT; break;
    }
}

LRESULT mpris_handleMessage(void* user, HWND, unsigned msg, WPARAM wParam, LPARAM lParam) {
    TBRIDGE* b = (TBRIDGE*)user;
    TMPRISCOMMAND cmd;
    LRESULT result = 0;
    {
        std::lock_guard<std::mutex> hold(b->lock);
        switch (msg) {
        case WM_USER:
            logLine(b, "WM_USER %ld %ld", (long)(intptr_t)wParam, (long)lParam);
            result = answerUser(b, wParam, lParam, &cmd);
            break;
        case WM_COMMAND:
            logLine(b, "WM_COMMAND %ld", (long)(intptr_t)wParam);
            answerCommand(b, wParam, &cmd);
            break;
        case WM_COPYDATA: {
            const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lParam;
            if (!cds) return 0;
            const char* p = (const char*)cds->lpData;
            // The length is bounded by cbData, so a text sent without its closing NUL is not read
            // past its block.
            std::string text = p ? std::string(p, strnlen(p, cds->cbData)) : std::string();
            while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
            logLine(b, "WM_COPYDATA %lu %s", (unsigned long)cds->dwData, text.c_str());
            // Only a player with an editable track list can take an entry; elsewhere the
            // enqueue fails rather than pretending.
            if (cds->dwData != WACD_ENQUEUE_FILE || !b->state.present || !b->state.hasTrackList ||
                !b->state.canEditTracks)
                return 0;
            cmd.kind = TMPRISCOMMAND::ADD;
            cmd.text = mpris_pathToUri(text);
            if (cmd.text.empty()) return 0;
            break;
        }
        default: logLine(b, "MSG %u %ld %ld", msg, (long)(intptr_t)wParam, (long)lParam); return 0;
        }
    }
    TMPRISSEND send;
    void* sendUser;
    {
        std::lock_guard<std::mutex> hold(b->lock);
        // The function and its argument are copied under one lock because the client sets and
        // clears them as a pair.
        send = b->send;
        sendUser = b->sendUser;
    }
    if (cmd.kind == TMPRISCOMMAND::NONE || !send) return result;
    // The bus thread updates the record, so the lock is not held while it works.
    bool ok = send(sendUser, cmd);
    // An enqueue answers 1 when the player took it, and a refused seek turns into -1. Other
    // commands keep the answer worked out from the record, whatever the player said.
    if (msg == WM_COPYDATA) return ok ? 1 : 0;
    if (cmd.kind == TMPRISCOMMAND::SEEK) return ok ? 0 : -1;
    return result;
}
