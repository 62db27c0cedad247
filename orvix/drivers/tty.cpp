// The g15 driver's tty port: the LCD drawn in the terminal, soft keys from the console layer.
// The picture goes to stdout when it is a terminal, else to /dev/tty. Keyboard bytes are
// read and decoded only by os/console; this port takes its soft-key events.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "orvix/display.h"
#include "os/console.h"
#include "os/posix/fdio.h"

struct TTTY {
    int fd;
    bool ownFd;
    int lines;         // lines of the last picture, to leave the cursor below it
    std::string last;  // the last picture written: an unchanged one is not written again
    int cols, rows;    // terminal size at the last picture
    std::vector<uint8_t> lastFrame;  // the frame of that picture: unchanged, nothing to build
};

// The one terminal we draw on, for the restore at exit or on a signal.
static std::atomic<int> g_restoreFd{-1};
static std::atomic<int> g_restoreLine{0};
static struct sigaction g_prev[3];
static const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

static void writeAll(int fd, const char* s, size_t n) { os_fd_write_all(fd, s, n, -1); }

// Shows the cursor again below the picture; safe in a signal handler.
static void restoreTerminal() {
    int fd = g_restoreFd.exchange(-1);
    if (fd < 0) return;
    char buf[32];
    int line = g_restoreLine.load() + 1;
    int n = snprintf(buf, sizeof buf, "\x1b[%d;1H\x1b[0m\x1b[?25h", line);
    if (n > 0) writeAll(fd, buf, (size_t)n);
}

static void onSignal(int sig) {
    restoreTerminal();
    for (int i = 0; i < 3; i++) {
        if (kSignals[i] != sig) continue;
        // Hand over to whoever was there before us (the console layer restores termios).
        sigaction(sig, &g_prev[i], nullptr);
        if (g_prev[i].sa_handler != SIG_IGN) raise(sig);
        return;
    }
}

static void installRestore() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    atexit(restoreTerminal);
    for (int i = 0; i < 3; i++) {
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(kSignals[i], &sa, &g_prev[i]);
    }
}

// Appends the UTF-8 form of a code point below U+10000.
static void putUtf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | (cp >> 6));
        s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xE0 | (cp >> 12));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    }
}

std::string orvix_tty_render(const uint8_t* px, int width, int height, int cols, int rows) {
    std::string s = "\x1b[H";
    auto at = [&](int x, int y) { return x < width && y < height && px[(size_t)y * width + x]; };
    bool half = cols >= width;
    int cellW = half ? 1 : 2, cellH = half ? 2 : 4;
    int lines = (height + cellH - 1) / cellH;
    int cells = (width + cellW - 1) / cellW;
    if (rows > 0 && lines > rows) lines = rows;
    if (cols > 0 && cells > cols) cells = cols;
    for (int l = 0; l < lines; l++) {
        int y = l * cellH;
        for (int c = 0; c < cells; c++) {
            int x = c * cellW;
            if (half) {
                static const unsigned kHalf[4] = {' ', 0x2580, 0x2584, 0x2588};
                putUtf8(s, kHalf[at(x, y) | (at(x, y + 1) << 1)]);
            } else {
                // Braille dots: left column 1,2,3,7, right column 4,5,6,8.
                unsigned d = 0;
                d |= at(x, y) ? 0x01 : 0;
                d |= at(x, y + 1) ? 0x02 : 0;
                d |= at(x, y + 2) ? 0x04 : 0;
                d |= at(x, y + 3) ? 0x40 : 0;
                d |= at(x + 1, y) ? 0x08 : 0;
                d |= at(x + 1, y + 1) ? 0x10 : 0;
                d |= at(x + 1, y + 2) ? 0x20 : 0;
                d |= at(x + 1, y + 3) ? 0x80 : 0;
                putUtf8(s, 0x2800 + d);
            }
        }
        s += "\x1b[K";
        if (l + 1 < lines) s += "\r\n";
    }
    return s;
}

static int ttyOpen(TDEVICE* dev) {
    int fd = -1;
    bool own = false;
    if (isatty(STDOUT_FILENO)) {
        fd = STDOUT_FILENO;
    } else {
        fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        own = fd >= 0;
    }
    if (fd < 0) {
        printf("Orvix: g15/tty: no terminal to draw on\n");
        return 0;
    }
    auto* t = new TTTY{fd, own, 0, {}, -1, -1, {}};
    dev->priv = t;
    os_console_start();
    installRestore();
    g_restoreLine = 0;
    g_restoreFd = fd;
    writeAll(fd, "\x1b[?25l", 6);
    return 1;
}

static void ttyClose(TDEVICE* dev) {
    auto* t = static_cast<TTTY*>(dev->priv);
    if (!t) return;
    if (g_restoreFd.load() == t->fd) restoreTerminal();
    if (t->ownFd) ::close(t->fd);
    delete t;
    dev->priv = nullptr;
}

// The picture's lines: it starts at the home position and its lines are joined by CR LF.
static std::vector<std::string_view> pictureLines(const std::string& picture) {
    std::vector<std::string_view> lines;
    std::string_view rest(picture);
    if (rest.substr(0, 3) == "\x1b[H") rest.remove_prefix(3);
    for (;;) {
        size_t end = rest.find("\r\n");
        lines.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 2);
    }
    return lines;
}

// Only the lines that differ from the picture on the terminal, each at its own row: the
// graph and the title change every pass, most of the page does not.
static std::string changedLines(const std::string& before, const std::string& after) {
    std::vector<std::string_view> was = pictureLines(before), now = pictureLines(after);
    std::string out;
    for (size_t i = 0; i < now.size(); i++) {
        if (i < was.size() && was[i] == now[i]) continue;
        char at[32];
        snprintf(at, sizeof at, "\x1b[%zu;1H", i + 1);
        out += at;
        out += now[i];
    }
    return out;
}

static int ttyBlit(TDEVICE* dev, const uint8_t* px) {
    auto* t = static_cast<TTTY*>(dev->priv);
    struct winsize ws {};
    int cols = 0, rows = 0;
    if (ioctl(t->fd, TIOCGWINSZ, &ws) == 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    }
    // The main loop refreshes every pass: an unchanged frame on an unchanged terminal
    // costs one comparison, not a whole picture.
    size_t bytes = (size_t)dev->width * dev->height;
    if (cols == t->cols && rows == t->rows && t->lastFrame.size() == bytes &&
        memcmp(t->lastFrame.data(), px, bytes) == 0)
        return 1;
    t->lastFrame.assign(px, px + bytes);
    std::string s = orvix_tty_render(px, dev->width, dev->height, cols, rows);
    int cellH = cols >= dev->width ? 2 : 4;
    t->lines = (dev->height + cellH - 1) / cellH;
    if (rows > 0 && t->lines > rows) t->lines = rows;
    g_restoreLine = t->lines;
    // A resized terminal is cleared and drawn again even when the frame did not change.
    if (cols != t->cols || rows != t->rows) {
        t->cols = cols;
        t->rows = rows;
        t->last.clear();
        writeAll(t->fd, "\x1b[2J", 4);
    }
    if (s == t->last) return 1;
    std::string out = t->last.empty() ? s : changedLines(t->last, s);
    writeAll(t->fd, out.data(), out.size());
    t->last = std::move(s);
    return 1;
}

static int ttyPoll(TDEVICE*, int* bits, int timeout_ms) {
    return os_console_next_softkey(bits, timeout_ms);
}

const TORVIXPORT orvix_port_tty = {"g15", "tty", 0, ttyOpen, ttyClose, ttyBlit, ttyPoll};
