// vis_relay.dll under the 32-bit stand-in player in one process, as the player loads it:
// what it writes into the block, when, and with which messages, on a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <windows.h>

#include "host/frame.h"
#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"
#include "player/wamsg.h"

static uint32_t g_fakeNow = 1000;
static uint32_t fakeClock() { return g_fakeNow; }

static std::string pluginPath() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    std::string p(buf, n);
    return p.substr(0, p.find_last_of("\\/")) + "\\vis_relay.dll";
}

static std::vector<THOSTENTRY> makeList(int n) {
    std::vector<THOSTENTRY> list;
    for (int i = 0; i < n; ++i) {
        THOSTENTRY e;
        e.path = "C:\\music\\t" + std::to_string(i) + ".mp3";
        e.title = "Title " + std::to_string(i);
        e.lengthS = 100 + i;
        e.sampleRate = i % 2 ? 48000 : 44100;
        e.bitRate = 128 + i;
        e.channels = i % 3 ? 2 : 1;
        e.sound = SOUND_CHORD;
        list.push_back(e);
    }
    return list;
}

struct PluginInPlayer : ::testing::Test {
    THOST host;
    TVISPLUGIN plugin;
    TFRAMEDATA data {};
    std::string shmName, semName, logPath;
    TOSSHM* reader = nullptr;

    void SetUp() override {
        static int n = 0;
        std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++n);
        shmName = "/ampdeck-wplug-" + tag;
        semName = "/ampdeck-wplug-sem-" + tag;
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        logPath = std::string(tmp) + "ampdeck-wplug-" + tag + ".log";
        _putenv_s(TWASHARE_SHM_ENV, shmName.c_str());
        _putenv_s(TWASHARE_SEM_ENV, semName.c_str());
        host.clock = fakeClock;
    }

    void start(std::vector<THOSTENTRY> list, int version = HOST_DEFAULT_VERSION) {
        host_init(&host, std::move(list), "C:\\player", version);
        host.log = fopen(logPath.c_str(), "w");
        ASSERT_NE(host.log, nullptr);
        ASSERT_NE(host_openWindow(&host), nullptr);
        host_play(&host);
        std::string error;
        ASSERT_TRUE(host_visLoad(&plugin, pluginPath(), host.hwnd, 44100, 2, &error)) << error;
        reader = os_shm_open(shmName.c_str(), TWASHARE_SIZE, 1);
        ASSERT_NE(reader, nullptr);
    }

    TWASHARE* block() { return (TWASHARE*)os_shm_view(reader); }
    int frame() { return host_frame(&host, &plugin, &data); }

    std::vector<std::string> logLines() {
        fflush(host.log);
        std::vector<std::string> lines;
        std::ifstream f(logPath);
        for (std::string l; std::getline(f, l);) lines.push_back(l);
        return lines;
    }

    void TearDown() override {
        host_visUnload(&plugin);
        host_close(&host);
        if (host.log) fclose(host.log);
        host.log = nullptr;
        os_shm_close(reader);
        reader = nullptr;
        DeleteFileA(logPath.c_str());
    }
};

// Message lines of one track refresh for entry `cur`, with the version queries of the first.
static std::vector<std::string> trackLines(int cur, bool first) {
    std::string c = std::to_string(cur);
    std::vector<std::string> l = {"WM_USER 0 105", "WM_USER 1 105", "WM_USER 0 125", "WM_USER 0 124",
                                  "WM_USER 1 126", "WM_USER 2 126", "WM_USER 0 126", "WM_USER " + c + " 212"};
    if (first) {
        l.push_back("WM_USER 0 0");
        l.push_back("WM_USER 0 337");
    }
    l.push_back("WM_USER " + c + " 211");
    return l;
}

TEST_F(PluginInPlayer, FirstFrameFillsEveryFieldFromThePlayer) {
    start(makeList(5));
    g_fakeNow += 1234;
    ASSERT_EQ(frame(), 0);
    const TWASHARE* w = block();
    const THOSTENTRY& cur = host.playlist[0];
    EXPECT_EQ(w->active, 1);
    EXPECT_EQ(w->frameCounter, 1);
    EXPECT_STREQ(w->title, cur.title.c_str());
    EXPECT_STREQ(w->file, cur.path.c_str());
    EXPECT_STREQ(w->directory, "C:\\player");
    EXPECT_EQ(w->version, HOST_DEFAULT_VERSION);
    EXPECT_EQ((HWND)w->hwnd, host.hwnd);
    EXPECT_EQ(w->position, 1234);
    EXPECT_EQ(w->length, cur.lengthS);
    EXPECT_EQ(w->listLength, 5);
    EXPECT_EQ(w->sampleRate, 44);
    EXPECT_EQ(w->bitRate, cur.bitRate);
    EXPECT_EQ(memcmp(w->spectrum, data.spectrum, sizeof w->spectrum), 0);
    EXPECT_EQ(memcmp(w->waveform, data.waveform, sizeof w->waveform), 0);
    int nonzero = 0;
    for (int i = 0; i < 576; ++i) nonzero += w->spectrum[0][i] != 0;
    EXPECT_GT(nonzero, 10);  // a chord is playing
    EXPECT_EQ(w->titleCount, 5);
    EXPECT_EQ(std::string(w->titles, 8 * 5 + 3), std::string("Title 0\0Title 1\0Title 2\0Title 3\0Title 4\0\0\0\0", 43));
}

TEST_F(PluginInPlayer, MessageOrderAndCadenceOverSixtyFrames) {
    start(makeList(3));
    std::vector<std::vector<std::string>> perFrame;
    size_t seen = 0;
    for (int f = 0; f < 60; ++f) {
        g_fakeNow += 20;
        ASSERT_EQ(frame(), 0);
        std::vector<std::string> all = logLines();
        perFrame.emplace_back(all.begin() + (long)seen, all.end());
        seen = all.size();
    }
    for (int f = 0; f < 60; ++f) {
        std::vector<std::string> want;
        if (f % 6 == 0) want = trackLines(0, f == 0);
        if (f % 25 == 0)
            for (int i = 0; i < 3; ++i) want.push_back("WM_USER " + std::to_string(i) + " 212");
        EXPECT_EQ(perFrame[(size_t)f], want) << "frame " << f;
    }
    EXPECT_EQ(block()->frameCounter, 60);
}

TEST_F(PluginInPlayer, HeldLockDropsTheFrameAndADeadHoldersLockIsRenewed) {
    start(makeList(2));
    for (int f = 0; f < 3; ++f) ASSERT_EQ(frame(), 0);
    TOSSEM* dead = os_sem_open(semName.c_str());
    TOSSEM* live = os_sem_open(semName.c_str());  // a live reader's own handle
    ASSERT_EQ(os_sem_wait(dead, 0), OS_WAIT_OK);
    size_t before = logLines().size();
    block()->spectrum[0][0] = 0xEE;
    EXPECT_EQ(frame(), 0);  // waits its 2000 ms, then gives up without writing
    EXPECT_EQ(block()->frameCounter, 3);
    EXPECT_EQ(block()->spectrum[0][0], 0xEE);
    EXPECT_EQ(logLines().size(), before);
    // Never given back: after three stuck waits the name gets a free lock again.
    frame();
    frame();
    EXPECT_EQ(block()->frameCounter, 3);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(block()->frameCounter, 4);
    // The dropped frames did not advance the cadence: frames 4-6 written, 7th refreshes.
    for (int f = 4; f < 6; ++f) ASSERT_EQ(frame(), 0);
    EXPECT_EQ(logLines().size(), before);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(logLines().size(), before + trackLines(0, false).size());
    ASSERT_EQ(os_sem_reopen(live), 1);
    EXPECT_EQ(os_sem_wait(live, 100), OS_WAIT_OK);
    os_sem_release(live);
    os_sem_close(live);
    os_sem_close(dead);
}

TEST_F(PluginInPlayer, HeaderFetchedAgainReopensWithoutLeakingHandles) {
    start(makeList(2));
    for (int f = 0; f < 4; ++f) ASSERT_EQ(frame(), 0);
    TVISGETHEADER get = (TVISGETHEADER)(void*)GetProcAddress((HMODULE)plugin.library, VIS_GETHEADER_NAME);
    ASSERT_NE(get, nullptr);
    get();
    DWORD handles = 0, after = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handles));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(get(), plugin.header);
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
    EXPECT_EQ(after, handles);
    EXPECT_EQ(block()->active, 1);
    EXPECT_EQ(block()->frameCounter, 0);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(block()->frameCounter, 1);
}

TEST_F(PluginInPlayer, HeaderAndModuleAsThePlayerSeesThem) {
    start(makeList(1));
    EXPECT_EQ(plugin.header->version, 0x101);
    EXPECT_STREQ(plugin.header->description, "Orvix, a plugin for LCD controllers (SEDxxxx, G15, etc..)");
    EXPECT_EQ(plugin.header->getModule(1), nullptr);
    TVISMODULE* m = plugin.header->getModule(0);
    ASSERT_EQ(m, plugin.module);
    EXPECT_STREQ(m->description, "Orvix");
    EXPECT_EQ(m->latencyMs, 25);
    EXPECT_EQ(m->delayMs, 50);
    EXPECT_EQ(m->spectrumNch, 2);
    EXPECT_EQ(m->waveformNch, 2);
    EXPECT_EQ(m->Render(nullptr), 1);
    EXPECT_EQ(block()->frameCounter, 0);
}

TEST_F(PluginInPlayer, QuitClearsActiveAndARestartedPluginWritesIntoTheSameBlock) {
    start(makeList(1));
    ASSERT_EQ(frame(), 0);
    host_visUnload(&plugin);
    EXPECT_EQ(block()->active, 0);  // the reader's view outlives the plug-in
    EXPECT_EQ(block()->frameCounter, 1);
    std::string error;
    ASSERT_TRUE(host_visLoad(&plugin, pluginPath(), host.hwnd, 44100, 2, &error)) << error;
    EXPECT_EQ(block()->active, 1);
    ASSERT_EQ(frame(), 0);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(block()->frameCounter, 2);
}

TEST(PluginLibrary, ExportsOnlyTheHeaderAndNeedsOnlySystemLibraries) {
    HMODULE lib = LoadLibraryA(pluginPath().c_str());
    ASSERT_NE(lib, nullptr);
    // The import table names only DLLs of the system.
    const unsigned char* base = (const unsigned char*)lib;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& exp = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_EXPORT_DIRECTORY* ed = (const IMAGE_EXPORT_DIRECTORY*)(base + exp.VirtualAddress);
    ASSERT_EQ(ed->NumberOfNames, 1u);
    const DWORD* names = (const DWORD*)(base + ed->AddressOfNames);
    EXPECT_STREQ((const char*)(base + names[0]), "winampVisGetHeader");
    const IMAGE_DATA_DIRECTORY& imp = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> dlls;
    for (const IMAGE_IMPORT_DESCRIPTOR* d = (const IMAGE_IMPORT_DESCRIPTOR*)(base + imp.VirtualAddress); d->Name; ++d) {
        std::string n = (const char*)(base + d->Name);
        std::transform(n.begin(), n.end(), n.begin(), ::tolower);
        dlls.push_back(n);
    }
    const std::vector<std::string> system = {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll"};
    for (const std::string& d : dlls)
        EXPECT_TRUE(std::find(system.begin(), system.end(), d) != system.end() || d.rfind("api-ms-win-", 0) == 0)
            << d;
    FreeLibrary(lib);
}
