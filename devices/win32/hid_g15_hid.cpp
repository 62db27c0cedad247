// The G15 HID transfers on Windows: the interfaces of the HID class (one per top-level
// collection, each with its usage page) and feature reports through the HID library.
#include <cstdio>

#include "devices/hid_g15.h"
#include "os/win32/hid.h"

static int winEnumerate(uint16_t vendor, uint16_t product, THIDG15INFO* out, int max) {
    int n = 0;
    for (const TOSHIDINFO& i : os_hid_enumerate(vendor, product)) {
        if (n >= max) break;
        if (i.path.size() >= sizeof out[n].path) continue;  // a cut path would open nothing
        THIDG15INFO& o = out[n++];
        snprintf(o.path, sizeof o.path, "%s", i.path.c_str());
        o.vendor = i.vendor;
        o.product = i.product;
        o.usagePage = i.usagePage;
        o.interfaceNumber = -1;
    }
    return n;
}

static void* winOpen(const char* path) { return os_hid_open(path, false); }

static int winSendFeature(void* dev, const uint8_t* data, size_t len) {
    return os_hid_set_feature((TOSHID*)dev, data, len) ? (int)len : -1;
}

static int winGetFeature(void* dev, uint8_t* data, size_t len) {
    return os_hid_get_feature((TOSHID*)dev, data, len) ? (int)len : -1;
}

static void winClose(void* dev) { os_hid_close((TOSHID*)dev); }

static const THIDG15IO winIO = {winEnumerate, winOpen, winSendFeature, winGetFeature, winClose};

const THIDG15IO* hid_g15_systemIO() { return &winIO; }
