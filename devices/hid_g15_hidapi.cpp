// The G15 HID transfers on hidapi's hidraw backend.
#include <hidapi/hidapi.h>

#include <cstdio>

#include "devices/hid_g15.h"

static int hidapiEnumerate(uint16_t vendor, uint16_t product, THIDG15INFO* out, int max) {
    // A failed hidapi start reports 0 records, which callers cannot tell from no keyboard.
    if (hid_init() != 0) return 0;
    hid_device_info* list = hid_enumerate(vendor, product);
    int n = 0;
    // Entries without a path take no slot in `out`. A return equal to `max` may mean a cut list,
    // so enumerateAll asks again with double the room, 16 then 32.
    for (hid_device_info* i = list; i && n < max; i = i->next) {
        if (!i->path) continue;
        THIDG15INFO& o = out[n++];
        snprintf(o.path, sizeof o.path, "%s", i->path);
        o.vendor = i->vendor_id;
        o.product = i->product_id;
        o.usagePage = i->usage_page;
        o.interfaceNumber = i->interface_number;
    }
    // The paths were copied into `out`, so the list can go.
    hid_free_enumeration(list);
    return n;
}

static void* hidapiOpen(const char* path) { return hid_open_path(path); }

static int hidapiSendFeature(void* dev, const uint8_t* data, size_t len) {
    return dev ? hid_send_feature_report((hid_device*)dev, data, len) : -1;
}

static int hidapiGetFeature(void* dev, uint8_t* data, size_t len) {
    // The first byte of `data` must hold the report id on entry; readStateByte puts 2 there.
    return dev ? hid_get_feature_report((hid_device*)dev, data, len) : -1;
}

static void hidapiClose(void* dev) {
    if (dev) hid_close((hid_device*)dev);
}

static const THIDG15IO hidapiIO = {hidapiEnumerate, hidapiOpen, hidapiSendFeature, hidapiGetFeature, hidapiClose};

const THIDG15IO* hid_g15_hidapi() { return &hidapiIO; }

const THIDG15IO* hid_g15_systemIO() { return &hidapiIO; }
