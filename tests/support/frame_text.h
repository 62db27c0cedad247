// A frame as text: '#' for a set pixel, '.' for a clear one, one line per row. Golden
// frames are kept in this form, so a change in a page shows as a readable diff.
#pragma once
#include <string>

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
