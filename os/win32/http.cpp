// HTTP GET over WinINet, with the same bounds as the Linux transport. The connect time-out
// bounds the set-up; the transfer runs on a thread of its own so that the caller gets its
// answer when the whole bound is over, whatever WinINet waits for (its receive time-out is
// not kept by every implementation): the session is closed then, which ends the waits of
// its requests, and the thread finishes on its own.
#include "os/http.h"

#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

const TOSHTTPLIMITS os_http_default_limits = {5000, 15000};

namespace {

struct TJOB {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;  // the caller gave up: the session is closed by it
    HINTERNET session = nullptr;
    long result = -1;
    std::vector<char> body;
};

void setTimeout(HINTERNET h, DWORD option, long ms) {
    DWORD v = ms > 0 ? (DWORD)ms : 1;
    InternetSetOptionA(h, option, &v, sizeof v);
}

// The transfer itself: at most `limit` bytes of the body into job->body.
long transfer(TJOB* job, HINTERNET session, const std::string& url, size_t limit) {
    HINTERNET request =
        InternetOpenUrlA(session, url.c_str(), "Cache-Control: no-cache\r\n", (DWORD)-1,
                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                             INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES,
                         0);
    if (!request) return -1;
    long used = -1;
    size_t got = 0;
    job->body.resize(limit);
    char scratch[1];
    for (;;) {
        // A full buffer still reads one byte more, to tell a body that fits from a longer one.
        char* dst = got < limit ? job->body.data() + got : scratch;
        DWORD want = got < limit ? (DWORD)(limit - got > 65536 ? 65536 : limit - got) : 1;
        DWORD n = 0;
        if (!InternetReadFile(request, dst, want, &n)) break;
        if (n == 0 || dst == scratch) {  // the end, or longer than the limit: done
            used = (long)got;
            break;
        }
        got += n;
    }
    std::lock_guard<std::mutex> lk(job->m);
    if (!job->abandoned) InternetCloseHandle(request);
    return used;
}

}  // namespace

long os_http_get(const char* url, char* buf, size_t limit, const TOSHTTPLIMITS* limits) {
    if (!url || !*url || (!buf && limit)) return -1;
    if (!limits) limits = &os_http_default_limits;
    // Only http and https, as on Linux (WinINet would also take ftp:// and the like).
    if (_strnicmp(url, "http://", 7) != 0 && _strnicmp(url, "https://", 8) != 0) return -1;

    HINTERNET session = InternetOpenA("httpGetFile", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session) return -1;
    long connect = limits->connectMs < limits->totalMs ? limits->connectMs : limits->totalMs;
    setTimeout(session, INTERNET_OPTION_CONNECT_TIMEOUT, connect);
    setTimeout(session, INTERNET_OPTION_SEND_TIMEOUT, limits->totalMs);
    setTimeout(session, INTERNET_OPTION_RECEIVE_TIMEOUT, limits->totalMs);

    auto job = std::make_shared<TJOB>();
    job->session = session;
    std::string target(url);
    std::thread([job, session, target, limit] {
        long r = transfer(job.get(), session, target, limit);
        std::lock_guard<std::mutex> lk(job->m);
        job->result = r;
        job->done = true;
        job->cv.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lk(job->m);
    if (!job->cv.wait_for(lk, std::chrono::milliseconds(limits->totalMs), [&] { return job->done; })) {
        job->abandoned = true;
        InternetCloseHandle(session);  // the thread's waits end with it, or at the server's end
        return -1;
    }
    InternetCloseHandle(session);
    if (job->result > 0) memcpy(buf, job->body.data(), (size_t)job->result);
    return job->result;
}
