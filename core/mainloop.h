// The main loop: one pass is three phases, each under the state lock, then the display,
// then a wait until something is due.
#pragma once
#include "state/ttwa.h"

// Phase 1: the clock of the pass, once-a-second upkeep, the title and RSS scroll steps.
void loopPhaseTime(TTWA* ttwa);
// Phase 2: media keys (173-179 in key order), Shift, then one console key.
void loopPhaseKeys(TTWA* ttwa);
// Phase 3 without the display: the block copy, the graph step and the page renders.
void loopPhaseData(TTWA* ttwa);

// How a pass ends: at the fixed pace (2 ms with a G15 driver, else 10 ms) while something
// moves every pass, else asleep until the next thing that is due.
struct TLOOPWAIT {
    bool keepPace;  // a page change runs, an animated page is shown, a key is held or queued
    int paceMs;  // the fixed pace's sleep
    int timeoutMs;  // else: the longest sleep, up to the next step, second or overlay end
};
// What the pass that `ttwa` was just left in waits for; `nowMs` is the program clock and
// `tick` the tick count. Called with the state lock held.
TLOOPWAIT loopWaitFor(const TTWA* ttwa, long nowMs, uint32_t tick);

// One whole pass: the three phases each between lockTTWA and unlockTTWA; the page renders
// and updateDisplay only when something changed (new block data, a step of anything
// moving, a second, a key, a setting); then the wait. Returns quit as the pass left it:
// non-zero ends the loop.
int mainLoopPass(TTWA* ttwa);
