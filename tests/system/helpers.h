// Shared pieces of the system page tests: temporary /proc folders, frame comparison,
// golden frames kept as text and PNG snapshots for looking at a page.
#pragma once
#include <gtest/gtest.h>
#include "tests/support/frame_text.h"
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
