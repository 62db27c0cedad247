// Cross-process SendMessage round trip: a forked peer owns the window, this process sends.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include "winmsg/winmsg.h"

// Times SendMessage between two processes. startPeer forks a child that creates the window and
// passes its handle back through one pipe; the benchmarks send to that handle in their timed
// loops. stopPeer closes the other pipe, which ends the child, and then reaps it.
static LRESULT echo(void*, HWND, unsigned, WPARAM wParam, LPARAM lParam) { return (LRESULT)wParam + lParam; }

struct TPEER {
    pid_t pid = -1;
    int keepAlive = -1;  // the peer exits when this closes
    HWND wnd = 0;
};

static TPEER startPeer() {
    TPEER p;
    int handle[2], alive[2];
    if (pipe(handle) != 0 || pipe(alive) != 0) return p;
    p.pid = fork();
    if (p.pid == 0) {
        // If the child kept this write end open, its read loop below would never reach end of
        // file.
        close(alive[1]);
        HWND w = winmsg_create_window(echo, nullptr);
        if (write(handle[1], &w, sizeof(w)) != sizeof(w)) _exit(1);
        char c;
        while (read(alive[0], &c, 1) > 0) {}
        _exit(0);
    }
    close(alive[0]);
    // With this copy closed, a child that dies before writing gives end of file below, not an
    // endless wait.
    close(handle[1]);
    if (read(handle[0], &p.wnd, sizeof(p.wnd)) != sizeof(p.wnd)) p.wnd = 0;
    close(handle[0]);
    p.keepAlive = alive[1];
    return p;
}

static void stopPeer(TPEER& p) {
    close(p.keepAlive);
    waitpid(p.pid, nullptr, 0);
}

static void BM_SendMessageCrossProcess(benchmark::State& state) {
    TPEER peer = startPeer();
    if (!peer.wnd) {
        state.SkipWithError("peer window not created");
        return;
    }
    SendMessage(peer.wnd, WM_USER, 0, 0);  // connect outside the timed loop
    LRESULT sum = 0;
    for (auto _ : state) {
        sum += SendMessage(peer.wnd, WM_USER, 1, 105);
    }
    // Each reply is 1 + 105 = 106, so 1000 iterations must sum to 106000.
    if (sum != (LRESULT)state.iterations() * 106) state.SkipWithError("wrong answers");
    benchmark::DoNotOptimize(sum);
    stopPeer(peer);
}
BENCHMARK(BM_SendMessageCrossProcess)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

static void BM_CopyDataCrossProcess(benchmark::State& state) {
    TPEER peer = startPeer();
    if (!peer.wnd) {
        state.SkipWithError("peer window not created");
        return;
    }
    static char path[260] = "/home/user/music/a longer folder name/artist - title.mp3";
    // The whole 260-byte buffer is sent, including the zeros after the path.
    COPYDATASTRUCT cds{100, sizeof(path), path};
    for (auto _ : state) {
        benchmark::DoNotOptimize(SendMessage(peer.wnd, WM_COPYDATA, 0, (LPARAM)&cds));
    }
    stopPeer(peer);
}
BENCHMARK(BM_CopyDataCrossProcess)->UseRealTime();
