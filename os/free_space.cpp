// Bounded free-space queries, one per volume at a time.
#include "os/free_space.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct TFREEQUERY {
    std::mutex lock;
    std::condition_variable done;
    bool running = false;
    bool known = false;
    uint64_t freeBytes = 0;
};

}  // namespace

bool os_bounded_free_space(const std::string& volume, bool (*ask)(const std::string&, uint64_t*), uint64_t* freeBytes) {
    static std::mutex tableLock;
    static std::map<std::string, std::shared_ptr<TFREEQUERY>> table;
    std::shared_ptr<TFREEQUERY> q;
    {
        std::lock_guard<std::mutex> g(tableLock);
        std::shared_ptr<TFREEQUERY>& slot = table[volume];
        if (!slot) slot = std::make_shared<TFREEQUERY>();
        // The shared copy lets the table lock go before the wait, so a slow volume delays no
        // caller asking about another.
        q = slot;
    }
    std::unique_lock<std::mutex> g(q->lock);
    // While a query is still in flight, a second caller skips the wait and gets the previous
    // answer at once.
    if (!q->running) {
        q->running = true;
        std::thread([q, volume, ask] {
            uint64_t bytes = 0;
            // Runs without the record's lock, which the caller needs back when its wait times out.
            bool ok = ask(volume, &bytes);
            std::lock_guard<std::mutex> g2(q->lock);
            // A failed query replaces an earlier good answer with false and 0.
            q->known = ok;
            q->freeBytes = ok ? bytes : 0;
            q->running = false;
            q->done.notify_all();
        }).detach();
        q->done.wait_for(g, std::chrono::milliseconds(100), [&] { return !q->running; });
    }
    *freeBytes = q->freeBytes;
    return q->known;
}
