// The visualisation plug-in's Render inside the stand-in player, and the whole player's
// CPU share at 60 frames a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "host/analysis.h"
#include "host/frame.h"
#include "os/clock.h"
#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"
#include "bench/support.h"

static void useOwnNames(const char* tag) {
    std::string t = std::string("/ampdeck-bench-") + tag + "-" + std::to_string(getpid());
    setenv(TWASHARE_SHM_ENV, t.c_str(), 1);
    setenv(TWASHARE_SEM_ENV, (t + "-sem").c_str(), 1);
}

// Render alone: the module's data copy, the lock and the due refreshes, averaged over the
// 6- and 25-frame cadence.
static void BM_PluginRender(benchmark::State& state) {
    useOwnNames("render");
    static THOST host;
    host_init(&host, host_demoPlaylist(), "/tmp", HOST_DEFAULT_VERSION);
    if (!host_openWindow(&host)) {
        state.SkipWithError("no message window");
        return;
    }
    host_play(&host);
    TVISPLUGIN plugin;
    std::string error;
    if (!host_visLoad(&plugin, std::string(AMPDECK_BIN_DIR) + "/vis_relay.so", host.hwnd, 44100, 2, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    TFRAMEDATA data{};
    host_frame(&host, &plugin, &data);
    for (auto _ : state) benchmark::DoNotOptimize(host_visRender(&plugin, data.spectrum, data.waveform, 44100, 2));
    host_visUnload(&plugin);
    host_close(&host);
    os_sem_unlink(getenv(TWASHARE_SEM_ENV));
}
BENCHMARK(BM_PluginRender);

// The analysis alone: one window of two different channels to spectrum and waveform bytes.
static void BM_HostAnalyse(benchmark::State& state) {
    static float window[2][HOST_WINDOW];
    for (int i = 0; i < HOST_WINDOW; ++i) {
        window[0][i] = 0.5f * std::sin(0.05f * (float)i) + 0.2f * std::sin(0.71f * (float)i);
        window[1][i] = 0.4f * std::cos(0.013f * (float)i) + 0.1f * std::sin(1.9f * (float)i);
    }
    unsigned char spectrum[2][VIS_SAMPLES], waveform[2][VIS_SAMPLES];
    for (auto _ : state) {
        host_analyse(window, spectrum, waveform);
        benchmark::DoNotOptimize(spectrum);
        benchmark::DoNotOptimize(waveform);
    }
}
BENCHMARK(BM_HostAnalyse);

// The same with cold caches, as in the running player, whose vCPU idles between frames:
// before each frame, untimed, a sweep over more memory than a core's own caches hold.
static void BM_HostAnalyseCold(benchmark::State& state) {
    static float window[2][HOST_WINDOW];
    for (int i = 0; i < HOST_WINDOW; ++i) {
        window[0][i] = 0.5f * std::sin(0.05f * (float)i) + 0.2f * std::sin(0.71f * (float)i);
        window[1][i] = 0.4f * std::cos(0.013f * (float)i) + 0.1f * std::sin(1.9f * (float)i);
    }
    static std::vector<unsigned char> sweep(4u << 20);
    unsigned char spectrum[2][VIS_SAMPLES], waveform[2][VIS_SAMPLES];
    unsigned sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < sweep.size(); i += 64) sum += ++sweep[i];
        state.ResumeTiming();
        host_analyse(window, spectrum, waveform);
        benchmark::DoNotOptimize(spectrum);
        benchmark::DoNotOptimize(waveform);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_HostAnalyseCold)->Iterations(5000);

// One frame of the player's own work: decode (generate), analyse, publish.
static void BM_HostFrame(benchmark::State& state) {
    useOwnNames("frame");
    static THOST host;
    host_init(&host, host_demoPlaylist(), "/tmp", HOST_DEFAULT_VERSION);
    host_openWindow(&host);
    host_play(&host);
    TVISPLUGIN plugin;
    std::string error;
    if (!host_visLoad(&plugin, std::string(AMPDECK_BIN_DIR) + "/vis_relay.so", host.hwnd, 44100, 2, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    TFRAMEDATA data{};
    for (auto _ : state) benchmark::DoNotOptimize(host_frame(&host, &plugin, &data));
    host_visUnload(&plugin);
    host_close(&host);
    os_sem_unlink(getenv(TWASHARE_SEM_ENV));
}
BENCHMARK(BM_HostFrame);

// The whole ampdeck-host process playing the demo at 60 fps, measured over 10 s after a
// second of start-up. Goal: at most 2% of one core.
static void BM_HostCpuShareAt60Fps(benchmark::State& state) {
    useOwnNames("cpu");
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string bin = std::string(AMPDECK_BIN_DIR) + "/ampdeck-host";
            freopen("/dev/null", "w", stderr);
            execl(bin.c_str(), bin.c_str(), "--demo", "--fps", "60", "--seconds", "13", (char*)nullptr);
            _exit(127);
        }
        os_sleep_ms(1000);
        double share = cpuShareOver(pid, 10000);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (share < 0) {
            state.SkipWithError("ampdeck-host did not run");
            return;
        }
        state.counters["cpu_percent_of_one_core"] = share;
    }
    os_shm_unlink(getenv(TWASHARE_SHM_ENV));
    os_sem_unlink(getenv(TWASHARE_SEM_ENV));
}
BENCHMARK(BM_HostCpuShareAt60Fps)->Iterations(1)->Unit(benchmark::kSecond);
