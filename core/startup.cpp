#include "core/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/compose.h"
#include "state/display_setup.h"
#include "core/keys.h"
#include "core/lock.h"
#include "core/mainloop.h"
#include "core/state.h"
#include "config/config_table.h"
#include "config/profile.h"
#include "devices/hid_g15.h"
#include "devices/mixer.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/file.h"
#include "os/msgbox.h"
#include "winamp/commands.h"
#include "winamp/wa_reader.h"
#include "state/g15_lights.h"
#include "state/mixer_state.h"

// How long start-up waits for the shared block, in ms.
static const int ampdeckBlockWaitMs = 60000;

// The sample files of data/, built in (see CMakeLists.txt).
extern const char ampdeck_default_orvix_cfg[];
extern const char ampdeck_default_winamp_dat[];

static std::string g_configDir;

const char* ampdeckConfigDir() { return g_configDir.c_str(); }

static bool isFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static bool isDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p, private to the user as a settings folder should be.
static bool makeDirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (!os_make_dir(part.c_str())) return false;
    }
    return isDir(path);
}

// Writes a default file unless one is there; never replaces what the user has.
static bool writeDefault(const std::string& path, const char* text) {
    if (isFile(path)) return true;
    FILE* f = fopen(path.c_str(), "wx");
    if (!f) return errno == EEXIST;
    bool ok = fputs(text, f) >= 0;
    ok = fclose(f) == 0 && ok;
    return ok;
}

static std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

int ampdeckUseConfigDir(const char* given) {
    std::string dir;
    if (given) {
        dir = absolute(given);
        if (!isDir(dir)) {
            fprintf(stderr,
                    "ampdeck: --config %s: no such folder (give the folder that holds "
                    "orvix.cfg, or leave --config out to use ~/.config/ampdeck)\n",
                    given);
            return EXIT_USAGE;
        }
    } else if (isFile("orvix.cfg")) {
        dir = absolute(".");
        if (dir.size() > 2 && dir.compare(dir.size() - 2, 2, "/.") == 0) dir.resize(dir.size() - 2);
    } else {
        const char* xdg = getenv("XDG_CONFIG_HOME");
        const char* home = getenv("HOME");
        if (xdg && xdg[0] == '/')
            dir = std::string(xdg) + "/ampdeck";
        else if (home && *home)
            dir = std::string(home) + "/.config/ampdeck";
        else {
            fprintf(stderr,
                    "ampdeck: no orvix.cfg here and neither XDG_CONFIG_HOME nor HOME is "
                    "set (use --config DIR with an orvix.cfg in DIR)\n");
            return EXIT_USAGE;
        }
        if (!makeDirs(dir) || !writeDefault(dir + "/orvix.cfg", ampdeck_default_orvix_cfg) ||
            !writeDefault(dir + "/winamp.dat", ampdeck_default_winamp_dat)) {
            fprintf(stderr,
                    "ampdeck: cannot make the settings folder %s: %s (use --config DIR "
                    "with an orvix.cfg in DIR)\n",
                    dir.c_str(), strerror(errno));
            return EXIT_USAGE;
        }
    }
    if (chdir(dir.c_str()) != 0) {
        fprintf(stderr, "ampdeck: cannot enter %s: %s\n", dir.c_str(), strerror(errno));
        return EXIT_USAGE;
    }
    g_configDir = dir;
    return 0;
}

// Waits for the plug-in's block, showing the countdown; ends early on a console key.
static void waitForBlock(TTWA* ttwa) {
    uint32_t start = GetTickCount();
    const int font = ttwa->fonts.font_about;
    // Restored to the value saved here: the library may refuse the tighter spacing, so
    // adding 3 back would leave the font looser than it was.
    const int spacing = lGetFontLineSpacing(2036);
    lSetFontLineSpacing(2036, spacing - 3);
    for (;;) {
        ttwa->hMapping = os_shm_open(twashare_shm_name(), TWASHARE_SIZE, 1);
        if (ttwa->hMapping) {
            ttwa->view = (TWASHARE*)os_shm_view(ttwa->hMapping);
            // A block that a quit player left has no one behind it: wait on for a player.
            if (ttwa->view && wa_blockHasPlayer(ttwa->hMapping)) break;
            ttwa->view = nullptr;
            os_shm_close(ttwa->hMapping);  // retry with a fresh handle
            ttwa->hMapping = nullptr;
        }
        uint32_t elapsed = GetTickCount() - start;
        int left = elapsed >= (uint32_t)ampdeckBlockWaitMs ? 0 : (int)(ampdeckBlockWaitMs - elapsed);
        lClearFrame(frame);
        TLPRINTREGION rect = {0, 0, frame->width - 1, frame->height - 1, 0, 0, 0, 0};
        lPrintEx(frame, &rect, font, PF_BREAKWORD | PF_WORDWRAP | PF_WRAP | PF_CLIPREGION, LPRINT_SET,
                 "waiting for winamp...  %i\nif winamp is running then begin track playback\n"
                 "or start ampdeck-host FILES, or ampdeck-mpris beside your player",
                 left / 1000);
        lRefresh(frame);
        // Short steps, so an ending signal ends the wait at once.
        for (int i = 0; i < 4 && !os_stop_signal(); i++) lSleep(50);
        if (_kbhit() || os_stop_signal() || GetTickCount() - start >= (uint32_t)ampdeckBlockWaitMs) break;
    }
    lSetFontLineSpacing(2036, spacing);
}

// Hooks the soft keys and the keyboard lights when a G15 display driver is selected.
static void setupG15(TTWA* ttwa) {
    ttwa->g15Driver = lDriverNameToID(hw, "g15", 1);
    if (ttwa->g15Driver == 0) {
        ttwa->g15Ready = 0;
        return;
    }
    lSetDisplayOption(hw, ttwa->g15Driver, LOPT_UPDATEMODE, ttwa->g15_async ? LUPDATE_ASYNC : LUPDATE_SYNC);
    lSetDisplayOption(hw, ttwa->g15Driver, LOPT_KEYCALLBACK, (intptr_t)g15keycb);
    intptr_t value = 0;
    lGetDisplayOption(hw, ttwa->g15Driver, LOPT_DRIVER, &value);
    TDRIVER* driver = (TDRIVER*)value;
    if (!driver) {
        ttwa->g15Ready = 0;
        printf("Orvix wa: G15 not ready\n");
        return;
    }
    ttwa->g15Ready = 1;
    driver->userData = ttwa;
    // The settings reader may have opened the device already; the states are saved
    // either way, so that shut-down restores what the keyboard showed at start.
    g15LightsStart(ttwa);
}

// Releases the block's view and handle.
static void closeBlock(TTWA* ttwa) {
    if (ttwa->hMapping) os_shm_close(ttwa->hMapping);
    ttwa->hMapping = nullptr;
    ttwa->view = nullptr;
}

// Why no display opened, and how to get one, on one line.
static void reportNoDisplay() {
    std::string where = g_configDir.empty() ? absolute("orvix.cfg") : g_configDir + "/orvix.cfg";
    if (!isFile("orvix.cfg"))
        fprintf(stderr,
                "ampdeck: no display configured: %s not found (copy the sample "
                "orvix.cfg there, or start without --config to use ~/.config/ampdeck)\n",
                where.c_str());
    else
        fprintf(stderr,
                "ampdeck: no display configured: no display in %s could be opened "
                "(a section needs displaydriver=, portdriver= and active=1; see ampdeck(1))\n",
                where.c_str());
}

int ampdeckRun() {
    static TTWA ttwa;  // one record for the whole run (35 KB: kept off the stack)

    if (!initDemoConfig("orvix.cfg")) {
        reportNoDisplay();
        return EXIT_NO_DISPLAY;
    }
    TOSSEM* semaphore = os_sem_open(twashare_sem_name());
    if (!semaphore) {
        printf("CreateSemaphore() failed: GetLastError() = %i\n", os_last_error());
        demoCleanup();
        return EXIT_NO_SEMAPHORE;
    }
    if (!lockInit()) {
        os_sem_close(semaphore);
        demoCleanup();
        return EXIT_NO_LOCK;
    }
    lockTTWA();

    int failure = 0;
    if (!initWinamp(&ttwa, semaphore)) {
        failure = EXIT_INIT_FAILED;
    } else {
        waitForBlock(&ttwa);
        if (!ttwa.view && os_stop_signal()) {
            failure = EXIT_NO_PLUGIN;  // stopped from outside: nothing to report
        } else if (!ttwa.view) {
            closeBlock(&ttwa);
            printf(
                "Orvix: wa: Winamp plugin not found (start ampdeck-host FILES to play files, "
                "or ampdeck-mpris beside your player)\n");
            os_message_box(
                "Unable to locate Winamp object file\n"
                "Try updating 'plugins/vis_relay.dll' and/or play a track.",
                "Orvix Winamp plugin");
            failure = EXIT_NO_PLUGIN;
        }
    }
    if (failure) {
        waCleanup(&ttwa);
        demoCleanup();
        unlockTTWA();
        lockDestroy();
        os_sem_close(semaphore);
        os_signals_reraise(os_stop_signal());
        return failure;
    }

    ttwa.configTable = configopt;
    setupG15(&ttwa);
    initMixerDevice(&ttwa, 0);
    initMixerDevice(&ttwa, 1);
    updateWinampInfo(&ttwa);
    winampSavePlaylist(&ttwa);
    loadProfile(&ttwa, "profile.cfg");
    setConfigItemValues(&ttwa);
    getConfigItemValues(&ttwa);
    for (int id = 1; id <= PAGE_LAST; id++) {
        ttwa.second = 1;
        ttwa.lastSecond = 0;
        ttwa.currentPage = id;
        displayFrame(&ttwa) = ttwa.pages[id].canvas;
        renderFrames(&ttwa);
    }
    ttwa.swapAngle = 0;
    ttwa.swapStep = ttwa.dis_flipStep;
    ttwa.swapState = 0;
    ttwa.pageCount = PAGE_LAST;
    ttwa.currentPage = ttwa.startPage;
    ttwa.pages[0].enabled = 0;
    displayFrame(&ttwa) = ttwa.pages[ttwa.startPage].canvas;
    unlockTTWA();

    while (mainLoopPass(&ttwa) == 0 && !os_stop_signal()) {}

    lockTTWA();
    mixerCloseAll(&ttwa);
    g15LightsRestore(&ttwa);
    closeBlock(&ttwa);
    os_sem_close(semaphore);
    ttwa.hSemaphore = nullptr;
    waCleanup(&ttwa);
    unlockTTWA();
    // The display closes after the lock is released: its key thread may be waiting for
    // the lock, and with quit set the callback then does nothing.
    demoCleanup();
    lockDestroy();
    // Ended by a signal: everything is put back; now end the way the signal asked.
    os_signals_reraise(os_stop_signal());
    return EXIT_OK;
}
