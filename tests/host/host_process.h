// The real ampdeck-host program run by a test: its own block and lock names, a temporary
// folder, its standard error kept in a file, and waits that poll.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "os/clock.h"
#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"
#include "player/wamsg.h"

// Runs the host as a child process and lets a test watch it through its shared block, exit status
// and files. SetUp derives the names from the test's own process id, so tests running in parallel
// don't meet, and launch hands them over in the environment. A positive pid means a child still to
// be reaped: waitExit resets it to -1 once the child has ended, so TearDown kills only one that is
// left.
struct HostProcess : ::testing::Test {
    std::string dir, shmName, semName;
    pid_t pid = -1;

    void SetUp() override {
        char t[] = "/tmp/ampdeck-hostproc-XXXXXX";
        dir = mkdtemp(t) ? t : "/tmp";
        std::string tag = std::to_string(getpid());
        shmName = "/ampdeck-hp-" + tag;
        semName = "/ampdeck-hp-sem-" + tag;
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        os_shm_unlink(shmName.c_str());
        os_sem_unlink(semName.c_str());
        (void)!system(("rm -rf '" + dir + "'").c_str());
    }

    void launch(std::vector<std::string> args) {
        pid = fork();
        if (pid == 0) {
            setenv(TWASHARE_SHM_ENV, shmName.c_str(), 1);
            setenv(TWASHARE_SEM_ENV, semName.c_str(), 1);
            std::string bin = std::string(AMPDECK_BIN_DIR) + "/ampdeck-host";
            std::vector<char*> argv{(char*)bin.c_str()};
            for (std::string& a : args) argv.push_back((char*)a.c_str());
            argv.push_back(nullptr);
            freopen((dir + "/stderr").c_str(), "w", stderr);
            execv(bin.c_str(), argv.data());
            // Reached only when execv fails; _exit ends the child without running the test
            // program's exit handlers or flushing its copied buffers.
            _exit(127);
        }
    }

    // Waits until the block exists and frames are being written.
    TOSSHM* waitForBlock() {
        // Tries for about 5 seconds (200 x 25 ms). A block that exists but has not passed frame 1
        // is closed and opened again later; on success the caller gets the open handle and must
        // close it.
        for (int i = 0; i < 200; ++i) {
            TOSSHM* s = os_shm_open(shmName.c_str(), TWASHARE_SIZE, 0);
            if (s && ((TWASHARE*)os_shm_view(s))->frameCounter > 1) return s;
            if (s) os_shm_close(s);
            os_sleep_ms(25);
        }
        return nullptr;
    }

    int waitExit(int ms) {
        for (int i = 0; i < ms / 10; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // A child ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137;
                // -1 is left to mean a timeout.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            os_sleep_ms(10);
        }
        return -1;
    }

    std::string file(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};
