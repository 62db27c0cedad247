// Writes a frame as a PNG, scaled up, so a test's picture can be looked at.
#pragma once
#include "orvix/orvix.h"

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

// Draws each frame pixel as a scale by scale block of 8-bit grey, 20 when set and 200 when clear,
// building one row at a time for libpng.
inline bool pngDump(const TFRAME* f, const std::string& path, int scale) {
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so a failure in a later png call
    // also ends here, freeing what exists and returning false.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        return false;
    }
    int w = f->width * scale, h = f->height * scale;
    png_init_io(png, fp);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row((size_t)w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            row[(size_t)x] = f->buffer[(y / scale) * f->width + x / scale] ? 20 : 200;
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(fp);
    return true;
}
