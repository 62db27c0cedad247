// Playlist files of the stand-in player.
#include "host/playlist.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include <sndfile.h>

// Turns paths, M3U text, folders and a built-in table into THOSTENTRY values, and writes such
// entries back as M3U. Paths given on the command line or in a playlist reach host_entryFromPath,
// which opens the file once to prove it decodes and to measure it. host_addArgument chooses
// between folder, playlist and single file; playlists go through host_loadM3U to host_parseM3U,
// which pairs each path with the tag lines before it. Entries for generated sound come only from
// demo-mode parsing and the built-in table, and keep decodable at 0. Nothing is shared between
// calls; problems are appended to the caller's error list when there is one.
static const char* soundNames[] = {"tone", "chord", "noise", "silence", "arpeggio", "sweep"};
static const int SOUND_NAMES = (int)(sizeof soundNames / sizeof soundNames[0]);

// The last dot is cut only when something stands before it, so "a.b.flac" gives "a.b" and ".flac"
// stays whole. A path ending in a separator leaves no name and is returned unchanged, so a title
// is empty only for an empty path.
static std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? path : name;
}

static std::string lowerExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.d/song" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = (char)tolower((unsigned char)c);
    return ext;
}

static bool isUrl(const std::string& p) { return p.find("://") != std::string::npos; }
static bool isPlaylistName(const std::string& p) {
    std::string ext = lowerExtension(p);
    return ext == "m3u" || ext == "m3u8";
}

// *out is written only on success, so a failed call leaves the caller's entry as it was.
bool host_entryFromPath(const std::string& path, THOSTENTRY* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    if (isUrl(path)) return fail("not a local file");
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return fail(strerror(errno));
    // Checked before the decoder opens the path, since opening a FIFO could wait for a writer.
    if (!S_ISREG(st.st_mode)) return fail("not a file");
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle to ask, a null argument makes libsndfile describe the failed open.
    if (!f) return fail(std::string("cannot decode: ") + sf_strerror(nullptr));
    sf_close(f);
    // Also keeps the divisions below from dividing by zero.
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames <= 0) return fail("cannot decode: no audio");
    THOSTENTRY e;
    e.path = path;
    e.title = baseName(path);
    e.decodable = 1;
    e.sampleRate = info.samplerate;
    e.channels = info.channels;
    double seconds = (double)info.frames / info.samplerate;
    // Milliseconds are cut and seconds rounded: 463050 frames at 44100 Hz give lengthMs 10500 and
    // lengthS 11. A file under half a second has lengthS 0 but keeps its length in lengthMs.
    e.lengthMs = info.frames * 1000 / info.samplerate;
    e.lengthS = (int)(seconds + 0.5);
    // An average over the whole file, headers and tags included: 420000 bytes in 10.5 s give 320.
    e.bitRate = seconds > 0 ? (int)((double)st.st_size * 8 / seconds / 1000 + 0.5) : 0;
    *out = e;
    return true;
}

// Fields count from the left and sscanf stops at the first that does not match, so n tells which
// were read. "48000,320" sets rate and bit rate and leaves the rest at their defaults; a value out
// of range is dropped without affecting the others.
static void parseExtGen(const std::string& v, THOSTENTRY* e) {
    int rate = 0, kbps = 0, ch = 0, hz = 0;
    // Holds the 15 letters the format allows plus the terminator; names match in lower case only.
    char sound[16] = "";
    int n = sscanf(v.c_str(), "%d,%d,%d,%15[a-z],%d", &rate, &kbps, &ch, sound, &hz);
    if (n >= 5 && hz > 0 && hz < 100000) e->toneHz = hz;
    // Generated sound needs whole samples per beat and per note: below 8000 Hz the
    // generators would divide by zero.
    if (n >= 1 && rate >= 8000 && rate <= 384000) e->sampleRate = rate;
    if (n >= 2 && kbps >= 0 && kbps < 100000) e->bitRate = kbps;
    if (n >= 3 && (ch == 1 || ch == 2)) e->channels = ch;
    // The index in soundNames is cast to the enum, so the table must keep the order of TSOUNDKIND.
    // An unknown name leaves the default sound.
    if (n >= 4)
        for (int i = 0; i < SOUND_NAMES; ++i)
            if (strcmp(sound, soundNames[i]) == 0) e->sound = (TSOUNDKIND)i;
}

std::vector<THOSTENTRY> host_parseM3U(const std::string& text, const std::string& baseDir,
                                      std::vector<std::string>* errors, TM3UMODE mode) {
    std::vector<THOSTENTRY> list;
    std::istringstream in(text);
    std::string line;
    // extLength, extTitle and gen hold what the tag lines said until the next path line uses them.
    // Blank lines and other # lines do not clear them.
    int extLength = -1;
    std::string extTitle;
    THOSTENTRY gen;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A UTF-8 byte order mark would otherwise hide the # of the first line and turn it into a
        // path.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (line.compare(0, 8, "#EXTINF:") == 0) {
                std::string v = line.substr(8);
                size_t comma = v.find(',');
                // atoi stops at the comma, so "214,Title" gives 214; text without a number gives
                // 0, which does not count as a length.
                extLength = atoi(v.c_str());
                extTitle = comma == std::string::npos ? "" : v.substr(comma + 1);
            } else if (line.compare(0, 8, "#EXTGEN:") == 0) {
                parseExtGen(line.substr(8), &gen);
            }
            continue;
        }
        std::string path = line;
        if (path[0] != '/' && !isUrl(path) && !baseDir.empty()) path = baseDir + "/" + path;
        THOSTENTRY e;
        std::string error;
        struct stat st {};
        // Tells a name with nothing behind it from a file that exists but does not decode. Only
        // the former may become generated sound in demo mode; a URL counts as not existing.
        bool exists = !isUrl(path) && stat(path.c_str(), &st) == 0;
        if (host_entryFromPath(path, &e, &error)) {
            // Only the title is taken from the tag; the length stays the one measured from the
            // file.
            if (!extTitle.empty()) e.title = extTitle;
            list.push_back(e);
        } else if (mode == M3U_DEMO && !exists && extLength > 0) {
            // Copied first because it overwrites the whole entry. The path then stays as written
            // in the playlist, and since generated sound is seeded from the path, it does not
            // change with the playlist's folder.
            e = gen;
            e.path = line;
            e.title = extTitle.empty() ? baseName(line) : extTitle;
            e.lengthS = extLength;
            e.decodable = 0;
            list.push_back(e);
        } else if (errors) {
            errors->push_back(error);
        }
        // Reset after rejected entries too, or their title and length would pass to the next path.
        extLength = -1;
        extTitle.clear();
        gen = THOSTENTRY();
    }
    return list;
}

// Replaces *out on success and leaves it alone on failure. Entries that fail inside a readable
// playlist do not make the result false, and an empty file gives an empty list.
bool host_loadM3U(const std::string& path, std::vector<THOSTENTRY>* out, std::vector<std::string>* errors,
                  TM3UMODE mode) {
    std::ifstream f(path, std::ios::binary);
    struct stat st {};
    // The stat is needed because opening a folder as a stream can succeed on Linux.
    if (!f || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (errors) errors->push_back("cannot read playlist " + path);
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    *out = host_parseM3U(ss.str(), dir, errors, mode);
    return true;
}

// File name endings of audio: such files in a folder that do not decode are worth a line.
static bool looksLikeAudio(const std::string& path) {
    static const char* known[] = {"flac", "ogg", "oga", "opus", "wav", "wave", "mp3", "aif", "aiff", "aifc", "au",
                                  "snd",  "caf", "w64", "rf64", "voc", "wv",   "mat", "pvf", "sd2",  "xi"};
    std::string ext = lowerExtension(path);
    for (const char* k : known)
        if (ext == k) return true;
    return false;
}

void host_addArgument(const std::string& path, std::vector<THOSTENTRY>* out, std::vector<std::string>* errors) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!isUrl(path) && fs::is_directory(path, ec)) {
        std::vector<std::string> files;
        // Links to folders are not followed by default, so a link back to a parent cannot make the
        // walk endless.
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
        if (ec) {
            if (errors) errors->push_back(path + ": " + ec.message());
            return;
        }
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            // Separate from ec, so trouble with one file's type is not taken for a failure of the
            // walk.
            std::error_code fe;
            // Playlists inside a folder are passed over, so the files they name are not added a
            // second time.
            if (it->is_regular_file(fe) && !isPlaylistName(it->path().string())) files.push_back(it->path().string());
        }
        // Directory order is unspecified. The comparison is by bytes, so "10.flac" comes before
        // "2.flac".
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) {
            THOSTENTRY e;
            std::string error;
            // Content decides, not the name: a decodable file with an odd ending is added, and the
            // ending matters only for reporting a failure.
            if (host_entryFromPath(f, &e, &error))
                out->push_back(e);
            else if (errors && looksLikeAudio(f))
                errors->push_back(error);
        }
        return;
    }
    if (isPlaylistName(path)) {
        // A list of its own, because host_loadM3U replaces its output and would drop entries from
        // earlier arguments.
        std::vector<THOSTENTRY> list;
        if (host_loadM3U(path, &list, errors, M3U_FILES)) out->insert(out->end(), list.begin(), list.end());
        return;
    }
    THOSTENTRY e;
    std::string error;
    if (host_entryFromPath(path, &e, &error))
        out->push_back(e);
    else if (errors)
        errors->push_back(error);
}

// Saves length, title and path only; the details of generated sound are not written.
bool host_saveM3U(const std::string& path, const std::vector<THOSTENTRY>& entries) {
    // Beside the target, so the rename stays within one file system and readers see either the old
    // list or the complete new one.
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = fputs("#EXTM3U\r\n", f) >= 0;
    for (const THOSTENTRY& e : entries) {
        if (fprintf(f, "#EXTINF:%d,%s\r\n%s\r\n", e.lengthS, e.title.c_str(), e.path.c_str()) < 0) ok = false;
    }
    // Buffered text may reach the disk only here, so a full disk can first show up at the close.
    if (fclose(f) != 0) ok = false;
    // After a write error the rename is not tried and the previous playlist stays in place.
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        remove(tmp.c_str());
        return false;
    }
    return true;
}

std::vector<THOSTENTRY> host_demoPlaylist() {
    struct TDEMO {
        const char* path;
        const char* title;
        int lengthS, rate, kbps, channels;
        TSOUNDKIND sound;
        int toneHz;
    };
    static const TDEMO demo[] = {
        {"/music/demo/01-morning-light.flac", "Aurora Lane - Morning Light", 214, 44100, 912, 2, SOUND_ARPEGGIO, 0},
        {"/music/demo/02-cafe-de-flore.mp3", "Zoë Béranger - Café de Flore (Été mix)", 187, 48000, 320, 2, SOUND_CHORD,
         0},
        {"/music/demo/03-sakura.mp3", "桜の雨 - 遠い夏の日", 245, 44100, 256, 2, SOUND_ARPEGGIO, 0},
        {"/music/demo/04-frequency-sweep.wav", "Frequency Sweep 40 Hz - 3.6 kHz", 5, 8000, 128, 1, SOUND_SWEEP, 0},
        {"/music/demo/05-long-title.ogg",
         "The Extraordinarily Long Title of a Progressive Rock Suite in Seven Movements, "
         "Part IV: The Return of the Distant Traveller Across the Frozen Sea (Live, Remastered)",
         600, 44100, 160, 2, SOUND_CHORD, 0},
        {"/music/demo/06-hundred-percent.mp3", "100% Pure Energy (Club Edit)", 203, 44100, 192, 2, SOUND_NOISE, 0},
        {"/music/demo/07-seoul-night.mp3", "서울의 밤 - Neon River", 229, 44100, 224, 2, SOUND_ARPEGGIO, 0},
        {"/music/demo/08-radio-talk.mp3", "Evening News Talk (mono)", 95, 22050, 64, 1, SOUND_NOISE, 0},
        {"/music/demo/09-silence.wav", "[silence]", 12, 44100, 1411, 2, SOUND_SILENCE, 0},
        {"/music/demo/10-pekin.mp3", "北京欢迎你 (Remix)", 278, 44100, 128, 2, SOUND_CHORD, 0},
        {"/music/demo/11-smorgasbord.flac", "Ångström & Øresund - Smörgåsbord", 166, 96000, 2304, 2, SOUND_ARPEGGIO, 0},
        {"/music/demo/12-low-hum.mp3", "Low Hum Dub (60 Hz)", 30, 32000, 96, 1, SOUND_CHORD, 60},
    };
    std::vector<THOSTENTRY> list;
    // decodable and lengthMs keep their zero defaults, so these paths are never opened and the
    // length is lengthS times the rate: the sweep's 5 s at 8000 Hz make 40000 frames. Changing a
    // path changes the sound, as it seeds the generator.
    for (const TDEMO& d : demo) {
        THOSTENTRY e;
        e.path = d.path;
        e.title = d.title;
        e.lengthS = d.lengthS;
        e.sampleRate = d.rate;
        e.bitRate = d.kbps;
        e.channels = d.channels;
        e.sound = d.sound;
        e.toneHz = d.toneHz;
        list.push_back(e);
    }
    return list;
}
