// Frame composition: which page canvases are redrawn each pass, and what reaches the display.
#pragma once
#include "core/ttwa.h"

// Redraws the canvases that are due; called with the state lock held.
void renderFrames(TTWA* ttwa);
// Shows the current page or advances the page change effect; called after the lock is released.
void updateDisplay(TTWA* ttwa);
