// Parse plus layout of a 512 KB feed: the work of one RSS page refresh without the download;
// and the drawing of one scroll step.
#include "pages/rss_page.h"
#include "rss/feed.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A feed just under the download limit, its items' descriptions made of `paragraphs`
// paragraphs full of markup; items beyond the 128 the page keeps are parsed and dropped.
std::string bigFeed(int paragraphs) {
    std::string desc;
    for (int i = 0; i < paragraphs; ++i)
        desc += "&lt;p&gt;Officials said on Tuesday &lt;a href=\"http://example.org/x\"&gt;more&lt;/a&gt;"
                " that the plan &amp; its costs would be published.&lt;/p&gt;";
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                    "<title>Benchmark News</title><link>http://example.org/</link>";
    const std::string tail = "</channel></rss>\n";
    for (int i = 0;; ++i) {
        std::string item = "<item><title>Headline number " + std::to_string(i) +
                           " of the day</title><link>http://example.org/" + std::to_string(i) +
                           "</link><description>" + desc + "</description><guid>" +
                           std::to_string(i) + "</guid></item>\n";
        if (s.size() + item.size() + tail.size() > 512 * 1024) break;
        s += item;
    }
    s += tail;
    return s;
}

// Arg: paragraphs per description. 30 gives 128 long items (about 300,000 characters on
// the page, the worst case); 2 gives about 1,500 short items, of which 128 are shown.
void BM_ParseAndLayout512K(benchmark::State& state) {
    const std::string feed = bigFeed((int)state.range(0));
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
    const std::string feed = bigFeed(30);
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
    const std::string feed = bigFeed((int)state.range(0));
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
