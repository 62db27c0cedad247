// Test helpers: a frame as text ('#' set, '.' clear, one line per row), golden files of
// such texts, and a PNG writer for looking at renderings.
#pragma once
#include "orvix/orvix.h"
#include "tests/support/frame_text.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Writes the frame as a PNG, each pixel scale x scale, set pixels dark on a light ground.
inline bool writePng(const TFRAME* f, const std::string& path, int scale = 4) {
    if (!f || scale < 1) return false;
    int w = f->width * scale, h = f->height * scale;
    std::string px((size_t)w * h, '\0');
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[(size_t)y * w + x] = f->buffer[(y / scale) * f->width + x / scale] ? (char)20 : (char)200;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = (png_uint_32)w;
    img.height = (png_uint_32)h;
    img.format = PNG_FORMAT_GRAY;
    return png_image_write_to_file(&img, path.c_str(), 0, px.data(), w, nullptr) != 0;
}
