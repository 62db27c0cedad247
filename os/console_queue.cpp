// One queue of decoded console keys, filled by the reader thread and taken by the program.
#include "os/console_queue.h"
#include "os/wake.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Marks a media key that came after a character not yet taken: such a key is released when
// the characters before it are taken, because the main loop polls media keys before it
// reads a character, and keys typed in a burst (t, then Up) would otherwise be handled out
// of order. The front of the queue is always a character.
constexpr int MEDIA_AFTER = 0x10000;

struct TCONSOLEQUEUE {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> chars;
    std::deque<TCONSOLESOFTKEY> softkeys;
    int mediaTaps[256] = {};  // media key presses not yet taken
    bool eof = false;
    bool interrupted = false;  // the key thread stops: its wait ends once
};

// Never destroyed: the detached reader may still run while the program exits.
TCONSOLEQUEUE& queue() {
    static TCONSOLEQUEUE* q = new TCONSOLEQUEUE;
    return *q;
}

}  // namespace

int console_queue_put(const TCONSOLEEVENT& e) {
    TCONSOLEQUEUE& q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    if (e.kind == CON_MEDIA) {
        if (e.value <= 0 || e.value >= 256) return 0;
        if (!q.chars.empty()) {
            q.chars.push_back(MEDIA_AFTER | e.value);
            return 0;
        }
        q.mediaTaps[e.value]++;
        return 1;
    }
    if (e.kind == CON_CHAR) {
        q.chars.push_back(e.value);
    } else if (e.kind == CON_SOFTKEY) {
        q.softkeys.push_back(TCONSOLESOFTKEY{e.value, e.shift, e.ctrl, e.alt});
    } else {
        return 0;
    }
    q.changed.notify_all();
    os_wake_input();  // the main loop takes characters; soft keys wake it through the key thread
    return 0;
}

void console_queue_drain(std::string& pending, bool flush, void (*deliver)(const TCONSOLEEVENT&)) {
    while (!pending.empty()) {
        TCONSOLEEVENT e = os_console_decode((const unsigned char*)pending.data(), pending.size());
        if (e.kind == CON_INCOMPLETE) {
            if (!flush) return;
            e = TCONSOLEEVENT{};
            e.kind = CON_CHAR;
            e.value = (unsigned char)pending[0];
            e.consumed = 1;
        }
        if (e.consumed <= 0) e.consumed = 1;
        deliver(e);
        pending.erase(0, (size_t)e.consumed);
    }
}

void console_queue_end() {
    TCONSOLEQUEUE& q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    q.eof = true;
    q.changed.notify_all();
}

int console_queue_has_char() {
    TCONSOLEQUEUE& q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    return q.chars.empty() ? 0 : 1;
}

int console_queue_take_char(std::vector<int>* due) {
    TCONSOLEQUEUE& q = queue();
    std::unique_lock<std::mutex> hold(q.lock);
    q.changed.wait(hold, [&] { return !q.chars.empty() || q.eof; });
    if (q.chars.empty()) return -1;
    int ch = q.chars.front();
    q.chars.pop_front();
    while (!q.chars.empty() && (q.chars.front() & MEDIA_AFTER)) {
        int vk = q.chars.front() & 0xFF;
        q.chars.pop_front();
        q.mediaTaps[vk]++;
        if (due) due->push_back(vk);
    }
    return ch;
}

int console_queue_take_media(int vk) {
    if (vk <= 0 || vk >= 256) return 0;
    TCONSOLEQUEUE& q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.mediaTaps[vk] == 0) return 0;
    q.mediaTaps[vk] = 0;
    return 1;
}

int console_queue_next_softkey(TCONSOLESOFTKEY* key, int timeout_ms) {
    TCONSOLEQUEUE& q = queue();
    std::unique_lock<std::mutex> hold(q.lock);
    // At the end of piped input the wait still lasts its time, so a polling caller idles.
    auto ready = [&] { return !q.softkeys.empty() || q.interrupted; };
    if (timeout_ms < 0)
        q.changed.wait(hold, ready);
    else if (timeout_ms > 0)
        q.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), ready);
    if (q.interrupted) {
        q.interrupted = false;
        return 0;
    }
    if (q.softkeys.empty()) return 0;
    if (key) *key = q.softkeys.front();
    q.softkeys.pop_front();
    return 1;
}

// The console's own calls that are the same on every system.
void os_console_interrupt_softkey_wait() {
    TCONSOLEQUEUE& q = queue();
    std::lock_guard<std::mutex> hold(q.lock);
    q.interrupted = true;
    q.changed.notify_all();
}

int _kbhit() {
    os_console_start();
    return console_queue_has_char();
}

int os_console_take_media(int vk) { return console_queue_take_media(vk); }
