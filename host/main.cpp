// ampdeck-host: a small stand-in player that hosts the visualisation plug-in and answers
// the player's window messages, for systems without the real player.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "host/frame.h"
#include "host/vis_loader.h"
#include "os/dynlib.h"
#include "os/program.h"

// What the sound goes through and what it decodes, for the help.
#if defined(_WIN32)
static const char* const HOST_DECODES = "uncompressed WAV";
static const char* const HOST_SOUND_OUT = "waveOut";
static const char* const HOST_DEVICE_HELP = "waveOut device number (default: the system's; none: silent)";
#else
static const char* const HOST_DECODES = "FLAC, Ogg, WAV and what else libsndfile reads";
static const char* const HOST_SOUND_OUT = "ALSA";
static const char* const HOST_DEVICE_HELP = "ALSA playback device (default: default; none: silent)";
#endif

static const char* HOST_PROGRAM_VERSION = "1.1";

static void usage(FILE* to) {
    fprintf(to,
            "usage: ampdeck-host [options] FILE|FOLDER|PLAYLIST.m3u...\n"
            "       ampdeck-host [options] --demo | --playlist FILE.m3u\n"
            "Plays audio files (%s; folders are\n"
            "searched recursively, in sorted order) through %s, hosts the visualisation\n"
            "plug-in and answers the player's messages.\n"
            "  --demo                 the built-in demo playlist of generated music\n"
            "  --playlist FILE.m3u    a demo playlist: entries that name no file play as\n"
            "                         generated sound of their #EXTINF length\n"
            "  --device NAME          %s\n"
            "  --plugin PATH          the plug-in (default: vis_relay%s beside this program)\n"
            "  --dir DIR              the player's folder: answered to code 337, winamp.m3u\n"
            "                         is written there (default: the working directory)\n"
            "  --fps N                visualisation frames per second (default 50)\n"
            "  --log FILE             writes every message received, one line each\n"
            "  --seconds N            ends after N seconds\n"
            "  --player-version N     the version number answered to code 0 (default 0x%X)\n"
            "  --help                 this text\n"
            "  --version              the program's version\n",
            HOST_DECODES, HOST_SOUND_OUT, HOST_DEVICE_HELP, OS_DYNLIB_SUFFIX, HOST_DEFAULT_VERSION);
}

typedef std::chrono::steady_clock clk;

// Sleeps until `t`, or until a stop is asked for. On POSIX one absolute sleep on the clock
// steady_clock reads, with no further clock reads around it.
static void sleepUntil(clk::time_point t) {
#if defined(_WIN32)
    std::this_thread::sleep_until(t);
#else
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    struct timespec at = {(time_t)(ns / 1000000000L), (long)(ns % 1000000000L)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR && !os_stop_requested()) {}
#endif
}

static bool parseInt(const char* s, long lo, long hi, long* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    long v = strtol(s, &end, 0);  // 0: --player-version also takes 0x5010 style numbers
    if (*end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int main(int argc, char** argv) {
    std::string pluginPath, logPath, dir, device = "default";
    long fps = 50, seconds = -1, version = HOST_DEFAULT_VERSION;
    std::vector<THOSTENTRY> list;
    std::vector<std::string> errors;
    bool anySource = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--version") {
            printf("ampdeck-host %s\n", HOST_PROGRAM_VERSION);
            return 0;
        }
        if (a == "--demo") {
            std::vector<THOSTENTRY> demo = host_demoPlaylist();
            list.insert(list.end(), demo.begin(), demo.end());
            anySource = true;
            continue;
        }
        if (a.empty() || a[0] != '-' || a == "-") {
            host_addArgument(a, &list, &errors);
            anySource = true;
            continue;
        }
        if (a == "--") {
            for (++i; i < argc; ++i) host_addArgument(argv[i], &list, &errors);
            anySource = true;
            break;
        }
        if (!v)
            ok = false;
        else if (a == "--plugin")
            pluginPath = v;
        else if (a == "--playlist") {
            std::vector<THOSTENTRY> entries;
            host_loadM3U(v, &entries, &errors, M3U_DEMO);
            list.insert(list.end(), entries.begin(), entries.end());
            anySource = true;
        } else if (a == "--device")
            device = v;
        else if (a == "--dir")
            dir = v;
        else if (a == "--log")
            logPath = v;
        else if (a == "--fps")
            ok = parseInt(v, 1, 1000, &fps);
        else if (a == "--seconds")
            ok = parseInt(v, 0, INT_MAX / 1000, &seconds);
        else if (a == "--player-version")
            ok = parseInt(v, 0, INT_MAX, &version);
        else
            ok = false;
        if (!ok) {
            fprintf(stderr, "ampdeck-host: bad argument %s%s%s\n", a.c_str(), v ? " " : "", v ? v : "");
            usage(stderr);
            return 2;
        }
        ++i;
    }
    if (!anySource) {
        usage(stderr);
        return 2;
    }
    for (const std::string& e : errors) fprintf(stderr, "ampdeck-host: %s, skipped\n", e.c_str());
    if (list.empty()) fprintf(stderr, "ampdeck-host: nothing to play; the playlist is empty\n");
    if (pluginPath.empty()) pluginPath = host_defaultPluginPath();
    if (dir.empty()) dir = os_current_dir();

    static THOST host;
    host_init(&host, list, dir, (int)version);
    if (!logPath.empty()) {
        host.log = fopen(logPath.c_str(), "w");
        if (!host.log) fprintf(stderr, "ampdeck-host: cannot write log %s\n", logPath.c_str());
    }
    if (!host_openWindow(&host)) {
        fprintf(stderr, "ampdeck-host: cannot open the message window\n");
        return 1;
    }
    os_stop_requests_install();

    host_audioStart(&host, device);
    host_play(&host);
    TFRAMEDATA data{};
    int rate = 44100, channels = 2;
    host_readWindow(&host, data.window, &rate, &channels);
    TVISPLUGIN plugin;
    std::string error;
    if (!host_visLoad(&plugin, pluginPath, host.hwnd, rate, channels, &error)) {
        fprintf(stderr, "ampdeck-host: %s\n", error.c_str());
        host_close(&host);
        return 1;
    }

    // Frames at a steady rate: each deadline follows the last, so slow frames do not drift,
    // and one sleep to an absolute deadline per frame keeps the wake-ups to the frame rate.
    // The frames also play the sound; at a frame rate too low for the device's buffer the
    // loop wakes between frames for the audio stage alone.
    const clk::duration period = std::chrono::nanoseconds(1000000000L / fps);
    const clk::duration audioSlack = std::chrono::milliseconds(20);  // the stage may be this late
    const clk::time_point start = clk::now();
    const clk::time_point endAt = seconds >= 0 ? start + std::chrono::seconds(seconds) : clk::time_point::max();
    clk::time_point next = start;
    TOSFINESLEEP fineSleep;
    while (!os_stop_requested()) {
        if (host_frame(&host, &plugin, &data) != 0) break;  // the plug-in asked to stop
        next += period;
        // One clock read a frame: for the end and for a stall, after which the frames do
        // not race to catch up.
        clk::time_point t = clk::now();
        if (t - next > std::chrono::seconds(1)) next = t;
        clk::time_point stop = std::min(next, endAt);
        clk::time_point audioAt = t + std::chrono::milliseconds(data.audioWaitMs);
        while (audioAt + audioSlack < stop && !os_stop_requested()) {
            sleepUntil(audioAt);
            audioAt = clk::now() + std::chrono::milliseconds(host_tick(&host));
        }
        if (next >= endAt) {
            if (clk::now() < endAt) sleepUntil(endAt);
            break;
        }
        if (t < next) sleepUntil(next);
    }
    host_visUnload(&plugin);
    host_close(&host);
    if (host.log) fclose(host.log);
    return 0;
}
