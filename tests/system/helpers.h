// Shared pieces of the system page tests: temporary /proc folders, frame comparison,
// golden frames kept as text and PNG snapshots for looking at a page.
#pragma once
#include <gtest/gtest.h>
#include "tests/support/frame_text.h"
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "orvix/orvix.h"

namespace systest {

using ::frameText;

// A scratch folder, removed with everything in it at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/ampdeck-system-XXXXXX";
        char* p = mkdtemp(tmpl);
        if (p) path = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    // Writes a file below the folder, creating its parents.
    void write(const std::string& rel, const std::string& text) const {
        std::filesystem::path f = path / rel;
        std::filesystem::create_directories(f.parent_path());
        std::ofstream(f) << text;
    }
    std::string str() const { return path.string(); }
};


// Writes the frame as a PNG, each pixel as a scale x scale block (for looking at pages).
inline void savePng(const TFRAME* f, const std::string& path, int scale = 4) {
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        return;
    }
    png_init_io(png, fp);
    int w = f->width * scale, h = f->height * scale;
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::string row((size_t)w, 0);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) row[(size_t)x] = f->buffer[(y / scale) * f->width + x / scale] ? (char)20 : (char)200;
        png_write_row(png, (png_const_bytep)row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(fp);
}

// Compares the frame with tests/system/golden/<name>.txt. With AMPDECK_UPDATE_GOLDEN=1 the
// file is (re)written instead. AMPDECK_SNAPSHOT_DIR, when set, receives <name>.png.
inline void expectGolden(const TFRAME* f, const std::string& name) {
    const std::string file = std::string(AMPDECK_TEST_DIR) + "/golden/" + name + ".txt";
    const std::string got = frameText(f);
    if (const char* dir = getenv("AMPDECK_SNAPSHOT_DIR")) savePng(f, std::string(dir) + "/" + name + ".png");
    const char* upd = getenv("AMPDECK_UPDATE_GOLDEN");
    if (upd && *upd == '1') {
        std::ofstream(file) << got;
        return;
    }
    std::ifstream in(file);
    ASSERT_TRUE(in.good()) << "no golden frame " << file << " (run with AMPDECK_UPDATE_GOLDEN=1)";
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str()) << "page differs from " << file;
}

// True when the two frames agree inside the rectangle (inclusive edges, clipped).
inline bool sameArea(const TFRAME* a, const TFRAME* b, int left, int top, int right, int bottom) {
    for (int y = top < 0 ? 0 : top; y <= bottom && y < a->height && y < b->height; y++)
        for (int x = left < 0 ? 0 : left; x <= right && x < a->width && x < b->width; x++)
            if ((a->buffer[y * a->width + x] != 0) != (b->buffer[y * b->width + x] != 0)) return false;
    return true;
}

// Number of set pixels inside the rectangle.
inline int setPixels(const TFRAME* f, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top < 0 ? 0 : top; y <= bottom && y < f->height; y++)
        for (int x = left < 0 ? 0 : left; x <= right && x < f->width; x++) n += f->buffer[y * f->width + x] != 0;
    return n;
}

}  // namespace systest
