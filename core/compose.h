// Frame composition: which page canvases are redrawn each pass, and what reaches the
// display, including the page change effects.
#pragma once
#include "state/ttwa.h"

// Page change effects, the values of the pageSwapEffect setting.
enum {
    SWAP_ROTATE1 = 0,
    SWAP_LINEFADE = 1,
    SWAP_DIRECT = 2,
    SWAP_ROTATE2 = 3,
    SWAP_SLIDELEFT = 4,
    SWAP_SLIDEUP = 5,
    SWAP_DRAG = 6,
};

// Whether `page` is on the display: the page shown or, during a change, the page being left.
bool pageInView(const TTWA* ttwa, int page);
// Redraws the canvases that are due; called with the state lock held.
void renderFrames(TTWA* ttwa);
// Shows the current page or advances the page change effect. Called by the main loop after
// it released the state lock: it takes the lock for each step and releases it while an
// effect sleeps, so a key handled meanwhile redirects the change to the newest page.
void updateDisplay(TTWA* ttwa);

// What composition does to the world: draw a page, push a frame, pause. The program uses
// renderFrame, lRefresh and lSleep; tests and tools put in their own.
struct TCOMPOSEIO {
    void (*render)(TTWA* ttwa, int id);
    int (*refresh)(TFRAME* frame);
    void (*sleep)(int ms);
};
void renderFramesWith(TTWA* ttwa, const TCOMPOSEIO* io);
// `composition` is the frame the effects compose into (the display frame in the program).
void updateDisplayWith(TTWA* ttwa, TFRAME* composition, const TCOMPOSEIO* io);
