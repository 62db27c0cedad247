// The sdl port under a private Xvfb: the window shows the frame (read back from Xvfb's
// screen file), injected clicks and keys arrive as soft-key bits with their modifiers.
#if ORVIX_HAVE_SDL
#include <SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "helpers.h"
#include "orvix/display.h"
#include "os/keys.h"

// A private X server whose screen lies in a file (XWD layout) the test can read.
struct Xvfb {
    pid_t pid = -1;
    int display = -1;
    ScratchDir fb;
    bool start() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "700x240x24",
                  "-fbdir", fb.path.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 10000) > 0 && read(fds[0], buf, sizeof buf - 1) > 0) display = atoi(buf);
        close(fds[0]);
        return display >= 0;
    }
    std::string s;  // the screen as last read
    void snapshot() { s = readFile(fb.path + "/Xvfb_screen0"); }
    // Pixel of the last snapshot as 0xRRGGBB, or -1 when unreadable.
    long pixel(int x, int y) {
        if (s.size() < 100) return -1;
        auto be = [&](int i) {
            const unsigned char* p = (const unsigned char*)s.data() + i * 4;
            return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
        };
        uint32_t header = be(0), bpp = be(11), bpl = be(12), ncolors = be(19);
        size_t off = header + ncolors * 12 + (size_t)y * bpl + (size_t)x * (bpp / 8);
        if (bpp != 32 || off + 4 > s.size()) return -1;
        const unsigned char* p = (const unsigned char*)s.data() + off;
        return (long)(p[0] | p[1] << 8 | p[2] << 16);  // little-endian 0x00RRGGBB
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

static std::atomic<int> g_bits{0}, g_calls{0}, g_ctrl{0};
static int onKeys(int, int keys, TDRIVER*) {
    g_bits = keys;
    g_ctrl = GetKeyState(VK_CONTROL) < 0;
    g_calls++;
    return 1;
}

template <class F>
static bool waitFor(F cond, int ms = 15000) {
    for (int i = 0; i < ms / 10 && !cond(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return cond();
}

// SDL and the X libraries keep a few allocations until the process ends; the window is
// tested in a child that leaves with _exit so the leak checker judges only our own code.
static void windowTest(Xvfb& x);

TEST(SdlPort, WindowShowsTheFrameAndSoftKeysArrive) {
    Xvfb x;
    if (!x.start()) GTEST_SKIP() << "Xvfb is not available";
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        windowTest(x);
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "window test failed in the child";
}

static void windowTest(Xvfb& x) {
    setenv("DISPLAY", (":" + std::to_string(x.display)).c_str(), 1);
    THWD* hw = lOpen();
    TLDISPLAYWINDOW win{0, 0, 0, 1};  // top, bottom, left, right: place it at the screen's corner
    ASSERT_EQ(lSelectDevice(hw, "g15", "sdl", 160, 43, 1, 0, &win), 1);
    int id = lDriverNameToID(hw, "g15", 1);
    ASSERT_NE(id, 0);
    lSetDisplayOption(hw, id, LOPT_KEYCALLBACK, reinterpret_cast<intptr_t>(onKeys));
    TestFrame t(hw, 160, 43);
    drawKnownPicture(t);
    ASSERT_EQ(lRefresh(&t.f), 1);  // sync mode: returns once the window shows it

    // Every LCD pixel is drawn 4 x 4 at (8, 8): sample each pixel's centre on the screen.
    const long ink = 0x101810, lcd = 0xB8D860;
    ASSERT_TRUE(waitFor([&] {
        x.snapshot();
        return x.pixel(8 + 60 * 4 + 2, 8 + 10 * 4 + 2) == ink;
    }));
    int wrong = 0;
    std::vector<uint8_t> shot(160 * 43);
    for (int py = 0; py < 43; py++)
        for (int px = 0; px < 160; px++) {
            long v = x.pixel(8 + px * 4 + 2, 8 + py * 4 + 2);
            shot[py * 160 + px] = v == ink;
            if (v != (t.get(px, py) ? ink : lcd)) wrong++;
        }
    EXPECT_EQ(wrong, 0);
    if (const char* out = getenv("ORVIX_SDL_SHOT")) orvix_write_atomic(out, orvix_encode_png(shot.data(), 160, 43, 4));

    // Another window covers the LCD and goes away: the picture is painted again, though no
    // new frame came (X keeps no copy of what a covered window showed).
    if (access("/usr/bin/xev", X_OK) == 0) {
        pid_t cover = fork();
        if (cover == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            execl("/usr/bin/xev", "xev", "-geometry", "700x240+0+0", (char*)nullptr);
            _exit(127);
        }
        EXPECT_TRUE(waitFor([&] {
            x.snapshot();
            return x.pixel(8 + 60 * 4 + 2, 8 + 10 * 4 + 2) != ink;
        })) << "the covering window never showed";
        kill(cover, SIGTERM);
        waitpid(cover, nullptr, 0);
        EXPECT_TRUE(waitFor([&] {
            x.snapshot();
            return x.pixel(8 + 60 * 4 + 2, 8 + 10 * 4 + 2) == ink;
        })) << "the uncovered window was not painted again";
    }

    // A click on soft key 3 with Ctrl held, then F2 typed in the window, then the window closed.
    SDL_SetModState(KMOD_LCTRL);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = 2 * (160 * 4 + 16) / 4 + 40;
    click.button.y = 43 * 4 + 16 + 12;
    int calls = g_calls;
    ASSERT_EQ(SDL_PushEvent(&click), 1);
    ASSERT_TRUE(waitFor([&] { return g_calls > calls; }));
    EXPECT_EQ(g_bits, 4);
    EXPECT_EQ(g_ctrl, 1);

    SDL_SetModState(KMOD_NONE);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_F2;
    calls = g_calls;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    ASSERT_TRUE(waitFor([&] { return g_calls > calls; }));
    EXPECT_EQ(g_bits, 2);
    EXPECT_EQ(g_ctrl, 0);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    calls = g_calls;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    ASSERT_TRUE(waitFor([&] { return g_calls > calls; }));
    EXPECT_EQ(g_bits, 1 | 8);  // the program's exit chord
    lClose(hw);
    x.pid = -1;  // the parent stops the server
}

static void noServerTest();

TEST(SdlPort, NoDisplayServerFailsWithOneLine) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        noServerTest();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "test failed in the child";
}

static void noServerTest() {
    setenv("DISPLAY", ":999", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    THWD* hw = lOpen();
    testing::internal::CaptureStdout();
    EXPECT_EQ(lSelectDevice(hw, "g15", "sdl", 160, 43, 1, 0, nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    lClose(hw);
    unsetenv("SDL_VIDEODRIVER");
}
#endif
