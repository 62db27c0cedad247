// The small text images of the Winamp page (length, position, track number, rates), kept
// in step with the copied shared block and Winamp's playback position.
#pragma once
#include "state/ttwa.h"

// Creates the images with their start texts; 0 when one cannot be made.
int trackDetailsInit(TTWA* ttwa);
// Deletes the images.
void trackDetailsCleanup(TTWA* ttwa);
// Rebuilds the texts whose values changed; 1, or 0 (quit = exitOnClose) when the plug-in
// is no longer active.
int updateTrackDetails(TTWA* ttwa);
