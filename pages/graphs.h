// The audio graphs of the Winamp page and the dancing lights: the pieces beyond the page
// interface (pages/pages.h) that the key handlers and tests use.
#pragma once
#include "state/ttwa.h"

enum {
    GRAPH_SPECTRUM = 1,
    GRAPH_BAR = 2,
    GRAPH_OSC1 = 3,
    GRAPH_OSC2 = 4,
    GRAPH_OSC3 = 5,
    GRAPH_VU = 6,
    GRAPH_NONE = 7,
};

// The M-key LED level (0 to 4) that loudness L passes, or -1 when it passes none
// (every comparison is strict).
int danceLedLevel(const TTWA* ttwa, float L);
// The keyboard backlight level (0 to 2) that L passes, or -1.
int danceKbLevel(const TTWA* ttwa, float L);
// Chooses both levels for L and sends those that changed (only while hidDevice is open);
// the chosen levels are remembered in lastLedLevel and lastKbLevel either way.
void danceLights(TTWA* ttwa, float L);
