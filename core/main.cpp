// ampdeck: the companion display for the media player.
#include <cstdio>
#include <cstring>

#include "core/keys.h"
#include "core/startup.h"
#include "os/console.h"

#ifndef AMPDECK_VERSION
// Used when the build defines no AMPDECK_VERSION.
#define AMPDECK_VERSION "unknown"
#endif

// The exit codes are written out by hand here, so a change to what ampdeckRun returns must be
// repeated in this text. It is a printf format: a literal percent sign has to be doubled.
static void printHelp() {
    printf(
        "usage: ampdeck [--config DIR] [--help] [--version]\n\n"
        "Shows the player's pages on the displays listed in orvix.cfg and drives the player,\n"
        "the mixer and its own settings from the keys.\n\n"
        "  -c, --config DIR  read and write the files below in DIR\n"
        "  -h, --help        this text\n"
        "  -V, --version     the version\n\n"
        "Files: in DIR; else in the working directory when it holds orvix.cfg; else in\n"
        "$XDG_CONFIG_HOME/ampdeck (~/.config/ampdeck), made on the first run with defaults\n"
        "that draw in this terminal:\n"
        "  orvix.cfg        display devices (read)\n"
        "  winamp.dat       settings (read)\n"
        "  profile.cfg      Config page settings (read; written when the Config page saves)\n"
        "  hitlistN.m3u     hitlist of rating N, 1 to 9 (read and written)\n\n"
        "%s\n"
        "Exit codes: 0 normal end; 1 bad option; 2 no display; 3 no semaphore; 4 no state\n"
        "  lock; 5 start-up failed; 6 player plug-in not found.\n",
        ampdeckKeyHelp());
}

int main(int argc, char** argv) {
    // Messages reach a pipe or the terminal's message area line by line, not at exit.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Stays null without the option, which lets ampdeckUseConfigDir search for the folder; when
    // the option is repeated, the last one wins.
    const char* configDir = nullptr;
    // Arguments act from left to right: "--help --bad" prints the help and returns 0, while "--bad
    // --help" returns 1.
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            printHelp();
            return 0;
        }
        if (strcmp(a, "--version") == 0 || strcmp(a, "-V") == 0) {
            printf("ampdeck %s\n", AMPDECK_VERSION);
            return 0;
        }
        if (strcmp(a, "--config") == 0 || strcmp(a, "-c") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "ampdeck: %s needs a folder (try --help)\n", a);
                return 1;
            }
            // The next argument is taken as the folder even if it starts with a dash, and the
            // increment keeps the loop from reading it as an option.
            configDir = argv[++i];
            continue;
        }
        if (strncmp(a, "--config=", 9) == 0) {
            // Skips the 9 characters compared above, so "--config=/tmp/a" leaves "/tmp/a", still
            // inside argv.
            configDir = a + 9;
            continue;
        }
        fprintf(stderr, "ampdeck: unknown option %s (try --help)\n", a);
        return 1;
    }
    // Must come before ampdeckRun, which opens orvix.cfg and profile.cfg by bare names in the
    // working directory set here.
    int code = ampdeckUseConfigDir(configDir);
    if (code) return code;
    // From here every ending puts the terminal and the keyboard's lights back.
    os_signals_install();
    return ampdeckRun();
}
