// Playlist files of the stand-in player.
#include "host/playlist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <sndfile.h>

static const char* soundNames[] = {"tone", "chord", "noise", "silence", "arpeggio"};

static std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? path : name;
}

// A stable small number from a text, so generated entries sound the same every run.
static unsigned textHash(const std::string& s) {
    unsigned h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

static bool isUrl(const std::string& p) { return p.find("://") != std::string::npos; }

bool host_entryFromPath(const std::string& path, THOSTENTRY* out, std::string* error) {
    THOSTENTRY e;
    e.path = path;
    e.title = baseName(path);
    unsigned h = textHash(path);
    e.lengthS = 60 + (int)(h % 240);
    e.sound = (TSOUNDKIND)(h % 5);
    if (e.sound == SOUND_SILENCE) e.sound = SOUND_ARPEGGIO;  // silence only when asked for
    struct stat st {};
    if (!isUrl(path) && stat(path.c_str(), &st) == 0) {
        SF_INFO info {};
        SNDFILE* f = S_ISREG(st.st_mode) ? sf_open(path.c_str(), SFM_READ, &info) : nullptr;
        if (!f) {
            if (error) *error = "cannot decode " + path + (S_ISREG(st.st_mode) ? std::string(": ") + sf_strerror(nullptr) : ": not a file");
            return false;
        }
        sf_close(f);
        if (info.samplerate <= 0 || info.channels <= 0) {
            if (error) *error = "cannot decode " + path + ": no audio";
            return false;
        }
        e.decodable = 1;
        e.sampleRate = info.samplerate;
        e.channels = info.channels;
        double seconds = (double)info.frames / info.samplerate;
        e.lengthS = (int)(seconds + 0.5);
        e.bitRate = seconds > 0 ? (int)((double)st.st_size * 8 / seconds / 1000 + 0.5) : 0;
    }
    *out = e;
    return true;
}

static void parseExtGen(const std::string& v, THOSTENTRY* e) {
    int rate = 0, kbps = 0, ch = 0, hz = 0;
    char sound[16] = "";
    int n = sscanf(v.c_str(), "%d,%d,%d,%15[a-z],%d", &rate, &kbps, &ch, sound, &hz);
    if (n >= 5 && hz > 0 && hz < 100000) e->toneHz = hz;
    // Generated sound needs whole samples per beat and per segment: below 8000 Hz the
    // generators would divide by zero.
    if (n >= 1 && rate >= 8000 && rate <= 384000) e->sampleRate = rate;
    if (n >= 2 && kbps >= 0 && kbps < 100000) e->bitRate = kbps;
    if (n >= 3 && (ch == 1 || ch == 2)) e->channels = ch;
    if (n >= 4)
        for (int i = 0; i < 5; ++i)
            if (strcmp(sound, soundNames[i]) == 0) e->sound = (TSOUNDKIND)i;
}

std::vector<THOSTENTRY> host_parseM3U(const std::string& text, const std::string& baseDir,
                                      std::vector<std::string>* errors) {
    std::vector<THOSTENTRY> list;
    std::istringstream in(text);
    std::string line;
    int extLength = -1;
    std::string extTitle;
    THOSTENTRY gen;
    bool haveGen = false;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        if (line.empty()) continue;
        if (line[0] == '#') {
            if (line.compare(0, 8, "#EXTINF:") == 0) {
                std::string v = line.substr(8);
                size_t comma = v.find(',');
                extLength = atoi(v.c_str());
                extTitle = comma == std::string::npos ? "" : v.substr(comma + 1);
            } else if (line.compare(0, 8, "#EXTGEN:") == 0) {
                gen = THOSTENTRY();
                parseExtGen(line.substr(8), &gen);
                haveGen = true;
            }
            continue;
        }
        std::string path = line;
        if (path[0] != '/' && !isUrl(path) && !baseDir.empty()) {
            std::string full = baseDir + "/" + path;
            struct stat st {};
            if (stat(full.c_str(), &st) == 0) path = full;
        }
        THOSTENTRY e;
        std::string error;
        if (!host_entryFromPath(path, &e, &error)) {
            if (errors) errors->push_back(error);
        } else {
            if (!e.decodable) {
                if (haveGen) {
                    e.sampleRate = gen.sampleRate;
                    e.bitRate = gen.bitRate;
                    e.channels = gen.channels;
                    e.sound = gen.sound;
                    e.toneHz = gen.toneHz;
                }
                if (extLength >= 0) e.lengthS = extLength;
            }
            if (!extTitle.empty()) e.title = extTitle;
            list.push_back(e);
        }
        extLength = -1;
        extTitle.clear();
        haveGen = false;
    }
    return list;
}

bool host_loadM3U(const std::string& path, std::vector<THOSTENTRY>* out, std::vector<std::string>* errors) {
    std::ifstream f(path, std::ios::binary);
    struct stat st {};
    if (!f || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (errors) errors->push_back("cannot read playlist " + path);
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    *out = host_parseM3U(ss.str(), dir, errors);
    return true;
}

bool host_saveM3U(const std::string& path, const std::vector<THOSTENTRY>& entries) {
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = fputs("#EXTM3U\r\n", f) >= 0;
    for (const THOSTENTRY& e : entries) {
        if (fprintf(f, "#EXTINF:%d,%s\r\n%s\r\n", e.lengthS, e.title.c_str(), e.path.c_str()) < 0) ok = false;
    }
    if (fclose(f) != 0) ok = false;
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
        {"/music/demo/02-cafe-de-flore.mp3", "Zoë Béranger - Café de Flore (Été mix)", 187, 48000, 320, 2, SOUND_CHORD, 0},
        {"/music/demo/03-sakura.mp3", "桜の雨 - 遠い夏の日", 245, 44100, 256, 2, SOUND_ARPEGGIO, 0},
        {"/music/demo/04-test-tone.wav", "Test tone 1 kHz", 5, 8000, 128, 1, SOUND_TONE, 1000},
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
        {"/music/demo/12-low-hum.mp3", "Low Hum 60 Hz", 30, 32000, 96, 1, SOUND_TONE, 60},
    };
    std::vector<THOSTENTRY> list;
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
