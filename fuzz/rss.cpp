// Fuzzes the RSS parser with any document text, then lays out the page text of what it kept
// in the encoding the declaration names and draws it at a few scroll positions, as the RSS
// page does after a download.
#include <vector>

#include "fuzz/harness.h"
#include "pages/rss_page.h"
#include "rss/rss.h"

// Every kept string lies inside the document's pool and is terminated there.
static void checkString(const TRSS* doc, const char* s) {
    if (!s) return;
    if (s < doc->pool || s >= doc->pool + doc->poolSize) abort();
    if (!memchr(s, 0, (size_t)(doc->pool + doc->poolSize - s))) abort();
}

static void checkDocument(const TRSS* doc) {
    if (doc->channelCount < 0 || doc->channelCount > RSS_MAX_CHANNELS) abort();
    if (doc->poolUsed < 0 || doc->poolUsed > doc->poolSize) abort();
    checkString(doc, doc->xmlDecl);
    checkString(doc, doc->rssTag);
    for (int c = 0; c < doc->channelCount; c++) {
        const TRSSCHANNEL& ch = doc->channels[c];
        if (ch.itemCount < 0 || ch.itemCount > RSS_MAX_ITEMS) abort();
        for (const char* s :
             {ch.title, ch.link, ch.description, ch.language, ch.pubDate, ch.image.url, ch.image.title, ch.image.link})
            checkString(doc, s);
        for (int i = 0; i < ch.itemCount; i++) {
            const TRSSITEM& it = ch.items[i];
            for (const char* s : {it.title, it.link, it.description, it.pubDate, it.guid}) checkString(doc, s);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzh::InScratch in;
    static TFRAME* text = [] {
        fuzzh::scratch();
        return lNewFrame(lOpen(), 160, 43);
    }();
    std::vector<char> buf(data, data + size);
    buf.push_back(0);
    TRSS* doc = rssParseDocument(buf.data());
    if (!doc) return 0;
    checkDocument(doc);
    std::vector<char> page(8192);
    size_t n = rssComposeText(doc, page.data(), page.size());
    if (n >= page.size() || page[n] != 0) abort();
    int previous = lGetCharacterEncoding();
    int height = rssLayOutPageText(doc, 2037);
    if (lGetCharacterEncoding() != previous) abort();
    for (int pos : {0, 43, height / 2, height + 42}) rssDrawPageText(text, pos);
    rssFree(doc);
    return 0;
}
