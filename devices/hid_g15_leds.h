// The G15's lights as the kernel's G15 driver (hid-lg-g15) offers them: LED class devices
// under the keyboard's HID device. While that driver owns the keyboard it keeps the lights'
// state itself, so they must be set through its files, not by feature reports behind its back.
#pragma once

// The kernel's LED devices of one keyboard, in this order.
enum {
    G15_LED_KBD_BACKLIGHT,  // 0 to 2
    G15_LED_LCD_BACKLIGHT,  // 0 to 2
    G15_LED_M1,  // 0 off, 1 lit
    G15_LED_M2,
    G15_LED_M3,
    G15_LED_MR,
    G15_LED_COUNT
};

struct THIDG15LEDS {
    char brightness[G15_LED_COUNT][512];  // each LED's brightness file
    int written[G15_LED_COUNT];  // the value last written or read, -1 unknown
};

// Fills `out` for the hidraw node `hidrawPath` (as hidapi names it, "/dev/hidrawN") when the
// kernel's G15 driver is bound to its HID device and all its LED files are there; returns 1
// then, 0 otherwise (no driver, another driver, not a hidraw node).
int hid_g15_ledsFind(const char* hidrawPath, THIDG15LEDS* out);
// Writes one LED's brightness; 1 on success. An M-key LED that already has the value is not
// written again.
int hid_g15_ledsSet(THIDG15LEDS* l, int led, int value);
// Reads one LED's brightness; -1 when it cannot be read.
int hid_g15_ledsGet(THIDG15LEDS* l, int led);
// Where sysfs is ("/sys" by default, null restores that); a test seam.
void hid_g15_ledsUseSysfs(const char* root);
