// The plug-in guards its block's copies with a SIGBUS handler of its own copy of the os
// code. Unloaded, it must leave no handler behind that points into it: a SIGBUS elsewhere
// still ends the player as it did, and the player's own blocks are still copied through a
// cut.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/dynlib.h"
#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"
#include "plugin/vis_module.h"
#include "tests/plugin/under_host.h"
#include "tests/support/cut_mapping.h"

namespace {

std::string ending(int status) {
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

TEST(PluginUnloaded, LeavesNoHandlerBehindAndTheHostsOwnCopiesStillHold) {
    const std::string tag = std::to_string(getpid());
    const std::string shmName = "/ampdeck-unload-" + tag, semName = "/ampdeck-unload-sem-" + tag;
    setVariable(TWASHARE_SHM_ENV, shmName.c_str());
    setVariable(TWASHARE_SEM_ENV, semName.c_str());
    // In a child: loads the plug-in (which opens the block), opens the block itself, unloads
    // the plug-in, copies from the block cut short, then faults outside any block.
    auto run = [&](bool withPlugin) {
        pid_t pid = fork();
        if (pid == 0) {
            struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            volatile const char* other = cutMapping();
            if (withPlugin) {
                TOSDYNLIB* lib = os_dynlib_open(pluginPath(), nullptr);
                auto get = (TVISGETHEADER)os_dynlib_symbol(lib, VIS_GETHEADER_NAME);
                if (!get || !get()) _exit(2);
                TOSSHM* own = os_shm_open(shmName.c_str(), TWASHARE_SIZE, 0);
                if (!own) _exit(3);
                os_dynlib_close(lib);
                if (truncate(("/dev/shm" + shmName).c_str(), 0) != 0) _exit(4);
                char head[64];
                if (os_shm_read(own, 0, head, sizeof head) != 0) _exit(6);
            }
            _exit(other[0]);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return ending(status);
    };
    // The end without the plug-in: the signal's (or a sanitizer's report, which exits).
    const std::string before = run(false);
    ASSERT_NE(before, "exit 0");
    EXPECT_EQ(run(true), before);
    os_shm_unlink(shmName.c_str());
    os_sem_unlink(semName.c_str());
    setVariable(TWASHARE_SHM_ENV, nullptr);
    setVariable(TWASHARE_SEM_ENV, nullptr);
}

}  // namespace
