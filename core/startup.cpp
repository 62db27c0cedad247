#include "core/startup.h"

#include <cstdio>
#include <cstdlib>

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
#include "os/msgbox.h"
#include "winamp/commands.h"
#include "winamp/wa_reader.h"
#include "state/g15_lights.h"
#include "state/mixer_state.h"

int ampdeckBlockWaitMs = 60000;


// Waits for the plug-in's block, showing the countdown; ends early on a console key.
static void waitForBlock(TTWA* ttwa)
{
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
            if (ttwa->view) break;
            os_shm_close(ttwa->hMapping);   // retry with a fresh handle
            ttwa->hMapping = nullptr;
        }
        uint32_t elapsed = GetTickCount() - start;
        int left = elapsed >= (uint32_t)ampdeckBlockWaitMs ? 0 : (int)(ampdeckBlockWaitMs - elapsed);
        lClearFrame(frame);
        TLPRINTREGION rect = {0, 0, frame->width - 1, frame->height - 1, 0, 0, 0, 0};
        lPrintEx(frame, &rect, font, PF_BREAKWORD | PF_WORDWRAP | PF_WRAP | PF_CLIPREGION, LPRINT_SET,
                 "waiting for winamp...  %i\nif winamp is running then begin track playback",
                 left / 1000);
        lRefresh(frame);
        lSleep(200);
        if (_kbhit() || GetTickCount() - start >= (uint32_t)ampdeckBlockWaitMs) break;
    }
    lSetFontLineSpacing(2036, spacing);
}

// Hooks the soft keys and the keyboard lights when a G15 display driver is selected.
static void setupG15(TTWA* ttwa)
{
    ttwa->g15Driver = lDriverNameToID(hw, "g15", 1);
    if (ttwa->g15Driver == 0) {
        ttwa->g15Ready = 0;
        return;
    }
    lSetDisplayOption(hw, ttwa->g15Driver, LOPT_UPDATEMODE,
                      ttwa->g15_async ? LUPDATE_ASYNC : LUPDATE_SYNC);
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
static void closeBlock(TTWA* ttwa)
{
    if (ttwa->hMapping) os_shm_close(ttwa->hMapping);
    ttwa->hMapping = nullptr;
    ttwa->view = nullptr;
}

int ampdeckRun()
{
    static TTWA ttwa;   // one record for the whole run (35 KB: kept off the stack)

    if (!initDemoConfig("orvix.cfg")) return EXIT_NO_DISPLAY;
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
        if (!ttwa.view) {
            closeBlock(&ttwa);
            printf("Orvix: wa: Winamp plugin not found\n");
            os_message_box("Unable to locate Winamp object file\n"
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

    while (mainLoopPass(&ttwa) == 0) {
    }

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
    return EXIT_OK;
}
