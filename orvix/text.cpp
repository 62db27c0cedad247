// Text: layout of decoded text into lines (wrapping, centring, new lines) and drawing it
// with the print styles, for lPrint, lPrintf, lPrintEx, lPrintList, lNewString and the
// metrics call.
#include "orvix/charset.h"
#include "orvix/font.h"
#include "orvix/raster.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int kUnbounded = INT_MAX / 4;

struct TLINE {
    size_t begin, end;  // codes[begin..end) drawn on this line
    int x, y, width;
    int height, baseline;  // the line's box height and its baseline row
};

int advanceOf(int font, uint32_t c) {
    if (c == '\r' || c == '\n') return 0;
    return fontGlyph(font, c == '\t' ? ' ' : c)->advance;
}

// Remembers the last record each region pointer had after a print, so that a print with the
// new-line flag can tell whether the caller has set the start x since then.
struct TSNAP {
    const TLPRINTREGION* region;
    TLPRINTREGION after;
};
TSNAP gSnaps[16];
int gSnapNext = 0;

const TSNAP* findSnap(const TLPRINTREGION* r) {
    for (const TSNAP& s : gSnaps)
        if (s.region == r) return &s;
    return nullptr;
}

void remember(const TLPRINTREGION* r) {
    for (TSNAP& s : gSnaps)
        if (s.region == r) {
            s.after = *r;
            return;
        }
    gSnaps[gSnapNext] = {r, *r};
    gSnapNext = (gSnapNext + 1) % 16;
}

// Where a print into region starts: its start position, kept inside the region. With the new-line flag the line goes below what was last
// printed (or to the region's top when nothing was yet) and to the region's left edge,
// unless the caller set a start x since the last print: then that column is kept.
void startPosition(const TLPRINTREGION* r, const TLPRINTREGION* identity, int flags, int* x, int* y) {
    // A start outside the region's top-left corner is moved into it.
    *x = std::max(r->sx, r->left);
    *y = std::max(r->sy, r->top);
    if (!(flags & PF_NEWLINE)) return;
    int nothingYet = (r->ex == 0 && r->ey == 0) || r->ey < r->top;
    *y = nothingYet ? r->top : r->ey + 1;
    const TSNAP* s = identity ? findSnap(identity) : nullptr;
    if (s && memcmp(&s->after, r, sizeof *r) == 0)
        *x = r->left;
    else
        *x = std::max(r->sx, r->left);
}

// Breaks codes into lines starting at (x, y). Wrapping uses the region's right edge; later
// lines start at the region's left edge; with centring each line is centred in the region.
std::vector<TLINE> layout(const uint32_t* codes, size_t n, const TLPRINTREGION& r, int font, int flags, int x, int y,
                          const TFONTMETRICS& m) {
    std::vector<TLINE> lines;
    const int wrapChars = flags & (PF_WRAP | PF_BREAKWORD);
    const int wrapWords = flags & PF_WORDWRAP;
    const int canWrap = (wrapChars || wrapWords) && r.right >= r.left;
    size_t i = 0;
    int lineX = x;
    for (;;) {
        size_t begin = i, end = n, next = n;
        int width = 0, avail = r.right - lineX + 1;
        size_t lastSpace = SIZE_MAX;
        int widthAtSpace = 0, overflowing = 0, hardBreak = 0;
        for (; i < n; i++) {
            uint32_t c = codes[i];
            if (c == '\n') {
                end = i;
                next = i + 1;
                hardBreak = 1;
                break;
            }
            int a = advanceOf(font, c);
            if (canWrap && c == ' ') {
                if (overflowing) {  // a long word ran past the edge: break at the next space
                    end = i;
                    next = i + 1;
                    break;
                }
                lastSpace = i;
                widthAtSpace = width;
            }
            if (canWrap && !overflowing && width + a > avail && i > begin) {
                if (wrapWords && lastSpace != SIZE_MAX) {
                    end = lastSpace;
                    next = lastSpace + 1;
                    width = widthAtSpace;
                    break;
                }
                if (wrapChars) {
                    end = i;
                    next = i;
                    break;
                }
                overflowing = 1;
            }
            width += a;
        }
        // Glyphs from a taller fallback face make the line taller, so nothing is cut.
        int above = m.ascent, below = m.descent;
        for (size_t k = begin; k < end; k++) {
            if (codes[k] < 128) continue;  // the main faces all cover ASCII
            const TGLYPH* g = fontGlyph(font, codes[k]);
            above = std::max(above, g->top);
            below = std::max(below, g->h - g->top);
        }
        int extraAbove = above - m.ascent, extraBelow = below - m.descent;
        TLINE ln{begin, end, lineX, y, width, m.height + extraAbove + extraBelow, y + extraAbove + m.ascent};
        if ((flags & PF_MIDDLEJUSTIFY) && r.right >= r.left && r.right < kUnbounded)
            ln.x = r.left + (r.right - r.left + 1 - width) / 2;
        lines.push_back(ln);
        if (next >= n && !hardBreak) break;
        i = next;
        y += ln.height;
        lineX = r.left;
        if (y > r.bottom) break;  // later lines would start below the region
    }
    return lines;
}

void drawGlyph(TFRAME* f, const TGLYPH* g, int penX, int baseline, int style, const TCLIP& clip) {
    int x0 = penX + g->left, y0 = baseline - g->top;
    for (int gy = 0; gy < g->h; gy++) {
        int py = y0 + gy;
        if (py < clip.y0 || py > clip.y1) continue;
        const uint8_t* src = &g->bits[(size_t)gy * g->w];
        uint8_t* row = f->buffer + (size_t)py * f->width;
        for (int gx = 0; gx < g->w; gx++) {
            int px = x0 + gx;
            if (!src[gx] || px < clip.x0 || px > clip.x1) continue;
            if (style == LPRINT_XOR)
                row[px] ^= 1;
            else
                row[px] = 1;
        }
    }
}

// Lays out and (when frame is not null) draws codes; updates the region record as the
// header describes. Returns 0 when the first line would start below the region's bottom.
// identity is the caller's record (for the new-line rule), null for internal measuring;
// keep remembers the result under it.
int printCodes(TFRAME* frame, const uint32_t* codes, size_t n, TLPRINTREGION* r, int font, int flags, int style,
               const TLPRINTREGION* identity, int keep) {
    TFONTMETRICS m = fontMetrics(font);
    int x, y;
    startPosition(r, identity, flags, &x, &y);
    if (y > r->bottom) return 0;
    std::vector<TLINE> lines = layout(codes, n, *r, font, flags, x, y, m);

    TCLIP clip = rasterFrameClip(frame);
    if (frame && (flags & PF_CLIPREGION)) rasterIntersect(&clip, {r->left, r->top, r->right, r->bottom});
    int minX = INT_MAX, maxX = INT_MIN;
    for (const TLINE& ln : lines) {
        minX = std::min(minX, ln.x);
        maxX = std::max(maxX, ln.x + ln.width - 1);
        if (!frame || !frame->buffer || clip.x0 > clip.x1) continue;
        if (style == LPRINT_OPAQUE) rasterFillRect(frame, ln.x, ln.y, ln.width, ln.height, 0, &clip);
        int pen = ln.x, base = ln.baseline;
        for (size_t i = ln.begin; i < ln.end; i++) {
            uint32_t c = codes[i];
            if (c == '\r') continue;
            const TGLYPH* g = fontGlyph(font, c == '\t' ? ' ' : c);
            if (pen < clip.x1 + 64 && pen + g->advance >= clip.x0 - 64) drawGlyph(frame, g, pen, base, style, clip);
            pen += g->advance;
        }
        if (flags & PF_INVERTED) rasterFillRect(frame, ln.x, ln.y, ln.width, ln.height, LCOLOUR_INVERT, &clip);
    }
    r->sx = minX;
    r->sy = y;
    r->ex = maxX;
    r->ey = lines.back().y + lines.back().height - 1;
    if (keep && identity) remember(identity);
    return 1;
}

// Formats safely into a string; the text is never used as a format itself.
std::string format(const char* fmt, va_list ap) {
    if (!fmt) return std::string();
    char small[256];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if ((size_t)n < sizeof small) return std::string(small, (size_t)n);
    std::string s((size_t)n + 1, '\0');
    vsnprintf(&s[0], s.size(), fmt, ap);
    s.resize((size_t)n);
    return s;
}

thread_local std::vector<uint32_t> tCodes;

int printText(TFRAME* frame, const std::string& text, TLPRINTREGION* r, int font, int flags, int style) {
    charsetDecode(text.data(), text.size(), flags & PF_LITERAL, tCodes);
    std::lock_guard<TFONTLOCK> lk(fontLock());
    return printCodes(frame, tCodes.data(), tCodes.size(), r, font, flags, style, r, 1);
}

int printAt(TFRAME* frame, const std::string& text, int x, int y, int font, int style) {
    if (!frame) return 0;
    TLPRINTREGION r{x, y, kUnbounded, kUnbounded, x, y, 0, 0};
    charsetDecode(text.data(), text.size(), 0, tCodes);
    std::lock_guard<TFONTLOCK> lk(fontLock());
    return printCodes(frame, tCodes.data(), tCodes.size(), &r, font, 0, style, nullptr, 0);
}

}  // namespace

// Draws text at (x, y) (its top-left) in font with print style; 1 on success.
int lPrint(TFRAME* frame, const char* text, int x, int y, int font, int style) {
    if (!text) return 0;
    return printAt(frame, text, x, y, font, style);
}

int lPrintf(TFRAME* frame, int x, int y, int font, int style, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = format(fmt, ap);
    va_end(ap);
    return printAt(frame, s, x, y, font, style);
}

int lPrintEx(TFRAME* frame, TLPRINTREGION* region, int font, int flags, int style, const char* fmt, ...) {
    if (!region) return 0;
    va_list ap;
    va_start(ap, fmt);
    std::string s = format(fmt, ap);
    va_end(ap);
    return printText(frame, s, region, font, flags, style);
}

// Prints codes[first .. first+count-1] (already decoded) into the region, as lPrintEx.
int lPrintList(TFRAME* frame, const unsigned int* codes, int first, int count, TLPRINTREGION* region, int font,
               int flags, int style) {
    if (!region || !codes || first < 0 || count < 0) return 0;
    std::lock_guard<TFONTLOCK> lk(fontLock());
    return printCodes(frame, codes + first, (size_t)count, region, font, flags, style, region, 1);
}

// Lays out codes[first..last] in the region (its bottom edge not limiting) without drawing;
// the region's bottom gets the bottom edge of the laid-out text, its other fields stay as
// they were so that a print with the same region lays the text out the same way.
int lGetTextMetricsList(const unsigned int* codes, int first, int last, int flags, int font, TLPRINTREGION* region) {
    if (!region || !codes || first < 0 || last < first) return 0;
    TLPRINTREGION r = *region;
    r.bottom = kUnbounded;
    std::lock_guard<TFONTLOCK> lk(fontLock());
    if (!printCodes(nullptr, codes + first, (size_t)(last - first + 1), &r, font, flags, 1, nullptr, 0)) return 0;
    region->bottom = r.ey;
    return 1;
}

// The lines of the layout lGetTextMetricsList makes, for a caller that draws only some of them.
int lGetTextLinesList(const unsigned int* codes, int first, int last, int flags, int font, const TLPRINTREGION* region,
                      TLTEXTLINE* lines, int max) {
    if (!region || !codes || first < 0 || last < first || max < 0 || (max > 0 && !lines)) return 0;
    TLPRINTREGION r = *region;
    r.bottom = kUnbounded;
    std::lock_guard<TFONTLOCK> lk(fontLock());
    TFONTMETRICS m = fontMetrics(font);
    int x, y;
    startPosition(&r, nullptr, flags, &x, &y);
    std::vector<TLINE> laid = layout(codes + first, (size_t)(last - first + 1), r, font, flags, x, y, m);
    for (size_t i = 0; i < laid.size() && (int)i < max; i++)
        lines[i] = {first + (int)laid[i].begin, (int)(laid[i].end - laid[i].begin), laid[i].x, laid[i].y,
                    laid[i].height};
    return (int)laid.size();
}

// A new frame exactly as large as the text (lines split at line feeds), the text drawn set.
// An empty text gives null. flags: PF_LITERAL, PF_INVERTED.
TFRAME* lNewString(THWD* hw, int flags, int font, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = format(fmt, ap);
    va_end(ap);
    std::vector<uint32_t> codes;
    charsetDecode(s.data(), s.size(), flags & PF_LITERAL, codes);
    if (codes.empty()) return nullptr;
    std::lock_guard<TFONTLOCK> lk(fontLock());
    TLPRINTREGION r{0, 0, kUnbounded, kUnbounded, 0, 0, 0, 0};
    printCodes(nullptr, codes.data(), codes.size(), &r, font, 0, 1, nullptr, 0);
    TFRAME* f = lNewFrame(hw, r.ex + 1, r.ey + 1);
    if (!f) return nullptr;
    TLPRINTREGION p{0, 0, kUnbounded, kUnbounded, 0, 0, 0, 0};
    printCodes(f, codes.data(), codes.size(), &p, font, flags & PF_INVERTED, 1, nullptr, 0);
    return f;
}
