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
    bool framePace;  // the pace is the terminal's 60 pictures a second, kept on a grid of its own
    int timeoutMs;  // else: the longest sleep, up to the next step, second or overlay end
};
// What the pass that `ttwa` was just left in waits for; `nowMs` is the program clock and
// `tick` the tick count. While `framesFlow` (the Winamp page is shown and the player writes
// frames), its title step is left to the next frame and wakes the pass only at the end of
// its hold. Called with the state lock held.
TLOOPWAIT loopWaitFor(const TTWA* ttwa, long nowMs, uint32_t tick, bool framesFlow = false);

// Whether the pass's wait should end for a new frame of the block: only while the shown page
// (or the page a change is leaving) draws from it, or the keyboard lights dance to it.
// Other pages take the block at their own passes. Called with the state lock held.
bool loopWaitsForBlock(const TTWA* ttwa);

// What a pass does with the display.
enum { LOOP_SHOW_NONE, LOOP_SHOW_NOW, LOOP_SHOW_HOLD };
// While the player writes frames (one came in the last LOOP_FLOW_MS), a change of the Winamp
// page's own steps alone (the second, the title step) is held until the next frame, at most
// LOOP_HOLD_MS, and shown with it: one picture for both, not one of its own between two
// frames (a terminal shows at most 60 a second, so an extra one delays the frames after it).
constexpr long LOOP_FLOW_MS = 50;
constexpr long LOOP_HOLD_MS = 20;
struct TLOOPSHOW {
    bool forced;  // keys, Shift, a page change, an animated page, the overlay, the RSS step
    bool newFrame;  // the Winamp page shows a new block frame
    bool stepped;  // the second or the Winamp page's title step
    bool winamp;  // the Winamp page is shown
    long nowMs;
    long frameAtMs;  // when the last new frame came (or long before)
    long heldSinceMs;  // when a held change was first held, or -1
};
int loopShowFor(const TLOOPSHOW& s);

// One whole pass: the three phases each between lockTTWA and unlockTTWA; the page renders
// and updateDisplay only when something changed (new block data, a step of anything
// moving, a second, a key, a setting); then the wait. Returns quit as the pass left it:
// non-zero ends the loop.
int mainLoopPass(TTWA* ttwa);
