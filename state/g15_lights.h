// The G15 light states around the run, kept in the state record.
#pragma once

struct TTWA;

// Start-up: when dancing lights are on, opens the device unless it is open already and saves
// its three light states; clears the dancing-lights switch when no device opens. Returns 1
// when a device is open.
int g15LightsStart(TTWA* ttwa);
// Opens the device when dancing lights are switched on later and none is open yet, saving
// its three light states as it opens it; clears the switch when none opens. Returns 1 when
// a device is open.
int g15LightsEnsureOpen(TTWA* ttwa);
// Shut-down: restores the saved LCD backlight, keyboard backlight and LEDs, then closes.
void g15LightsRestore(TTWA* ttwa);
// Sends the saved LCD backlight, keyboard backlight and LED mask back, in that order, when
// the device is open (after the lights were switched off by a key); the device stays open.
void g15RestoreSavedLights(TTWA* ttwa);
