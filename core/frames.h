// The page table: frame dispatch and key dispatch to the current page.
#pragma once
#include "state/ttwa.h"

// Draws page `id` into its canvas; id 12 (About) draws nothing, ids outside 1..13 print
// a message and draw nothing.
void renderFrame(TTWA* ttwa, int id);
// Dispatches ttwa->key to the current page's handler; 0 when key is 0 or no page is current.
int processKeyPress(TTWA* ttwa);
// Stores `key` and calls the current page's handler; 0 when currentPage is outside 1..13.
int dispatchKey(TTWA* ttwa, int key);
// The key handler of each page id (handleCommonKeys for pages without keys of their own).
TPAGEINPUT pageInputHandler(int id);
