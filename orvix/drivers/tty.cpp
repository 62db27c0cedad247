// The g15 driver's tty port: the LCD drawn in the terminal, soft keys from the console layer.
// The picture goes to stdout when it is a terminal, else to /dev/tty. Keyboard bytes are
// read and decoded only by os/console; this port takes its soft-key events.
//
// At most 60 pictures a second are written, always the latest frame (the pages may step
// faster; the pacing is orvix/tty_pace.h). A refresh whose picture is due and finds the
// terminal free writes it at once; a writer thread writes the rest: a frame that must wait
// for its slot, what a full terminal did not take, the redraws. Our descriptor of the
// terminal does not block, so a slow terminal never holds up the refresh. The writer learns
// the window size from SIGWINCH, redraws after Ctrl-Z and fg, and shows what the program
// prints on the same terminal in the rows below the picture, where the picture cannot
// cover it.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvix/display.h"
#include "orvix/tty_pace.h"
#include "orvix/tty_picture.h"
#include "os/console.h"

namespace {

constexpr size_t kMessagesKept = 64;

using Clock = std::chrono::steady_clock;

// Its fields go from the largest to the smallest, so that none is padded.
struct TTTY {
    std::thread writer;
    // All but the descriptors, the frame size and nonBlocking (set at open) are guarded by m:
    // the refresh draws as well as the writer.
    std::vector<uint8_t> frame;  // the newest frame
    std::vector<uint8_t> shownCells;  // the picture's cells on the terminal, line by line
    std::vector<uint8_t> lineCells;  // a changed line's cells, kept for their room
    std::vector<uint8_t> shownFrame;  // the frame they were drawn from
    std::string unsent;  // what the terminal has not taken yet, sent before anything new
    std::string outBuf;  // a picture's bytes, kept for its room
    std::string partial;  // a message line not yet ended
    std::mutex m;
    TTTYPACE pace;  // at most 60 pictures a second
    std::deque<std::string> kept;  // message lines, newest last
    int fd = -1;  // the terminal we draw on (our own descriptor)
    int messages = -1;  // read end of what the program prints to this terminal, or -1
    int messagesIn = -1;  // its write end, put on stdout / stderr again after fg
    int savedOut = -1, savedErr = -1;  // the terminal as stdout / stderr, to put back
    int width = 0, height = 0;
    int cols = -1, rows = -1;
    int lines = 0;  // picture lines on the terminal
    int shownLines = 0;  // lines in shownCells
    int wake[2] = {-1, -1};  // refreshes, signals and close wake the writer through this
    bool nonBlocking = false;  // fd is an open file of its own that does not block
    bool stop = false;
    bool haveFrame = false;
    bool dirty = false;  // the terminal does not show the newest frame (or the messages) yet
    bool onScreen = false;  // the terminal shows what the fields above say (not after a clear)
    bool messagesChanged = false;
    bool tooSmall = false;
};

// For the signal handlers: the one terminal we draw on.
std::atomic<int> g_fd{-1};
std::atomic<int> g_wakeFd{-1};
std::atomic<int> g_belowLine{1};  // where the cursor goes when the terminal is handed back
std::atomic<int> g_savedOut{-1}, g_savedErr{-1};
std::atomic<int> g_messagesIn{-1};  // write end of the message pipe
// Set by the signal handlers, taken by the writer thread (lock-free atomics are safe in both).
std::atomic<int> g_sizeChanged{1};
std::atomic<int> g_redraw{0};

// Async-signal-safe: waits for a terminal that does not block to take everything.
void writeAll(int fd, const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
            continue;
        }
        if (w <= 0) return;
        s += w;
        n -= (size_t)w;
    }
}

// Writes what the terminal takes without waiting; the rest is kept in `unsent`. A terminal
// that blocks gets it all from the writer, outside the lock.
void send(TTTY* t, const char* s, size_t n) {
    if (!t->nonBlocking) {
        t->unsent.append(s, n);
        return;
    }
    while (n > 0) {
        ssize_t w = write(t->fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) break;
        if (w <= 0) return;  // the terminal is gone: nothing more can be shown
        s += w;
        n -= (size_t)w;
    }
    t->unsent.append(s, n);
}

// Sends what the terminal did not take before; true when nothing is left.
bool flushUnsent(TTTY* t) {
    if (t->unsent.empty() || !t->nonBlocking) return t->unsent.empty();
    std::string rest;
    rest.swap(t->unsent);
    send(t, rest.data(), rest.size());
    return t->unsent.empty();
}

void wakeWriter() {
    int fd = g_wakeFd.load();
    if (fd < 0) return;
    int saved = errno;
    char b = 1;
    if (write(fd, &b, 1) < 0) {}
    errno = saved;
}

// Async-signal-safe: the cursor shown below the picture and its messages, scrolling whole,
// and stdout / stderr on the terminal again (so the shell's and our last words are readable).
void handBack() {
    int fd = g_fd.load();
    if (fd < 0) return;
    char buf[48];
    int n = snprintf(buf, sizeof buf, "\x1b[r\x1b[%d;1H\x1b[0m\x1b[?25h", g_belowLine.load());
    if (n > 0) writeAll(fd, buf, (size_t)n);
    int out = g_savedOut.load(), err = g_savedErr.load();
    if (out >= 0) dup2(out, STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
}

// After fg: take the program's output again and draw everything anew.
void takeBack() {
    int fd = g_fd.load();
    if (fd < 0) return;
    int in = g_messagesIn.load();
    if (in >= 0 && g_savedOut.load() >= 0) dup2(in, STDOUT_FILENO);
    if (in >= 0 && g_savedErr.load() >= 0) dup2(in, STDERR_FILENO);
    g_redraw = 1;
    wakeWriter();
}

void onWinch(int) {
    g_sizeChanged = 1;
    wakeWriter();
}

// A message line cut to the terminal's width (bytes of a UTF-8 sequence kept together).
std::string clipped(const std::string& line, int cols) {
    std::string out;
    int shown = 0;
    for (size_t i = 0; i < line.size(); i++) {
        unsigned char c = (unsigned char)line[i];
        if ((c & 0xC0) != 0x80) {
            if (shown >= cols) break;
            shown++;
        }
        if (c == '\t') c = ' ';
        if (c < 0x20 && c != '\t') continue;  // no control codes of the program's own
        out += (char)c;
    }
    return out;
}

void readSize(TTTY* t) {
    struct winsize ws {};
    int cols = 0, rows = 0;
    if (ioctl(t->fd, TIOCGWINSZ, &ws) == 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    }
    // A terminal that reports no size (0 x 0) gets the whole picture.
    if (cols <= 0) cols = t->width;
    if (rows <= 0) rows = (t->height + 1) / 2 + 1;
    if (cols != t->cols || rows != t->rows) {
        t->cols = cols;
        t->rows = rows;
        t->onScreen = false;  // cleared and drawn again
    }
}

// What fills the terminal when even braille cells do not fit.
std::string tooSmallText(const TTTY* t) { return orvix_tty_too_small_text(t->width, t->height, t->cols, t->rows); }

// The message lines as terminal rows: a line longer than the terminal is wide goes on in
// the next rows, so no part of it is lost.
std::vector<std::string> messageRows(const TTTY* t) {
    std::vector<std::string> rows;
    int cols = t->cols > 0 ? t->cols : 80;
    for (const std::string& line : t->kept) {
        std::string rest = clipped(line, 1 << 20);
        do {
            std::string row = clipped(rest, cols);
            rows.push_back(row);
            rest.erase(0, row.size());
        } while (!rest.empty());
    }
    return rows;
}

void drawMessages(TTTY* t, std::string& out) {
    int first = t->lines + 2;  // a blank line between the picture and the messages
    int room = t->rows - first + 1;
    if (room <= 0) return;
    std::vector<std::string> rows = messageRows(t);
    size_t show = rows.size() < (size_t)room ? rows.size() : (size_t)room;
    size_t from = rows.size() - show;
    for (int i = 0; i < room; i++) {
        char pos[32];
        snprintf(pos, sizeof pos, "\x1b[%d;1H", first + i);
        out += pos;
        if ((size_t)i < show) out += rows[from + (size_t)i];
        out += "\x1b[K";
    }
    g_belowLine = first + (int)show;
}

// A picture line as the terminal gets it: one that fills the terminal's width needs no line
// clear, and one after its last column would clear that column where the cursor stays on it.
void renderLine(const TTTY* t, std::string& out, const TTTYGEOMETRY& g, const uint8_t* cells) {
    orvix_tty_cells_render(out, cells, g.cells, g.half);
    if (g.cells >= t->cols && out.size() >= 3) out.resize(out.size() - 3);
}

// The picture's lines that changed since the last picture: only lines whose rows of the
// frame differ are looked at again, and of those only the cells that changed are sent.
void drawPicture(TTTY* t, const TTTYGEOMETRY& g, std::string& out) {
    const size_t rowBytes = (size_t)t->width;
    const size_t cells = (size_t)g.cells;
    bool whole = !t->onScreen || t->shownLines != g.lines || t->shownCells.size() != (size_t)g.lines * cells ||
                 t->shownFrame.size() != t->frame.size();
    if (whole) {
        t->shownLines = g.lines;
        t->shownCells.assign((size_t)g.lines * cells, 0);
        out = "\x1b[?25l\x1b[2J\x1b[H";
        for (int l = 0; l < g.lines; l++) {
            uint8_t* shown = t->shownCells.data() + (size_t)l * cells;
            orvix_tty_line_cells(shown, t->frame.data(), t->width, t->height, g, l);
            renderLine(t, out, g, shown);
            if (l + 1 < g.lines) out += "\r\n";
        }
        t->shownFrame = t->frame;
        t->messagesChanged = true;
        return;
    }
    std::vector<uint8_t>& now = t->lineCells;
    now.resize(cells);
    for (int l = 0; l < g.lines; l++) {
        int y = l * g.cellH, n = g.cellH < t->height - y ? g.cellH : t->height - y;
        size_t at = (size_t)y * rowBytes, bytes = (size_t)n * rowBytes;
        if (memcmp(t->frame.data() + at, t->shownFrame.data() + at, bytes) == 0) continue;
        memcpy(t->shownFrame.data() + at, t->frame.data() + at, bytes);
        orvix_tty_line_cells(now.data(), t->frame.data(), t->width, t->height, g, l);
        uint8_t* shown = t->shownCells.data() + (size_t)l * cells;
        if (memcmp(now.data(), shown, cells) == 0) continue;
        orvix_tty_cells_change(out, l + 1, shown, now.data(), g.cells, g.half);
        memcpy(shown, now.data(), cells);
    }
}

void draw(TTTY* t) {
    std::string& out = t->outBuf;
    out.clear();
    bool small = orvix_tty_too_small(t->width, t->height, t->cols, t->rows);
    if (small) {
        if (!t->tooSmall || !t->onScreen) out = tooSmallText(t);
        t->onScreen = true;
        t->shownLines = 0;
        t->shownCells.clear();
        t->tooSmall = true;
        t->lines = 0;
        g_belowLine = t->rows;
    } else {
        if (t->tooSmall) t->onScreen = false;
        t->tooSmall = false;
        bool half = orvix_tty_fits_half(t->width, t->height, t->cols, t->rows);
        TTTYGEOMETRY g =
            orvix_tty_geometry(t->width, t->height, half ? t->cols : orvix_tty_braille_cols(t->width), t->rows);
        t->lines = half ? (t->height + 1) / 2 : orvix_tty_braille_lines(t->height);
        drawPicture(t, g, out);
        t->onScreen = true;
        g_belowLine = t->lines + 1;
        if (t->messagesChanged) drawMessages(t, out);
    }
    t->messagesChanged = false;
    if (!out.empty()) send(t, out.data(), out.size());
}

// Takes what the program printed; whole lines go to the message area.
void readMessages(TTTY* t) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(t->messages, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] == '\n') {
                t->kept.push_back(t->partial);
                t->partial.clear();
                if (t->kept.size() > kMessagesKept) t->kept.pop_front();
                t->messagesChanged = true;
            } else if (buf[i] != '\r') {
                t->partial += buf[i];
            }
        }
        if (n < (ssize_t)sizeof buf) return;
    }
}

// Draws the newest frame when its slot has come (or the port closes). Called with m held.
void drawIfDue(TTTY* t, Clock::time_point now, bool stopping) {
    if (!t->haveFrame) t->dirty = false;
    if (!t->dirty || !t->unsent.empty() || (now < t->pace.dueAt() && !stopping)) return;
    draw(t);
    t->pace.drawn(now);
    t->dirty = false;
}

void writerMain(TTTY* t) {
    for (;;) {
        // Asleep until the picture's slot, to the microsecond: a wait in whole milliseconds
        // rounded up would hold each picture up to two milliseconds past it. While the
        // terminal is full, until it takes more.
        timespec left{};
        timespec* timeout = nullptr;
        bool full;
        {
            std::lock_guard<std::mutex> g(t->m);
            full = !t->unsent.empty();
            if (t->dirty && !full) {
                auto due = t->pace.dueAt();
                auto now = Clock::now();
                long long ns =
                    due <= now ? 0 : (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(due - now).count();
                left.tv_sec = (time_t)(ns / 1000000000);
                left.tv_nsec = (long)(ns % 1000000000);
                timeout = &left;
            }
        }
        pollfd p[3] = {{t->wake[0], POLLIN, 0}, {full ? t->fd : -1, POLLOUT, 0}, {t->messages, POLLIN, 0}};
        int r = ppoll(p, t->messages >= 0 ? 3 : 2, timeout, nullptr);
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && (p[0].revents & POLLIN)) {
            char junk[64];
            while (read(t->wake[0], junk, sizeof junk) == (ssize_t)sizeof junk) {}
        }
        std::unique_lock<std::mutex> g(t->m);
        if (t->messages >= 0 && r > 0 && (p[2].revents & (POLLIN | POLLHUP))) {
            readMessages(t);
            t->dirty = t->dirty || t->messagesChanged;
        }
        if (g_sizeChanged.exchange(0)) {
            readSize(t);
            t->dirty = true;
        }
        if (g_redraw.exchange(0)) {
            t->onScreen = false;
            t->dirty = true;
        }
        bool stopping = t->stop;
        flushUnsent(t);
        // The last frame is shown whole before the terminal is handed back.
        drawIfDue(t, Clock::now(), stopping);
        if (stopping || !t->nonBlocking) {
            std::string rest;
            rest.swap(t->unsent);
            g.unlock();
            writeAll(t->fd, rest.data(), rest.size());
        }
        if (stopping) break;
    }
}

// The locale's character set, as the program would decode it; empty when nothing is set.
std::string localeCharset() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = getenv(name);
        if (v && *v) return v;
    }
    return "";
}

bool namesUtf8(std::string s) {
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
}

// What the program prints on the terminal we draw on goes through a pipe to the message area.
void captureOutput(TTTY* t) {
    struct stat term {};
    if (fstat(t->fd, &term) != 0) return;
    auto sameTerminal = [&](int fd) {
        struct stat st {};
        return isatty(fd) && fstat(fd, &st) == 0 && st.st_rdev == term.st_rdev;
    };
    bool out = sameTerminal(STDOUT_FILENO), err = sameTerminal(STDERR_FILENO);
    if (!out && !err) return;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    fflush(stdout);
    fflush(stderr);
    if (out) {
        t->savedOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        dup2(p[1], STDOUT_FILENO);
    }
    if (err) {
        t->savedErr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        dup2(p[1], STDERR_FILENO);
    }
    t->messagesIn = p[1];
    g_messagesIn = p[1];
    t->messages = p[0];
    g_savedOut = t->savedOut;
    g_savedErr = t->savedErr;
}

void releaseOutput(TTTY* t) {
    if (t->messages < 0) return;
    fflush(stdout);
    fflush(stderr);
    g_savedOut = -1;
    g_savedErr = -1;
    g_messagesIn = -1;
    if (t->savedOut >= 0) dup2(t->savedOut, STDOUT_FILENO);
    if (t->savedErr >= 0) dup2(t->savedErr, STDERR_FILENO);
    // Lines printed after the writer stopped, below the rest.
    readMessages(t);
    if (t->savedOut >= 0) close(t->savedOut);
    if (t->savedErr >= 0) close(t->savedErr);
    close(t->messages);
    close(t->messagesIn);
    t->messages = t->messagesIn = t->savedOut = t->savedErr = -1;
}

int ttyOpen(TDEVICE* dev) {
    const char* term = getenv("TERM");
    if (term && strcmp(term, "dumb") == 0) {
        printf(
            "Orvix: g15/tty: TERM=dumb cannot show the picture (run ampdeck in a terminal "
            "such as xterm, or choose portdriver=sdl or displaydriver=file in orvix.cfg)\n");
        return 0;
    }
    // "C" and "POSIX" (or nothing) say nothing about the terminal: containers and services
    // run so on UTF-8 terminals. A locale that names another character set is believed.
    std::string charset = localeCharset();
    bool unknown = charset.empty() || charset == "C" || charset == "POSIX";
    if (!unknown && !namesUtf8(charset)) {
        printf(
            "Orvix: g15/tty: the terminal's character set (%s) is not UTF-8 (set "
            "LANG=C.UTF-8, or choose portdriver=sdl or displaydriver=file in orvix.cfg)\n",
            charset.c_str());
        return 0;
    }
    if (g_fd.load() >= 0) {
        printf("Orvix: g15/tty: the terminal already shows a display\n");
        return 0;
    }
    // An open file of our own, so that it may not block without the shell's stdout
    // (the same open file as a copy of it) ceasing to block too.
    int fd = -1;
    bool nonBlocking = true;
    if (isatty(STDOUT_FILENO)) {
        const char* name = ttyname(STDOUT_FILENO);
        if (name) fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
            nonBlocking = false;
        }
    } else {
        fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0) {
        printf(
            "Orvix: g15/tty: no terminal to draw on (start ampdeck in a terminal, or choose "
            "portdriver=sdl for a window or displaydriver=file with portdriver=png for image "
            "files in orvix.cfg)\n");
        return 0;
    }
    auto* t = new TTTY;
    t->fd = fd;
    t->nonBlocking = nonBlocking;
    t->width = dev->width;
    t->height = dev->height;
    if (pipe2(t->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(fd);
        delete t;
        printf("Orvix: g15/tty: %s\n", strerror(errno));
        return 0;
    }
    dev->priv = t;
    os_console_start();
    captureOutput(t);
    g_belowLine = 1;
    g_fd = fd;
    g_wakeFd = t->wake[1];
    g_sizeChanged = 1;
    struct sigaction sa {};
    sa.sa_handler = onWinch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
    os_console_set_terminal_hooks(handBack, takeBack);
    static bool atExit = false;
    if (!atExit) {
        atExit = true;
        atexit(handBack);
    }
    writeAll(fd, "\x1b[?25l", 6);
    t->writer = std::thread(writerMain, t);
    return 1;
}

void ttyClose(TDEVICE* dev) {
    auto* t = static_cast<TTTY*>(dev->priv);
    if (!t) return;
    {
        std::lock_guard<std::mutex> g(t->m);
        t->stop = true;
    }
    wakeWriter();
    t->writer.join();
    signal(SIGWINCH, SIG_DFL);
    os_console_set_terminal_hooks(nullptr, nullptr);
    g_wakeFd = -1;
    releaseOutput(t);
    if (!t->kept.empty() || !t->partial.empty()) {
        // What came after the last picture, so that nothing printed is lost.
        t->messagesChanged = true;
        if (!t->partial.empty()) t->kept.push_back(t->partial);
        if (!t->tooSmall) {
            std::string out;
            drawMessages(t, out);
            writeAll(t->fd, out.data(), out.size());
        }
    }
    handBack();
    g_fd = -1;
    close(t->fd);
    close(t->wake[0]);
    close(t->wake[1]);
    delete t;
    dev->priv = nullptr;
}

// The frame is drawn here when its slot has come and the terminal has taken all before it;
// else the writer is woken to draw it in time (it needs no wake when a frame already waits
// for the same slot).
int ttyBlit(TDEVICE* dev, const uint8_t* px) {
    auto* t = static_cast<TTTY*>(dev->priv);
    size_t bytes = (size_t)dev->width * dev->height;
    bool wake;
    {
        std::lock_guard<std::mutex> g(t->m);
        bool waited = t->dirty;
        Clock::time_point before = t->pace.dueAt(), now = Clock::now();
        t->frame.assign(px, px + bytes);
        t->haveFrame = true;
        t->dirty = true;
        t->pace.frameIn(now);
        // A resize or a redraw after fg is the writer's to take first.
        if (g_sizeChanged.load() == 0 && g_redraw.load() == 0 && t->nonBlocking) drawIfDue(t, now, false);
        wake = t->dirty ? !waited || t->pace.dueAt() != before : !t->unsent.empty();
    }
    if (wake) wakeWriter();
    return 1;
}

int ttyPoll(TDEVICE*, int* bits, int timeout_ms) { return os_console_next_softkey(bits, timeout_ms); }

void ttyEndPoll(TDEVICE*) { os_console_interrupt_softkey_wait(); }

}  // namespace

const TORVIXPORT orvix_port_tty = {"g15", "tty", 0, ttyOpen, ttyClose, ttyBlit, ttyPoll, ttyEndPoll};
