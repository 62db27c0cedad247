// Test helpers: a frame as text ('#' set, '.' clear, one line per row), golden files of
// such texts, and a PNG writer for looking at renderings.
#pragma once
#include "orvix/orvix.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline std::string frameText(const TFRAME* f) {
    std::string s;
    if (!f) return s;
    for (int y = 0; y < f->height; y++) {
        for (int x = 0; x < f->width; x++) s += f->buffer[y * f->width + x] ? '#' : '.';
        s += '\n';
    }
    return s;
}

// The golden file's text; with ORVIX_UPDATE_GOLDEN=1 the file is (re)written from actual
// first, so a deliberate change is one run and a readable diff.
inline std::string golden(const std::string& name, const std::string& actual) {
    std::string path = std::string(AMPDECK_TEST_DIR) + "/golden/" + name + ".txt";
    const char* upd = getenv("ORVIX_UPDATE_GOLDEN");
    if (upd && *upd == '1') std::ofstream(path) << actual;
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes the frame as a PNG, each pixel scale x scale, set pixels dark on a light ground.
inline bool writePng(const TFRAME* f, const std::string& path, int scale = 4) {
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, f->width * scale, f->height * scale, 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::string row((size_t)f->width * scale, '\0');
    for (int y = 0; y < f->height; y++) {
        for (int x = 0; x < f->width * scale; x++)
            row[x] = f->buffer[y * f->width + x / scale] ? (char)20 : (char)200;
        for (int k = 0; k < scale; k++) png_write_row(png, (png_const_bytep)row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(fp);
    return true;
}
