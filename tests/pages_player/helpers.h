// The player pages under a real ampdeck-host: the host runs in its own process with a
// private block and lock and logs every message; the test holds a state record whose copy
// of the block comes from the host's plug-in.
#pragma once
#include <gtest/gtest.h>
#include "tests/support/frame_text.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "state/ttwa.h"
#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"
#include "core/keys.h"
#include "pages/pages.h"

namespace pptest {

using ::frameText;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// The stand-in player with a playlist, in a scratch folder that is also the working
// directory of the test while it runs (hitlists are written there).
struct HostedPlayer : ::testing::Test {
    std::string dir, logPath, shmName, semName, oldCwd;
    pid_t pid = -1;
    TOSSHM* shm = nullptr;
    TTWA* ttwa = nullptr;
    THWD* hw = nullptr;

    void SetUp() override {
        char tmpl[] = "/tmp/ampdeck-pages-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        logPath = dir + "/host.log";
        std::string tag = std::to_string(getpid()) + "-" + std::to_string(counter()++);
        shmName = "/ampdeck-pp-" + tag;
        semName = "/ampdeck-pp-sem-" + tag;
        setenv(TWASHARE_SHM_ENV, shmName.c_str(), 1);
        setenv(TWASHARE_SEM_ENV, semName.c_str(), 1);
        char cwd[4096];
        oldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ttwa = new TTWA{};
        setCommonKeyHandler(commonKeys);
        ttwa->masterVol.unavailable = 1;
        ttwa->waveVol.unavailable = 1;
        ttwa->favRating = 1;
        hw = lOpen();
        for (int i = 1; i < PAGE_TOTAL; i++) {
            ttwa->pages[i].canvas = lNewFrame(hw, 160, 43);
            ttwa->pages[i].enabled = 1;
        }
        ttwa->pageCount = 13;
        ttwa->currentPage = 1;
    }

    static int& counter() {
        static int n = 0;
        return n;
    }

    // Starts the host on the given titles (entries play as generated sound) and waits until
    // its plug-in has published the list; copies the block into ttwa->wa.
    void startHost(const std::vector<std::string>& titles) {
        std::string m3u = "#EXTM3U\n";
        for (size_t i = 0; i < titles.size(); i++)
            m3u +=
                "#EXTINF:" + std::to_string(60 + i) + "," + titles[i] + "\n/music/track" + std::to_string(i) + ".mp3\n";
        writeFile(dir + "/list.m3u", m3u);
        std::string bin = std::string(AMPDECK_BIN_DIR) + "/ampdeck-host";
        fflush(stdout);
        pid = fork();
        if (pid == 0) {
            execl(bin.c_str(), bin.c_str(), "--playlist", (dir + "/list.m3u").c_str(), "--log", logPath.c_str(),
                  "--dir", dir.c_str(), (char*)nullptr);
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (!shm) shm = os_shm_open(shmName.c_str(), TWASHARE_SIZE, 0);
            if (shm) {
                const TWASHARE* b = (const TWASHARE*)os_shm_view(shm);
                if (b->hwnd && b->titleCount == (int)titles.size() && (titles.empty() || b->titles[0])) {
                    memcpy(&ttwa->wa, b, sizeof ttwa->wa);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "ampdeck-host did not publish its playlist";
    }

    // The host's log lines that carry one of the given messages (WM_USER codes in `codes`,
    // WM_COMMAND and WM_COPYDATA always), in order.
    std::vector<std::string> logged(const std::vector<int>& codes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the host flushes per line
        std::vector<std::string> out;
        std::string all = readFile(logPath);
        std::istringstream in(all.size() > logMark ? all.substr(logMark) : std::string());
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("WM_COMMAND", 0) == 0 || l.rfind("WM_COPYDATA", 0) == 0) {
                out.push_back(l);
                continue;
            }
            long w, code;
            if (sscanf(l.c_str(), "WM_USER %ld %ld", &w, &code) == 2)
                for (int c : codes)
                    if (c == code) out.push_back(l);
        }
        return out;
    }
    // Later calls of logged() see only what the host logs after this.
    void markLog() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        logMark = readFile(logPath).size();
    }
    size_t logMark = 0;

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (shm) os_shm_close(shm);
        os_shm_unlink(shmName.c_str());
        os_sem_unlink(semName.c_str());
        if (ttwa) {
            for (int i = 1; i < PAGE_TOTAL; i++) lDeleteFrame(ttwa->pages[i].canvas);
            delete ttwa;
        }
        lClose(hw);
        if (chdir(oldCwd.c_str()) != 0) {}
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        unsetenv(TWASHARE_SHM_ENV);
        unsetenv(TWASHARE_SEM_ENV);
    }
};

}  // namespace pptest
