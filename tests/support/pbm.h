// Reading a binary PBM (P4) as the format has it: the header's fields separated by
// whitespace, then exactly one whitespace byte before the raster. A raster byte may itself
// look like whitespace (0x20 is the row ..#.....), so the header must not skip more.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TPBM {
    int width = 0, height = 0;
    size_t rasterAt = 0;  // where the raster starts in the file
    std::vector<uint8_t> px;  // one byte per pixel, 1 set; empty when not a whole P4 image
};

inline TPBM parsePbm(const std::string& s) {
    TPBM p;
    auto space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; };
    if (s.compare(0, 2, "P4") != 0) return p;
    size_t i = 2;
    long field[2] = {0, 0};
    for (long& v : field) {
        size_t start = i;
        while (i < s.size() && space(s[i])) i++;
        if (i == start) return p;
        size_t digits = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 1000000) v = v * 10 + (s[i++] - '0');
        if (i == digits || v <= 0) return p;
    }
    if (i >= s.size() || !space(s[i])) return p;
    i++;
    size_t stride = (size_t)(field[0] + 7) / 8;
    if (s.size() < i + stride * (size_t)field[1]) return p;
    p.width = (int)field[0];
    p.height = (int)field[1];
    p.rasterAt = i;
    p.px.resize((size_t)p.width * p.height);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            p.px[(size_t)y * p.width + x] = (s[i + y * stride + x / 8] >> (7 - x % 8)) & 1;
    return p;
}
