// The feed download on a thread of its own, so that the display, the keys and the other
// pages never wait for the network: the page asks for a fetch and later collects the
// parsed document.
#pragma once
#include "rss/feed.h"

struct TRSSFETCH;

// Starts the download thread; null when it cannot be started.
TRSSFETCH* rssFetchStart();

// Asks for a fetch of `url` within `limits` (both copied). One fetch runs at a time; a
// request made while one runs is kept and run after it (a later request replaces it).
// With `report` set, a failed fetch prints "RSS feed unavailable".
void rssFetchRequest(TRSSFETCH* f, const char* url, const TOSHTTPLIMITS& limits, bool report);

// Takes the outcome of a finished fetch, if one finished since the last call: -1 when none
// did; else RSS_FETCH_NEW (the previous *doc released, the new one stored), RSS_FETCH_NOT_RSS
// (the previous *doc released, *doc null) or RSS_FETCH_DOWN (*doc left as it was).
int rssFetchCollect(TRSSFETCH* f, TRSS** doc);

// True while a fetch is asked for or running.
bool rssFetchBusy(TRSSFETCH* f);

// Waits up to timeoutMs for the thread to be idle (tests, and a short grace at the end);
// true when it is.
bool rssFetchWaitIdle(TRSSFETCH* f, int timeoutMs);

// Ends the thread and releases f. Never waits for a transfer in progress: the thread then
// ends by itself when the transfer does, and its result is dropped unseen.
void rssFetchStop(TRSSFETCH* f);
