#include "core/mainloop.h"

#include "core/compose.h"
#include "core/frames.h"
#include "core/keys.h"
#include "core/lock.h"
#include "devices/mixer.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/keys.h"
#include "os/wake.h"
#include "pages/pages.h"
#include "winamp/track_details.h"
#include "winamp/wa_reader.h"
#include "state/mixer_state.h"

void loopPhaseTime(TTWA* ttwa) {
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

void loopPhaseKeys(TTWA* ttwa) {
    if (ttwa->quit == 0) {
        for (int vk = VK_VOLUME_MUTE; vk <= VK_MEDIA_PLAY_PAUSE; vk++) {
            ttwa->key = vk;
            if (GetAsyncKeyState(vk) & 1) ttwa->quit = dispatchMediaKey(ttwa, vk);
        }
    }
    if (ttwa->quit == 0) {
        if (GetKeyState(VK_SHIFT) < 0)
            ttwa->quit = dispatchKey(ttwa, VK_SHIFT);
        else
            ttwa->displayFlags.ratingOverlay = 0;
    }
    if (ttwa->quit == 0 && _kbhit()) {
        int c = _getch();
        ttwa->quit = c ? dispatchKey(ttwa, c) : 0;
    }
}

void loopPhaseData(TTWA* ttwa) {
    if (ttwa->view) updateWinampInfo(ttwa);
    graphDataStep(ttwa);
    renderFrames(ttwa);
}

// The Particles page's pass pace: about 60 pictures a second.
constexpr int kParticlesPaceMs = 16;

// The pages whose canvas moves on every pass.
static bool isAnimated(int page) { return page == PAGE_MYSTIFY || page == PAGE_PARTICLES; }

// Milliseconds until the Winamp page's volume overlay goes (it shows dis_volumeTimeout ms
// after the last change of the selected volume), or -1 when it is not showing.
static long overlayLeft(const TTWA* ttwa, uint32_t tick) {
    if (!ttwa->displayFlags.volumeOverlay) return -1;
    uint32_t at;
    switch (ttwa->volumeCtrl) {
    case 0:
        if (ttwa->masterVol.unavailable) return -1;
        at = ttwa->masterVol.changedAt;
        break;
    case 1:
        if (ttwa->waveVol.unavailable) return -1;
        at = ttwa->waveVol.changedAt;
        break;
    case 2: at = ttwa->winampVolAt; break;
    default: return -1;
    }
    uint32_t age = tick - at, timeout = (uint32_t)ttwa->dis_volumeTimeout;
    return age < timeout ? (long)(timeout - age) : -1;
}

TLOOPWAIT loopWaitFor(const TTWA* ttwa, long nowMs, uint32_t tick, bool framesFlow) {
    TLOOPWAIT w{};
    w.paceMs = ttwa->g15Ready ? 2 : 10;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    w.keepPace = ttwa->quit != 0 || ttwa->swapState != 0 || isAnimated(ttwa->currentPage) || shift;
    // The fountain is simulated in fixed slices of its own clock whatever the pass rate, so
    // drawing it about 60 times a second (what a terminal shows at most) looks the same and
    // saves the projection and refresh of the passes in between.
    if (ttwa->currentPage == PAGE_PARTICLES && ttwa->quit == 0 && ttwa->swapState == 0 && !shift) {
        w.paceMs = kParticlesPaceMs;
        w.framePace = true;
    }
    // A step is due once its period has passed (the phases test "more than the period").
    long due = ((long)ttwa->second + 1) * 1000 - nowMs;
    // The title scrolls only where it is seen: on other pages it steps at their own passes.
    long title = (long)ttwa->titleStepAt + ttwa->trackTitleScrollPeriod + 1 - nowMs;
    // While frames come, the next one brings the step along (it would be held for it
    // anyway); only when none comes is it shown at the end of the hold.
    if (framesFlow) title += LOOP_HOLD_MS;
    if (pageInView(ttwa, PAGE_WINAMP) && title < due) due = title;
    // So does the RSS page's text.
    if (rssScroll && pageInView(ttwa, PAGE_RSS)) {
        long rss = (long)ttwa->rssScrollTime + ttwa->rss_scrollPeriod + 1 - nowMs;
        if (rss < due) due = rss;
    }
    long overlay = overlayLeft(ttwa, tick);
    if (overlay >= 0 && overlay < due) due = overlay;
    w.timeoutMs = due < 0 ? 0 : (int)due;
    return w;
}

bool loopWaitsForBlock(const TTWA* ttwa) {
    return pageInView(ttwa, PAGE_WINAMP) || (ttwa->displayFlags.g15DancingLights && ttwa->g15Ready);
}

int loopShowFor(const TLOOPSHOW& s) {
    if (s.forced || s.newFrame) return LOOP_SHOW_NOW;
    bool held = s.heldSinceMs >= 0;
    if (!s.stepped && !held) return LOOP_SHOW_NONE;
    bool flowing = s.winamp && s.nowMs - s.frameAtMs < LOOP_FLOW_MS;
    long since = held ? s.heldSinceMs : s.nowMs;
    if (flowing && s.nowMs - since < LOOP_HOLD_MS) return LOOP_SHOW_HOLD;
    return LOOP_SHOW_NOW;
}

namespace {
// What the last pass saw, to tell what changed since.
struct TLASTPASS {
    bool any = false;
    uint32_t inputs = 0;
    bool shiftDown = false;
    bool overlayShown = false;
    bool swapping = false;  // a page change ran in it (its last step leaves one more pass)
    bool blockWake = false;  // its wait ended for the block
    long frameAtMs = -1000000;  // when the last new block frame came
    long heldSinceMs = -1;  // since when a change waits for the next frame, or -1
    bool titleRides = false;  // its wait left the title step to the next frame
    int64_t frameDue = 0;  // the performance counter's time of the next pass at the frame pace
};
TLASTPASS gLast;

// Sleeps until the next pass at the frame pace, 60 a second on a grid of their own: a fixed
// sleep after each pass comes a little faster than the terminal's slots and drifts against
// them, so pictures would start to wait for their slot (drawn by the port's writer thread,
// a wake-up more) and now and then be left out after being drawn.
void sleepToNextFrame() {
    const int64_t freq = os_perf_frequency(), now = os_perf_counter();
    const int64_t period = freq / 60;
    // The first pass at this pace, or one that came late by more than a frame, starts the grid.
    if (gLast.frameDue == 0 || now - gLast.frameDue > period) gLast.frameDue = now;
    gLast.frameDue += period;
    int64_t left = gLast.frameDue - now;
    lSleep(left > 0 ? (int)((left * 1000 + freq - 1) / freq) : 0);
}
}  // namespace

int mainLoopPass(TTWA* ttwa) {
    // Keys of any source since the last pass, counted before they are taken.
    uint32_t inputs = os_wake_input_count();
    bool keys = !gLast.any || inputs != gLast.inputs;

    lockTTWA();
    int titleAt = ttwa->titleStepAt, rssAt = ttwa->rssScrollTime;
    loopPhaseTime(ttwa);
    bool second = ttwa->second != ttwa->lastSecond;
    bool titleStep = ttwa->titleStepAt != titleAt;
    bool rssStep = ttwa->rssScrollTime != rssAt;
    if (titleStep && gLast.titleRides) {
        // A step taken along by a frame after its time: it keeps the cadence of steps taken
        // on time, and is held as if it had been taken then.
        long due = (long)titleAt + ttwa->trackTitleScrollPeriod + 1;
        if (ttwa->passClock - due <= LOOP_HOLD_MS) {
            ttwa->titleStepAt = (int)due;
            if (gLast.heldSinceMs < 0) gLast.heldSinceMs = due;
        }
    }
    unlockTTWA();

    lockTTWA();
    loopPhaseKeys(ttwa);
    unlockTTWA();

    lockTTWA();
    int copied = ttwa->lastCopiedFrame;
    if (ttwa->view) updateWinampInfo(ttwa);
    graphDataStep(ttwa);
    bool newFrame = ttwa->lastCopiedFrame != copied;
    int page = ttwa->currentPage;
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool overlay = overlayLeft(ttwa, GetTickCount()) >= 0;
    bool swapping = ttwa->swapState != 0;
    // Only what the shown page draws from makes it change; once-a-second pages and the
    // hidden Bandwidth sampler ride on the second.
    long nowMs = os_clock_ms();
    if (newFrame) gLast.frameAtMs = nowMs;
    TLOOPSHOW s{};
    s.forced = keys || shift || gLast.shiftDown || swapping || gLast.swapping || isAnimated(page) ||
               (page == PAGE_WINAMP && overlay != gLast.overlayShown) || (page == PAGE_RSS && rssStep);
    s.newFrame = page == PAGE_WINAMP && newFrame;
    s.stepped = second || (page == PAGE_WINAMP && titleStep);
    s.winamp = page == PAGE_WINAMP;
    s.nowMs = nowMs;
    s.frameAtMs = gLast.frameAtMs;
    s.heldSinceMs = gLast.heldSinceMs;
    int show = loopShowFor(s);
    // A held change is drawn now all the same: the once-a-second pages draw only in the
    // pass of the second.
    if (show != LOOP_SHOW_NONE && (show == LOOP_SHOW_NOW || second)) renderFrames(ttwa);
    if (show == LOOP_SHOW_HOLD && gLast.heldSinceMs < 0) gLast.heldSinceMs = nowMs;
    int quit = ttwa->quit;  // read under the lock: the key thread may set it
    unlockTTWA();

    if (show == LOOP_SHOW_NOW) {
        updateDisplay(ttwa);
        gLast.heldSinceMs = -1;
    }

    lockTTWA();
    // The system compares the block's counter with the last copied one while it sleeps;
    // the program itself never reads the mapping.
    const volatile int32_t* word = ttwa->view && loopWaitsForBlock(ttwa) ? &ttwa->view->frameCounter : nullptr;
    long waitFrom = os_clock_ms();
    bool flowing = word && ttwa->currentPage == PAGE_WINAMP && waitFrom - gLast.frameAtMs < LOOP_FLOW_MS;
    TLOOPWAIT w = loopWaitFor(ttwa, waitFrom, GetTickCount(), flowing);
    if (gLast.heldSinceMs >= 0) {
        long left = gLast.heldSinceMs + LOOP_HOLD_MS - waitFrom;
        if (left < w.timeoutMs) w.timeoutMs = left < 0 ? 0 : (int)left;
    }
    int32_t seen = ttwa->lastCopiedFrame;
    // A wake-up for the block that brought no copy (its lock was busy, or the block is
    // damaged) would come straight back: the block is looked at again at the pace instead.
    if (gLast.blockWake && !newFrame) {
        word = nullptr;
        w.keepPace = true;
    }
    // A console key still queued is taken in the next pass: one a pass, as they came.
    if (_kbhit()) w.keepPace = true;
    if (quit == 0) quit = ttwa->quit;
    // The pass after a change's last step shows the new page, at the pace the change ran.
    if (swapping) w.keepPace = true;
    swapping = swapping || ttwa->swapState != 0;
    unlockTTWA();

    gLast.any = true;
    gLast.inputs = inputs;
    gLast.shiftDown = shift;
    gLast.overlayShown = overlay;
    gLast.swapping = swapping;
    gLast.blockWake = false;
    gLast.titleRides = flowing && !w.keepPace;
    if (quit) return quit;
    if (w.keepPace && w.framePace)
        sleepToNextFrame();
    else if (w.keepPace)
        lSleep(w.paceMs);
    else
        gLast.blockWake = os_wake_wait(word, seen, inputs, w.timeoutMs) == OS_WAKE_POSTED;
    return quit;
}
