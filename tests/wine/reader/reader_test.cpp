// A 64-bit reader beside the 32-bit stand-in player hosting vis_relay.dll: the block and
// the lock opened by name across the two, copies at the player's rate, the player's window
// found and driven with WM_USER, WM_COMMAND and WM_COPYDATA, the message order and cadence
// of a whole run, a lock kept by a dead holder, and a killed player followed by the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

#include "os/clock.h"
#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"
#include "player/wamsg.h"

static_assert(sizeof(void*) == 8, "the reader side of these tests is the 64-bit one");

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < (DWORD)ms) {
        if (done()) return true;
        os_sleep_ms(10);
    }
    return done();
}

// Text mode: the player's log is a text file with the system's line ends.
std::string readFile(const std::string& path, bool binary = false) {
    std::ifstream f(path, binary ? std::ios::binary : std::ios::in);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
}

struct TPlayer {
    PROCESS_INFORMATION pi{};
    bool running() const { return pi.hProcess && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or -1 when it did not end within `ms`.
    long waitExit(int ms) {
        if (!pi.hProcess || WaitForSingleObject(pi.hProcess, (DWORD)ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return (long)code;
    }
    void kill() {
        if (pi.hProcess) {
            TerminateProcess(pi.hProcess, 9);
            WaitForSingleObject(pi.hProcess, 10000);
        }
    }
    void release() {
        if (pi.hProcess) CloseHandle(pi.hProcess);
        if (pi.hThread) CloseHandle(pi.hThread);
        pi = PROCESS_INFORMATION{};
    }
};

struct Beside32BitPlayer : ::testing::Test {
    std::string dir, shmName, semName;
    std::vector<TPlayer*> players;
    TOSSHM* view = nullptr;

    void SetUp() override {
        static int n = 0;
        std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++n);
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        dir = std::string(tmp) + "ampdeck-wreader-" + tag;
        CreateDirectoryA(dir.c_str(), nullptr);
        shmName = "/ampdeck-wreader-" + tag;
        semName = "/ampdeck-wreader-sem-" + tag;
        // The player started next inherits the names.
        SetEnvironmentVariableA(TWASHARE_SHM_ENV, shmName.c_str());
        SetEnvironmentVariableA(TWASHARE_SEM_ENV, semName.c_str());
    }

    void TearDown() override {
        for (TPlayer* p : players) {
            p->kill();
            p->release();
        }
        os_shm_close(view);
        view = nullptr;
        (void)!system(("rmdir /s /q \"" + dir + "\" >nul 2>nul").c_str());
    }

    void start(TPlayer* p, const std::vector<std::string>& args) {
        std::string exe = std::string(AMPDECK_WIN32_BIN_DIR) + "/ampdeck-host.exe";
        std::string cmd = "\"" + exe + "\"";
        for (const std::string& a : args) cmd += " \"" + a + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        ASSERT_TRUE(
            CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &p->pi))
            << GetLastError();
        players.push_back(p);
    }

    // Opens the block once the player writes frames into it.
    TWASHARE* waitForBlock() {
        waitFor(
            [&] {
                if (!view) view = os_shm_open(shmName.c_str(), TWASHARE_SIZE, 1);
                return view && ((TWASHARE*)os_shm_view(view))->frameCounter > 1;
            },
            20000);
        return view ? (TWASHARE*)os_shm_view(view) : nullptr;
    }

    std::string playlist(int n) {
        std::string path = dir + "\\list.m3u";
        std::ofstream f(path, std::ios::binary);
        f << "#EXTM3U\r\n";
        for (int i = 0; i < n; ++i)
            f << "#EXTINF:" << 100 + i << ",Title " << i << "\r\n#EXTGEN:44100,128,2,chord\r\nC:\\music\\t" << i
              << ".mp3\r\n";
        return path;
    }
};

// The reader's copy, as ampdeck makes it: under the lock, only when the frame counter moved.
struct TCopier {
    TOSSEM* sem;
    TWASHARE copy{};
    int last = -1, copies = 0, timeouts = 0;
    void pass(const TWASHARE* view) {
        if (os_sem_wait(sem, 3000) != OS_WAIT_OK) {
            ++timeouts;
            return;
        }
        if (view->frameCounter != last) {
            memcpy(&copy, view, sizeof copy);
            last = copy.frameCounter;
            ++copies;
        }
        os_sem_release(sem);
    }
};

// A 16-bit PCM WAV of `seconds` of a 440 Hz sine, mono.
bool writeTone(const std::string& path, int rate, double seconds) {
    std::ofstream f(path, std::ios::binary);
    uint32_t frames = (uint32_t)(rate * seconds), bytes = frames * 2;
    auto u32 = [&](uint32_t v) { f.write((const char*)&v, 4); };
    auto u16 = [&](uint16_t v) { f.write((const char*)&v, 2); };
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32((uint32_t)rate);
    u32((uint32_t)rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (uint32_t i = 0; i < frames; ++i)
        u16((uint16_t)(int16_t)(16000 * std::sin(6.283185307179586 * 440 * i / rate)));
    return (bool)f;
}

// The windows of our message class whose owner is `pid`, found as another program finds them.
HWND findPlayerWindow(DWORD pid) {
    for (HWND w = FindWindowExA(nullptr, nullptr, "ampdeck.winmsg", nullptr); w;
         w = FindWindowExA(nullptr, w, "ampdeck.winmsg", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid) return w;
    }
    return nullptr;
}

}  // namespace

TEST_F(Beside32BitPlayer, CopiesTheBlockAtThePlayersRateAndDrivesItsWindow) {
    TPlayer player;
    start(&player, {"--playlist", AMPDECK_DATA_DIR "/demo.m3u", "--dir", dir, "--log", dir + "\\log", "--fps", "41",
                    "--seconds", "6"});
    const TWASHARE* w = waitForBlock();
    ASSERT_NE(w, nullptr);
    TCopier reader{os_sem_open(semName.c_str())};
    ASSERT_NE(reader.sem, nullptr);
    int64_t f = os_perf_frequency(), t0 = os_perf_counter();
    int first = w->frameCounter;
    while (os_perf_counter() - t0 < 2 * f) {
        reader.pass(w);
        os_sleep_ms(2);
    }
    int written = w->frameCounter - first;
    EXPECT_EQ(reader.timeouts, 0);
    // Every frame the player wrote in those two seconds was copied (bar a frame at each end).
    EXPECT_GE(reader.copies, written - 2);
    EXPECT_GE(written, 41);
    printf("frames written in 2 s: %d, copied: %d, time-outs: %d\n", written, reader.copies, reader.timeouts);

    HWND hwnd = (HWND)reader.copy.hwnd;
    EXPECT_EQ(findPlayerWindow(player.pi.dwProcessId), hwnd);
    EXPECT_STREQ(reader.copy.title, "Aurora Lane - Morning Light");
    EXPECT_EQ(reader.copy.listLength, 12);
    EXPECT_EQ(reader.copy.titleCount, 12);
    EXPECT_EQ(wa_playlist_length(hwnd), 12);
    EXPECT_EQ(wa_is_playing(hwnd), 1);
    // A file the player decodes (the stand-in reads WAV on Windows) joins the list.
    std::string extra = dir + "\\extra.wav";
    ASSERT_TRUE(writeTone(extra, 22050, 2.0));
    wa_enqueue_file(hwnd, extra.c_str());
    EXPECT_EQ(wa_playlist_length(hwnd), 13);
    wa_command(hwnd, WAC_NEXT_TRACK);
    EXPECT_EQ(wa_playlist_pos(hwnd), 1);
    wa_write_playlist(hwnd);
    std::string saved = readFile(dir + "\\winamp.m3u", true);
    EXPECT_NE(saved.find("#EXTINF:187,Zo\xC3\xAB B\xC3\xA9ranger"), std::string::npos);
    EXPECT_NE(saved.find("#EXTINF:2,extra\r\n" + extra + "\r\n"), std::string::npos) << saved;
    // The plug-in follows within a track refresh.
    EXPECT_TRUE(waitFor(
        [&] {
            reader.pass(w);
            return reader.copy.listPosition == 1;
        },
        3000));
    EXPECT_EQ(reader.copy.sampleRate, 48);

    EXPECT_EQ(player.waitExit(15000), 0);
    EXPECT_EQ(w->active, 0);  // the plug-in's Quit ran; the block lives on in our view
    std::string log = readFile(dir + "\\log");
    size_t a = log.find("WM_COPYDATA 100 " + extra + "\n");
    size_t b = log.find("WM_COMMAND 40048\n");
    size_t c = log.find("WM_USER 0 120\n");
    EXPECT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    os_sem_close(reader.sem);
}

// A whole run's log is exactly the per-frame message pattern for the frames the block counts.
TEST_F(Beside32BitPlayer, MessageOrderAndCadenceOfAWholeRun) {
    TPlayer player;
    start(&player,
          {"--playlist", playlist(3), "--device", "none", "--log", dir + "\\log", "--fps", "50", "--seconds", "2"});
    const TWASHARE* w = waitForBlock();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(player.waitExit(15000), 0);
    int frames = w->frameCounter;
    EXPECT_GE(frames, 50);
    std::vector<std::string> want;
    for (int f = 0; f < frames; ++f) {
        if (f % 6 == 0) {
            for (const char* l : {"WM_USER 0 105", "WM_USER 1 105", "WM_USER 0 125", "WM_USER 0 124", "WM_USER 1 126",
                                  "WM_USER 2 126", "WM_USER 0 126", "WM_USER 0 212"})
                want.push_back(l);
            if (f == 0) {
                want.push_back("WM_USER 0 0");
                want.push_back("WM_USER 0 337");
            }
            want.push_back("WM_USER 0 211");
        }
        if (f % 25 == 0)
            for (int i = 0; i < 3; ++i) want.push_back("WM_USER " + std::to_string(i) + " 212");
    }
    EXPECT_EQ(lines(readFile(dir + "\\log")), want);
}

TEST_F(Beside32BitPlayer, DeadHoldersLockIsRenewedAndAKilledPlayerIsFollowedByTheNext) {
    TPlayer first, second;
    start(&first, {"--playlist", playlist(2), "--device", "none", "--fps", "50"});
    TWASHARE* w = waitForBlock();
    ASSERT_NE(w, nullptr);

    // A reader took the lock and went without giving it back: frames stop, then the
    // plug-in's three stuck waits give the name a free lock and they flow again.
    TOSSEM* dead = os_sem_open(semName.c_str());
    ASSERT_EQ(os_sem_wait(dead, 3000), OS_WAIT_OK);
    os_sleep_ms(100);
    int stopped = w->frameCounter;
    os_sleep_ms(1000);
    EXPECT_EQ(w->frameCounter, stopped);
    EXPECT_TRUE(waitFor([&] { return w->frameCounter > stopped + 5; }, 15000));
    TCopier reader{os_sem_open(semName.c_str())};
    ASSERT_EQ(os_sem_reopen(reader.sem), 1);
    reader.pass(w);
    EXPECT_EQ(reader.timeouts, 0);
    EXPECT_EQ(reader.copies, 1);

    // The player is killed: no Quit, so active stays 1 and the counter stands still; the
    // reader's waits end (at worst in their time-out) and it keeps its last copy.
    first.kill();
    int last = w->frameCounter;
    os_sleep_ms(300);
    EXPECT_EQ(w->frameCounter, last);
    EXPECT_EQ(w->active, 1);
    reader.pass(w);
    reader.pass(w);
    EXPECT_EQ(reader.copy.listLength, 2);

    // The next player writes into the same block, which the reader still holds, and its
    // window replaces the dead one.
    HWND oldWindow = (HWND)reader.copy.hwnd;
    start(&second, {"--playlist", playlist(4), "--device", "none", "--fps", "50"});
    ASSERT_TRUE(waitFor(
        [&] {
            reader.pass(w);
            return reader.copy.listLength == 4;
        },
        20000));
    HWND hwnd = (HWND)reader.copy.hwnd;
    EXPECT_NE(hwnd, oldWindow);
    EXPECT_EQ(findPlayerWindow(second.pi.dwProcessId), hwnd);
    EXPECT_EQ(wa_playlist_length(hwnd), 4);
    EXPECT_EQ(SendMessage(oldWindow, WM_USER, 0, WAU_PLAYLIST_LENGTH), 0);  // the dead window answers nothing
    EXPECT_EQ(w->active, 1);
    os_sem_close(reader.sem);
    os_sem_close(dead);
}
