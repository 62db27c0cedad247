// Windows has no LED devices of a kernel driver in front of the G15: the lights are always
// set by the feature reports themselves, so no keyboard is ever found here.
#include "devices/hid_g15_leds.h"

int hid_g15_ledsFind(const char*, THIDG15LEDS*) { return 0; }

int hid_g15_ledsSet(THIDG15LEDS*, int, int) { return 0; }

int hid_g15_ledsGet(THIDG15LEDS*, int) { return -1; }

void hid_g15_ledsUseSysfs(const char*) {}
