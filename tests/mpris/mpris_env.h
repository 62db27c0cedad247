// What the bridge's tests run against: a private sound server with a null sink and a private
// session bus (dbus-daemon), both started once per test program, and ampdeck-mpris as a real
// process with its own shared block, read back through the block and the player's messages.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "os/shm.h"
#include "player/twashare.h"
#include "player/wamsg.h"
#include "tests/e2e/e2e.h"
#include "tests/support/sound_server.h"

// Starts the sound server and the bus at first use; the reason when either is missing.
const std::string& mprisEnvironment();
// The bus's address (DBUS_SESSION_BUS_ADDRESS of this process and its children).
const std::string& mprisBusAddress();

// ampdeck-mpris in a run folder of its own, its block mapped for reading.
struct TBRIDGEPROC {
    e2e::TRun run{"mpris"};
    e2e::TProc proc;
    TOSSHM* shm = nullptr;

    ~TBRIDGEPROC();
    // Starts it with `args`, then waits until the plug-in writes frames. False on failure.
    bool start(const std::vector<std::string>& args = {},
               const std::vector<std::pair<std::string, std::string>>& env = {});
    const TWASHARE* block() const { return shm ? (const TWASHARE*)os_shm_view(shm) : nullptr; }
    HWND hwnd() const { return block() ? block()->hwnd : 0; }
    // Waits until the block's title is `title` (the plug-in refreshes it every 6th frame).
    bool waitTitle(const std::string& title, double seconds = 10);
    std::string output() const { return proc.output(); }
    // Ends it as a user does (SIGTERM); its exit code, non-zero also when a sanitizer found
    // a fault or a leak on the way out.
    int finish() {
        proc.stop();
        return proc.waitExit(0);
    }
};
