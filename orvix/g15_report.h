// The G15 LCD interface's own reports, built and read the same way on every system: the
// frame (orvix_g15_pack_report in orvix/display.h) and the soft keys of input report 2.
#pragma once
#include <cstddef>
#include <cstdint>

enum { ORVIX_G15_FRAME_REPORT = 3, ORVIX_G15_FRAME_BYTES = 992, ORVIX_G15_KEY_REPORT = 2 };

// The soft keys held down in one input report as the LCD interface sends it (report id in
// byte 0; bit 7 of bytes 2 to 5 are the four keys below the LCD): bits 1, 2, 4, 8; -1 when
// the report is not a key report.
int orvix_g15_softkeys(const uint8_t* report, size_t len);
