// HTTP: a plain GET of a URL into the caller's buffer (the feed download's only transport).
#pragma once
#include <cstddef>

// Time bounds of one transfer, so that a server that never answers cannot hold the caller
// (the feed is fetched while the state lock is held).
struct TOSHTTPLIMITS {
    long connectMs;  // connection set-up
    long totalMs;  // the whole transfer
};

// The bounds used when none are given: 5 s to connect, 15 s in all.
extern const TOSHTTPLIMITS os_http_default_limits;

// GETs `url` (http or https; proxies from the environment; no cached copy) with the agent
// "httpGetFile" and stores at most `limit` bytes of the body in `buf`; the rest of a longer
// body is not read. Success is decided by the transfer, not by the HTTP status code.
// Returns the number of bytes stored, or -1 when the transfer failed. Writes no terminator.
long os_http_get(const char* url, char* buf, size_t limit, const TOSHTTPLIMITS* limits = nullptr);
