// ampdeck-mpris as a user runs it, whole process: mpv with its MPRIS plug-in plays a tone
// into a private sound server's null sink, ampdeck-mpris follows it on a private session
// bus at 60 visualisation frames/s, and ampdeck (file display) reads the block and asks the
// player for its position as it does every second.
//   MprisCpuShare/playing: CPU time of the ampdeck-mpris process over 20 s of wall time, in
//     per cent of one core, while the sound plays (capture, analysis and Render each frame).
//   MprisCpuShare/paused: the same with the player paused (the capture delivers silence).
#include <benchmark/benchmark.h>
#include <spawn.h>

#include <cmath>

#include "tests/e2e/e2e.h"
#include "bench/support.h"
#include "tests/support/sound_server.h"

using namespace e2e;

extern char** environ;

namespace {

// A plain 16-bit stereo WAV of a sine.
void writeTone(const std::string& path, int seconds) {
    const int rate = 44100;
    std::string data;
    for (int i = 0; i < rate * seconds; ++i) {
        int16_t v = (int16_t)std::lround(8000 * std::sin(2 * M_PI * 440 * i / rate));
        data.append((const char*)&v, 2);
        data.append((const char*)&v, 2);
    }
    auto u32 = [](uint32_t v) { return std::string((const char*)&v, 4); };
    auto u16 = [](uint16_t v) { return std::string((const char*)&v, 2); };
    std::string body = "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(rate) + u32(rate * 4) + u16(4) + u16(16) + "data" +
                       u32((uint32_t)data.size()) + data;
    writeFile(path, "RIFF" + u32((uint32_t)body.size()) + body);
}

struct TSession {
    TSOUNDSERVER sound;
    pid_t bus = -1;
    TRun run{"mpris-bench"};
    TProc mpv, bridge, deck;
    std::string error;

    TSession() {
        if (!soundServerStart(&sound)) {
            error = sound.error;
            return;
        }
        std::string busPath = std::string(getenv("XDG_RUNTIME_DIR")) + "/bus";
        std::string address = "--address=unix:path=" + busPath;
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", address.c_str(), nullptr};
        if (posix_spawnp(&bus, "dbus-daemon", nullptr, nullptr, (char* const*)argv, environ) != 0 ||
            !waitFor([&] { return access(busPath.c_str(), F_OK) == 0; }, 5)) {
            error = "no session bus";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // from its socket file to its first accept
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + busPath).c_str(), 1);
        writeTone(run.path("tone.wav"), 120);
        mpv = spawn(
            {"/usr/bin/mpv", "--no-config", "--script=/usr/lib/mpv-mpris/mpris.so", "--ao=pulse", "--no-video",
             "--no-terminal", "--loop-file=inf", "--input-ipc-server=" + run.path("mpv.sock"), run.path("tone.wav")},
            run.dir, {}, false, run.path("mpv.out"));
        bridge = spawn({bin("ampdeck-mpris"), "--fps", "60", "--dir", run.dir}, run.dir, run.env(), false,
                       run.path("mpris.out"));
        if (!waitFor([&] { return readFile(run.path("mpris.out")).find("following") != std::string::npos; }, 20)) {
            error = "ampdeck-mpris found no player: " + readFile(run.path("mpris.out"));
            return;
        }
        run.settings("startPage=1\ngraph_type=1\n");
        deck = run.ampdeck();
        std::this_thread::sleep_for(std::chrono::seconds(4));  // past start-up and the sink's first chunk
    }
    ~TSession() {
        deck.stop();
        bridge.stop();
        mpv.stop();
        if (bus > 0) {
            kill(bus, SIGTERM);
            waitpid(bus, nullptr, 0);
        }
        soundServerStop(&sound);
    }
    // mpv's JSON IPC, one command; the reply is not needed.
    void mpvCommand(const std::string& json) {
        std::string cmd = "printf '%s\\n' '" + json +
                          "' | timeout 2 python3 -c \"import socket,sys;"
                          "s=socket.socket(socket.AF_UNIX);s.connect(sys.argv[1]);s.send(sys.stdin.buffer.read());"
                          "s.recv(4096)\" " +
                          run.path("mpv.sock");
        soundServerRun(cmd);
    }
};

void MprisCpuShare(benchmark::State& state) {
    TSession s;
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    bool paused = state.range(0) == 1;
    if (paused) {
        s.mpvCommand("{\"command\":[\"set_property\",\"pause\",true]}");
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    double share = 0;
    for (auto _ : state) {
        share = cpuShareOver(s.bridge.pid, 20000);
        if (share < 0) {
            state.SkipWithError("ampdeck-mpris ended");
            return;
        }
        state.SetIterationTime(20.0);
    }
    state.SetLabel(paused ? "paused" : "playing");
    state.counters["cpu_pct_of_one_core"] = share;
    state.counters["goal_pct"] = 0.7;
}
BENCHMARK(MprisCpuShare)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
