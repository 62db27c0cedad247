// The G15 light states around the run: saved at start-up, restored when the dancing lights
// stop and at shut-down.
#include "state/ttwa.h"
#include "devices/hid_g15.h"
#include "state/g15_lights.h"

static void saveLights(TTWA* ttwa) {
    ttwa->savedMLeds = (int8_t)hid_g15_getLEDLevel(ttwa->hidDevice);
    ttwa->savedKbLight = (int8_t)hid_g15_getKBBackLightlevel(ttwa->hidDevice);
    ttwa->savedLcdLight = (int8_t)hid_g15_getLCDBackLightlevel(ttwa->hidDevice);
}

// Whoever opens the device first saves its light states, so every later restore
// (key 103, play/pause, shut-down) puts back what the keyboard showed, never zeros.
int g15LightsEnsureOpen(TTWA* ttwa) {
    if (!ttwa) return 0;
    if (!ttwa->hidDevice) {
        ttwa->hidDevice = hid_g15_open(ttwa->deviceNumber);
        if (ttwa->hidDevice) saveLights(ttwa);
    }
    if (!ttwa->hidDevice) ttwa->displayFlags.g15DancingLights = 0;
    return ttwa->hidDevice != nullptr;
}

int g15LightsStart(TTWA* ttwa) {
    if (!ttwa || !ttwa->displayFlags.g15DancingLights) return 0;
    // The settings reader may have opened the device already; save its states either way.
    if (!g15LightsEnsureOpen(ttwa)) return 0;
    saveLights(ttwa);
    return 1;
}

void g15RestoreSavedLights(TTWA* ttwa) {
    if (!ttwa || !ttwa->hidDevice) return;
    hid_g15_setLCDBackLightlevel(ttwa->hidDevice, ttwa->savedLcdLight);
    hid_g15_setKBBackLightlevel(ttwa->hidDevice, ttwa->savedKbLight);
    hid_g15_setMLEDs(ttwa->hidDevice, (uint8_t)ttwa->savedMLeds);
}

void g15LightsRestore(TTWA* ttwa) {
    if (!ttwa || !ttwa->hidDevice) return;
    g15RestoreSavedLights(ttwa);
    hid_g15_close(ttwa->hidDevice);
    ttwa->hidDevice = nullptr;
}
