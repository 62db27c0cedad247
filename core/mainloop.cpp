#include "core/mainloop.h"

#include "core/compose.h"
#include "core/frames.h"
#include "core/keys.h"
#include "core/lock.h"
#include "devices/mixer.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/keys.h"
#include "pages/pages.h"
#include "winamp/track_details.h"
#include "winamp/wa_reader.h"
#include "state/mixer_state.h"

void loopPhaseTime(TTWA* ttwa)
{
    long now = os_clock_ms();
    ttwa->lastSecond = ttwa->second;
    ttwa->second = (int)(now / 1000);
    ttwa->passClock = (int)now;
    if (ttwa->second != ttwa->lastSecond) {
        updateTrackDetails(ttwa);
        winampTitleUpkeep(ttwa);
        mixerRefreshVolumes(ttwa, GetTickCount());
    }
    winampTitleStep(ttwa);
    if (ttwa->passClock - ttwa->rssScrollTime > ttwa->rss_scrollPeriod) {
        ttwa->rssScrollTime = ttwa->passClock;
        rssScrollStep();
    }
}

void loopPhaseKeys(TTWA* ttwa)
{
    if (ttwa->quit == 0) {
        for (int vk = VK_VOLUME_MUTE; vk <= VK_MEDIA_PLAY_PAUSE; vk++) {
            ttwa->key = vk;
            if (GetAsyncKeyState(vk) & 1) ttwa->quit = dispatchMediaKey(ttwa, vk);
        }
    }
    if (ttwa->quit == 0) {
        if (GetKeyState(VK_SHIFT) < 0) ttwa->quit = dispatchKey(ttwa, VK_SHIFT);
        else ttwa->displayFlags.ratingOverlay = 0;
    }
    if (ttwa->quit == 0 && _kbhit()) {
        int c = _getch();
        ttwa->quit = c ? dispatchKey(ttwa, c) : 0;
    }
}

void loopPhaseData(TTWA* ttwa)
{
    if (ttwa->view) updateWinampInfo(ttwa);
    graphDataStep(ttwa);
    renderFrames(ttwa);
}

int mainLoopPass(TTWA* ttwa)
{
    lockTTWA();
    loopPhaseTime(ttwa);
    unlockTTWA();

    lockTTWA();
    loopPhaseKeys(ttwa);
    unlockTTWA();

    lockTTWA();
    loopPhaseData(ttwa);
    int g15 = ttwa->g15Ready;
    int quit = ttwa->quit;   // read under the lock: the key thread may set it
    unlockTTWA();

    updateDisplay(ttwa);
    lSleep(g15 ? 2 : 10);
    return quit;
}
