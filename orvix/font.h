// Internal font access for the text module: font ids, fallback chains, the glyph cache.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// One rendered glyph: w x h bytes (0/1), placed left and top relative to the pen position
// on the baseline (top counts upwards), then the pen moves by advance.
struct TGLYPH {
    int w, h, left, top, advance;
    std::vector<uint8_t> bits;
};

// Line geometry of a font id: the ascent and descent of its main face and the line height
// (top of one line to the top of the next; lSetFontLineSpacing changes it). A line holding
// taller glyphs from a fallback face grows by what they need.
struct TFONTMETRICS {
    int ascent;
    int height;
    int descent;  // of the main face, below the baseline
};

// The lock that serialises all font and glyph-cache use; the text module holds it for the
// whole of one print so two threads printing at once cannot corrupt the cache. Letting it go
// closes the font files opened during the hold to draw glyphs not cached before (those stay
// cached): a face's tables in memory are large beside the few glyphs a page draws from it.
class TFONTLOCK {
public:
    void lock();
    void unlock();

private:
    std::mutex mutex_;
};
TFONTLOCK& fontLock();

// With fontLock held: the glyph of code in font id (from the first face of its chain that
// has it; a code no face has comes out as '?'). Never null; the pointer stays valid for the
// life of the process.
const TGLYPH* fontGlyph(int font, uint32_t code);
// With fontLock held: the line geometry of font id.
TFONTMETRICS fontMetrics(int font);

class TFONTPACK;
// Draws all fonts from pack instead of the font files (null goes back to the files where
// FreeType is there); fonts already loaded are dropped.
void fontUsePack(std::shared_ptr<const TFONTPACK> pack);
