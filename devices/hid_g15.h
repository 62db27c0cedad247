// The G15 keyboard's lights (M-key LEDs, keyboard backlight, LCD backlight and contrast)
// through its LCD HID interface: 4-byte feature reports of report id 2.
// Every operation does nothing (reads return 0) when the handle is null; results of the
// HID transfers are not reported to callers.
#pragma once
#include <cstddef>
#include <cstdint>

enum { G15_VENDOR_ID = 0x046D, G15_PRODUCT_ID = 0xC222, G15_MAX_DEVICES = 8 };

// One HID interface found by enumeration.
struct THIDG15INFO {
    char path[256];
    uint16_t vendor, product;
    uint16_t usagePage;  // 0 when the backend does not tell
    int interfaceNumber;  // -1 when unknown
};

// The HID transfers the G15 code stands on: hidapi in the program, a recorder in tests.
struct THIDG15IO {
    // Fills up to `max` records for vendor/product in enumeration order; returns the count.
    int (*enumerate)(uint16_t vendor, uint16_t product, THIDG15INFO* out, int max);
    void* (*open)(const char* path);  // null on failure
    int (*sendFeature)(void* dev, const uint8_t* data, size_t len);  // < 0 on failure
    int (*getFeature)(void* dev, uint8_t* data, size_t len);  // < 0 on failure
    void (*close)(void* dev);
};

struct THIDG15LEDS;

// An open G15 HID device. When a transfer fails (the keyboard was unplugged) the device is
// closed and looked for again, at most once a second, by the operations that follow.
struct THIDG15 {
    const THIDG15IO* io;
    void* dev;  // null while the keyboard is away
    char path[256];
    THIDG15LEDS* leds = nullptr;  // the kernel driver's LED devices when it owns the keyboard
    int deviceNumber = 1;
    uint32_t lastTry = 0;  // when the keyboard was last looked for
};

// The hidapi (hidraw) transfers.
const THIDG15IO* hid_g15_hidapi();
// The system's transfers, which hid_g15_open uses: hidapi on Linux, the HID library and
// SetupAPI on Windows.
const THIDG15IO* hid_g15_systemIO();
// Chooses the transfers hid_g15_open uses from now on (null: the system's again); a test seam.
void hid_g15_useIO(const THIDG15IO* io);

// Opens the deviceNumber-th G15 LCD HID interface (1 to 8; below 1 counts as 1, above 8 as 8);
// null when there is none or it cannot be opened. The caller closes it with hid_g15_close.
// When the kernel's G15 driver owns the keyboard, the backlights and M-key LEDs go through
// that driver's LED devices (it keeps their state) and only the contrast, which it does not
// handle, goes as a feature report.
THIDG15* hid_g15_open(int deviceNumber);
// The same over the given transfers.
THIDG15* hid_g15_openWith(const THIDG15IO* io, int deviceNumber);
// Closes a non-null handle.
void hid_g15_close(THIDG15* h);

// Levels 0, 1 or 2; any other level sends nothing.
void hid_g15_setKBBackLightlevel(THIDG15* h, int level);
void hid_g15_setLCDBackLightlevel(THIDG15* h, int level);
void hid_g15_setContrastLevel(THIDG15* h, int level);
// Sends the LED report with the low byte of `mask` (a set bit turns its LED off).
void hid_g15_setMLEDs(THIDG15* h, int mask);
// Level 0 to 4 lights the first n of M1, M2, M3, MR; any other level sends nothing.
void hid_g15_setLEDLevel(THIDG15* h, int level);
// The LED mask of an LED level 0 to 4; -1 for any other level.
int hid_g15_ledMask(int level);
// Read the state report: byte 1, 2 or 3 as a signed number; 0 when the handle is null.
int hid_g15_getKBBackLightlevel(THIDG15* h);
int hid_g15_getLCDBackLightlevel(THIDG15* h);
int hid_g15_getLEDLevel(THIDG15* h);
