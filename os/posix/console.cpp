// The console keyboard: one reader thread owns standard input, decodes it once and feeds a
// character queue (_kbhit, _getch), a soft-key queue (the display's key thread) and the key
// state table (media keys, the Shift hold key).
#include "os/console.h"
#include "os/clock.h"
#include "os/keys.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// A lone Esc is told from the start of a sequence by this much silence after it.
constexpr int ESC_WAIT_MS = 30;
// Terminals report no key-up: modifiers of a soft key stay readable this long.
constexpr int MODIFIER_HOLD_MS = 250;
// The console key that stands for holding Shift, and for how long.
constexpr int SHIFT_HOLD_KEY = 'S';
constexpr int SHIFT_HOLD_MS = 1500;

struct TSOFTKEY {
    int bits, shift, ctrl, alt;
};

struct TCONSOLE {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> chars;
    std::deque<TSOFTKEY> softkeys;
    int mediaTaps[256] = {};   // media key presses from the terminal not yet taken
    bool eof = false;
};

// Never destroyed: the detached reader may still run while the program exits.
TCONSOLE& console() {
    static TCONSOLE* c = new TCONSOLE;
    return *c;
}

struct termios g_saved;
volatile sig_atomic_t g_rawActive = 0;
int g_isTty = 0;

void restoreTerminal() {
    if (g_rawActive) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_rawActive = 0;
    }
}

// Puts the terminal back, then lets the signal do what it would have done.
void onSignal(int sig) {
    restoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void deliver(const TCONSOLEEVENT& e) {
    TCONSOLE& c = console();
    if (e.kind == CON_MEDIA) {
        if (e.value > 0 && e.value < 256) {
            std::lock_guard<std::mutex> hold(c.lock);
            c.mediaTaps[e.value]++;
        }
        os_keys_tap(e.value);
        return;
    }
    if (e.kind == CON_CHAR && e.value == SHIFT_HOLD_KEY && !e.alt) {
        os_keys_hold_for(VK_SHIFT, SHIFT_HOLD_MS);
        return;
    }
    std::lock_guard<std::mutex> hold(c.lock);
    if (e.kind == CON_CHAR) {
        c.chars.push_back(e.value);
    } else if (e.kind == CON_SOFTKEY) {
        c.softkeys.push_back(TSOFTKEY{e.value, e.shift, e.ctrl, e.alt});
    } else {
        return;
    }
    c.changed.notify_all();
}

// Decodes what is complete; with `flush`, an unfinished sequence yields its Esc as a key.
void drain(std::string& pending, bool flush) {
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

void readerLoop() {
    std::string pending;
    for (;;) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        int wait = pending.empty() ? -1 : ESC_WAIT_MS;
        int r = poll(&pfd, 1, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (r == 0) {
            drain(pending, true);
            continue;
        }
        char buf[256];
        ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        pending.append(buf, (size_t)n);
        drain(pending, false);
    }
    drain(pending, true);
    TCONSOLE& c = console();
    std::lock_guard<std::mutex> hold(c.lock);
    c.eof = true;
    c.changed.notify_all();
}

void startOnce() {
    g_isTty = isatty(STDIN_FILENO);
    if (g_isTty && tcgetattr(STDIN_FILENO, &g_saved) == 0) {
        struct termios raw = g_saved;
        raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        raw.c_iflag &= ~(tcflag_t)(ICRNL | IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            g_rawActive = 1;
            atexit(restoreTerminal);
            struct sigaction sa {};
            sa.sa_handler = onSignal;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGINT, &sa, nullptr);
            sigaction(SIGTERM, &sa, nullptr);
            sigaction(SIGHUP, &sa, nullptr);
        }
    }
    std::thread(readerLoop).detach();
}

}  // namespace

void os_console_start() {
    static std::once_flag started;
    std::call_once(started, startOnce);
}

void os_console_restore() { restoreTerminal(); }

int os_console_is_tty() {
    os_console_start();
    return g_isTty;
}

int _kbhit() {
    os_console_start();
    TCONSOLE& c = console();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.chars.empty() ? 0 : 1;
}

// Waits for a key like the console's own; -1 once input has ended and nothing is left.
int _getch() {
    os_console_start();
    TCONSOLE& c = console();
    std::unique_lock<std::mutex> hold(c.lock);
    c.changed.wait(hold, [&] { return !c.chars.empty() || c.eof; });
    if (c.chars.empty()) return -1;
    int ch = c.chars.front();
    c.chars.pop_front();
    return ch;
}

int os_console_take_media(int vk) {
    if (vk <= 0 || vk >= 256) return 0;
    TCONSOLE& c = console();
    std::lock_guard<std::mutex> hold(c.lock);
    if (c.mediaTaps[vk] == 0) return 0;
    // The key state table keeps one press per key and poll; so does this count.
    c.mediaTaps[vk] = 0;
    return 1;
}

int os_console_next_softkey(int* bits, int timeout_ms) {
    os_console_start();
    TCONSOLE& c = console();
    TSOFTKEY k{};
    {
        std::unique_lock<std::mutex> hold(c.lock);
        // At the end of piped input the wait still lasts its time, so a polling caller idles.
        auto ready = [&] { return !c.softkeys.empty(); };
        if (timeout_ms > 0) {
            c.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), ready);
        }
        if (c.softkeys.empty()) return 0;
        k = c.softkeys.front();
        c.softkeys.pop_front();
    }
    if (k.shift) os_keys_hold_for(VK_SHIFT, MODIFIER_HOLD_MS);
    if (k.ctrl) os_keys_hold_for(VK_CONTROL, MODIFIER_HOLD_MS);
    if (k.alt) os_keys_hold_for(VK_MENU, MODIFIER_HOLD_MS);
    if (bits) *bits = k.bits;
    return 1;
}
