// Fonts: the table of font ids and their fallback chains of bitmap font files (read through
// FreeType, or from a font pack made of them), with a glyph cache and a line spacing per
// font id.
#include "orvix/font.h"
#include "orvix/fontpack.h"
#include "orvix/orvix.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

// A font id and the files it draws from, first to last; unifont ends every chain so any
// code point the earlier files lack still gets a real glyph.
struct TFONTDEF {
    int id;
    const char* files[6];
};

const TFONTDEF kFonts[] = {
    {1001, {"4x6.pcf.gz", "5x7.pcf.gz", "5x8.pcf.gz", "wenquanyi_9pt.pcf", nullptr}},
    {1003, {"5x7.pcf.gz", "5x8.pcf.gz", "wenquanyi_9pt.pcf", nullptr}},
    {1004, {"5x8.pcf.gz", "6x10.pcf.gz", "wenquanyi_9pt.pcf", nullptr}},
    {1028, {"6x10.pcf.gz", "5x8.pcf.gz", "wenquanyi_9pt.pcf", nullptr}},
    {1060, {"10x20.pcf.gz", "ter-u20b_unicode.pcf.gz", nullptr}},
    {2001, {"6x13.pcf.gz", "wenquanyi_9pt.pcf", "12x13ja.pcf.gz", nullptr}},
    {2010, {"7x13B.pcf.gz", "6x13.pcf.gz", "wenquanyi_9pt.pcf", "12x13ja.pcf.gz", nullptr}},
    {2016, {"5x7.pcf.gz", "5x8.pcf.gz", "wenquanyi_9pt.pcf", nullptr}},
    {2036, {"5x8.pcf.gz", "6x10.pcf.gz", "wenquanyi_9pt.pcf", nullptr}},
    {2037, {"6x12.pcf.gz", "wenquanyi_9pt.pcf", "12x13ja.pcf.gz", nullptr}},
};
const int kDefaultFont = 2036;
const char* kLastResort = "unifont.pcf.gz";

TFONTLOCK gLock;
bool gTaken = false;  // a face was opened or drew a glyph during this hold of the lock
std::string gFontPath = "/usr/share/fonts/X11/misc/";
// The pack faces come from instead of the font files; null reads the files through FreeType.
std::shared_ptr<const TFONTPACK> gPack;
bool gPackTried = false;  // the built-in pack (Windows) has been looked for
std::map<std::string, std::unique_ptr<TFONTFACE>> gFaces;  // by file name; null when absent
// A font id's chain is opened as far as it is needed: the main face (the first file there)
// when the font is first used, each later file only when a code point is missing from all
// the faces before it, so fallback fonts that a page never draws from are never read.
struct TFONT {
    const TFONTDEF* def = nullptr;
    int next = 0;  // the chain's next file to open: 0..5 def->files, then the last resort
    std::vector<const TFONTFACE*> faces;  // opened so far, in chain order, missing files left out
    TFONTMETRICS metrics{0, 0, 0};
    int minSpacing = 1;  // lines closer than this would make the main face's glyphs touch
    const TGLYPH* low[256] = {};  // fast path for the first 256 code points
    std::unordered_map<uint32_t, std::unique_ptr<TGLYPH>> glyphs;
};
std::map<int, std::unique_ptr<TFONT>> gFontsById;
std::map<int, int> gSpacing;  // line spacings set by lSetFontLineSpacing, by font id

void dropFaces() {
    gFontsById.clear();
    gFaces.clear();
}

int inkSpacing(TFONT* font);

const TFONTDEF* findDef(int id) {
    for (const TFONTDEF& d : kFonts)
        if (d.id == id) return &d;
    return nullptr;
}

#ifdef _WIN32
// Windows has no FreeType: the faces come from the pack built into the program.
extern "C" const unsigned char orvix_font_pack_begin[];
extern "C" const unsigned char orvix_font_pack_end[];
#endif

const TFONTFACE* openFace(const std::string& file) {
    auto it = gFaces.find(file);
    if (it != gFaces.end()) return it->second.get();
#ifdef _WIN32
    if (!gPack && !gPackTried) {
        gPackTried = true;
        std::string error;
        gPack = fontPackRead(orvix_font_pack_begin, (size_t)(orvix_font_pack_end - orvix_font_pack_begin), &error);
        if (!gPack) printf("Orvix: built-in font pack: %s\n", error.c_str());
    }
    std::unique_ptr<TFONTFACE> f = fontPackFace(gPack, file);
#else
    std::unique_ptr<TFONTFACE> f = gPack ? fontPackFace(gPack, file) : fontOpenFreeType(gFontPath + file);
#endif
    const TFONTFACE* r = f.get();
    gFaces[file] = std::move(f);
    gTaken = true;
    return r;
}

// Opens the chain's next file that is there and appends its face; false at the end of the chain.
bool openNextFace(TFONT* font) {
    while (font->next >= 0) {
        const char* file = nullptr;
        if (font->next < 6 && font->def->files[font->next]) {
            file = font->def->files[font->next++];
        } else {
            file = kLastResort;
            font->next = -1;
        }
        if (const TFONTFACE* f = openFace(file)) {
            font->faces.push_back(f);
            return true;
        }
    }
    return false;
}

TFONT* getFont(int id) {
    auto it = gFontsById.find(id);
    if (it != gFontsById.end()) return it->second.get();
    const TFONTDEF* def = findDef(id);
    if (!def) def = findDef(kDefaultFont);
    auto font = std::make_unique<TFONT>();
    font->def = def;
    openNextFace(font.get());
    if (!font->faces.empty()) {
        font->metrics.ascent = font->faces[0]->ascent;
        font->metrics.height = font->faces[0]->height;
        font->metrics.descent = font->faces[0]->height - font->faces[0]->ascent;
    } else {
        printf("Orvix: no font file found for font %i under %s\n", id, gPack ? "the font pack" : gFontPath.c_str());
        font->metrics = {7, 8, 1};
    }
    TFONT* r = font.get();
    gFontsById[id] = std::move(font);
    r->minSpacing = inkSpacing(r);
    auto sp = gSpacing.find(id);
    if (sp != gSpacing.end()) r->metrics.height = std::max(sp->second, r->minSpacing);
    return r;
}

std::unique_ptr<TGLYPH> makeGlyph(TFONT* font, uint32_t code) {
    auto g = std::make_unique<TGLYPH>();
    gTaken = true;
    for (size_t i = 0; i < font->faces.size() || openNextFace(font); i++)
        if (font->faces[i]->glyph(code, g.get())) return g;
    // No face has it: a question mark from the main face, or an empty cell.
    if (code != '?' && !font->faces.empty() && font->faces[0]->glyph('?', g.get())) return g;
    *g = TGLYPH{0, 0, 0, 0, font->metrics.height / 2, {}};
    return g;
}

const TGLYPH* glyphOf(TFONT* font, uint32_t code) {
    if (code < 256 && font->low[code]) return font->low[code];
    auto it = font->glyphs.find(code);
    const TGLYPH* g;
    if (it != font->glyphs.end()) {
        g = it->second.get();
    } else {
        auto made = makeGlyph(font, code);
        g = made.get();
        font->glyphs[code] = std::move(made);
    }
    if (code < 256) font->low[code] = g;
    return g;
}

// Caches the glyph of code ahead of its first print when a face already open has it; a code
// only a later file of the chain has is left for that print, so warming the cache never
// opens a fallback file.
void warmGlyph(TFONT* font, uint32_t code) {
    if ((code < 256 && font->low[code]) || font->glyphs.count(code)) return;
    auto g = std::make_unique<TGLYPH>();
    gTaken = true;
    for (const TFONTFACE* f : font->faces)
        if (f->glyph(code, g.get())) {
            if (code < 256) font->low[code] = g.get();
            font->glyphs[code] = std::move(g);
            return;
        }
}

// The tightest line spacing of a font: the rows its printable ASCII glyphs use, plus one
// blank row, but never more than the face's own line height.
int inkSpacing(TFONT* font) {
    int first = INT_MAX, last = INT_MIN;
    for (uint32_t c = 33; c < 127; c++) {
        const TGLYPH* g = glyphOf(font, c);
        for (int y = 0; y < g->h; y++)
            for (int x = 0; x < g->w; x++)
                if (g->bits[(size_t)y * g->w + x]) {
                    first = std::min(first, font->metrics.ascent - g->top + y);
                    last = std::max(last, font->metrics.ascent - g->top + y);
                }
    }
    if (first > last) return font->metrics.height;
    return std::max(1, std::min(font->metrics.height, last - first + 2));
}

}  // namespace

void TFONTLOCK::lock() { mutex_.lock(); }

void TFONTLOCK::unlock() {
    if (gTaken) {
        for (const auto& f : gFaces)
            if (f.second) f.second->release();
        gTaken = false;
    }
    mutex_.unlock();
}

TFONTLOCK& fontLock() { return gLock; }

const TGLYPH* fontGlyph(int id, uint32_t code) { return glyphOf(getFont(id), code); }

TFONTMETRICS fontMetrics(int id) { return getFont(id)->metrics; }

void fontUsePack(std::shared_ptr<const TFONTPACK> pack) {
    std::lock_guard<TFONTLOCK> lk(gLock);
    gPack = std::move(pack);
    gPackTried = true;
    dropFaces();
}

std::vector<std::string> fontFaceFiles() {
    std::vector<std::string> files;
    auto add = [&](const char* f) {
        if (std::find(files.begin(), files.end(), f) == files.end()) files.emplace_back(f);
    };
    for (const TFONTDEF& d : kFonts)
        for (int i = 0; i < 6 && d.files[i]; i++) add(d.files[i]);
    add(kLastResort);
    return files;
}

// Sets the folder the font files are read from (orvix.cfg's fontpath=); fonts already
// loaded are dropped so the next print reads the new folder. Null or empty restores the
// default folder.
void lSetFontPath(const char* path) {
    std::lock_guard<TFONTLOCK> lk(gLock);
    std::string p = (path && *path) ? path : "/usr/share/fonts/X11/misc/";
    if (p.back() != '/') p += '/';
    if (p == gFontPath) return;
    gFontPath = p;
    dropFaces();
}

// The line height of a font id (top of one line to the top of the next), in pixels.
int lGetFontLineSpacing(int font) {
    std::lock_guard<TFONTLOCK> lk(gLock);
    return getFont(font)->metrics.height;
}

// Changes the line height of a font id; returns the previous one. A spacing tighter than
// the font's glyphs allow (their inked rows plus one blank row) is raised to that, so
// lowered spacings never make lines overlap; the bitmap fonts we use are already tight.
int lSetFontLineSpacing(int font, int spacing) {
    std::lock_guard<TFONTLOCK> lk(gLock);
    TFONT* f = getFont(font);
    int old = f->metrics.height;
    spacing = std::max(spacing, f->minSpacing);
    f->metrics.height = spacing;
    gSpacing[font] = spacing;
    return old;
}

// Renders the glyphs of codes first..last into the cache, those the font's open faces have
// (the rest when first printed); returns how many codes were taken.
int lCacheCharacterRange(int first, int last, int font) {
    if (first < 0) first = 0;
    if (last > 0x10FFFF) last = 0x10FFFF;
    std::lock_guard<TFONTLOCK> lk(gLock);
    TFONT* f = getFont(font);
    int n = 0;
    for (int c = first; c <= last; c++, n++) warmGlyph(f, (uint32_t)c);
    return n;
}

int lCacheCharacterBuffer(const unsigned int* codes, int count, int font) {
    if (!codes || count <= 0) return 0;
    std::lock_guard<TFONTLOCK> lk(gLock);
    TFONT* f = getFont(font);
    for (int i = 0; i < count; i++) warmGlyph(f, codes[i]);
    return count;
}
