// Internal: the faces a font id's chain is made of. A face comes either from a bitmap font
// file read through FreeType (Linux) or from a font pack (the glyphs of those files rendered
// ahead of time, for systems without FreeType).
#pragma once
#include "orvix/font.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TFONTFACE {
public:
    virtual ~TFONTFACE() = default;
    // The glyph of code into g; false when the face has none for it.
    virtual bool glyph(uint32_t code, TGLYPH* g) const = 0;
    // Lets go of what the face holds to draw glyphs (the open font file and its tables);
    // the next glyph() takes it up again.
    virtual void release() const {}
    int ascent = 0;  // of the face's line, above the baseline
    int height = 0;  // the face's own line height
};

#ifndef _WIN32
// The face in the font file at path through FreeType; null when it cannot be opened.
std::unique_ptr<TFONTFACE> fontOpenFreeType(const std::string& path);
// Every code point the face at path maps to a glyph, ascending (empty when it cannot be opened).
std::vector<uint32_t> fontFreeTypeCodes(const std::string& path);
#endif

// The font files the font id table names (each once, the last-resort face included), for
// the pack generator.
std::vector<std::string> fontFaceFiles();
