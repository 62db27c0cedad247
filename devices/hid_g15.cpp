// G15 light control over feature report 2: device discovery and the report table.
#include "devices/hid_g15.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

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

THIDG15* hid_g15_openWith(const THIDG15IO* io, int deviceNumber) {
    if (!io || !io->enumerate || !io->open) return nullptr;
    if (deviceNumber < 1) deviceNumber = 1;
    if (deviceNumber > G15_MAX_DEVICES) deviceNumber = G15_MAX_DEVICES;

    std::vector<std::string> paths = lcdInterfaces(enumerateAll(io));
    if ((size_t)deviceNumber > paths.size()) return nullptr;
    const std::string& chosen = paths[(size_t)deviceNumber - 1];
    void* dev = io->open(chosen.c_str());
    if (!dev) return nullptr;
    THIDG15* h = (THIDG15*)calloc(1, sizeof(THIDG15));
    if (!h) {
        if (io->close) io->close(dev);
        return nullptr;
    }
    h->io = io;
    h->dev = dev;
    snprintf(h->path, sizeof h->path, "%s", chosen.c_str());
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
