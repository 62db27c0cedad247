// Feed download into a buffer of its own, then a fresh parse.
#include "rss/feed.h"

#include <cstdlib>

const char* rssurl = nullptr;
char URL[72] = "https://feeds.bbci.co.uk/news/rss.xml";
static TOSHTTPLIMITS httpLimits = os_http_default_limits;

void rssSetHttpLimits(const TOSHTTPLIMITS& limits) { httpLimits = limits; }
const TOSHTTPLIMITS* rssHttpLimits() { return &httpLimits; }

int rssFetchOnce(const char* url, const TOSHTTPLIMITS* limits, TRSS** out) {
    *out = nullptr;
    // Zero-filled, so the text ends at its first zero byte whatever the body holds.
    char* text = static_cast<char*>(calloc(1, RSS_BUFFER_SIZE));
    if (!text) return RSS_FETCH_DOWN;
    if (os_http_get(url, text, RSS_BODY_LIMIT, limits) < 0) {
        free(text);
        return RSS_FETCH_DOWN;
    }
    TRSS* doc = rssParseDocument(text);
    // The text is gone with the buffer; the document needs only its pool.
    if (doc) doc->feedText = nullptr;
    free(text);
    *out = doc;
    return doc ? RSS_FETCH_NEW : RSS_FETCH_NOT_RSS;
}

int updateFeed(TRSS** doc) {
    if (!doc) return 0;
    TRSS* fresh = nullptr;
    int outcome = rssFetchOnce(rssurl ? rssurl : URL, rssHttpLimits(), &fresh);
    // A failed download leaves the caller's document as it was.
    if (outcome == RSS_FETCH_DOWN) return 0;
    rssFree(*doc);
    *doc = fresh;
    return fresh ? 1 : 0;
}
