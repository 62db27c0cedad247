// Internal: font packs, the glyphs of the bitmap font files rendered ahead of time into one
// zlib-compressed file, so the display library draws the same text where FreeType or the
// font files are missing (Windows).
#pragma once
#include "orvix/fontface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TFONTPACK;

// One face as the generator hands it over: its file name, line geometry and glyphs.
struct TPACKFACE {
    std::string file;
    int ascent = 0, height = 0;
    std::vector<std::pair<uint32_t, TGLYPH>> glyphs;  // ascending by code point
};

// Writes faces as a pack into out; false (with a reason in error) when a glyph does not fit
// the format (more than 255 pixels wide or high, offsets or advance outside -128..127 / 0..255).
bool fontPackWrite(const std::vector<TPACKFACE>& faces, std::vector<uint8_t>& out, std::string* error);

// Reads a pack from memory (copied, the caller may free it); null with a reason in error
// when it is not a pack or is damaged.
std::shared_ptr<const TFONTPACK> fontPackRead(const uint8_t* data, size_t size, std::string* error);

// The face of the pack made from file (its name without folder); null when the pack has none.
std::unique_ptr<TFONTFACE> fontPackFace(const std::shared_ptr<const TFONTPACK>& pack, const std::string& file);
