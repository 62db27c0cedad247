// Page redraw cadence and the page change effects.
#include "core/compose.h"

#include "state/display_setup.h"
#include "core/frames.h"
#include "core/lock.h"

static const TCOMPOSEIO kProgramIO = {renderFrame, lRefresh, lSleep};

// The smallest rotation step: a step of 0 or below (possible from the settings file) would
// never end a rotation.
static const float MIN_SWAP_STEP = 0.1f;
// The largest: a step that jumps from below 45 degrees to 315 or beyond would skip the
// half-way switch, so the new page would never come in and the rotation would start again.
static const float MAX_SWAP_STEP = 45.0f;

bool pageInView(const TTWA* ttwa, int page) {
    return ttwa->currentPage == page || (ttwa->swapState != 0 && ttwa->previousPage == page);
}

// A page is due when it is enabled and in view.
static bool isDue(const TTWA* ttwa, int id) { return ttwa->pages[id].enabled && pageInView(ttwa, id); }

void renderFramesWith(TTWA* ttwa, const TCOMPOSEIO* io) {
    // The animated pages, every pass.
    if (isDue(ttwa, PAGE_WINAMP)) io->render(ttwa, PAGE_WINAMP);
    if (isDue(ttwa, PAGE_MYSTIFY)) {
        io->render(ttwa, PAGE_MYSTIFY);
        if (ttwa->swapState == 0) io->sleep(45);  // sets the Mystify frame rate
    }
    if (isDue(ttwa, PAGE_PARTICLES)) io->render(ttwa, PAGE_PARTICLES);
    if (ttwa->second == ttwa->lastSecond) return;

    // The others once a second. Bandwidth samples its rates even when hidden.
    if (ttwa->pages[PAGE_BANDWIDTH].enabled) io->render(ttwa, PAGE_BANDWIDTH);
    static const int kSecondly[] = {PAGE_RSS, PAGE_SYSINFO,  PAGE_CONFIG,   PAGE_ATT,
                                    PAGE_EQ,  PAGE_CALENDAR, PAGE_PROCLIST, PAGE_PLAYLIST};
    for (int id : kSecondly)
        if (isDue(ttwa, id)) io->render(ttwa, id);
    // About (12) is never redrawn: it keeps what start-up drew.
}

void renderFrames(TTWA* ttwa) { renderFramesWith(ttwa, &kProgramIO); }

static TFRAME* currentCanvas(TTWA* ttwa) {
    int p = ttwa->currentPage;
    return isPageId(p) ? ttwa->pages[p].canvas : nullptr;
}

static bool isRotation(int effect) { return effect == SWAP_ROTATE1 || effect == SWAP_ROTATE2; }

// Pushes the frame on display; for the rotations a display that lags behind the current
// page starts a follow-up rotation towards it, in the direction of the last page key.
static void showDisplay(TTWA* ttwa, const TCOMPOSEIO* io) {
    io->refresh(displayFrame(ttwa));
    if (displayFrame(ttwa) == currentCanvas(ttwa)) return;
    if (!isRotation(ttwa->pageSwapEffect)) return;
    if (ttwa->lastSwapState == 1) {
        ttwa->swapState = 1;
        ttwa->swapAngle = 0;
    } else {
        ttwa->swapState = 2;
        ttwa->swapAngle = 360;
    }
}

static void drawRotation(TTWA* ttwa, TFRAME* composition, const TCOMPOSEIO* io) {
    lClearFrame(composition);
    float x = 0, y = 0;
    if (ttwa->pageSwapEffect == SWAP_ROTATE1)
        y = ttwa->swapAngle;
    else
        x = ttwa->swapAngle;
    lRotateFrameEx(displayFrame(ttwa), composition, x, y, 0, 90.0f, -90.0f, composition->width / 2,
                   composition->height / 2);
    io->refresh(composition);
}

// One pass of a rotation. The old page turns to 45 degrees (or back to 315), then the new
// page takes over and turns the rest of the way.
static void rotationStep(TTWA* ttwa, TFRAME* composition, const TCOMPOSEIO* io) {
    if (!(ttwa->swapStep > 0)) ttwa->swapStep = MIN_SWAP_STEP;
    if (ttwa->swapStep > MAX_SWAP_STEP) ttwa->swapStep = MAX_SWAP_STEP;
    bool forward = ttwa->swapState == 1;
    float a = forward ? ttwa->swapAngle + ttwa->swapStep : ttwa->swapAngle - ttwa->swapStep;
    if (a > 45 && a < 315) {
        ttwa->swapAngle = forward ? 315 : 45;
        displayFrame(ttwa) = currentCanvas(ttwa);
    } else {
        ttwa->swapAngle = a;
    }
    if (forward ? ttwa->swapAngle > 360 : ttwa->swapAngle < 0) {
        ttwa->swapAngle = 0;
        ttwa->swapState = 0;
        showDisplay(ttwa, io);
        return;
    }
    drawRotation(ttwa, composition, io);
}

// Applies `colour` to the vertical lines of one row of `canvas`: from each set pixel down
// to the bottom (melting), or from the top down to it (building).
static void rowLines(TFRAME* composition, const TFRAME* canvas, int y, bool down, int colour) {
    for (int x = 0; x < canvas->width; ++x) {
        if (!lGetPixel(canvas, x, y)) continue;
        if (down)
            lDrawLine(composition, x, y, x, composition->height, colour);
        else
            lDrawLine(composition, x, 0, x, y, colour);
    }
}

// The new page becomes the display; the Playlist is brought up to date before it is shown.
static TFRAME* switchToCurrent(TTWA* ttwa, const TCOMPOSEIO* io) {
    ttwa->swapAngle = 0;
    ttwa->swapState = 0;
    if (ttwa->currentPage == PAGE_PLAYLIST) io->render(ttwa, PAGE_PLAYLIST);
    displayFrame(ttwa) = currentCanvas(ttwa);
    return displayFrame(ttwa);
}

// Line fade: the old page melts down row by row from the bottom, then the new one is drawn
// in from the top, row by row from the bottom. The lock is held for each row and let go
// while the row is on show.
static void lineFade(TTWA* ttwa, TFRAME* composition, const TCOMPOSEIO* io) {
    TFRAME* old = displayFrame(ttwa);
    if (old) {
        lCopyFrame(old, composition, 1);
        for (int y = old->height - 1; y >= 0; --y) {
            rowLines(composition, old, y, true, 1);
            io->refresh(composition);
            unlockTTWA();
            io->sleep(10);
            lockTTWA();
            rowLines(composition, old, y, true, 0);
        }
    }
    TFRAME* next = switchToCurrent(ttwa, io);
    if (!next) return;
    for (int y = next->height - 1; y >= 0; --y) {
        rowLines(composition, next, y, false, 1);
        io->refresh(composition);
        unlockTTWA();
        io->sleep(10);
        lockTTWA();
        rowLines(composition, next, y, false, 0);
        for (int x = 0; x < next->width; ++x)
            if (lGetPixel(next, x, y)) lSetPixel(composition, x, y, 1);
    }
}

// Slides: the old page moves out left (or up) one pixel every second pass while the new
// page follows it in.
static void slideStep(TTWA* ttwa, TFRAME* composition, const TCOMPOSEIO* io, bool left) {
    ttwa->slideToggle ^= 1;
    if (ttwa->slideToggle == 0) return;
    int w = composition->width, h = composition->height;
    ttwa->slideOffset += 1;
    if (ttwa->slideOffset > (left ? w : h) - 1) {
        ttwa->slideOffset = 0;
        ttwa->swapState = 0;
        displayFrame(ttwa) = currentCanvas(ttwa);
        io->refresh(composition);  // the last composed picture stays one more pass
        return;
    }
    int o = ttwa->slideOffset;
    lClearFrame(composition);
    if (left) {
        lCopyArea(displayFrame(ttwa), composition, 0, 0, o, 0, w - 1, h - 1);
        lCopyArea(currentCanvas(ttwa), composition, w - o, 0, 0, 0, o, h - 1);
    } else {
        lCopyArea(displayFrame(ttwa), composition, 0, 0, 0, o, w - 1, h - 1);
        lCopyArea(currentCanvas(ttwa), composition, 0, h - o, 0, 0, w - 1, o);
    }
    io->refresh(composition);
}

// Drag: the new page is laid over a copy of the old one in 8 x 8 tiles, column by column.
static void drag(TTWA* ttwa, const TCOMPOSEIO* io) {
    TFRAME* clone = displayFrame(ttwa) ? lCloneFrame(displayFrame(ttwa)) : nullptr;
    TFRAME* next = switchToCurrent(ttwa, io);
    if (clone && next) {
        for (int x = 0; x < next->width; x += 8) {
            for (int y = 0; y < next->height; y += 8) {
                lCopyArea(next, clone, x, y, x, y, x + 8, y + 8);
                io->refresh(clone);
                unlockTTWA();
                io->sleep(2);
                lockTTWA();
            }
        }
    }
    if (clone) lDeleteFrame(clone);
}

static void direct(TTWA* ttwa, const TCOMPOSEIO* io) {
    ttwa->swapState = 0;
    ttwa->swapAngle = 0;
    displayFrame(ttwa) = currentCanvas(ttwa);
    io->refresh(displayFrame(ttwa));
}

void updateDisplayWith(TTWA* ttwa, TFRAME* composition, const TCOMPOSEIO* io) {
    lockTTWA();
    int effect = ttwa->pageSwapEffect;
    if (!composition && effect != SWAP_DIRECT) effect = SWAP_DIRECT;  // nothing to compose in
    if (isRotation(effect)) {
        // A rotation step that ends the change shows the display itself.
        if (ttwa->swapState == 1 || ttwa->swapState == 2) {
            rotationStep(ttwa, composition, io);
        } else {
            ttwa->swapState = 0;
            showDisplay(ttwa, io);
        }
    } else if (ttwa->swapState == 0) {
        showDisplay(ttwa, io);
    } else {
        switch (effect) {
        case SWAP_LINEFADE: lineFade(ttwa, composition, io); break;
        case SWAP_SLIDELEFT: slideStep(ttwa, composition, io, true); break;
        case SWAP_SLIDEUP: slideStep(ttwa, composition, io, false); break;
        case SWAP_DRAG: drag(ttwa, io); break;
        // Direct, and any value the settings file may hold that names no effect, so
        // that a change always ends.
        default: direct(ttwa, io); break;
        }
    }
    unlockTTWA();
}

void updateDisplay(TTWA* ttwa) { updateDisplayWith(ttwa, frame, &kProgramIO); }
