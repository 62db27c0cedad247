// HID devices on Windows: the interfaces of the HID class found through SetupAPI, and one
// device opened for feature reports and for bounded, overlapped reads and writes. Used by the
// G15 code of devices/win32/ and orvix/drivers/win32/; Windows files only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One HID interface (a top-level collection on Windows) and what its report descriptor says.
struct TOSHIDINFO {
    std::string path;
    uint16_t vendor = 0, product = 0;
    uint16_t usagePage = 0, usage = 0;
    int inputBytes = 0, outputBytes = 0, featureBytes = 0;  // with the report id byte
};

// The present HID interfaces of vendor/product (0 matches any) in enumeration order; empty
// when there are none or the system's HID support cannot be loaded.
std::vector<TOSHIDINFO> os_hid_enumerate(uint16_t vendor, uint16_t product);

struct TOSHID;
// Opens an interface for reading and writing; null on failure. `overlapped` makes the reads
// and writes below bounded in time (the LCD port); without it only feature reports are used.
TOSHID* os_hid_open(const char* path, bool overlapped);
// Closes a non-null device, ending any read still waiting.
void os_hid_close(TOSHID* d);
// Feature report transfers of `len` bytes (report id in byte 0); 1 on success, else 0.
int os_hid_set_feature(TOSHID* d, const uint8_t* data, size_t len);
int os_hid_get_feature(TOSHID* d, uint8_t* data, size_t len);
// Sends one output report (padded with zeros to the interface's output report length): 1 when
// it went out, 0 when it did not within timeout_ms (the write is cancelled), -1 when the
// device refused it or is gone.
int os_hid_write(TOSHID* d, const uint8_t* data, size_t len, int timeout_ms);
// Waits up to timeout_ms for one input report; its length, 0 when none came (the read stays
// pending for the next call, so no report is lost), -1 when the device is gone.
int os_hid_read(TOSHID* d, uint8_t* data, size_t cap, int timeout_ms);
