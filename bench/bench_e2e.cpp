// The whole program as it runs for a user: ampdeck on the Winamp page with the spectrum
// graph, its display the G15 driver's terminal port on a pseudo-terminal (so it takes the
// G15 path with its 2 ms pass), fed at 60 frames/s by ampdeck-host --fps 60.
//   WholeProcessCpuShare: CPU time of the ampdeck process over 10 s of wall time, in per
//     cent of one core.
//   BlockWriteToRefresh: from the plug-in's write of a frame (its frame counter moving in
//     the shared block) to the picture ampdeck puts on the display for it (its first byte
//     reaching the terminal), median and 99th percentile in ms.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>

#include "os/shm.h"
#include "os/wake.h"
#include "tests/e2e/e2e.h"
#include "bench/support.h"

using namespace e2e;

namespace {

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ampdeck and its player in a run folder, up and drawing; stops both at the end.
struct TSession {
    TRun run{"bench"};
    TPty pty;
    TProc host, amp;
    bool ok = false;

    TSession() {
        // Only the G15 terminal port: the measured process draws as it does on a G15.
        writeFile(run.path("orvix.cfg"),
                  "[display 1]\ndisplaydriver=g15\nportdriver=tty\n"
                  "width=160\nheight=43\ndata=0\ndisplaywindow=0,0,159,42\n"
                  "active=1\n");
        // The Winamp page with the spectrum; the title does not scroll, so every new picture
        // on the terminal comes from new audio data.
        run.settings("startPage=1\ngraph_type=1\ndis_scroll=off\ntrackTitleScrollPeriod=1000000\n");
        std::string list = run.playlist("list.m3u", {"Benchmark chord"}, 3600);
        if (!pty.open()) return;
        host = run.host(list, "host.log", {"--fps", "60"});
        if (!waitFor([&] { return access(("/dev/shm" + run.shm).c_str(), F_OK) == 0; }, 30)) return;
        amp = spawn({bin("ampdeck")}, run.dir, run.env(), true, run.path("ampdeck.out"), pty.slave);
        ok = waitFor([&] { return countLines(run.logLines("host.log"), "WM_USER 0 120") > 0; }, 60);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // past start-up's first pictures
    }
    ~TSession() {
        amp.send("\x1b");
        if (amp.waitExit(20) == -1) amp.stop(SIGKILL);
        host.stop();
    }
};

void WholeProcessCpuShare(benchmark::State& state) {
    TSession s;
    if (!s.ok) {
        state.SkipWithError("ampdeck did not come up");
        return;
    }
    double share = 0;
    for (auto _ : state) {
        share = cpuShareOver(s.amp.pid, 10000);
        if (share < 0) {
            state.SkipWithError("ampdeck ended");
            return;
        }
        state.SetIterationTime(10.0);
    }
    state.counters["cpu_pct_of_one_core"] = share;
    state.counters["goal_pct"] = 1.0;
}
BENCHMARK(WholeProcessCpuShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BlockWriteToRefresh(benchmark::State& state) {
    TSession s;
    if (!s.ok) {
        state.SkipWithError("ampdeck did not come up");
        return;
    }
    TOSSHM* shm = os_shm_open(s.run.shm.c_str(), TWASHARE_SIZE, 0);
    const TWASHARE* view = shm ? (const TWASHARE*)os_shm_view(shm) : nullptr;
    if (!view) {
        state.SkipWithError("no block");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        // Writes: each moved frame counter for 5 s, seen the moment the plug-in posts it (the
        // wake-up that ampdeck gets too; a poll at intervals would see some writes only after
        // their picture, and time that picture from the write before).
        std::vector<Clock::time_point> writes;
        int last = *(volatile const int32_t*)&view->frameCounter;
        auto end = Clock::now() + std::chrono::seconds(5);
        {
            std::lock_guard<std::mutex> g(s.pty.m);
            s.pty.arrivals.clear();
        }
        // At a real-time priority (where allowed) the watcher and the terminal's reader run
        // the moment they are woken: else some writes would be seen after their picture, and
        // pictures a while after they reached the terminal, when the cores are busy.
        sched_param rt{};
        rt.sched_priority = 10;
        bool realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0 &&
                        pthread_setschedparam(s.pty.drain.native_handle(), SCHED_FIFO, &rt) == 0;
        const volatile int32_t* counter = &view->frameCounter;
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
            os_wake_wait(counter, last, os_wake_input_count(), left);
            int moved = *counter;
            if (moved != last) {
                writes.push_back(Clock::now());
                last = moved;
            }
        }
        sched_param normal{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
        pthread_setschedparam(s.pty.drain.native_handle(), SCHED_OTHER, &normal);
        state.counters["watcher_real_time"] = realTime ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<Clock::time_point> bursts;
        {
            std::lock_guard<std::mutex> g(s.pty.m);
            bursts = s.pty.arrivals;
        }
        // Each picture (output after a quiet millisecond; one picture may take several reads)
        // against the last write before it. Not every write changes the picture; the
        // once-a-second texts change it without a write, which shows in the tail.
        size_t w = 0;
        int pictures = 0;
        Clock::time_point previous{};
        for (const auto& b : bursts) {
            // Past the watch the writes are no longer seen: a picture then would be timed
            // from a write long before it.
            if (b > end) break;
            bool fresh = pictures == 0 || b - previous > std::chrono::milliseconds(1);
            previous = b;
            if (!fresh) continue;
            pictures++;
            while (w + 1 < writes.size() && writes[w + 1] <= b) w++;
            if (writes.empty() || writes[w] > b) continue;
            latencies.push_back(seconds(b - writes[w]) * 1000.0);
        }
        state.counters["writes"] = (double)writes.size();
        state.counters["pictures"] = (double)pictures;
    }
    os_shm_close(shm);
    if (latencies.empty()) {
        state.SkipWithError("no picture followed a write");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["goal_ms"] = 2.0;  // one pass of the G15 path
}
BENCHMARK(BlockWriteToRefresh)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
