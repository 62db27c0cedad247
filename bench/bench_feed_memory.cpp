// What a feed costs in memory, measured on the whole program: ampdeck on the RSS page,
// its feed served from loopback, against the same run whose feed is unreachable.
//   FeedResidentMemory/<paragraphs>: the peak (VmHWM) and current (VmRSS) resident size of
//     ampdeck after start-up and one forced refresh, minus those of the run without a feed,
//     in MB. Paragraphs per description: 30 gives a 512 KB feed of 128 long items (the
//     most text the page can hold), 2 a 512 KB feed of about 1,500 short items.
#include <benchmark/benchmark.h>

#include "tests/e2e/e2e.h"
#include "tests/rss/http_server.h"
#include "bench/support.h"

using namespace e2e;

namespace {

// A "Vm...:" figure of /proc/<pid>/status in MB; -1 when unreadable.
double statusMb(pid_t pid, const char* key) {
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(strlen(key))) / 1024.0;
    return -1;
}

struct TMemory {
    double peak = -1, now = -1;
};

// ampdeck on the RSS page with the given feed URL; its memory once the page is up and a
// refresh forced with the page's fourth soft key has come and gone.
TMemory measure(const std::string& url, TestHttpServer* server) {
    TMemory m;
    TRun run("feedmem");
    run.settings("rss_url=" + url + "\npage_rss=on\nstartPage=8\n");
    std::string list = run.playlist("list.m3u", {"Feed memory"}, 3600);
    TProc host = run.host(list, "host.log");
    run.procs.push_back(&host);
    TProc amp = run.ampdeck();
    run.procs.push_back(&amp);
    if (!waitFor([&] { return countLines(run.logLines("host.log"), "WM_USER 0 120") > 0; }, 60)) return m;
    int before = server ? server->requests() : 0;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    amp.send("t");  // the fourth soft key on the RSS page: fetch again
    if (server) waitFor([&] { return server->requests() > before; }, 20);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    m.peak = statusMb(amp.pid, "VmHWM:");
    m.now = statusMb(amp.pid, "VmRSS:");
    amp.send("\x1b");
    amp.waitExit(20);
    return m;
}

void FeedResidentMemory(benchmark::State& state) {
    setenv("no_proxy", "127.0.0.1", 1);
    TestHttpServer server;
    server.respond(200, benchFeed((int)state.range(0), 512 * 1024 - 1));
    std::string dead;
    {
        TestHttpServer gone;
        dead = gone.url();
    }
    TMemory with, without;
    for (auto _ : state) {
        without = measure(dead, nullptr);
        with = measure(server.url(), &server);
    }
    if (with.peak < 0 || without.peak < 0) {
        state.SkipWithError("ampdeck did not come up");
        return;
    }
    state.counters["peak_mb_without_feed"] = without.peak;
    state.counters["feed_adds_peak_mb"] = with.peak - without.peak;
    state.counters["feed_adds_resident_mb"] = with.now - without.now;
    state.counters["goal_mb"] = 6.0;
}
BENCHMARK(FeedResidentMemory)->Arg(30)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
