// A frame as text: '#' for a set pixel, '.' for a clear one, one line per row. Golden
// frames are kept in this form, so a change in a page shows as a readable diff.
// Every golden test goes through goldenText / expectGoldenFrame: AMPDECK_UPDATE_GOLDEN=1
// (and only 1) rewrites the expected files from what the test drew.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "orvix/display.h"
#include "orvix/orvix.h"

inline std::string frameText(const TFRAME* f) {
    std::string s;
    if (!f || !f->buffer) return s;
    s.reserve((size_t)(f->width + 1) * f->height);
    for (int y = 0; y < f->height; y++) {
        for (int x = 0; x < f->width; x++) s += f->buffer[(size_t)y * f->width + x] ? '#' : '.';
        s += '\n';
    }
    return s;
}

// True when AMPDECK_UPDATE_GOLDEN is 1: the golden files are to be rewritten.
inline bool goldenUpdate() {
    const char* v = getenv("AMPDECK_UPDATE_GOLDEN");
    return v && strcmp(v, "1") == 0;
}

// Writes the frame as a PNG to look at (each pixel scale x scale), through the display
// library's own encoder; false when it cannot be written.
inline bool writePng(const TFRAME* f, const std::string& path, int scale = 4) {
    if (!f || !f->buffer || scale < 1) return false;
    return orvix_write_atomic(path, orvix_encode_png(f->buffer, f->width, f->height, scale)) != 0;
}

// The expected text in `path` (empty when the file is missing or empty); when updating,
// the file is first rewritten from actual.
inline std::string goldenFile(const std::string& path, const std::string& actual) {
    if (goldenUpdate()) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << actual;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The text of tests/<suite>/golden/<name>.txt, as goldenFile.
inline std::string golden(const std::string& name, const std::string& actual) {
    return goldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + name + ".txt", actual);
}

// Compares actual with the golden file at path; a missing file fails.
inline void expectGoldenFile(const std::string& path, const std::string& actual) {
    std::string want = goldenFile(path, actual);
    ASSERT_FALSE(want.empty()) << "missing golden file " << path << " (AMPDECK_UPDATE_GOLDEN=1 writes it)";
    EXPECT_EQ(actual, want) << "differs from " << path;
}

// Compares the frame with tests/<suite>/golden/<name>.txt. When updating, or when
// AMPDECK_SNAPSHOT_DIR is set, <name>.png is written there (default /tmp) to look at.
inline void expectGoldenFrame(const TFRAME* f, const std::string& name) {
    const char* dir = getenv("AMPDECK_SNAPSHOT_DIR");
    if (dir || goldenUpdate()) writePng(f, std::string(dir ? dir : "/tmp") + "/" + name + ".png");
    expectGoldenFile(std::string(AMPDECK_TEST_DIR) + "/golden/" + name + ".txt", frameText(f));
}
