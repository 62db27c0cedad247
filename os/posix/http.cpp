// HTTP GET over libcurl. libcurl and its TLS, SSH, LDAP and Kerberos libraries are loaded on
// the first fetch (dlopen), not at start-up: most runs never fetch a feed and would carry
// several megabytes of them for nothing.
#include "os/http.h"

#include <cstring>
#include <curl/curl.h>
#include <dlfcn.h>
#include <mutex>

#ifndef AMPDECK_CURL_SONAME
#define AMPDECK_CURL_SONAME "libcurl.so.4"
#endif

const TOSHTTPLIMITS os_http_default_limits = {5000, 15000};

namespace {

struct TSINK {
    char* buf;
    size_t limit;
    size_t used;
    bool cut;   // the body was longer than the limit and the transfer was stopped on purpose
};

size_t sinkWrite(char* data, size_t size, size_t count, void* user) {
    TSINK* sink = static_cast<TSINK*>(user);
    size_t n = size * count;
    size_t room = sink->limit - sink->used;
    size_t take = n < room ? n : room;
    if (take) memcpy(sink->buf + sink->used, data, take);
    sink->used += take;
    if (take < n) {
        // Stop reading: the rest of the body is not wanted.
        sink->cut = true;
        return 0;
    }
    return n;
}

// The libcurl entry points the fetch uses, resolved from the library once it is loaded.
struct TCURLAPI {
    decltype(&curl_global_init) global_init;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

template <typename F> bool resolve(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

// Loads libcurl and runs curl_global_init (which is not thread-safe) once; null when the
// library cannot be loaded, and every fetch then fails as a transfer would (the feed shows
// it is down; a message here would land in the middle of a terminal display's picture).
// The library stays loaded.
const TCURLAPI* curlApi() {
    static TCURLAPI api;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen(AMPDECK_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        ok = resolve(lib, "curl_global_init", api.global_init) && resolve(lib, "curl_easy_init", api.easy_init) &&
             resolve(lib, "curl_easy_setopt", api.easy_setopt) && resolve(lib, "curl_easy_perform", api.easy_perform) &&
             resolve(lib, "curl_easy_cleanup", api.easy_cleanup) &&
             resolve(lib, "curl_slist_append", api.slist_append) &&
             resolve(lib, "curl_slist_free_all", api.slist_free_all) && api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return ok ? &api : nullptr;
}

}  // namespace

long os_http_get(const char* url, char* buf, size_t limit, const TOSHTTPLIMITS* limits) {
    if (!url || !*url || (!buf && limit)) return -1;
    if (!limits) limits = &os_http_default_limits;
    const TCURLAPI* c = curlApi();
    if (!c) return -1;
    CURL* curl = c->easy_init();
    if (!curl) return -1;

    TSINK sink = {buf, limit, 0, false};
    curl_slist* headers = c->slist_append(nullptr, "Cache-Control: no-cache");
    c->easy_setopt(curl, CURLOPT_URL, url);
    c->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    c->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    c->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    c->easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    c->easy_setopt(curl, CURLOPT_USERAGENT, "httpGetFile");
    c->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    c->easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    c->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    c->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits->connectMs);
    c->easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits->totalMs);
    c->easy_setopt(curl, CURLOPT_WRITEFUNCTION, sinkWrite);
    c->easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    CURLcode rc = c->easy_perform(curl);
    c->easy_cleanup(curl);
    c->slist_free_all(headers);
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.cut)) return (long)sink.used;
    return -1;
}
