// ampdeck-fetch URL LIMIT CONNECT_MS TOTAL_MS: one HTTP GET over libcurl, its body (at most
// LIMIT bytes) on stdout; exit status 0 when the transfer worked (a body cut at the limit
// counts), 1 when it failed, 2 on bad arguments. The program starts it for each feed fetch
// (os/posix/http.cpp), so that libcurl and its TLS, SSH, LDAP and Kerberos libraries live
// only as long as a fetch and never in the program's own memory.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <unistd.h>

namespace {

struct TSINK {
    size_t left;  // bytes still wanted
    bool cut;  // the body was longer than the limit and the transfer was stopped on purpose
    bool broken;  // stdout went away
};

bool writeAll(const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        s += w;
        n -= (size_t)w;
    }
    return true;
}

size_t sinkWrite(char* data, size_t size, size_t count, void* user) {
    TSINK* sink = static_cast<TSINK*>(user);
    size_t n = size * count;
    size_t take = n < sink->left ? n : sink->left;
    if (take && !writeAll(data, take)) {
        sink->broken = true;
        return 0;
    }
    sink->left -= take;
    if (take < n) {
        // Stop reading: the rest of the body is not wanted.
        sink->cut = true;
        return 0;
    }
    return n;
}

bool number(const char* s, long long* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(s, &end, 10);
    if (errno || *end || v < 0) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    long long limit = 0, connectMs = 0, totalMs = 0;
    if (argc != 5 || !*argv[1] || !number(argv[2], &limit) || !number(argv[3], &connectMs) ||
        !number(argv[4], &totalMs))
        return 2;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
    CURL* curl = curl_easy_init();
    if (!curl) return 1;

    TSINK sink = {(size_t)limit, false, false};
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "httpGetFile");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, (long)connectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, (long)totalMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sinkWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    curl_global_cleanup();
    bool ok = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.cut && !sink.broken);
    return ok ? 0 : 1;
}
