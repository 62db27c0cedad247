// Feed download into the module's text buffer, then a fresh parse.
#include "rss/feed.h"

#include <cstdlib>

const char* rssurl = nullptr;
char URL[72] = "https://feeds.bbci.co.uk/news/rss.xml";
char* rssbuffer = nullptr;
TOSHTTPLIMITS rssHttpLimits = os_http_default_limits;

int updateFeed(TRSS** doc) {
    if (!doc) return 0;
    rssReleaseBuffer();
    rssbuffer = static_cast<char*>(calloc(1, RSS_BUFFER_SIZE));
    if (!rssbuffer) return 0;

    // A failed download leaves the caller's document as it was.
    const char* url = rssurl ? rssurl : URL;
    if (os_http_get(url, rssbuffer, RSS_BODY_LIMIT, &rssHttpLimits) < 0) return 0;

    rssFree(*doc);
    // The zero-filled buffer ends the text at its first zero byte.
    *doc = rssParseDocument(rssbuffer);
    return *doc ? 1 : 0;
}

void rssReleaseBuffer() {
    free(rssbuffer);
    rssbuffer = nullptr;
}
