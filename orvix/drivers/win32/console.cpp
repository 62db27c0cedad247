// The g15 driver's tty port on Windows: the LCD drawn in the console in virtual-terminal mode
// with the same half-block and braille pictures as on Linux (orvix/tty_picture.cpp), soft
// keys from the console layer (os/win32/console.cpp reads the keyboard).
//
// A writer thread owns the console's output: a refresh only hands it the newest frame, and
// it writes at most 60 pictures a second, always the latest. It follows the window's size and
// keeps what the program prints in the rows below the picture (a scroll region there), so the
// picture is never scrolled away. The console's mode, code page, scroll region and cursor are
// put back at every ending: close, exit, Ctrl+C and the window's close.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvix/display.h"
#include "orvix/tty_picture.h"
#include "os/console.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef DISABLE_NEWLINE_AUTO_RETURN
#define DISABLE_NEWLINE_AUTO_RETURN 0x0008
#endif

namespace {

constexpr int kPictureIntervalMs = 1000 / 60;
// The window's size is asked this often too: not every console reports a resize as input.
constexpr int kSizeCheckMs = 250;

using Clock = std::chrono::steady_clock;

struct TCONSOLEOUT {
    HANDLE out = INVALID_HANDLE_VALUE;
    bool ownHandle = false;  // CONOUT$ opened here (standard output is not the console)
    DWORD savedMode = 0;
    UINT savedCodePage = 0;
    HANDLE wake = nullptr;  // refreshes, resizes and close wake the writer
    std::thread writer;

    std::mutex m;  // guards the fields down to `stop`
    std::vector<uint8_t> pending;
    bool havePending = false;
    bool stop = false;

    // The writer's own state.
    int width = 0, height = 0;
    std::vector<uint8_t> frame;
    bool haveFrame = false;
    std::string last;  // the picture on the console ("" after a clear)
    int cols = -1, rows = -1;
    bool tooSmall = false;
};

// For the restore hook, which the console layer may call from its control handler thread.
TCONSOLEOUT* volatile g_console = nullptr;
volatile LONG g_restored = 1;
volatile LONG g_resized = 0;
// Where the cursor goes when the console is handed back: 0 leaves it where the program's
// output stands (inside the region below the picture), n > 0 moves it to line n.
volatile LONG g_belowLine = 0;

void writeAll(HANDLE h, const std::string& s) {
    const char* p = s.data();
    size_t n = s.size();
    while (n > 0) {
        DWORD w = 0;
        if (!WriteFile(h, p, (DWORD)n, &w, nullptr) || w == 0) return;
        p += w;
        n -= w;
    }
}

// Puts back what open changed; once per open, from whichever ending comes first.
void restoreConsole() {
    TCONSOLEOUT* c = g_console;
    if (!c || InterlockedExchange(&g_restored, 1)) return;
    std::string s;
    int below = (int)g_belowLine;
    if (below > 0) {
        char at[32];
        snprintf(at, sizeof at, "\x1b[r\x1b[%d;1H", below);
        s = at;
    } else {
        s = "\x1b"
            "7\x1b[r\x1b"
            "8";  // the region goes, the cursor stays
    }
    s += "\x1b[0m\x1b[?25h";
    writeAll(c->out, s);
    SetConsoleMode(c->out, c->savedMode);
    if (c->savedCodePage) SetConsoleOutputCP(c->savedCodePage);
}

void onResize() {
    InterlockedExchange(&g_resized, 1);
    TCONSOLEOUT* c = g_console;
    if (c) SetEvent(c->wake);
}

void readSize(TCONSOLEOUT* c) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    int cols = 0, rows = 0;
    if (GetConsoleScreenBufferInfo(c->out, &info)) {
        cols = info.srWindow.Right - info.srWindow.Left + 1;
        rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    }
    // A console that tells no size gets the whole picture.
    if (cols <= 0) cols = c->width;
    if (rows <= 0) rows = (c->height + 1) / 2 + 1;
    if (cols != c->cols || rows != c->rows) {
        c->cols = cols;
        c->rows = rows;
        c->last.clear();  // cleared and drawn again
    }
}

void draw(TCONSOLEOUT* c) {
    std::string out;
    if (orvix_tty_too_small(c->width, c->height, c->cols, c->rows)) {
        if (!c->tooSmall || c->last.empty()) {
            out = "\x1b[r" + orvix_tty_too_small_text(c->width, c->height, c->cols, c->rows);
            c->last = "small";
        }
        c->tooSmall = true;
        g_belowLine = c->rows;
    } else {
        if (c->tooSmall) c->last.clear();
        c->tooSmall = false;
        bool half = orvix_tty_fits_half(c->width, c->height, c->cols, c->rows);
        std::string s = orvix_tty_render(c->frame.data(), c->width, c->height,
                                         half ? c->cols : orvix_tty_braille_cols(c->width), c->rows);
        int lines = half ? (c->height + 1) / 2 : orvix_tty_braille_lines(c->height);
        int first = lines + 2;  // a blank line between the picture and the program's output
        if (c->last.empty()) {
            out = "\x1b[?25l\x1b[r\x1b[2J" + s;
            if (first <= c->rows) {
                char region[48];
                snprintf(region, sizeof region, "\x1b[%d;%dr\x1b[%d;1H", first, c->rows, first);
                out += region;
                g_belowLine = 0;
            } else {
                g_belowLine = lines + 1;
            }
        } else if (s != c->last) {
            // The program's output goes on where it stood.
            out =
                "\x1b"
                "7" +
                orvix_tty_changed_lines(c->last, s) +
                "\x1b"
                "8";
        }
        c->last = std::move(s);
    }
    if (!out.empty()) writeAll(c->out, out);
}

void writerMain(TCONSOLEOUT* c) {
    bool dirty = false;
    Clock::time_point nextSlot{}, nextSizeCheck{};
    for (;;) {
        Clock::time_point now = Clock::now();
        auto until = nextSizeCheck;
        if (dirty && nextSlot < until) until = nextSlot;
        DWORD wait =
            until <= now ? 0 : (DWORD)std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        WaitForSingleObject(c->wake, wait);
        bool stopping;
        {
            std::lock_guard<std::mutex> g(c->m);
            if (c->havePending) {
                c->frame.swap(c->pending);
                c->havePending = false;
                c->haveFrame = true;
                dirty = true;
            }
            stopping = c->stop;
        }
        now = Clock::now();
        if (InterlockedExchange(&g_resized, 0) || now >= nextSizeCheck) {
            int cols = c->cols, rows = c->rows;
            readSize(c);
            if (cols != c->cols || rows != c->rows) dirty = true;
            nextSizeCheck = now + std::chrono::milliseconds(kSizeCheckMs);
        }
        if (!c->haveFrame) dirty = false;
        // The last frame is shown whole before the console is handed back.
        if (dirty && (now >= nextSlot || stopping)) {
            draw(c);
            nextSlot = now + std::chrono::milliseconds(kPictureIntervalMs);
            dirty = false;
        }
        if (stopping) break;
    }
}

// The console to draw on: standard output when it is one, else the process's console.
bool openConsole(TCONSOLEOUT* c) {
    DWORD mode = 0;
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    if (h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
        c->out = h;
    } else {
        h = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        if (!GetConsoleMode(h, &mode)) {
            CloseHandle(h);
            return false;
        }
        c->out = h;
        c->ownHandle = true;
    }
    c->savedMode = mode;
    return true;
}

int ttyOpen(TDEVICE* dev) {
    if (g_console) {
        printf("Orvix: g15/tty: the console already shows a display\n");
        return 0;
    }
    auto* c = new TCONSOLEOUT;
    if (!openConsole(c)) {
        delete c;
        printf(
            "Orvix: g15/tty: no console to draw on (start ampdeck in a console window, or "
            "choose displaydriver=file with portdriver=png for image files in orvix.cfg)\n");
        return 0;
    }
    // The cursor waits at the end of a full line as a terminal's does, so a picture as wide as
    // the window does not move down a line by itself (the C library writes its new lines as
    // CR LF, so the program's own output is not changed by this). Older consoles lack it.
    DWORD vt = c->savedMode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (!SetConsoleMode(c->out, vt | DISABLE_NEWLINE_AUTO_RETURN) && !SetConsoleMode(c->out, vt)) {
        if (c->ownHandle) CloseHandle(c->out);
        delete c;
        printf(
            "Orvix: g15/tty: this console has no virtual-terminal mode (Windows 10 or later "
            "draws the picture; else choose displaydriver=file in orvix.cfg)\n");
        return 0;
    }
    c->savedCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    c->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    c->width = dev->width;
    c->height = dev->height;
    dev->priv = c;
    g_belowLine = 0;
    g_console = c;
    InterlockedExchange(&g_restored, 0);
    InterlockedExchange(&g_resized, 1);
    os_console_start();
    os_console_set_terminal_hooks(restoreConsole, onResize);
    static bool atExit = false;
    if (!atExit) {
        atExit = true;
        atexit(restoreConsole);
    }
    writeAll(c->out, "\x1b[?25l");
    c->writer = std::thread(writerMain, c);
    return 1;
}

void ttyClose(TDEVICE* dev) {
    auto* c = static_cast<TCONSOLEOUT*>(dev->priv);
    if (!c) return;
    {
        std::lock_guard<std::mutex> g(c->m);
        c->stop = true;
    }
    SetEvent(c->wake);
    c->writer.join();
    os_console_set_terminal_hooks(nullptr, nullptr);
    restoreConsole();
    g_console = nullptr;
    if (c->ownHandle) CloseHandle(c->out);
    CloseHandle(c->wake);
    delete c;
    dev->priv = nullptr;
}

int ttyBlit(TDEVICE* dev, const uint8_t* px) {
    auto* c = static_cast<TCONSOLEOUT*>(dev->priv);
    size_t bytes = (size_t)dev->width * dev->height;
    {
        std::lock_guard<std::mutex> g(c->m);
        c->pending.assign(px, px + bytes);
        c->havePending = true;
    }
    SetEvent(c->wake);
    return 1;
}

int ttyPoll(TDEVICE*, int* bits, int timeout_ms) { return os_console_next_softkey(bits, timeout_ms); }

void ttyEndPoll(TDEVICE*) { os_console_interrupt_softkey_wait(); }

}  // namespace

const TORVIXPORT orvix_port_tty = {"g15", "tty", 0, ttyOpen, ttyClose, ttyBlit, ttyPoll, ttyEndPoll};
