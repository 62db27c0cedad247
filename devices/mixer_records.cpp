// The volume records over the mixer operations, the same on every system: each system's
// mixer.cpp (ALSA here, winmm in win32/) provides the mix_* calls they use.
#include <cstdio>

#include "devices/mixer.h"

int mixerVolInit(TMIXERVOL* r, int which) {
    if (!r) return 0;
    r->unavailable = 1;
    if (!r->mixer && !mix_Open(&r->mixer, r->device)) return 0;
    uint32_t line = 0;
    if (!mix_GetMixerDeviceID(r->device, which ? 1 : 0, &line)) return 0;
    r->lineId = line;
    int lo = 0, hi = 0, steps = 0;
    char name[64] = "";
    if (!mix_GetControlDetails(r->mixer, r->lineId, &r->controlId, &lo, &hi, &steps, name)) return 0;
    r->minimum = lo;
    r->maximum = hi;
    r->steps = steps;
    snprintf(r->lineName, sizeof r->lineName, "%s", name);
    int v = 0;
    if (!mix_GetControlValue(r->mixer, r->controlId, &v)) return 0;
    r->value = v;
    if (r->steps > 64) r->steps = 64;
    // The pages step by maximum / steps; a control with an empty range still has one step.
    if (r->steps < 1) r->steps = 1;
    r->unavailable = 0;
    return 1;
}

int mixerVolRead(TMIXERVOL* r) {
    if (!r || r->unavailable || !r->mixer) return 0;
    int v = 0;
    if (!mix_GetControlValue(r->mixer, r->controlId, &v)) return 0;
    r->value = v;
    return 1;
}

int mixerVolWrite(TMIXERVOL* r, int value) {
    if (!r || r->unavailable || !r->mixer) return 0;
    return mix_SetControlValue(r->mixer, r->controlId, value < 0 ? 0 : value);
}

void mixerVolClose(TMIXERVOL* r) {
    if (!r) return;
    mix_Close(r->mixer);
    r->mixer = nullptr;
    r->unavailable = 1;
}
