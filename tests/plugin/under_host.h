// The relay plug-in loaded by the stand-in player inside the test process, with a block
// and lock of its own names and a clock the test moves.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "host/frame.h"
#include "host/vis_loader.h"
#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"

// The fixture gives each test a player, a loaded plug-in and a separate view of the shared block.
// SetUp puts fresh names in the environment, start() runs the player and loads the plug-in under
// those names, and frame() drives one frame. Its outcome is then read through block() and
// logLines(). The view is null until start() has opened it, so start() comes before any use of
// block(). Time moves only when a test changes g_fakeNow.
inline uint32_t g_fakeNow = 1000;
inline uint32_t fakeClock() { return g_fakeNow; }

// The plug-in of this build: beside the suite on Windows, in the bin folder on Linux.
inline std::string pluginPath() {
#if defined(_WIN32)
    return host_defaultPluginPath();
#else
    return std::string(AMPDECK_BIN_DIR) + "/vis_relay.so";
#endif
}

inline void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
    // On Windows an empty value removes the variable, which matches unsetenv below.
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

inline long processId() {
#if defined(_WIN32)
    return (long)GetCurrentProcessId();
#else
    return (long)getpid();
#endif
}

inline std::vector<THOSTENTRY> makeList(int n, int titleLen = 0) {
    std::vector<THOSTENTRY> list;
    for (int i = 0; i < n; ++i) {
        THOSTENTRY e;
        e.path = "/music/t" + std::to_string(i) + ".mp3";
        e.title = "Title " + std::to_string(i);
        // Pads or cuts to exactly titleLen bytes: with 40, entry 27 is "Title 27" plus 32 times
        // 'b'.
        if (titleLen > 0) e.title.resize((size_t)titleLen, (char)('a' + i % 26));
        e.lengthS = 100 + i;
        e.sampleRate = i % 2 ? 48000 : 44100;
        e.bitRate = 128 + i;
        e.channels = i % 3 ? 2 : 1;
        e.sound = SOUND_CHORD;
        list.push_back(e);
    }
    return list;
}

struct PluginUnderHost : ::testing::Test {
    THOST host;
    TVISPLUGIN plugin;
    TFRAMEDATA data{};
    std::string shmName, semName, logPath;
    TOSSHM* reader = nullptr;  // the test's own view of the block

    void SetUp() override {
        // Shared by all tests of the process, so a second SetUp within one test gets new names
        // too; the process id keeps parallel runs apart.
        static int n = 0;
        std::string tag = std::to_string(processId()) + "-" + std::to_string(++n);
        shmName = "/ampdeck-ptest-" + tag;
        semName = "/ampdeck-ptest-sem-" + tag;
        logPath = (std::filesystem::temp_directory_path() / ("ampdeck-ptest-" + tag + ".log")).string();
        setVariable(TWASHARE_SHM_ENV, shmName.c_str());
        setVariable(TWASHARE_SEM_ENV, semName.c_str());
        host.clock = fakeClock;
    }

    // Starts the player on `list` and loads the plug-in under it.
    void start(std::vector<THOSTENTRY> list, int version = HOST_DEFAULT_VERSION,
               const std::string& dir = "/srv/player") {
        host_init(&host, std::move(list), dir, version);
        host.log = fopen(logPath.c_str(), "w");
        ASSERT_NE(host.log, nullptr);
        ASSERT_TRUE(host_openWindow(&host));
        host_play(&host);
        std::string error;
        ASSERT_TRUE(host_visLoad(&plugin, pluginPath(), host.hwnd, 44100, 2, &error)) << error;
        // A view separate from the plug-in's, so the block stays readable after host_visUnload.
        reader = os_shm_open(shmName.c_str(), TWASHARE_SIZE, 1);
        ASSERT_NE(reader, nullptr);
    }

    TWASHARE* block() { return (TWASHARE*)os_shm_view(reader); }

    int frame() { return host_frame(&host, &plugin, &data); }

    std::vector<std::string> logLines() {
        // The file is read back through a second stream, which sees only flushed lines. The result
        // is the whole log since start(), so callers compare sizes to find new lines.
        fflush(host.log);
        std::vector<std::string> lines;
        std::ifstream f(logPath);
        for (std::string l; std::getline(f, l);) lines.push_back(l);
        return lines;
    }

    void TearDown() override {
        // Also runs before any start() when a test calls TearDown itself, so these steps must
        // accept a plug-in that was never loaded.
        host_visUnload(&plugin);
        host_close(&host);
        if (host.log) fclose(host.log);
        os_shm_close(reader);
        // POSIX names outlive the process; without the unlinks every test would leave a block and
        // a lock behind.
        os_shm_unlink(shmName.c_str());
        os_sem_unlink(semName.c_str());
        remove(logPath.c_str());
        setVariable(TWASHARE_SHM_ENV, nullptr);
        setVariable(TWASHARE_SEM_ENV, nullptr);
    }
};
