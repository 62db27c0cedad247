// G15 light control over feature report 2: device discovery and the report table.
#include "devices/hid_g15.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

enum { G15_REPORT_ID = 0x02, G15_REPORT_LEN = 4 };

static const uint8_t ledMasks[5] = {0x0F, 0x0E, 0x0C, 0x08, 0x00};
static const uint8_t lcdLightBytes[3] = {0x00, 0x10, 0x20};
static const uint8_t contrastBytes[3] = {0x12, 0x16, 0x1A};

// Sends one 4-byte report; the transfer's result is not the caller's concern.
static void sendReport(THIDG15* h, uint8_t b1, uint8_t b2, uint8_t b3) {
    if (!h || !h->io || !h->io->sendFeature) return;
    uint8_t buf[8] = {G15_REPORT_ID, b1, b2, b3, 0, 0, 0, 0};
    h->io->sendFeature(h->dev, buf, G15_REPORT_LEN);
}

// Reads the state report; a failed read leaves zeros, so the byte reads as 0.
static int readStateByte(THIDG15* h, int index) {
    if (!h || !h->io || !h->io->getFeature) return 0;
    uint8_t buf[8] = {G15_REPORT_ID, 0, 0, 0, 0, 0, 0, 0};
    if (h->io->getFeature(h->dev, buf, G15_REPORT_LEN) < 0) memset(buf + 1, 0, 3);
    return (int8_t)buf[index];
}

int hid_g15_ledMask(int level) {
    return level >= 0 && level <= 4 ? ledMasks[level] : -1;
}

void hid_g15_setKBBackLightlevel(THIDG15* h, int level) {
    if (level >= 0 && level <= 2) sendReport(h, 0x01, (uint8_t)level, 0x00);
}

void hid_g15_setLCDBackLightlevel(THIDG15* h, int level) {
    if (level >= 0 && level <= 2) sendReport(h, 0x02, lcdLightBytes[level], 0x00);
}

void hid_g15_setContrastLevel(THIDG15* h, int level) {
    if (level >= 0 && level <= 2) sendReport(h, 0x20, 0x81, contrastBytes[level]);
}

void hid_g15_setMLEDs(THIDG15* h, int mask) {
    sendReport(h, 0x04, (uint8_t)(mask & 0xFF), 0x00);
}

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

THIDG15* hid_g15_openWith(const THIDG15IO* io, int deviceNumber) {
    if (!io || !io->enumerate || !io->open) return nullptr;
    if (deviceNumber < 1) deviceNumber = 1;
    if (deviceNumber > G15_MAX_DEVICES) deviceNumber = G15_MAX_DEVICES;

    enum { MAX_INFOS = 64 };
    THIDG15INFO* infos = (THIDG15INFO*)calloc(MAX_INFOS, sizeof(THIDG15INFO));
    if (!infos) return nullptr;
    int n = io->enumerate(G15_VENDOR_ID, G15_PRODUCT_ID, infos, MAX_INFOS);
    if (n > MAX_INFOS) n = MAX_INFOS;
    bool anyUsage = false;
    for (int i = 0; i < n; i++) {
        infos[i].path[sizeof infos[i].path - 1] = 0;
        if (infos[i].usagePage) anyUsage = true;
    }

    const char* chosen = nullptr;
    int count = deviceNumber;
    for (int i = 0; i < n && !chosen; i++) {
        const THIDG15INFO& c = infos[i];
        if (c.vendor != G15_VENDOR_ID || c.product != G15_PRODUCT_ID) continue;
        if (anyUsage && !isVendorPage(c)) continue;
        bool seen = false;   // another collection of an interface already counted
        for (int j = 0; j < i && !seen; j++)
            seen = infos[j].vendor == G15_VENDOR_ID && infos[j].product == G15_PRODUCT_ID &&
                   (!anyUsage || isVendorPage(infos[j])) && !strcmp(infos[j].path, c.path);
        if (seen) continue;
        if (--count == 0) chosen = c.path;
    }

    THIDG15* h = nullptr;
    if (chosen) {
        void* dev = io->open(chosen);
        if (dev) {
            h = (THIDG15*)calloc(1, sizeof(THIDG15));
            if (h) {
                h->io = io;
                h->dev = dev;
                snprintf(h->path, sizeof h->path, "%s", chosen);
            } else if (io->close) {
                io->close(dev);
            }
        }
    }
    free(infos);
    return h;
}

static const THIDG15IO* openIO = nullptr;

void hid_g15_useIO(const THIDG15IO* io) { openIO = io; }

THIDG15* hid_g15_open(int deviceNumber) {
    return hid_g15_openWith(openIO ? openIO : hid_g15_hidapi(), deviceNumber);
}

void hid_g15_close(THIDG15* h) {
    if (!h) return;
    if (h->io && h->io->close && h->dev) h->io->close(h->dev);
    free(h);
}
