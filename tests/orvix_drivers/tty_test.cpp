// The tty port in a pseudo-terminal: the picture it prints for a known frame (kept as golden
// text), the cursor restored on exit and on a signal, F-keys with modifiers in and callback
// bits with the modifier state out, and the one-line failure without a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstring>
#include <functional>

#include "helpers.h"
#include "tests/support/frame_text.h"
#include "orvix/display.h"
#include "orvix/tty_picture.h"
#include "os/clock.h"
#include "os/keys.h"

struct PtyRun {
    std::string output;
    int status = 0;
};

// Runs body in a child whose terminal is a new pty of cols x rows; feeds `input` to the
// terminal after `inputDelayMs`, one piece every gapMs, collects everything the child prints until it exits.
static PtyRun runInPty(int cols, int rows, const std::function<int()>& body, const std::vector<std::string>& input = {},
                       int inputDelayMs = 0, int gapMs = 150) {
    PtyRun r;
    winsize ws{};
    ws.ws_col = (unsigned short)cols;
    ws.ws_row = (unsigned short)rows;
    int master = -1;
    fflush(stdout);
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        alarm(20);  // a hung child must not hang the test
        _exit(body());
    }
    if (pid < 0) return r;
    auto start = std::chrono::steady_clock::now();
    size_t next = 0;
    int nextAt = inputDelayMs;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        int pr = poll(&p, 1, 20);
        if (pr > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;  // EIO once the child has gone
            r.output.append(buf, (size_t)n);
        }
        int ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                     .count();
        if (next < input.size() && ms >= nextAt) {
            if (write(master, input[next].data(), input[next].size()) < 0) {}
            next++;
            nextAt = ms + gapMs;
        }
        if (ms > 25000) break;
    }
    waitpid(pid, &r.status, 0);
    close(master);
    return r;
}

// The picture part of the output: the last frame from its cursor-home, escape codes and
// carriage returns removed, so the golden file reads as the LCD itself.
static std::string pictureOf(const std::string& out) {
    size_t home = out.rfind("\x1b[H");
    if (home == std::string::npos) return "";
    size_t end = out.find("\x1b[?25h", home);
    std::string pic = out.substr(home + 3, end == std::string::npos ? std::string::npos : end - home - 3);
    // Drop every control sequence (line clears, the restore's cursor move) and the CRs.
    std::string clean;
    for (size_t i = 0; i < pic.size(); i++) {
        if (pic.compare(i, 2, "\x1b[") == 0) {
            i += 2;
            while (i < pic.size() && !isalpha((unsigned char)pic[i])) i++;
            continue;
        }
        if (pic[i] == '\r') continue;
        clean += pic[i];
    }
    return clean + "\n";
}

static int showKnownFrame() {
    THWD* hw = lOpen();
    if (!lSelectDevice(hw, "g15", "tty", 160, 43, 1, 0, nullptr)) return 2;
    TestFrame t(hw, 160, 43);
    drawKnownPicture(t);
    int ok = lRefresh(&t.f);
    lClose(hw);
    return ok ? 0 : 3;
}

TEST(TtyPort, HalfBlocksOnAWideTerminalMatchTheGolden) {
    PtyRun r = runInPty(160, 30, [] { return showKnownFrame(); });
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    ASSERT_EQ(WEXITSTATUS(r.status), 0);
    size_t hide = r.output.find("\x1b[?25l"), home = r.output.find("\x1b[H");
    ASSERT_NE(hide, std::string::npos);
    EXPECT_LT(hide, home);
    EXPECT_NE(r.output.find("\x1b[?25h", home), std::string::npos) << "cursor not shown again";
    std::string pic = pictureOf(r.output);
    EXPECT_EQ(std::count(pic.begin(), pic.end(), '\n'), 22);  // 43 rows in 22 lines
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + "tty_halfblocks.txt", pic);
}

TEST(TtyPort, BrailleOnANarrowTerminalMatchesTheGolden) {
    PtyRun r = runInPty(100, 30, [] { return showKnownFrame(); });
    ASSERT_TRUE(WIFEXITED(r.status));
    ASSERT_EQ(WEXITSTATUS(r.status), 0);
    std::string pic = pictureOf(r.output);
    EXPECT_EQ(std::count(pic.begin(), pic.end(), '\n'), 11);  // 43 rows in 11 lines of 4
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + "tty_braille.txt", pic);
}

TEST(TtyPort, RenderClipsToATinyTerminal) {
    TestFrame t(nullptr, 160, 43);
    drawKnownPicture(t);
    std::string s = orvix_tty_render(t.px.data(), 160, 43, 10, 3);
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 2);  // three lines
    // Each line: ten braille cells of 3 bytes, then the line-clear code.
    size_t first = s.find("\x1b[K");
    EXPECT_EQ(first, 3u + 10 * 3);
}

TEST(TtyPort, CursorIsRestoredWhenASignalEndsTheProgram) {
    PtyRun r = runInPty(160, 30, [] {
        THWD* hw = lOpen();
        if (!lSelectDevice(hw, "g15", "tty", 160, 43, 1, 0, nullptr)) return 2;
        TestFrame t(hw, 160, 43);
        t.set(3, 3);
        lRefresh(&t.f);
        os_sleep_ms(200);  // the port's writer shows the picture within a sixtieth of a second
        raise(SIGTERM);
        return 4;
    });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
    EXPECT_EQ(WTERMSIG(r.status), SIGTERM);
    size_t home = r.output.rfind("\x1b[H");
    ASSERT_NE(home, std::string::npos);
    EXPECT_NE(r.output.find("\x1b[?25h", home), std::string::npos);
}

static int g_pipe = -1;
static int reportKeys(int, int keys, TDRIVER*) {
    char line[64];
    int n = snprintf(line, sizeof line, "%d %d %d %d\n", keys, GetKeyState(VK_SHIFT) < 0 ? 1 : 0,
                     GetKeyState(VK_CONTROL) < 0 ? 1 : 0, GetKeyState(VK_MENU) < 0 ? 1 : 0);
    if (write(g_pipe, line, (size_t)n) < 0) {}
    return 1;
}

TEST(TtyPort, FunctionKeysWithModifiersReachTheCallback) {
    // Terminals send no key-up, so the console layer holds an event's modifiers for a short
    // while; keys typed further apart than that must not share them.
    const int kGap = 400;
    struct Case {
        const char* seq;
        const char* line;
    } cases[] = {
        {"\x1bOP", "1 0 0 0"},    {"\x1bOQ", "2 0 0 0"},    {"\x1bOR", "4 0 0 0"},    {"\x1bOS", "8 0 0 0"},
        {"\x1b[1;2P", "1 1 0 0"}, {"\x1b[1;5Q", "2 0 1 0"}, {"\x1b[1;3R", "4 0 0 1"}, {"\x1b[1;2S", "8 1 0 0"},
        {"\x1b[1;6R", "4 1 1 0"}, {"\x1bOQ", "2 0 0 0"},  // modifiers of the event before do not stick
    };
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<std::string> input;
    for (const Case& c : cases) input.push_back(c.seq);
    const int n = (int)(sizeof cases / sizeof cases[0]);
    PtyRun r = runInPty(
        160, 30,
        [&] {
            close(fds[0]);
            g_pipe = fds[1];
            THWD* hw = lOpen();
            if (!lSelectDevice(hw, "g15", "tty", 160, 43, 1, 0, nullptr)) return 2;
            int id = lDriverNameToID(hw, "g15", 1);
            lSetDisplayOption(hw, id, LOPT_KEYCALLBACK, reinterpret_cast<intptr_t>(reportKeys));
            os_sleep_ms(kGap * n + 1500);
            lClose(hw);
            return 0;
        },
        input, 500, kGap);
    close(fds[1]);
    std::string got;
    char buf[512];
    ssize_t k;
    while ((k = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, (size_t)k);
    close(fds[0]);
    ASSERT_TRUE(WIFEXITED(r.status));
    std::string want;
    for (const Case& c : cases) want += std::string(c.line) + "\n";
    EXPECT_EQ(got, want);
}

TEST(TtyPort, NoTerminalFailsWithOneLine) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal: /dev/tty cannot open
        dup2(fds[1], 1);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        THWD* hw = lOpen();
        int r = lSelectDevice(hw, "g15", "tty", 160, 43, 1, 0, nullptr);
        fflush(stdout);
        lClose(hw);
        _exit(r == 0 ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t k;
    while ((k = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)k);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("terminal"), std::string::npos) << out;
}

// The terminal's screen after `out`, `cols` cells a line (a cell is a UTF-8 character): the
// cursor moves (ESC [ row ; col H, home, CR, LF), the line clear from the cursor, the whole
// clear, and characters written at the cursor. Other sequences change nothing on it.
static std::vector<std::string> screenAfter(const std::string& out, int lines, int cols = 160) {
    std::vector<std::vector<std::string>> cells((size_t)lines, std::vector<std::string>((size_t)cols, " "));
    int line = 0, col = 0;
    for (size_t i = 0; i < out.size();) {
        if (out.compare(i, 2, "\x1b[") == 0) {
            size_t end = i + 2;
            while (end < out.size() && !isalpha((unsigned char)out[end])) end++;
            std::string args = out.substr(i + 2, end - i - 2);
            char op = end < out.size() ? out[end] : 0;
            if (op == 'H') {
                size_t semi = args.find(';');
                line = args.empty() ? 0 : atoi(args.c_str()) - 1;
                col = semi == std::string::npos ? 0 : atoi(args.c_str() + semi + 1) - 1;
            }
            if (op == 'J')
                for (auto& l : cells) l.assign((size_t)cols, " ");
            if (op == 'K' && line >= 0 && line < lines)
                for (int c = col; c < cols; c++) cells[(size_t)line][(size_t)c] = " ";
            i = end + 1;
        } else if (out[i] == '\r') {
            col = 0;
            i++;
        } else if (out[i] == '\n') {
            line++;
            i++;
        } else {
            size_t n = (unsigned char)out[i] < 0x80 ? 1 : (unsigned char)out[i] < 0xE0 ? 2 : 3;
            if (line >= 0 && line < lines && col >= 0 && col < cols)
                cells[(size_t)line][(size_t)col] = out.substr(i, n);
            if (col < cols - 1) col++;  // the last column holds the cursor
            i += n;
        }
    }
    std::vector<std::string> screen;
    for (auto& l : cells) {
        std::string text;
        for (auto& c : l) text += c;
        screen.push_back(text);
    }
    return screen;
}

static int countOf(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
    return n;
}

// A frame whose first row toggles each refresh, so every picture rewrites line 1 once.
TEST(TtyPort, AtMostSixtyPicturesASecondAndTheLatestFrameLast) {
    PtyRun r = runInPty(160, 30, [] {
        THWD* hw = lOpen();
        if (!lSelectDevice(hw, "g15", "tty", 160, 43, 1, 0, nullptr)) return 2;
        TestFrame t(hw, 160, 43);
        for (int i = 0; i < 1000; i++) {  // a refresh a millisecond for a second
            t.f.buffer[0] = (uint8_t)(i & 1);
            t.f.buffer[40 * 160 + 80] = i == 999;  // only the last frame has this pixel
            lRefresh(&t.f);
            os_sleep_ms(1);
        }
        lClose(hw);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    ASSERT_EQ(WEXITSTATUS(r.status), 0);
    int pictures = countOf(r.output, "\x1b[1;1H") + 1;  // the first is written whole
    EXPECT_LE(pictures, 80) << "the refreshes came for at least a second";
    RecordProperty("pictures", pictures);
    EXPECT_GE(pictures, 5);
    // The picture left on the terminal is the last frame: its pixel (row 40, column 80) is in
    // the upper half of the block on line 21.
    std::vector<std::string> screen = screenAfter(r.output, 22);
    EXPECT_EQ(screen[20].substr(80, 3), "\xe2\x96\x80") << "the last frame was not shown";
}

// Runs body in a pty of 160 x 30 and changes the size to cols x rows after `resizeAfterMs`.
static PtyRun runAndResize(int cols, int rows, int resizeAfterMs, const std::function<int()>& body) {
    PtyRun r;
    winsize ws{};
    ws.ws_col = 160;
    ws.ws_row = 30;
    int master = -1;
    fflush(stdout);
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        alarm(20);
        _exit(body());
    }
    auto start = std::chrono::steady_clock::now();
    bool resized = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            r.output.append(buf, (size_t)n);
        }
        int ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                     .count();
        if (!resized && ms >= resizeAfterMs) {
            resized = true;
            r.output += "<resized>";
            ws.ws_col = (unsigned short)cols;
            ws.ws_row = (unsigned short)rows;
            ioctl(master, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the child
        }
        if (ms > 20000) break;
    }
    waitpid(pid, &r.status, 0);
    close(master);
    return r;
}

// One frame only, then a wait: whatever appears after the resize came from SIGWINCH alone.
static int oneFrameThenWait() {
    THWD* hw = lOpen();
    if (!lSelectDevice(hw, "g15", "tty", 160, 43, 1, 0, nullptr)) return 2;
    TestFrame t(hw, 160, 43);
    drawKnownPicture(t);
    lRefresh(&t.f);
    os_sleep_ms(1200);
    lClose(hw);
    return 0;
}

TEST(TtyPort, ResizeRedrawsWithoutANewFrame) {
    struct Case {
        int cols, rows;
        const char* shows;  // what the terminal shows after the resize
    } cases[] = {
        {100, 30, "\xe2\xa0"},  // braille cells
        {40, 10, "ampdeck: terminal too small (40x10)"},  // a message, not a crop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cols);
        PtyRun r = runAndResize(c.cols, c.rows, 400, oneFrameThenWait);
        ASSERT_TRUE(WIFEXITED(r.status));
        ASSERT_EQ(WEXITSTATUS(r.status), 0);
        size_t at = r.output.find("<resized>");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(r.output.find("\xe2\xa0"), r.output.find("\xe2\xa0", at)) << "braille before the resize";
        EXPECT_NE(r.output.find(c.shows, at), std::string::npos) << r.output.substr(at);
    }
}

TEST(TtyPort, WhatTheProgramPrintsStaysBelowThePicture) {
    PtyRun r = runInPty(160, 30, [] {
        THWD* hw = lOpen();
        if (!lSelectDevice(hw, "g15", "tty", 160, 43, 1, 0, nullptr)) return 2;
        TestFrame t(hw, 160, 43);
        drawKnownPicture(t);
        lRefresh(&t.f);
        printf("a message while the picture is up\n");
        printf("%s\n", (std::string(160, 'x') + "the rest").c_str());  // longer than a row
        fflush(stdout);
        os_sleep_ms(300);
        for (int i = 0; i < 5; i++) {  // later pictures do not cover it
            t.f.buffer[i] ^= 1;
            lRefresh(&t.f);
            os_sleep_ms(30);
        }
        lClose(hw);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    // The picture takes lines 1-22; the message goes to line 24, after a blank line.
    EXPECT_NE(r.output.find("\x1b[24;1Ha message while the picture is up\x1b[K"), std::string::npos)
        << r.output.substr(r.output.size() > 400 ? r.output.size() - 400 : 0);
    EXPECT_NE(r.output.find("\x1b[26;1Hthe rest\x1b[K"), std::string::npos) << "a long line goes on below";
}

TEST(TtyPort, ATerminalThatCannotShowThePictureIsRefusedWithAHint) {
    struct Case {
        const char* name;
        const char* value;
        const char* says;
    } cases[] = {
        {"TERM", "dumb", "Orvix: g15/tty: TERM=dumb cannot show the picture"},
        {"LC_ALL", "en_US.ISO-8859-1", "is not UTF-8 (set LANG=C.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyRun r = runInPty(160, 30, [&] {
            setenv(c.name, c.value, 1);
            THWD* hw = lOpen();
            int ok = lSelectDevice(hw, "g15", "tty", 160, 43, 1, 0, nullptr);
            fflush(stdout);
            lClose(hw);
            return ok ? 1 : 0;
        });
        ASSERT_TRUE(WIFEXITED(r.status));
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("portdriver=sdl or displaydriver=file"), std::string::npos);
    }
}

// A changed line brings only what changed, and the terminal then shows the new line.
TEST(TtyPort, ALineChangeSendsOnlyTheChangedCells) {
    const std::string B = "\xe2\x96\x88", U = "\xe2\x96\x80";
    auto line = [](const std::vector<std::string>& cells) {
        std::string s;
        for (auto& c : cells) s += c;
        return s + "\x1b[K";
    };
    std::vector<std::string> blank(160, " "), bar = blank, barLonger = blank, twoSpots = blank, full(160, B);
    for (int x = 0; x < 40; x++) bar[(size_t)x] = B;
    barLonger = bar;
    barLonger[40] = U;
    twoSpots[10] = U;
    twoSpots[150] = U;
    std::vector<std::string> gap = bar;
    gap[2] = U;
    gap[5] = U;  // two changes a short gap apart: one run
    struct Case {
        const char* what;
        std::vector<std::string> was, now;
        size_t atMost;  // bytes the change may take
    } cases[] = {
        {"the same", bar, bar, 0},
        {"one more cell", bar, barLonger, 12},
        {"cleared", bar, blank, 10},
        {"shorter", barLonger, bar, 12},
        {"two cells far apart", blank, twoSpots, 24},
        {"a short gap sent again", bar, gap, 24},
        {"all changed", blank, full, 160 * 3 + 10},
    };
    for (const Case& c : cases) {
        std::string was = line(c.was), now = line(c.now), out;
        orvix_tty_line_change(out, 3, was, now);
        EXPECT_LE(out.size(), c.atMost) << c.what;
        // On a terminal wider than the lines, where a line clear after one clears nothing of it.
        std::vector<std::string> got = screenAfter("\x1b[3;1H" + was + out, 4, 161);
        EXPECT_EQ(got[2], screenAfter("\x1b[3;1H" + now, 4, 161)[2]) << c.what;
        EXPECT_EQ(got[1], std::string(161, ' ')) << c.what << ": another line changed";
    }
    // Lines of another geometry are sent whole.
    std::string out;
    orvix_tty_line_change(out, 2, line(std::vector<std::string>(80, B)), line(bar));
    EXPECT_EQ(out, "\x1b[2;1H" + line(bar));
}

// The port keeps the shown picture as cell codes: what it sends for a changed line must be
// what the string form sends for the same two lines, in both geometries, for random pairs
// of lines (blank tails of different lengths, runs and gaps of every size) and lines that
// only differ at either end.
TEST(TtyPort, CellCodesChangeALineAsItsStringsDo) {
    unsigned seed = 99;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int cols : {160, 100}) {
        TTTYGEOMETRY g = orvix_tty_geometry(160, 43, cols, 50);
        std::vector<uint8_t> a(160 * 43), b(160 * 43);
        for (int round = 0; round < 200; round++) {
            // Sparse, dense or end-only changes, and a blank tail from a random column on.
            int density = round % 4, tailA = (int)(next() % 161), tailB = (int)(next() % 161);
            for (size_t i = 0; i < a.size(); i++) {
                int x = (int)(i % 160);
                a[i] = x < tailA && next() % 3 == 0;
                bool flip = density == 0   ? next() % 40 == 0
                            : density == 1 ? next() % 4 == 0
                            : density == 2 ? x < 3 || x > 156
                                           : false;
                b[i] = x < tailB ? (uint8_t)(a[i] ^ flip) : 0;
            }
            for (int l = 0; l < g.lines; l++) {
                std::string was, now, want, got;
                orvix_tty_render_line(was, a.data(), 160, 43, g, l);
                orvix_tty_render_line(now, b.data(), 160, 43, g, l);
                orvix_tty_line_change(want, l + 1, was, now);
                std::vector<uint8_t> ca((size_t)g.cells), cb((size_t)g.cells);
                orvix_tty_line_cells(ca.data(), a.data(), 160, 43, g, l);
                orvix_tty_line_cells(cb.data(), b.data(), 160, 43, g, l);
                orvix_tty_cells_change(got, l + 1, ca.data(), cb.data(), g.cells, g.half);
                ASSERT_EQ(got, want) << "cols " << cols << ", round " << round << ", line " << l;
                std::string rendered;
                orvix_tty_cells_render(rendered, cb.data(), g.cells, g.half);
                ASSERT_EQ(rendered, now) << "cols " << cols << ", round " << round << ", line " << l;
            }
        }
    }
}

TEST(TtyPort, LinesDrawnAgainOnlyWhereTheFrameChangedAddUpToTheLastFrame) {
    // Frames that change a few random rows each (a row pair shares a line, so a change of
    // one row of a line must bring the whole line again), as fast as the port may show them.
    auto frameAt = [](int i, std::vector<uint8_t>& px) {
        unsigned seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
        px.assign(160 * 43, 0);
        for (int k = 0; k <= i; k++)
            for (int c = 0; c < 3; c++) {
                int y = (int)(next() % 43), x = (int)(next() % 160);
                px[(size_t)y * 160 + (size_t)x] ^= 1;
            }
    };
    const int frames = 120;
    PtyRun r = runInPty(160, 30, [&] {
        THWD* hw = lOpen();
        if (!lSelectDevice(hw, "g15", "tty", 160, 43, 1, 0, nullptr)) return 2;
        TestFrame t(hw, 160, 43);
        std::vector<uint8_t> px;
        for (int i = 0; i < frames; i++) {
            frameAt(i, px);
            memcpy(t.f.buffer, px.data(), px.size());
            lRefresh(&t.f);
            os_sleep_ms(i % 3 == 0 ? 20 : 4);  // some shown, some replaced before their slot
        }
        os_sleep_ms(100);
        lClose(hw);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    ASSERT_EQ(WEXITSTATUS(r.status), 0);
    std::vector<uint8_t> last;
    frameAt(frames - 1, last);
    std::string whole = orvix_tty_render(last.data(), 160, 43, 160, 30);
    // The frame as a terminal wider than it shows it: all of it, the last column too.
    std::vector<std::string> want = screenAfter(whole, 22, 161), got = screenAfter(r.output, 22);
    for (int l = 0; l < 22; l++) EXPECT_EQ(got[(size_t)l] + " ", want[(size_t)l]) << "line " << l + 1;
    EXPECT_GT(countOf(r.output, "\x1b[1;") + countOf(r.output, "\x1b[22;"), 0) << "some lines came alone";
}
