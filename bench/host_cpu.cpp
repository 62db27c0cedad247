// The whole ampdeck-host process at 60 visualisation frames a second, playing a FLAC file
// (and the same audio as WAV) into a private sound server's null sink, and without a
// device: the CPU share of one core it takes, from /proc over 10 s after 2 s of start-up,
// and each thread's share and runs a second. AMPDECK_HOST_BIN names another build's
// ampdeck-host, so that two builds can be measured in alternating runs.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <sndfile.h>

#include "host/source.h"
#include "os/clock.h"
#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"
#include "tests/host/sound_server.h"
#include "bench/support.h"

namespace {

TSOUNDSERVER server;
std::string serverProblem;
std::string folder;
// The server and the files go when the program ends.
struct TCLEANUP {
    ~TCLEANUP() {
        soundServerStop(&server);
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
} cleanup;

// One minute of the demo's chord music, so the encoder gets the work of real music rather
// than of a pure tone.
std::string musicFile(const char* name, int format) {
    std::string path = folder + "/" + name;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return "";
    THOSTENTRY e;
    e.path = "/bench/music";
    e.sound = SOUND_CHORD;
    e.lengthS = 60;
    std::vector<float> l(44100), r(44100), both(88200);
    for (int s = 0; s < 60; ++s) {
        host_generate(e, (int64_t)s * 44100, 44100, l.data(), r.data());
        for (int i = 0; i < 44100; ++i) {
            both[(size_t)i * 2] = l[(size_t)i] * 0.8f;
            both[(size_t)i * 2 + 1] = r[(size_t)i] * 0.8f;
        }
        sf_writef_float(f, both.data(), 44100);
    }
    sf_close(f);
    return path;
}

// Per thread, by name: run time (ns) and times it ran, from the scheduler's account.
struct TTHREADUSE {
    double ns = 0, runs = 0;
};
std::map<std::string, TTHREADUSE> threadUse(pid_t pid) {
    std::map<std::string, TTHREADUSE> use;
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(t.path() / "schedstat"), comm(t.path() / "comm");
        unsigned long long ns = 0, wait = 0, runs = 0;
        std::string name;
        if (!(stat >> ns >> wait >> runs) || !std::getline(comm, name)) continue;
        // The main thread (the frame loop) by its own key; threads of one name are summed.
        if (t.path().filename() == std::to_string(pid)) name = "main";
        use[name].ns += (double)ns;
        use[name].runs += (double)runs;
    }
    return use;
}

// Runs ampdeck-host on `file` with `device` and reports its CPU share. With `recorded`, the
// null sink's monitor is recorded meanwhile: the sink then plays in real time as a sound
// card does (heard by nobody it takes the sound in bursts, and for a while none at all).
void measure(benchmark::State& state, const char* fileName, int format, const char* device, bool recorded = false) {
    if (folder.empty()) {
        char t[] = "/tmp/ampdeck-bench-host-XXXXXX";
        folder = mkdtemp(t) ? t : "/tmp";
        if (!soundServerStart(&server)) serverProblem = server.error.empty() ? "no sound server" : server.error;
    }
    if (std::string(device) == "default" && !serverProblem.empty()) {
        state.SkipWithError(serverProblem.c_str());
        return;
    }
    std::string file = musicFile(fileName, format);
    if (file.empty()) {
        state.SkipWithError("cannot write the music file");
        return;
    }
    std::string tag = "/ampdeck-bench-host-" + std::to_string(getpid()) + "-" + fileName + "-" + device;
    TCAPTURE recorder;
    if (recorded && !recorder.start("/dev/null")) {
        state.SkipWithError("parec cannot run");
        return;
    }
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv(TWASHARE_SHM_ENV, tag.c_str(), 1);
            setenv(TWASHARE_SEM_ENV, (tag + "-sem").c_str(), 1);
            const char* other = getenv("AMPDECK_HOST_BIN");
            std::string bin = other ? std::string(other) : std::string(AMPDECK_BIN_DIR) + "/ampdeck-host";
            freopen("/dev/null", "w", stderr);
            execl(bin.c_str(), bin.c_str(), "--fps", "60", "--seconds", "13", "--device", device, "--dir",
                  folder.c_str(), file.c_str(), (char*)nullptr);
            _exit(127);
        }
        os_sleep_ms(2000);
        std::map<std::string, TTHREADUSE> before = threadUse(pid);
        double share = cpuShareOver(pid, 10000);
        std::map<std::string, TTHREADUSE> after = threadUse(pid);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (share < 0) {
            state.SkipWithError("ampdeck-host did not run");
            return;
        }
        state.counters["cpu_percent_of_one_core"] = share;
        for (const auto& [name, use] : after) {
            auto was = before.find(name);
            if (was == before.end()) continue;  // started during the span
            state.counters[name + "_percent"] = (use.ns - was->second.ns) / 1e10 * 100.0;
            state.counters[name + "_runs_per_s"] = (use.runs - was->second.runs) / 10.0;
        }
    }
    recorder.finish();
    os_shm_unlink(tag.c_str());
    os_sem_unlink((tag + "-sem").c_str());
}

void BM_HostFlacToSoundServer(benchmark::State& s) {
    measure(s, "music.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "default");
}
void BM_HostFlacToRecordedSoundServer(benchmark::State& s) {
    measure(s, "music.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "default", true);
}
void BM_HostWavToSoundServer(benchmark::State& s) {
    measure(s, "music.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "default");
}
void BM_HostFlacSilent(benchmark::State& s) { measure(s, "music.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "none"); }

}  // namespace

BENCHMARK(BM_HostFlacToSoundServer)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_HostFlacToRecordedSoundServer)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_HostWavToSoundServer)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_HostFlacSilent)->Iterations(1)->Unit(benchmark::kSecond);
