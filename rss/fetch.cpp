// The download thread: waits for a request, fetches and parses, and leaves the document
// for the page to collect. Its context is shared with the thread, so that the page can let
// go of a thread still held by a slow server.
#include "rss/fetch.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct TCONTEXT {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    // The request waiting to run.
    bool asked = false;
    std::string url;
    TOSHTTPLIMITS limits = {};
    bool report = false;
    // The fetch under way, and the finished one not yet collected.
    bool running = false;
    bool finished = false;
    int outcome = RSS_FETCH_DOWN;
    TRSS* doc = nullptr;

    ~TCONTEXT() { rssFree(doc); }
};

void run(std::shared_ptr<TCONTEXT> c) {
    std::unique_lock<std::mutex> lk(c->m);
    for (;;) {
        c->cv.wait(lk, [&] { return c->stop || c->asked; });
        if (c->stop) return;
        std::string url = c->url;
        TOSHTTPLIMITS limits = c->limits;
        bool report = c->report;
        c->asked = false;
        c->running = true;
        lk.unlock();

        TRSS* doc = nullptr;
        int outcome = rssFetchOnce(url.c_str(), &limits, &doc);

        lk.lock();
        c->running = false;
        if (c->stop) {
            rssFree(doc);
            c->cv.notify_all();
            return;
        }
        if (report && outcome != RSS_FETCH_NEW) {
            printf("RSS feed unavailable\n");
            fflush(stdout);
        }
        // An outcome nobody collected yet gives way to the newer one, except that a failed
        // download leaves a document waiting to be collected in place.
        if (!(outcome == RSS_FETCH_DOWN && c->finished && c->outcome != RSS_FETCH_DOWN)) {
            rssFree(c->doc);
            c->doc = doc;
            c->outcome = outcome;
        }
        c->finished = true;
        c->cv.notify_all();
    }
}

}  // namespace

struct TRSSFETCH {
    std::shared_ptr<TCONTEXT> context;
    std::thread thread;
};

TRSSFETCH* rssFetchStart() {
    TRSSFETCH* f = new (std::nothrow) TRSSFETCH;
    if (!f) return nullptr;
    try {
        f->context = std::make_shared<TCONTEXT>();
        f->thread = std::thread(run, f->context);
    } catch (...) {
        delete f;
        return nullptr;
    }
    return f;
}

void rssFetchRequest(TRSSFETCH* f, const char* url, const TOSHTTPLIMITS& limits, bool report) {
    if (!f || !url) return;
    std::lock_guard<std::mutex> lk(f->context->m);
    f->context->url = url;
    f->context->limits = limits;
    f->context->report = report;
    f->context->asked = true;
    f->context->cv.notify_all();
}

int rssFetchCollect(TRSSFETCH* f, TRSS** doc) {
    if (!f || !doc) return -1;
    TCONTEXT& c = *f->context;
    std::lock_guard<std::mutex> lk(c.m);
    if (!c.finished) return -1;
    c.finished = false;
    if (c.outcome != RSS_FETCH_DOWN) {
        rssFree(*doc);
        *doc = c.doc;
        c.doc = nullptr;
    }
    return c.outcome;
}

bool rssFetchBusy(TRSSFETCH* f) {
    if (!f) return false;
    std::lock_guard<std::mutex> lk(f->context->m);
    return f->context->asked || f->context->running;
}

bool rssFetchWaitIdle(TRSSFETCH* f, int timeoutMs) {
    if (!f) return true;
    TCONTEXT& c = *f->context;
    std::unique_lock<std::mutex> lk(c.m);
    return c.cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return !c.asked && !c.running; });
}

void rssFetchStop(TRSSFETCH* f) {
    if (!f) return;
    bool inTransfer;
    {
        std::lock_guard<std::mutex> lk(f->context->m);
        f->context->stop = true;
        inTransfer = f->context->running;
        f->context->cv.notify_all();
    }
    // An idle thread sees the stop at once; one in a transfer is let go and ends with it.
    if (inTransfer)
        f->thread.detach();
    else
        f->thread.join();
    delete f;
}
