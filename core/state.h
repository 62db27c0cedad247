// Building and releasing the state record.
#pragma once
#include "state/ttwa.h"

// Clears the record and fills it: page canvases and handlers, graph arrays, settings
// (defaults, then winamp.dat), text images, the title scroller and the pages' resources.
// Returns 1, or 0 when ttwa is null or an allocation or text image fails.
int initWinamp(TTWA* ttwa, TOSSEM* semaphore);
// Releases everything initWinamp made; safe on a partly built record.
void waCleanup(TTWA* ttwa);
