// The G15 LCD interface's reports: the 992-byte frame and the soft keys of input report 2.
#include "orvix/g15_report.h"

#include <cstring>

#include "orvix/display.h"

void orvix_g15_pack_report(const uint8_t* px, int width, int height, uint8_t out[992]) {
    memset(out, 0, ORVIX_G15_FRAME_BYTES);
    out[0] = ORVIX_G15_FRAME_REPORT;
    // Six bands of eight rows; one byte per column per band, bit 0 the band's top row.
    for (int band = 0; band < 6; band++)
        for (int x = 0; x < 160 && x < width; x++) {
            uint8_t b = 0;
            for (int k = 0; k < 8; k++) {
                int y = band * 8 + k;
                if (y < height && y < 43 && px[(size_t)y * width + x]) b |= (uint8_t)(1 << k);
            }
            out[32 + band * 160 + x] = b;
        }
}

int orvix_g15_softkeys(const uint8_t* report, size_t len) {
    // The key report is 9 bytes with its id; the G and M keys share it, in the low bits.
    if (!report || len < 6 || report[0] != ORVIX_G15_KEY_REPORT) return -1;
    int bits = 0;
    for (int i = 0; i < 4; i++)
        if (report[2 + i] & 0x80) bits |= 1 << i;
    return bits;
}
