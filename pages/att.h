// ATI Tray Tools page internals.
#pragma once
#include "orvix/orvix.h"

// Draws the readings of the block; 1 when drawn, 0 (with the not-found text) when the
// block is not available. fahrenheit non-zero shows the temperatures in Fahrenheit.
int renderATT(TFRAME* frame, int smallFont, int largeFont, int fahrenheit);
// A Celsius reading as the page shows it in Fahrenheit.
int attFahrenheit(int celsius);
// The shared block's name ("ATITRAY_SMEM"); tests publish under a name of their own.
// Closes the block when it was open.
void attSetBlockName(const char* name);
