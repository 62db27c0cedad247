// A frame as text: '#' for a set pixel, '.' for a clear one, one line per row. Golden
// frames are kept in this form, so a change in a page shows as a readable diff.
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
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

// The text of tests/<suite>/golden/<name>.txt. With AMPDECK_UPDATE_GOLDEN=1 (or
// ORVIX_UPDATE_GOLDEN=1) the file is first rewritten from actual, so a deliberate change is
// one run and a readable diff.
inline std::string golden(const std::string& name, const std::string& actual) {
    std::string path = std::string(AMPDECK_TEST_DIR) + "/golden/" + name + ".txt";
    for (const char* var : {"AMPDECK_UPDATE_GOLDEN", "ORVIX_UPDATE_GOLDEN"}) {
        const char* upd = getenv(var);
        if (upd && *upd == '1') {
            std::ofstream(path) << actual;
            break;
        }
    }
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
