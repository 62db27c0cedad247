// Small helpers for the driver tests: a known frame, a scratch folder, file reading.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvix/orvix.h"

// A frame over an owned buffer, so the tests do not depend on the frame module.
struct TestFrame {
    std::vector<uint8_t> px;
    TFRAME f;
    TestFrame(THWD* hw, int w, int h) : px((size_t)w * h, 0), f{hw, w, h, nullptr} { f.buffer = px.data(); }
    void set(int x, int y, int v = 1) {
        if (x >= 0 && y >= 0 && x < f.width && y < f.height) px[(size_t)y * f.width + x] = (uint8_t)v;
    }
    int get(int x, int y) const { return px[(size_t)y * f.width + x]; }
};

// The known picture: a border, a diagonal, a filled block, a checker patch and the digit-like
// strokes "1" and "7", so that rows, columns and both halves of every cell are exercised.
inline void drawKnownPicture(TestFrame& t) {
    int w = t.f.width, h = t.f.height;
    for (int x = 0; x < w; x++) {
        t.set(x, 0);
        t.set(x, h - 1);
    }
    for (int y = 0; y < h; y++) {
        t.set(0, y);
        t.set(w - 1, y);
    }
    for (int i = 0; i < 40; i++) t.set(4 + i, 2 + i);
    for (int y = 10; y < 15; y++)
        for (int x = 60; x < 70; x++) t.set(x, y);
    for (int y = 20; y < 28; y++)
        for (int x = 80; x < 96; x++) t.set(x, y, (x + y) & 1);
    for (int y = 5; y < 20; y++) t.set(120, y);  // "1"
    for (int x = 130; x < 140; x++) t.set(x, 5);  // "7"
    for (int i = 0; i < 14; i++) t.set(139 - i / 2, 6 + i);
}

// A fresh scratch folder, removed at the end of the test.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char tmpl[] = "/tmp/orvix_drv_XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~ScratchDir() {
        if (!path.empty()) {
            std::string cmd = "rm -rf '" + path + "'";
            if (system(cmd.c_str()) != 0) {}
        }
    }
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
