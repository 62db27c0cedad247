// Parse plus layout of a 512 KB feed: the work of one RSS page refresh without the download.
#include "pages/rss_page.h"
#include "rss/feed.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A feed just under the download limit: 128 items with long descriptions full of markup,
// then further items the page does not keep.
std::string bigFeed() {
    std::string desc;
    for (int i = 0; i < 30; ++i)
        desc += "&lt;p&gt;Officials said on Tuesday &lt;a href=\"http://example.org/x\"&gt;more&lt;/a&gt;"
                " that the plan &amp; its costs would be published.&lt;/p&gt;";
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                    "<title>Benchmark News</title><link>http://example.org/</link>";
    for (int i = 0; s.size() < 512 * 1024 - 200; ++i)
        s += "<item><title>Headline number " + std::to_string(i) + " of the day</title><link>"
             "http://example.org/" + std::to_string(i) + "</link><description>" + desc +
             "</description><guid>" + std::to_string(i) + "</guid></item>\n";
    s += "</channel></rss>\n";
    return s;
}

void BM_ParseAndLayout512K(benchmark::State& state) {
    const std::string feed = bigFeed();
    std::vector<char> text(RSS_BUFFER_SIZE);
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
        size_t n = rssComposeText(doc, text.data(), text.size());
        std::vector<unsigned> codes((size_t)lCountCharacters(text.data()));
        lDecodeCharacterBuffer(text.data(), codes.data(), (int)codes.size());
        TLPRINTREGION r = {0, 0, 159, 0, 0, 0, 0, 0};
        const int flags = PF_BREAKWORD | PF_WORDWRAP | PF_WRAP | PF_CLIPREGION;
        lGetTextMetricsList(codes.data(), 0, (int)codes.size() - 1, flags, font, &r);
        lResizeFrame(frame, 160, r.bottom + 1, 0);
        r.right = 159;
        lPrintList(frame, codes.data(), 0, (int)codes.size(), &r, font, flags, LPRINT_SET);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(frame->buffer[0]);
        state.counters["text_height"] = frame->height;
        rssFree(doc);
        lResizeFrame(frame, 160, 43, 0);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)feed.size());
    lDeleteFrame(frame);
}
BENCHMARK(BM_ParseAndLayout512K)->Unit(benchmark::kMillisecond);

void BM_ParseOnly512K(benchmark::State& state) {
    const std::string feed = bigFeed();
    std::vector<char> text(feed.begin(), feed.end());
    text.push_back(0);
    for (auto _ : state) {
        TRSS* doc = rssParseDocument(text.data());
        benchmark::DoNotOptimize(doc);
        rssFree(doc);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)feed.size());
}
BENCHMARK(BM_ParseOnly512K)->Unit(benchmark::kMillisecond);

}  // namespace
