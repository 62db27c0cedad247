// One drawing of each system page: the process list over a table of 500 processes, the
// others from this machine's own figures (the ATI page from a published block).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "orvix/orvix.h"
#include "os/procs.h"
#include "os/shm.h"
#include "pages/att.h"
#include "pages/bandwidth.h"
#include "pages/pages.h"
#include "pages/proclist.h"

namespace fs = std::filesystem;

// A /proc copy of `count` processes in a scratch folder, removed at exit.
static std::string makeProcRoot(int count) {
    // The benchmark library may call a benchmark function several times to settle its iteration
    // count, so the folder is built once and kept. Later calls get the first folder whatever count
    // they pass.
    static std::string root;
    if (!root.empty()) return root;
    char tmpl[] = "/tmp/ampdeck-bench-procs-XXXXXX";
    if (!mkdtemp(tmpl)) return "";
    root = tmpl;
    for (int i = 1; i <= count; i++) {
        std::string pid = std::to_string(10000 + i);
        fs::create_directories(root + "/proc/" + pid);
        // Fields follow Linux's /proc stat order: parent 1, no CPU time used, 4 threads. The ids
        // run from 10001 up.
        std::ofstream(root + "/proc/" + pid + "/stat")
            << pid << " (worker" << i << ") S 1 1 1 0 -1 0 100 0 1 0 0 0 0 0 20 0 4 0 100 1000 10\n";
        // The second field is the resident size in pages. It grows with i, from 100 to 50,000 for
        // 500 processes, so no two processes tie on memory.
        std::ofstream(root + "/proc/" + pid + "/statm") << "1000 " << 100 * i << " 0 0 0 0 0\n";
    }
    // Exit handlers run in reverse order of registration, so this one still finds root alive: the
    // string was set up before it.
    atexit([] { fs::remove_all(root); });
    return root;
}

static TTWA* benchState(TFRAME* f) {
    // The benchmarks share this record, but each deletes its own frame at the end. The canvas must
    // therefore be set again on every call, before anything is drawn.
    static TTWA t{};
    t.fonts.font_bwvalue = 2016;
    t.fonts.font_bwclock = 1060;
    t.fonts.font_proclist = 2016;
    t.procSelected = 10;
    t.procDetailStart = 1;
    t.displayFlags.bwclock = 1;
    t.pages[PAGE_PROCLIST].canvas = f;
    return &t;
}

static void BM_ProcList500(benchmark::State& state) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    procs_setRoot(makeProcRoot(500).c_str());
    TTWA* t = benchState(f);
    renderProcList(t, f);  // warm the glyph cache
    for (auto _ : state) renderProcList(t, f);
    // The root is process-wide, so it is reset here before the other pages draw this machine's own
    // figures.
    procs_setRoot(nullptr);
    lDeleteFrame(f);
}
BENCHMARK(BM_ProcList500)->Unit(benchmark::kMicrosecond);

static void BM_SysInfo(benchmark::State& state) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    TTWA* t = benchState(f);
    sysInfoInit();
    renderSysInfo(t, f);
    for (auto _ : state) renderSysInfo(t, f);
    lDeleteFrame(f);
}
BENCHMARK(BM_SysInfo)->Unit(benchmark::kMicrosecond);

static void BM_Bandwidth(benchmark::State& state) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    TTWA* t = benchState(f);
    bandwidthInit(f, 0);
    renderBandwidth(t, f);
    for (auto _ : state) renderBandwidth(t, f);
    // Cleanup comes before the frame is deleted, because bandwidthInit was given that frame.
    bandwidthCleanup();
    lDeleteFrame(f);
}
BENCHMARK(BM_Bandwidth)->Unit(benchmark::kMicrosecond);

static void BM_ATT(benchmark::State& state) {
    TFRAME* f = lNewFrame(nullptr, 160, 43);
    TTWA* t = benchState(f);
    // The process id keeps the block names of two runs at the same time apart.
    std::string name = "ampdeck-bench-att-" + std::to_string(getpid());
    TOSSHM* shm = os_shm_create(name.c_str(), 128);
    attSetBlockName(name.c_str());
    renderATT(t, f);
    for (auto _ : state) renderATT(t, f);
    attSetBlockName(nullptr);
    os_shm_close(shm);
    os_shm_unlink(name.c_str());
    lDeleteFrame(f);
}
BENCHMARK(BM_ATT)->Unit(benchmark::kMicrosecond);
