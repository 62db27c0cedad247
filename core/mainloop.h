// The main loop: one pass is three phases, each under the state lock, then the display.
#pragma once
#include "state/ttwa.h"

// Phase 1: the clock of the pass, once-a-second upkeep, the title and RSS scroll steps.
void loopPhaseTime(TTWA* ttwa);
// Phase 2: media keys (173-179 in key order), Shift, then one console key.
void loopPhaseKeys(TTWA* ttwa);
// Phase 3 without the display: the block copy, the graph step and the page renders.
void loopPhaseData(TTWA* ttwa);
// One whole pass: the three phases each between lockTTWA and unlockTTWA, then
// updateDisplay and the pass's sleep (2 ms with a G15 driver, else 10 ms).
// Returns quit as the pass left it: non-zero ends the loop.
int mainLoopPass(TTWA* ttwa);
