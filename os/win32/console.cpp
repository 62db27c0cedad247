// The console keyboard on Windows: one reader thread owns standard input. A console gives
// key records (F1-F4 become soft keys, the arrow and navigation keys the same media keys
// the terminal decoder gives); a pipe or file gives bytes, decoded by the terminal decoder,
// so a script drives the program as it does on Linux. Ctrl+C, Ctrl+Break and closing the
// console window ask the program to stop, as the ending signals do on Linux.
#include "os/console.h"
#include "os/console_queue.h"
#include "os/clock.h"
#include "os/keys.h"
#include "os/wake.h"

#include <windows.h>

#include <csignal>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A lone Esc is told from the start of a sequence by this much silence after it.
constexpr int ESC_WAIT_MS = 30;
// An ending that takes longer than this is cut short (as on Linux).
constexpr int END_GRACE_MS = 3000;

HANDLE g_in = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;
volatile LONG g_modeChanged = 0;
int g_isTty = 0;

void (*volatile g_terminalRestore)() = nullptr;
void (*volatile g_terminalResume)() = nullptr;
volatile LONG g_stopSignal = 0;
volatile LONG g_ended = 0;
HANDLE g_stopEvent = nullptr;
volatile LONG g_hubInstalled = 0;

void restoreTerminal() {
    void (*hook)() = g_terminalRestore;
    if (hook) hook();
    if (InterlockedExchange(&g_modeChanged, 0)) SetConsoleMode(g_in, g_savedMode);
}

[[noreturn]] void endNow(int sig) {
    InterlockedExchange(&g_ended, 1);
    restoreTerminal();
    ExitProcess(sig == SIGINT ? (UINT)STATUS_CONTROL_C_EXIT : (UINT)(128 + sig));
}

int signalOf(DWORD ctrl) {
    switch (ctrl) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;  // the window closed, the user logged off, the system stops
    }
}

// Before os_signals_install: put the console back and let the system end the program.
BOOL WINAPI onCtrlPlain(DWORD) {
    restoreTerminal();
    return FALSE;
}

BOOL WINAPI onCtrl(DWORD ctrl) {
    int sig = signalOf(ctrl);
    if (InterlockedCompareExchange(&g_stopSignal, sig, 0) != 0) endNow(sig);  // a second one
    SetEvent(g_stopEvent);
    os_wake_input();
    if (ctrl == CTRL_CLOSE_EVENT || ctrl == CTRL_LOGOFF_EVENT || ctrl == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process as soon as this returns: the program's own ending
        // has until then.
        for (int waited = 0; waited < END_GRACE_MS && !g_ended; waited += 20) Sleep(20);
        restoreTerminal();
    }
    return TRUE;
}

// Ends the process when an orderly stop takes too long.
void watchdog() {
    WaitForSingleObject(g_stopEvent, INFINITE);
    Sleep(END_GRACE_MS);
    endNow(g_stopSignal ? (int)g_stopSignal : SIGTERM);
}

// A console has no system handling of the media keys behind it: their presses are counted
// for the program to take, and the program is woken to take them.
void deliver(const TCONSOLEEVENT& e) {
    if (console_queue_put(e)) os_wake_input();
}

void drain(std::string& pending, bool flush) { console_queue_drain(pending, flush, deliver); }

// True when more bytes arrive on the pipe within ms.
bool moreWithin(int ms) {
    for (int waited = 0;; waited += 5) {
        DWORD avail = 0;
        if (!PeekNamedPipe(g_in, nullptr, 0, nullptr, &avail, nullptr)) return false;
        if (avail > 0) return true;
        if (waited >= ms) return false;
        Sleep(5);
    }
}

void byteReader() {
    std::string pending;
    for (;;) {
        if (!pending.empty() && !moreWithin(ESC_WAIT_MS)) drain(pending, true);
        char buf[256];
        DWORD n = 0;
        if (!ReadFile(g_in, buf, sizeof buf, &n, nullptr) || n == 0) break;
        pending.append(buf, n);
        drain(pending, false);
    }
    drain(pending, true);
}

// The event a console key record stands for (CON_NONE for keys the program does not use).
TCONSOLEEVENT keyEvent(const KEY_EVENT_RECORD& k) {
    TCONSOLEEVENT e{};
    DWORD mods = k.dwControlKeyState;
    e.shift = (mods & SHIFT_PRESSED) != 0;
    e.ctrl = (mods & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    e.alt = (mods & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    switch (k.wVirtualKeyCode) {
    case VK_F1: e.kind = CON_SOFTKEY, e.value = 1; return e;
    case VK_F2: e.kind = CON_SOFTKEY, e.value = 2; return e;
    case VK_F3: e.kind = CON_SOFTKEY, e.value = 4; return e;
    case VK_F4: e.kind = CON_SOFTKEY, e.value = 8; return e;
    case VK_UP: e.kind = CON_MEDIA, e.value = VK_VOLUME_UP; return e;
    case VK_DOWN: e.kind = CON_MEDIA, e.value = VK_VOLUME_DOWN; return e;
    case VK_RIGHT: e.kind = CON_MEDIA, e.value = VK_MEDIA_NEXT_TRACK; return e;
    case VK_LEFT: e.kind = CON_MEDIA, e.value = VK_MEDIA_PREV_TRACK; return e;
    case VK_HOME: e.kind = CON_MEDIA, e.value = VK_MEDIA_PLAY_PAUSE; return e;
    case VK_END: e.kind = CON_MEDIA, e.value = VK_MEDIA_STOP; return e;
    case VK_INSERT:
    case VK_DELETE: e.kind = CON_MEDIA, e.value = VK_VOLUME_MUTE; return e;
    default: break;
    }
    unsigned ch = k.uChar.AsciiChar ? (unsigned char)k.uChar.AsciiChar : 0;
    if (ch) e.kind = CON_CHAR, e.value = (int)ch;
    return e;
}

void recordReader() {
    for (;;) {
        INPUT_RECORD recs[32];
        DWORD n = 0;
        if (!ReadConsoleInputA(g_in, recs, 32, &n)) break;
        for (DWORD i = 0; i < n; i++) {
            if (recs[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
                void (*hook)() = g_terminalResume;  // the picture is drawn again at the new size
                if (hook) hook();
                continue;
            }
            if (recs[i].EventType != KEY_EVENT || !recs[i].Event.KeyEvent.bKeyDown) continue;
            TCONSOLEEVENT e = keyEvent(recs[i].Event.KeyEvent);
            for (WORD r = 0; r < recs[i].Event.KeyEvent.wRepeatCount || r == 0; r++) deliver(e);
        }
    }
}

void readerLoop() {
    if (g_isTty)
        recordReader();
    else
        byteReader();
    console_queue_end();
}

void startOnce() {
    g_in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    g_isTty = g_in != INVALID_HANDLE_VALUE && g_in && GetConsoleMode(g_in, &mode) ? 1 : 0;
    if (g_isTty) {
        // Keys one at a time, no echo; Ctrl+C still reaches the control handler.
        g_savedMode = mode;
        DWORD raw = (mode & ~(DWORD)(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_QUICK_EDIT_MODE)) |
                    ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
        if (SetConsoleMode(g_in, raw)) {
            InterlockedExchange(&g_modeChanged, 1);
            atexit(restoreTerminal);
            if (!g_hubInstalled) SetConsoleCtrlHandler(onCtrlPlain, TRUE);
        }
    }
    if (g_in && g_in != INVALID_HANDLE_VALUE)
        std::thread(readerLoop).detach();
    else
        console_queue_end();
}

}  // namespace

void os_console_start() {
    static std::once_flag started;
    std::call_once(started, startOnce);
}

void os_console_restore() { restoreTerminal(); }

void os_signals_install() {
    if (InterlockedExchange(&g_hubInstalled, 1)) return;
    g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onCtrlPlain, FALSE);
    SetConsoleCtrlHandler(onCtrl, TRUE);
    std::thread(watchdog).detach();
}

int os_stop_signal() { return (int)g_stopSignal; }

void os_signals_reraise(int sig) {
    if (sig <= 0) return;
    endNow(sig);
}

void os_console_set_terminal_hooks(void (*restore)(), void (*resume)()) {
    g_terminalRestore = restore;
    g_terminalResume = resume;
}

int os_console_is_tty() {
    os_console_start();
    return g_isTty;
}

int _getch() {
    os_console_start();
    // Media keys that waited for this character are counted now; taken by polling.
    return console_queue_take_char(nullptr);
}

int os_console_next_softkey(int* bits, int timeout_ms) {
    os_console_start();
    TCONSOLESOFTKEY k{};
    if (!console_queue_next_softkey(&k, timeout_ms)) return 0;
    // A console program gets no key messages, so GetKeyState would not see the modifiers:
    // this thread's key state is set to the event's, for the key callback that follows.
    BYTE state[256];
    if (GetKeyboardState(state)) {
        state[VK_SHIFT] = k.shift ? 0x80 : 0;
        state[VK_CONTROL] = k.ctrl ? 0x80 : 0;
        state[VK_MENU] = k.alt ? 0x80 : 0;
        SetKeyboardState(state);
    }
    if (bits) *bits = k.bits;
    return 1;
}
