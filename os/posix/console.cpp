// The console keyboard: one reader thread owns standard input, decodes it once and feeds a
// character queue (_kbhit, _getch), a soft-key queue (the display's key thread) and the key
// state table (media keys, the Shift hold key).
#include "os/console.h"
#include "os/console_queue.h"
#include "os/clock.h"
#include "os/keys.h"
#include "os/wake.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

// A lone Esc is told from the start of a sequence by this much silence after it.
constexpr int ESC_WAIT_MS = 30;
// Terminals report no key-up: modifiers of a soft key stay readable this long.
constexpr int MODIFIER_HOLD_MS = 250;
// The console key that stands for holding Shift, and for how long.
constexpr int SHIFT_HOLD_KEY = 'S';
constexpr int SHIFT_HOLD_MS = 1500;

struct termios g_saved;
struct termios g_raw;
volatile sig_atomic_t g_rawActive = 0;
volatile sig_atomic_t g_rawWanted = 0;  // raw mode belongs on the terminal while we run
int g_isTty = 0;

void (*volatile g_terminalRestore)() = nullptr;
void (*volatile g_terminalResume)() = nullptr;

// Async-signal-safe: only tcsetattr and the display's own safe hook.
void restoreTerminal() {
    void (*hook)() = g_terminalRestore;
    if (hook) hook();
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

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
volatile sig_atomic_t g_stopSignal = 0;
volatile sig_atomic_t g_hubInstalled = 0;
int g_wake[2] = {-1, -1};  // the first ending signal wakes the watchdog through this

void endNow(int sig) {
    restoreTerminal();
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);  // SIGPIPE and the like may be ignored by default handling elsewhere
}

void onEndSignal(int sig) {
    if (g_stopSignal == 0) {
        g_stopSignal = sig;
        int saved = errno;
        char b = 1;
        if (write(g_wake[1], &b, 1) < 0) {}
        errno = saved;
        return;
    }
    // A write to an output that has gone away, while stopping: not a reason to hurry.
    if (sig == SIGPIPE) return;
    endNow(sig);
}

void onTerminalStop(int) {
    int saved = errno;
    restoreTerminal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(SIGTSTP);  // stops here; SIGCONT goes on below
    struct sigaction sa {};
    sa.sa_handler = onTerminalStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    errno = saved;
}

// After a stop (Ctrl-Z, or SIGSTOP from outside) the shell has set the terminal its way.
void onContinue(int) {
    int saved = errno;
    if (g_rawWanted && tcsetattr(STDIN_FILENO, TCSANOW, &g_raw) == 0) g_rawActive = 1;
    void (*hook)() = g_terminalResume;
    if (hook) hook();
    errno = saved;
}

// Ends the process when an orderly stop takes too long (a wait that does not look at the
// stop request): the terminal is put back either way.
void watchdog() {
    char b;
    while (read(g_wake[0], &b, 1) < 0 && errno == EINTR) {}
    os_sleep_ms(3000);
    endNow(g_stopSignal ? (int)g_stopSignal : SIGTERM);
}

void deliver(const TCONSOLEEVENT& e) {
    if (e.kind == CON_CHAR && e.value == SHIFT_HOLD_KEY && !e.alt) {
        os_keys_hold_for(VK_SHIFT, SHIFT_HOLD_MS);
        return;
    }
    if (console_queue_put(e)) os_keys_tap(e.value);
}

void drain(std::string& pending, bool flush) { console_queue_drain(pending, flush, deliver); }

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
    console_queue_end();
}

void startOnce() {
    g_isTty = isatty(STDIN_FILENO);
    if (g_isTty && tcgetattr(STDIN_FILENO, &g_saved) == 0) {
        struct termios raw = g_saved;
        raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        raw.c_iflag &= ~(tcflag_t)(ICRNL | IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        g_raw = raw;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            g_rawActive = 1;
            g_rawWanted = 1;
            atexit(restoreTerminal);
            if (!g_hubInstalled) {
                struct sigaction sa {};
                sa.sa_handler = onSignal;
                sigemptyset(&sa.sa_mask);
                for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
            }
        }
    }
    std::thread(readerLoop).detach();
}

}  // namespace

void os_console_start() {
    static std::once_flag started;
    std::call_once(started, startOnce);
}

void os_console_restore() {
    g_rawWanted = 0;
    restoreTerminal();
}

void os_signals_install() {
    if (g_hubInstalled) return;
    if (pipe2(g_wake, O_CLOEXEC) != 0) return;
    g_hubInstalled = 1;
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
    sa.sa_handler = onTerminalStop;
    sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = onContinue;
    sigaction(SIGCONT, &sa, nullptr);
    std::thread(watchdog).detach();
}

int os_stop_signal() { return g_stopSignal; }

void os_signals_reraise(int sig) {
    if (sig <= 0) return;
    restoreTerminal();
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
}

void os_console_set_terminal_hooks(void (*restore)(), void (*resume)()) {
    g_terminalRestore = restore;
    g_terminalResume = resume;
}

int os_console_is_tty() {
    os_console_start();
    return g_isTty;
}

// Waits for a key like the console's own; -1 once input has ended and nothing is left.
int _getch() {
    os_console_start();
    // The media keys that waited for this character are due now.
    std::vector<int> due;
    int ch = console_queue_take_char(&due);
    for (int vk : due) os_keys_tap(vk);
    return ch;
}

int os_console_next_softkey(int* bits, int timeout_ms) {
    os_console_start();
    TCONSOLESOFTKEY k{};
    if (!console_queue_next_softkey(&k, timeout_ms)) return 0;
    if (k.shift) os_keys_hold_for(VK_SHIFT, MODIFIER_HOLD_MS);
    if (k.ctrl) os_keys_hold_for(VK_CONTROL, MODIFIER_HOLD_MS);
    if (k.alt) os_keys_hold_for(VK_MENU, MODIFIER_HOLD_MS);
    if (bits) *bits = k.bits;
    return 1;
}
