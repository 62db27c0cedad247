// Page 3, Equalizer: the player's ten bands and preamp as bars, read on every drawing.
#pragma once
#include "pages/pages.h"
#include "winmsg/winmsg.h"

// Draws the page into `frame` from the player at `hwnd`. With adjust 1 it first moves band
// `band` (0-9, 10 the preamp) one step: down non-zero towards -12 dB, else towards +12 dB.
// Returns 1.
int renderEQ(HWND hwnd, TFRAME* frame, int adjust, int band, int down);
// The selected band, 0-9 or 10 for the preamp.
extern int EQbar;
