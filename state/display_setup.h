// The display configuration file orvix.cfg and the display it opens: the display handle,
// the display frame (the composition buffer of the page effects and start-up messages)
// and the display size.
#pragma once
#include "orvix/orvix.h"

enum { MAX_DISPLAYS = 32 };

extern THWD* hw;
extern TFRAME* frame;
extern int DWIDTH, DHEIGHT;  // 160 x 43 until an active section sets them
extern int DDATA;  // data= of the last active section
extern TLDISPLAYWINDOW displays[MAX_DISPLAYS];
extern TLDISPLAYWINDOW* display;  // next free entry of displays
extern char fontpath[256];
extern char mappath[256];

// Opens the display and selects every active section's device of the file at `path`.
// Returns the number of devices selected; 0 (display closed) on failure.
int initDemoConfig(const char* path);
// Deletes the display frame and closes the display.
void demoCleanup();
