// The G15's lights through the LED class devices of the kernel's G15 driver.
#include "devices/hid_g15_leds.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string sysfsRoot = "/sys";

void hid_g15_ledsUseSysfs(const char* root) { sysfsRoot = root ? root : "/sys"; }

// The driver names its LEDs so; a second keyboard's get "_1", "_2", ... appended.
static const char* const ledNames[G15_LED_COUNT] = {
    "g15::kbd_backlight", "g15::lcd_backlight", "g15::macro_preset1",
    "g15::macro_preset2", "g15::macro_preset3", "g15::macro_record",
};

static bool isLed(const char* entry, const char* name) {
    size_t n = strlen(name);
    if (strncmp(entry, name, n) != 0) return false;
    if (entry[n] == 0) return true;
    if (entry[n] != '_' || !entry[n + 1]) return false;
    for (const char* c = entry + n + 1; *c; c++)
        if (!isdigit((unsigned char)*c)) return false;
    return true;
}

int hid_g15_ledsFind(const char* hidrawPath, THIDG15LEDS* out) {
    if (!hidrawPath || !out) return 0;
    const char* node = strrchr(hidrawPath, '/');
    node = node ? node + 1 : hidrawPath;
    if (strncmp(node, "hidraw", 6) != 0) return 0;
    // The hidraw node's HID device; the driver's LEDs are its children.
    std::string link = sysfsRoot + "/class/hidraw/" + node + "/device";
    char* hid = realpath(link.c_str(), nullptr);
    if (!hid) return 0;
    std::string leds = std::string(hid) + "/leds";
    free(hid);
    DIR* d = opendir(leds.c_str());
    if (!d) return 0;
    THIDG15LEDS found{};
    bool have[G15_LED_COUNT] = {};
    while (dirent* e = readdir(d)) {
        for (int i = 0; i < G15_LED_COUNT; i++) {
            if (have[i] || !isLed(e->d_name, ledNames[i])) continue;
            snprintf(found.brightness[i], sizeof found.brightness[i], "%s/%s/brightness", leds.c_str(), e->d_name);
            have[i] = access(found.brightness[i], F_OK) == 0;
        }
    }
    closedir(d);
    for (int i = 0; i < G15_LED_COUNT; i++) {
        if (!have[i]) return 0;
        found.written[i] = -1;
    }
    *out = found;
    return 1;
}

int hid_g15_ledsGet(THIDG15LEDS* l, int led) {
    if (!l || led < 0 || led >= G15_LED_COUNT) return -1;
    int fd = open(l->brightness[led], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[16] = {};
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0 || !isdigit((unsigned char)buf[0])) return -1;
    int v = atoi(buf);
    l->written[led] = v;
    return v;
}

int hid_g15_ledsSet(THIDG15LEDS* l, int led, int value) {
    if (!l || led < 0 || led >= G15_LED_COUNT) return 0;
    // Each write is a transfer to the keyboard, and one LED mask is four of them: an M-key LED
    // already so is left alone. The backlights are always written: the keyboard's own light
    // key changes them without telling.
    if (led >= G15_LED_M1 && l->written[led] == value) return 1;
    int fd = open(l->brightness[led], O_WRONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[16];
    int len = snprintf(buf, sizeof buf, "%d\n", value);
    bool ok = write(fd, buf, (size_t)len) == len;
    close(fd);
    l->written[led] = ok ? value : -1;
    return ok;
}
