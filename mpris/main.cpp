// ampdeck-mpris: stands where the player stands for any MPRIS player. It hosts the
// visualisation plug-in, feeds it the spectrum and waveform of what the sound server plays,
// and answers the player's window messages from the player followed on the session bus.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/analysis.h"
#include "host/vis_loader.h"
#include "mpris/bridge.h"
#include "mpris/capture.h"
#include "mpris/client.h"
#include "mpris/pacer.h"
#include "mpris/pulse_loop.h"
#include "mpris/stream_info.h"
#include "os/clock.h"
#include "os/program.h"

#ifndef AMPDECK_MPRIS_VERSION
#define AMPDECK_MPRIS_VERSION "0"
#endif

static void usage(FILE* to) {
    fprintf(to,
            "usage: ampdeck-mpris [--player NAME] [--plugin PATH] [--source NAME] [--dir DIR]\n"
            "                     [--fps N] [--log FILE] [--seconds N]\n"
            "Lets the MPRIS player you already run (mpv with mpv-mpris, VLC, Rhythmbox, Spotify...)\n"
            "drive ampdeck: start it beside the player, then start ampdeck.\n"
            "  --player NAME  follow org.mpris.MediaPlayer2.NAME (or NAME.instance...); without it\n"
            "                 the player that plays, else the first on the session bus\n"
            "  --plugin PATH  the visualisation plug-in (default: vis_relay.so beside this program)\n"
            "  --source NAME  the sound server source to analyse (default: the default sink's monitor)\n"
            "  --dir DIR      where the playlist is saved as winamp.m3u (default: a private\n"
            "                 folder in $XDG_RUNTIME_DIR)\n"
            "  --fps N        visualisation frames per second (default 60)\n"
            "  --log FILE     write every message received, one per line\n"
            "  --seconds N    end after N seconds\n"
            "  --version      print the version and end\n");
}

static bool parseInt(const char* s, long lo, long hi, long* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    long v = strtol(s, &end, 10);
    if (*end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A folder only this user can read, for the saved playlist: the runtime folder when there
// is one, else one in /tmp named by the user id.
static std::string defaultDir() {
    const char* run = getenv("XDG_RUNTIME_DIR");
    std::string dir =
        run && *run ? std::string(run) + "/ampdeck-mpris" : "/tmp/ampdeck-mpris-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return "";
    return dir;
}

static bool isSilent(const float window[2][HOST_WINDOW]) {
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < HOST_WINDOW; ++i)
            if (window[ch][i] != 0.0f) return false;
    return true;
}

int main(int argc, char** argv) {
    std::string wanted, pluginPath, source, dir, logPath;
    long fps = 60, seconds = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--version") {
            printf("ampdeck-mpris %s\n", AMPDECK_MPRIS_VERSION);
            return 0;
        }
        bool ok = true;
        if (!v)
            ok = false;
        else if (a == "--player")
            ok = *(wanted = v).c_str() != 0;
        else if (a == "--plugin")
            pluginPath = v;
        else if (a == "--source")
            source = v;
        else if (a == "--dir")
            dir = v;
        else if (a == "--log")
            logPath = v;
        else if (a == "--fps")
            ok = parseInt(v, 1, 1000, &fps);
        else if (a == "--seconds")
            ok = parseInt(v, 0, INT_MAX / 1000, &seconds);
        else
            ok = false;
        if (!ok) {
            fprintf(stderr, "ampdeck-mpris: bad argument %s%s%s\n", a.c_str(), v ? " " : "", v ? v : "");
            usage(stderr);
            return 2;
        }
        ++i;
    }
    if (pluginPath.empty()) pluginPath = host_defaultPluginPath();
    if (dir.empty()) dir = defaultDir();
    if (dir.empty()) fprintf(stderr, "ampdeck-mpris: no private folder for the playlist; it is not saved\n");

    static TBRIDGE bridge;
    bridge.directory = dir;
    if (!logPath.empty()) {
        bridge.log = fopen(logPath.c_str(), "w");
        if (!bridge.log) fprintf(stderr, "ampdeck-mpris: cannot write log %s\n", logPath.c_str());
    }
    os_stop_requests_install();

    HWND hwnd = winmsg_create_window(mpris_handleMessage, &bridge);
    if (!hwnd) {
        fprintf(stderr, "ampdeck-mpris: cannot open the message window\n");
        return 1;
    }
    TMPRISCLIENT* client = mpris_clientStart(&bridge, wanted);
    TPULSELOOP* loop = mpris_pulseLoopNew();
    TCAPTURE* capture = mpris_captureStart(source, loop);
    TSTREAMINFO* streams = mpris_streamInfoStart(&bridge);
    if (!client) fprintf(stderr, "ampdeck-mpris: cannot start following the bus\n");

    TVISPLUGIN plugin;
    std::string error;
    int exitCode = 0;
    if (!host_visLoad(&plugin, pluginPath, hwnd, MPRIS_CAPTURE_RATE, 2, &error)) {
        fprintf(stderr, "ampdeck-mpris: %s\n", error.c_str());
        exitCode = 1;
    }

    static float window[2][HOST_WINDOW];
    static unsigned char spectrum[2][VIS_SAMPLES], waveform[2][VIS_SAMPLES];
    // The thread waits for each frame's deadline in the capture's loop, so a fragment that
    // arrives wakes it too; the pacer locks the frames to the fragments when it can.
    TPACER pacer;
    int64_t now = os_monotonic_ns();
    mpris_pacerStart(&pacer, 1000000000LL / fps, now);
    int64_t endAt = seconds >= 0 ? now + seconds * 1000000000LL : -1;
    int64_t seen = mpris_captureFrames(capture);
    bool silentSent = false;
    int64_t analysedEnd = -2;
    while (exitCode == 0 && !os_stop_requested()) {
        now = os_monotonic_ns();
        if (endAt >= 0 && now >= endAt) break;
        int64_t due = mpris_pacerDue(&pacer);
        if (now < due) {
            if (!loop) {
                struct timespec at = {(time_t)(due / 1000000000LL), (long)(due % 1000000000LL)};
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
                continue;
            }
            if (!mpris_pulseLoopIterate(loop, due)) break;
            mpris_captureService(capture);
            now = os_monotonic_ns();
            int64_t frames = mpris_captureFrames(capture);
            bool drawNow = frames != seen && mpris_pacerArrived(&pacer, now);
            seen = frames;
            if (!drawNow && now < mpris_pacerDue(&pacer)) continue;
        }
        // A window seen before (the capture delivers in larger steps than frames) keeps its
        // analysis, and silence (no data, or a paused player's zeros) is analysed once.
        int64_t end = analysedEnd;
        bool live = mpris_captureWindow(capture, window, &end);
        if (!live || end != analysedEnd) {
            bool silent = !live || isSilent(window);
            if (!silent || !silentSent) host_analyse(window, spectrum, waveform);
            silentSent = silent;
            analysedEnd = end;
        }
        int rate, channels;
        {
            std::lock_guard<std::mutex> hold(bridge.lock);
            rate = bridge.state.sampleRate ? bridge.state.sampleRate : MPRIS_CAPTURE_RATE;
            channels = bridge.state.channels ? bridge.state.channels : 2;
        }
        if (host_visRender(&plugin, spectrum, waveform, rate, channels) != 0) break;  // the plug-in asked to stop
        mpris_pacerDrawn(&pacer, now);
    }
    // Messages stop first, so no handler waits on the bus thread while it ends.
    winmsg_destroy_window(hwnd);
    host_visUnload(&plugin);
    mpris_streamInfoStop(streams);
    mpris_clientStop(client);
    mpris_captureStop(capture);
    mpris_pulseLoopFree(loop);
    if (bridge.log) fclose(bridge.log);
    return exitCode;
}
