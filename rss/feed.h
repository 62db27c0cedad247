// Feed download: fetches the RSS document at rssurl and parses it into a fresh TRSS.
#pragma once
#include "os/http.h"
#include "rss/rss.h"

enum {
    RSS_BUFFER_SIZE = 524288,                // the text buffer
    RSS_BODY_LIMIT = RSS_BUFFER_SIZE - 1,    // body bytes kept, so the text stays terminated
};

// The URL in use (set by rssInit; the built-in URL when null) and the built-in address.
extern const char* rssurl;
extern char URL[72];
// The downloaded text of the last call (RSS_BUFFER_SIZE bytes, zero-filled first), or null.
// After a successful parse the RSS page reuses it as scratch for the page text.
extern char* rssbuffer;
// Time bounds of the download (5 s connect, 15 s in all by default).
extern TOSHTTPLIMITS rssHttpLimits;

// Downloads and parses the feed. 1: a new document is stored through doc (the previous
// one released). 0 with *doc unchanged: the buffer could not be allocated or the download
// failed. 0 with *doc null: the text was not an RSS 2.0 document (or memory ran out).
int updateFeed(TRSS** doc);

// Releases the text buffer (re-initialisation and shut-down).
void rssReleaseBuffer();
