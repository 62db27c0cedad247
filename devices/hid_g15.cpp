// G15 light control over feature report 2: device discovery and the report table.
#include "devices/hid_g15.h"
#include "devices/hid_g15_leds.h"
#include "os/clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include <algorithm>

enum { G15_REPORT_ID = 0x02, G15_REPORT_LEN = 4 };

static const uint8_t ledMasks[5] = {0x0F, 0x0E, 0x0C, 0x08, 0x00};
static const uint8_t lcdLightBytes[3] = {0x00, 0x10, 0x20};
static const uint8_t contrastBytes[3] = {0x12, 0x16, 0x1A};

enum { RETRY_MS = 1000 };

static THIDG15* openDevice(const THIDG15IO* io, int deviceNumber, THIDG15* into);

// The keyboard went: its handle is dropped, to be looked for again at once.
static void lose(THIDG15* h) {
    if (h->dev && h->io->close) h->io->close(h->dev);
    h->dev = nullptr;
    delete h->leds;
    h->leds = nullptr;
    h->lastTry = GetTickCount() - RETRY_MS;
}

// True when the device is there, after looking for it again if it went a while ago.
static bool present(THIDG15* h) {
    if (h->dev) return true;
    uint32_t now = GetTickCount();
    if (now - h->lastTry < RETRY_MS) return false;
    h->lastTry = now;
    return openDevice(h->io, h->deviceNumber, h) != nullptr;
}

// A report in the kernel driver's terms: its LED devices take levels and one LED each.
static bool sendToLeds(THIDG15LEDS* l, uint8_t b1, uint8_t b2) {
    switch (b1) {
    case 0x01: return hid_g15_ledsSet(l, G15_LED_KBD_BACKLIGHT, b2);
    case 0x02: return hid_g15_ledsSet(l, G15_LED_LCD_BACKLIGHT, b2 >> 4);
    case 0x04: {
        bool ok = true;
        for (int i = 0; i < 4; i++) ok = hid_g15_ledsSet(l, G15_LED_M1 + i, (b2 >> i) & 1 ? 0 : 1) && ok;
        return ok;
    }
    }
    return false;
}

static bool transfer(THIDG15* h, uint8_t b1, uint8_t b2, uint8_t b3) {
    if (h->leds && b1 != 0x20) return sendToLeds(h->leds, b1, b2);
    uint8_t buf[8] = {G15_REPORT_ID, b1, b2, b3, 0, 0, 0, 0};
    return h->io->sendFeature(h->dev, buf, G15_REPORT_LEN) >= 0;
}

// Sends one 4-byte report; the transfer's result is not the caller's concern. A keyboard
// that was unplugged and is back (a new device) gets the report after it is found again.
static void sendReport(THIDG15* h, uint8_t b1, uint8_t b2, uint8_t b3) {
    if (!h || !h->io || !h->io->sendFeature || !present(h)) return;
    if (transfer(h, b1, b2, b3)) return;
    lose(h);
    if (present(h) && !transfer(h, b1, b2, b3)) lose(h);
}

// The state report's byte from the kernel driver's LED devices; false when one is unreadable.
static bool readLeds(THIDG15LEDS* l, int index, int* out) {
    if (index == 1 || index == 2) {
        *out = hid_g15_ledsGet(l, index == 1 ? G15_LED_KBD_BACKLIGHT : G15_LED_LCD_BACKLIGHT);
        return *out >= 0;
    }
    int mask = 0;
    for (int i = 0; i < 4; i++) {
        int v = hid_g15_ledsGet(l, G15_LED_M1 + i);
        if (v < 0) return false;
        if (v == 0) mask |= 1 << i;  // a set bit is an LED that is off
    }
    *out = mask;
    return true;
}

// Reads the state report; a failed read leaves zeros, so the byte reads as 0.
static int readStateByte(THIDG15* h, int index) {
    if (!h || !h->io || !h->io->getFeature || !present(h)) return 0;
    if (h->leds) {
        int v = 0;
        if (readLeds(h->leds, index, &v)) return (int8_t)v;
        lose(h);
        return 0;
    }
    uint8_t buf[8] = {G15_REPORT_ID, 0, 0, 0, 0, 0, 0, 0};
    if (h->io->getFeature(h->dev, buf, G15_REPORT_LEN) < 0) memset(buf + 1, 0, 3);
    return (int8_t)buf[index];
}

int hid_g15_ledMask(int level) { return level >= 0 && level <= 4 ? ledMasks[level] : -1; }

void hid_g15_setKBBackLightlevel(THIDG15* h, int level) {
    if (level >= 0 && level <= 2) sendReport(h, 0x01, (uint8_t)level, 0x00);
}

void hid_g15_setLCDBackLightlevel(THIDG15* h, int level) {
    if (level >= 0 && level <= 2) sendReport(h, 0x02, lcdLightBytes[level], 0x00);
}

void hid_g15_setContrastLevel(THIDG15* h, int level) {
    if (level >= 0 && level <= 2) sendReport(h, 0x20, 0x81, contrastBytes[level]);
}

void hid_g15_setMLEDs(THIDG15* h, int mask) { sendReport(h, 0x04, (uint8_t)(mask & 0xFF), 0x00); }

void hid_g15_setLEDLevel(THIDG15* h, int level) {
    int mask = hid_g15_ledMask(level);
    if (mask >= 0) hid_g15_setMLEDs(h, mask);
}

int hid_g15_getKBBackLightlevel(THIDG15* h) { return readStateByte(h, 1); }
int hid_g15_getLCDBackLightlevel(THIDG15* h) { return readStateByte(h, 2); }
int hid_g15_getLEDLevel(THIDG15* h) { return readStateByte(h, 3); }

// On Linux one hidraw node serves a whole USB interface, so the Windows per-collection paths
// have no equal; an interface counts once, and it is the LCD's when its report descriptor has
// a vendor-defined collection (usage page 0xFF00 and up), where the feature reports live.
// When the backend tells no usage pages at all, every interface of the device counts.
static int isVendorPage(const THIDG15INFO& i) { return i.usagePage >= 0xFF00; }

// Every record the backend has for the G15's ids; the buffer grows until the list fits.
static std::vector<THIDG15INFO> enumerateAll(const THIDG15IO* io) {
    std::vector<THIDG15INFO> infos(16);
    for (;;) {
        int n = io->enumerate(G15_VENDOR_ID, G15_PRODUCT_ID, infos.data(), (int)infos.size());
        if (n < 0) n = 0;
        if ((size_t)n < infos.size() || infos.size() >= 4096) {
            infos.resize((size_t)n < infos.size() ? (size_t)n : infos.size());
            break;
        }
        infos.assign(infos.size() * 2, THIDG15INFO{});
    }
    for (THIDG15INFO& i : infos) i.path[sizeof i.path - 1] = 0;
    return infos;
}

// The LCD interfaces in enumeration order, each path once: first the records that qualify,
// then the choice among them.
static std::vector<std::string> lcdInterfaces(const std::vector<THIDG15INFO>& infos) {
    bool anyUsage = false;
    for (const THIDG15INFO& i : infos)
        if (i.usagePage) anyUsage = true;
    std::vector<std::string> paths;
    for (const THIDG15INFO& i : infos) {
        if (i.vendor != G15_VENDOR_ID || i.product != G15_PRODUCT_ID) continue;
        if (anyUsage && !isVendorPage(i)) continue;
        if (std::find(paths.begin(), paths.end(), i.path) == paths.end()) paths.push_back(i.path);
    }
    return paths;
}

// Finds and opens the device, into `into` when given (a keyboard that came back) or a new
// handle; null when there is none.
static THIDG15* openDevice(const THIDG15IO* io, int deviceNumber, THIDG15* into) {
    std::vector<std::string> paths = lcdInterfaces(enumerateAll(io));
    if ((size_t)deviceNumber > paths.size()) return nullptr;
    const std::string& chosen = paths[(size_t)deviceNumber - 1];
    void* dev = io->open(chosen.c_str());
    if (!dev) return nullptr;
    THIDG15* h = into ? into : new (std::nothrow) THIDG15{};
    THIDG15LEDS* leds = new (std::nothrow) THIDG15LEDS{};
    if (!h || !leds) {
        if (io->close) io->close(dev);
        if (!into) delete h;
        delete leds;
        return nullptr;
    }
    if (!hid_g15_ledsFind(chosen.c_str(), leds)) {
        delete leds;
        leds = nullptr;
    }
    h->io = io;
    h->dev = dev;
    h->leds = leds;
    h->deviceNumber = deviceNumber;
    snprintf(h->path, sizeof h->path, "%s", chosen.c_str());
    return h;
}

THIDG15* hid_g15_openWith(const THIDG15IO* io, int deviceNumber) {
    if (!io || !io->enumerate || !io->open) return nullptr;
    if (deviceNumber < 1) deviceNumber = 1;
    if (deviceNumber > G15_MAX_DEVICES) deviceNumber = G15_MAX_DEVICES;
    return openDevice(io, deviceNumber, nullptr);
}

static const THIDG15IO* openIO = nullptr;

void hid_g15_useIO(const THIDG15IO* io) { openIO = io; }

THIDG15* hid_g15_open(int deviceNumber) { return hid_g15_openWith(openIO ? openIO : hid_g15_systemIO(), deviceNumber); }

void hid_g15_close(THIDG15* h) {
    if (!h) return;
    if (h->io && h->io->close && h->dev) h->io->close(h->dev);
    delete h->leds;
    delete h;
}
