// Key input: the soft-key callback, and the steps of the common keys that tests and pages
// share. The pages reach commonKeys through handleCommonKeys (pages/pages.h).
#pragma once
#include "state/ttwa.h"
#include "orvix/orvix_display.h"

// The display library's soft-key callback (its key thread): takes the state lock, turns
// the key bits and modifiers into a key code and dispatches it. Returns 1.
int g15keycb(int unused, int bits, TDRIVER* driver);
// The soft-key rules without the lock: the action for key bits and modifiers.
// Returns the key code to dispatch, 0 for none; sets *action to the other effects.
enum { SOFTKEY_NONE = 0, SOFTKEY_DISPATCH = 1, SOFTKEY_QUIT = 2, SOFTKEY_NEXTVOLUME = 3 };
int softKeyCode(const TTWA* ttwa, int bits, int shift, int ctrl, int alt, int* action);
// Cycles volumeCtrl 0, 1, 2, 0, shows the overlay and stamps the new control's time.
void nextVolumeControl(TTWA* ttwa);
// The track info cycle of key "p" on the first byte of displayFlags.
void trackInfoCycle(TTWA* ttwa);
// Page keys: start a change to the next / previous enabled page.
void pageNext(TTWA* ttwa);
void pagePrev(TTWA* ttwa);

// Dispatches a media key polled by the main loop. A volume key typed in the terminal first
// does what the system does with the keyboard's volume keys (the Master volume steps, or
// mute toggles); on the list pages the terminal's Up and Down move the highlight up and
// down, where the keyboard's wheel turns the other way.
int dispatchMediaKey(TTWA* ttwa, int vk);
// The system's share of a terminal volume key: Master one step up or down, or mute
// toggled (back to the volume it had); shows the volume overlay.
void terminalVolumeKey(TTWA* ttwa, int vk);

// Keys that work on every page; returns 1 for Esc, else 0. Installed as the pages' common
// key handler by initWinamp.
int commonKeys(TTWA* ttwa, int key);
// The next / previous enabled page after / before `page` (page 1 is always enabled).
int getNextPage(TTWA* ttwa, int page);
int getPrevPage(TTWA* ttwa, int page);

// The help for every key, as `ampdeck --help` prints it and the README shows it: the one
// place the key help is written (a test compares the README's copy with it).
const char* ampdeckKeyHelp();
