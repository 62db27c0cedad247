// Feed download: fetches the RSS document at a URL and parses it into a fresh TRSS.
#pragma once
#include "os/http.h"
#include "rss/rss.h"

enum {
    RSS_BUFFER_SIZE = 524288,  // the text buffer of one download
    RSS_BODY_LIMIT = RSS_BUFFER_SIZE - 1,  // body bytes kept, so the text stays terminated
};

// The URL in use (set by rssInit; the built-in URL when null) and the built-in address.
extern const char* rssurl;
extern char URL[72];
// Time bounds of the download (5 s connect, 15 s in all by default); tests set shorter ones.
void rssSetHttpLimits(const TOSHTTPLIMITS& limits);
const TOSHTTPLIMITS* rssHttpLimits();

// Outcomes of one fetch.
enum {
    RSS_FETCH_DOWN = 0,  // no buffer, or the download failed: nothing was parsed
    RSS_FETCH_NEW = 1,  // a new document was parsed
    RSS_FETCH_NOT_RSS = 2,  // the body was not an RSS 2.0 document (or memory ran out)
};

// Downloads `url` within `limits` into a buffer of its own, parses it and releases the
// buffer (the document keeps its strings in its pool). For RSS_FETCH_NEW *out is the new
// document (owned by the caller); otherwise *out is null.
int rssFetchOnce(const char* url, const TOSHTTPLIMITS* limits, TRSS** out);

// Downloads and parses the feed at rssurl. 1: a new document is stored through doc (the
// previous one released). 0 with *doc unchanged: the download failed. 0 with *doc null:
// the text was not an RSS 2.0 document (or memory ran out).
int updateFeed(TRSS** doc);
