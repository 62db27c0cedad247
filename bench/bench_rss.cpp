// Parse plus layout of a 512 KB feed: the work of one RSS page refresh without the download;
// and the drawing of one scroll step.
#include "pages/rss_page.h"
#include "rss/feed.h"
#include "bench/support.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Arg: paragraphs per description. 30 gives 128 long items (about 300,000 characters on
// the page, the worst case); 2 gives about 1,500 short items, of which 128 are shown.
void BM_ParseAndLayout512K(benchmark::State& state) {
    const std::string feed = benchFeed((int)state.range(0), 512 * 1024);
    std::vector<char> text(RSS_BUFFER_SIZE);  // the feed (at most 512 KB) and its terminator fit
    TFRAME* frame = lNewFrame(nullptr, 160, 43);
    const int font = 2037;
    lSetCharacterEncoding(CMT_UTF8);
    for (auto _ : state) {
        std::copy(feed.begin(), feed.end(), text.begin());
        text[feed.size()] = 0;
        TRSS* doc = rssParseDocument(text.data());
        if (!doc) {
            state.SkipWithError("feed did not parse");
            break;
        }
        int height = rssLayOutPageText(doc, font);
        rssDrawPageText(frame, 43);  // the page with the start of the text at its top
        benchmark::DoNotOptimize(frame->buffer[0]);
        rssFree(doc);
        state.PauseTiming();
        state.counters["text_height"] = height;
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)feed.size());
    lDeleteFrame(frame);
}
BENCHMARK(BM_ParseAndLayout512K)->Arg(30)->Arg(2)->Unit(benchmark::kMillisecond);

// One scroll step's drawing of the page, in the middle of the longest text.
void BM_ScrollStepDraw(benchmark::State& state) {
    const std::string feed = benchFeed(30, 512 * 1024);
    std::vector<char> text(feed.begin(), feed.end());
    text.push_back(0);
    TFRAME* frame = lNewFrame(nullptr, 160, 43);
    lSetCharacterEncoding(CMT_UTF8);
    TRSS* doc = rssParseDocument(text.data());
    int height = rssLayOutPageText(doc, 2037);
    int pos = height / 2;
    for (auto _ : state) {
        rssDrawPageText(frame, pos);
        benchmark::DoNotOptimize(frame->buffer[0]);
        pos = pos + 1 < height ? pos + 1 : 43;
    }
    rssFree(doc);
    lDeleteFrame(frame);
}
BENCHMARK(BM_ScrollStepDraw)->Unit(benchmark::kMicrosecond);

void BM_ParseOnly512K(benchmark::State& state) {
    const std::string feed = benchFeed((int)state.range(0), 512 * 1024);
    std::vector<char> text(feed.begin(), feed.end());
    text.push_back(0);
    for (auto _ : state) {
        TRSS* doc = rssParseDocument(text.data());
        benchmark::DoNotOptimize(doc);
        rssFree(doc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)feed.size());
}
BENCHMARK(BM_ParseOnly512K)->Arg(30)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
