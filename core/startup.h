// The whole life of ampdeck: start-up, the main loop and shut-down.
#pragma once

// Exit codes. A normal end is 0; every failure has its own code.
enum {
    EXIT_OK = 0,
    EXIT_USAGE = 1,  // a bad option or a settings folder that cannot be used
    EXIT_NO_DISPLAY = 2,  // orvix.cfg gave no working display
    EXIT_NO_SEMAPHORE = 3,  // the named semaphore could not be made
    EXIT_NO_LOCK = 4,  // the state lock could not be made
    EXIT_INIT_FAILED = 5,  // the state record could not be built
    EXIT_NO_PLUGIN = 6,  // the shared block did not appear within the wait
};

// Runs ampdeck in the working directory; returns the exit code.
int ampdeckRun();

// Chooses the folder of orvix.cfg, winamp.dat, profile.cfg and the hitlists and makes it
// the working directory: `dir` when given; else the working directory when it holds
// orvix.cfg; else $XDG_CONFIG_HOME/ampdeck (~/.config/ampdeck), made on the first run with
// the default files. Returns 0, or an exit code after one line on stderr.
int ampdeckUseConfigDir(const char* dir);
// The folder ampdeckUseConfigDir chose (for messages), "" before it ran.
const char* ampdeckConfigDir();
