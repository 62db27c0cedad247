// The tty port on a Windows console: this program starts itself again with a console of its
// own (the tests run without one) and a window of a chosen size; there the port draws a frame
// and the console's text is read back. Half blocks, braille cells or the notice, as on Linux;
// the console's mode and code page are put back at the end, and the soft keys typed there
// arrive.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvix/display.h"
#include "os/console.h"

namespace {

// "cols rows cols2 rows2 ending result-file": the window's size, the size it is changed to
// (0 0: none), and how the port's time ends: "close", or "console" (the console layer's
// restore, which Ctrl+C, Ctrl+Break and the window's close go through).
const char* const kChildVar = "AMPDECK_CONSOLE_CHILD";
constexpr int kBufferCols = 400, kBufferRows = 100;

std::string utf8(const std::wstring& w) {
    if (w.empty()) return "";
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s((size_t)n, 0);
    WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), s.data(), n, nullptr, nullptr);
    return s;
}

// The console's whole text, rows joined by new lines.
std::string consoleText(HANDLE out) {
    std::string text;
    std::wstring row(kBufferCols, L' ');
    for (SHORT y = 0; y < kBufferRows; y++) {
        DWORD got = 0;
        ReadConsoleOutputCharacterW(out, row.data(), kBufferCols, COORD{0, y}, &got);
        text += utf8(row.substr(0, got));
        text += '\n';
    }
    return text;
}

bool sizeWindow(HANDLE out, int cols, int rows) {
    SMALL_RECT r{0, 0, (SHORT)(cols - 1), (SHORT)(rows - 1)};
    return SetConsoleWindowInfo(out, TRUE, &r) != 0;
}

bool hasAny(const std::string& s, std::initializer_list<const char*> parts) {
    for (const char* p : parts)
        if (s.find(p) != std::string::npos) return true;
    return false;
}
// Braille cells are U+2800 to U+28FF; the half blocks U+2580, U+2584 and U+2588.
bool hasBraille(const std::string& s) { return hasAny(s, {"\xe2\xa0", "\xe2\xa1", "\xe2\xa2", "\xe2\xa3"}); }
bool hasHalfBlocks(const std::string& s) { return hasAny(s, {"\xe2\x96\x80", "\xe2\x96\x84", "\xe2\x96\x88"}); }

// Waits until the console's text satisfies `done` (the port draws on its own thread).
std::string waitForText(HANDLE out, bool (*done)(const std::string&)) {
    std::string text;
    for (int i = 0; i < 100; i++) {
        text = consoleText(out);
        if (done(text)) break;
        Sleep(50);
    }
    return text;
}

bool showsPicture(const std::string& s) { return hasBraille(s) || hasHalfBlocks(s); }
bool showsNotice(const std::string& s) { return s.find("terminal too small") != std::string::npos; }

// The child's part: runs only in the program started by RunInOwnConsole.
TEST(ConsoleChild, DrawAndRestore) {
    const char* childArgs = getenv(kChildVar);
    if (!childArgs) GTEST_SKIP() << "runs in its own console only";
    std::istringstream in(childArgs);
    int cols = 0, rows = 0, cols2 = 0, rows2 = 0;
    std::string ending, resultPath;
    in >> cols >> rows >> cols2 >> rows2 >> ending >> resultPath;
    std::ofstream result(resultPath, std::ios::binary);

    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    SetConsoleScreenBufferSize(out, COORD{kBufferCols, kBufferRows});
    ASSERT_TRUE(sizeWindow(out, cols, rows));
    DWORD modeBefore = 0, modeOpen = 0, modeAfter = 0;
    GetConsoleMode(out, &modeBefore);
    UINT cpBefore = GetConsoleOutputCP();

    TDEVICE dev;
    dev.width = 160;
    dev.height = 43;
    ASSERT_EQ(1, orvix_port_tty.open(&dev));
    GetConsoleMode(out, &modeOpen);
    UINT cpOpen = GetConsoleOutputCP();
    // A frame with its left half set: every kind of cell shows something.
    std::vector<uint8_t> px(160 * 43, 0);
    for (int y = 0; y < 43; y++)
        for (int x = 0; x < 80; x++) px[(size_t)y * 160 + x] = 1;
    orvix_port_tty.blit(&dev, px.data());
    std::string first = waitForText(out, [](const std::string& s) { return showsPicture(s) || showsNotice(s); });
    // Shift+F2 typed into the console: soft key 2 with Shift, through the console layer.
    INPUT_RECORD key{};
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.bKeyDown = TRUE;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.wVirtualKeyCode = VK_F2;
    key.Event.KeyEvent.dwControlKeyState = SHIFT_PRESSED;
    DWORD written = 0;
    WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &key, 1, &written);
    int bits = 0;
    int polled = orvix_port_tty.poll(&dev, &bits, 5000);
    bool shift = GetKeyState(VK_SHIFT) < 0;
    std::string second;
    if (cols2 > 0) {
        ASSERT_TRUE(sizeWindow(out, cols2, rows2));
        second = waitForText(out, cols2 < 80 ? showsNotice : showsPicture);
    }
    if (ending == "console")
        os_console_restore();
    else
        orvix_port_tty.close(&dev);
    GetConsoleMode(out, &modeAfter);
    UINT cpAfter = GetConsoleOutputCP();
    if (ending == "console") orvix_port_tty.close(&dev);
    result << modeBefore << ' ' << modeOpen << ' ' << modeAfter << ' ' << cpBefore << ' ' << cpOpen << ' ' << cpAfter
           << ' ' << polled << ' ' << bits << ' ' << shift << '\n'
           << first << "\x01" << second;
}

struct TResult {
    DWORD modeBefore = 0, modeOpen = 0, modeAfter = 0;
    UINT cpBefore = 0, cpOpen = 0, cpAfter = 0;
    int polled = 0, bits = 0, shift = 0;  // the soft key typed into the console
    std::string first, second;
};

// Starts this program again in a console of its own to run the child's part.
bool runInOwnConsole(const std::string& childArgs, TResult* r) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string resultPath = std::string(tmp) + "ampdeck-console-" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(resultPath.c_str());
    std::string value = childArgs + " " + resultPath;
    SetEnvironmentVariableA(kChildVar, value.c_str());
    std::string cmd = std::string("\"") + self + "\" --gtest_filter=ConsoleChild.*";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    BOOL started =
        CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA(kChildVar, nullptr);
    if (!started) return false;
    DWORD waited = WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (waited != WAIT_OBJECT_0 || code != 0) return false;
    std::ifstream in(resultPath, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DeleteFileA(resultPath.c_str());
    std::istringstream head(all);
    head >> r->modeBefore >> r->modeOpen >> r->modeAfter >> r->cpBefore >> r->cpOpen >> r->cpAfter >> r->polled >>
        r->bits >> r->shift;
    size_t body = all.find('\n');
    size_t split = all.find('\x01');
    if (body == std::string::npos || split == std::string::npos) return false;
    r->first = all.substr(body + 1, split - body - 1);
    r->second = all.substr(split + 1);
    return true;
}

TEST(ConsolePort, PictureOrNoticeByTheWindowsSizeAndTheConsoleRestored) {
    struct Case {
        const char* childArgs;
        bool half, braille, notice;
    } cases[] = {
        {"170 30 0 0 close", true, false, false},  // room for a column per pixel
        {"80 25 0 0 close", false, true, false},  // braille cells: 80 x 11
        {"79 25 0 0 close", false, false, true},  // one column short of braille: the notice
        {"100 10 0 0 close", false, false, true},  // one line short of braille
        {"160 22 0 0 console", true, false, false},  // just room; ended as Ctrl+C ends it
    };
    for (const Case& c : cases) {
        TResult r;
        ASSERT_TRUE(runInOwnConsole(c.childArgs, &r)) << c.childArgs;
        EXPECT_EQ(c.half, hasHalfBlocks(r.first)) << c.childArgs;
        EXPECT_EQ(c.braille, hasBraille(r.first)) << c.childArgs;
        EXPECT_EQ(c.notice, showsNotice(r.first)) << c.childArgs;
        EXPECT_NE(0u, r.modeOpen & ENABLE_VIRTUAL_TERMINAL_PROCESSING) << c.childArgs;
        EXPECT_EQ((UINT)CP_UTF8, r.cpOpen) << c.childArgs;
        EXPECT_EQ(r.modeBefore, r.modeAfter) << c.childArgs;
        EXPECT_EQ(r.cpBefore, r.cpAfter) << c.childArgs;
        EXPECT_EQ(1, r.polled) << c.childArgs;
        EXPECT_EQ(2, r.bits) << c.childArgs;
        EXPECT_EQ(1, r.shift) << c.childArgs;
    }
}

// The tests run without a console: the port says so in one line and opens nothing.
TEST(ConsolePort, NoConsoleFailsWithOneLine) {
    HANDLE con = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (con != INVALID_HANDLE_VALUE) {
        CloseHandle(con);
        GTEST_SKIP() << "started from a console";
    }
    TDEVICE dev;
    dev.width = 160;
    dev.height = 43;
    testing::internal::CaptureStdout();
    int opened = orvix_port_tty.open(&dev);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, opened);
    EXPECT_EQ(nullptr, dev.priv);
    EXPECT_EQ(0, said.find("Orvix: g15/tty: no console to draw on"));
    EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
}

TEST(ConsolePort, AWindowMadeTooSmallShowsTheNotice) {
    TResult r;
    ASSERT_TRUE(runInOwnConsole("80 25 60 25 close", &r));
    EXPECT_TRUE(hasBraille(r.first));
    EXPECT_TRUE(showsNotice(r.second));
    EXPECT_NE(std::string::npos, r.second.find("terminal too small (60x25)"));
}

}  // namespace
