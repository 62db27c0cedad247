// HTTP GET over libcurl.
#include "os/http.h"

#include <cstring>
#include <curl/curl.h>
#include <mutex>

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

// curl_global_init is not thread-safe; run it once.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

long os_http_get(const char* url, char* buf, size_t limit, const TOSHTTPLIMITS* limits) {
    if (!url || !*url || (!buf && limit)) return -1;
    if (!limits) limits = &os_http_default_limits;
    globalInit();
    CURL* curl = curl_easy_init();
    if (!curl) return -1;

    TSINK sink = {buf, limit, 0, false};
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "httpGetFile");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits->connectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits->totalMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sinkWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.cut)) return (long)sink.used;
    return -1;
}
