// Orvix: the monochrome display library the pages draw through.
// Public API only; every function is safe with null frames and clips to the frame.
// Coordinates: drawn rectangles take left, top, width, height; copied or moved areas
// take left, top, right, bottom (inclusive).
#pragma once
#include <cstdint>

struct THWD;  // display handle (opaque)

// A frame: width x height pixels, one byte per pixel (0 clear, non-zero set).
struct TFRAME {
    THWD* hw;  // display handle the frame was made from (may be null)
    int width;
    int height;
    uint8_t* buffer;  // width * height bytes, row-major
};

struct TLPOINT {
    int x, y;
};

// Rectangle record of a scroll's source and destination areas (inclusive edges).
struct TLRECT {
    int left, top, right, bottom;
};

// Print region record of lPrintEx / lPrintList / lGetTextMetricsList: the region's
// corners, then the start position, then the end corner of what was printed.
// After a print sx,sy hold the top-left and ex,ey the bottom-right of the printed text.
struct TLPRINTREGION {
    int left, top, right, bottom, sx, sy, ex, ey;
};

// A scroll moves its source frame through destArea of its destination frame.
// Public fields: the program sets src, both areas, flags (bit 0: running), dir
// (1 left, 3 up), loopGap (extra run length after the text) and reads/resets pos.
struct TLSCROLL {
    TFRAME* src;
    TFRAME* dest;
    TLRECT srcArea;
    TLRECT destArea;
    int flags;
    int dir;
    int loopGap;
    int pos;
};

// Line list of readFileA: lines without CR/LF.
struct TASCIILINE {
    int total;
    char** line;
};

// Colours.
enum { LCOLOUR_CLEAR = 0, LCOLOUR_SET = 1, LCOLOUR_INVERT = 2 };
// Copy styles.
enum { LCOPY_OVERWRITE = 1, LCOPY_XOR = 2, LCOPY_OR = 3 };
// Print styles.
enum { LPRINT_SET = 1, LPRINT_XOR = 2, LPRINT_OPAQUE = 3 };
// Print flags.
enum {
    PF_CLIPREGION = 0x10,
    PF_NEWLINE = 0x200,
    PF_WRAP = 0x400,
    PF_WORDWRAP = 0x800,
    PF_MIDDLEJUSTIFY = 0x2000,
    PF_INVERTED = 0x40000,
    PF_LITERAL = 0x100000,
    PF_BREAKWORD = 0x200000,
};
// Progress bar styles.
enum { PB_HORIZONTAL_FRAMED = 0x202, PB_VERTICAL_BOTTOM = 0x506 };
// Character encodings.
enum {
    CMT_UTF8 = 3001,
    CMT_BIG5 = 3006,
    CMT_GBK = 3007,
    CMT_GB2312 = 3008,
    CMT_GB_2312 = 3009,
    CMT_ZH_CN = 3010,
    CMT_EUC_KR = 3012,
    CMT_SJIS = 3015,
    CMT_EUC_JP = 3016,
    CMT_TIS620 = 3019,
    CMT_KOI8_R = 3023,
    CMT_KOI8_U = 3024,
    // ISO 8859 parts 1-11 and 13-16 are 3049..3063 in order (there is no part 12).
    CMT_ISO8859_1 = 3049,
    CMT_ISO8859_15 = 3062,
    CMT_ISO8859_16 = 3063,
    // Encodings that feeds declare beyond those above: the Windows code pages 1250..1258
    // are 3064..3072 in order.
    CMT_CP1250 = 3064,
    CMT_CP1251 = 3065,
    CMT_CP1252 = 3066,
    CMT_CP1258 = 3072,
    CMT_CP874 = 3073,
    CMT_GB18030 = 3074,
    CMT_BIG5_HKSCS = 3075,
};

#define ORVIX_PRINTF(f, a) __attribute__((format(printf, f, a)))

#include "orvix/orvix_display.h"

// ---- frames ----
TFRAME* lNewFrame(THWD* hw, int width, int height);
void lDeleteFrame(TFRAME* frame);
int lResizeFrame(TFRAME* frame, int width, int height, int mode);  // 1 ok, 0 failure; contents kept where they overlap
TFRAME* lCloneFrame(const TFRAME* frame);
int lCopyFrame(const TFRAME* src, TFRAME* dst, int style);
void lClearFrame(TFRAME* frame);
int lGetPixel(const TFRAME* frame, int x, int y);
void lSetPixel(TFRAME* frame, int x, int y, int colour);
// Copies src's area (left..right, top..bottom) to dst at (dx, dy), overwriting.
int lCopyArea(const TFRAME* src, TFRAME* dst, int dx, int dy, int left, int top, int right, int bottom);
int lCopyAreaEx(const TFRAME* src, TFRAME* dst, int dx, int dy, int left, int top, int right, int bottom, int style);
void lInvertArea(TFRAME* frame, int x, int y, int width, int height);
void lInvertFrame(TFRAME* frame);
// Turns the band (inclusive) left by n pixels: mode 2 wraps round, other modes clear what
// comes in at the right.
void lMoveAreaLeft(TFRAME* frame, int left, int top, int right, int bottom, int n, int mode);
// Rotates src about three axes (degrees) into dst around (cx, cy), with perspective.
int lRotateFrameEx(const TFRAME* src, TFRAME* dst, float xAngle, float yAngle, float zAngle, float flength, float zoom,
                   int cx, int cy);

// ---- drawing ----
void lDrawLine(TFRAME* frame, int x1, int y1, int x2, int y2, int colour);
void lDrawLineDotted(TFRAME* frame, int x1, int y1, int x2, int y2, int colour);
void lDrawRectangle(TFRAME* frame, int x, int y, int width, int height, int colour);
void lDrawRectangleFilled(TFRAME* frame, int x, int y, int width, int height, int colour);
void lDrawPolyLineTo(TFRAME* frame, const TLPOINT* points, int count, int colour);
// Progress bar: value in per cent (0-100). Style 0x202: horizontal with a frame at
// (x, y) of width x height; 0x506: vertical filled from the bottom, y its bottom row.
void lDrawPBar(TFRAME* frame, int x, int y, int width, int height, float value, int style, int colour);

// ---- fonts ----
// Font ids 1001 1003 1004 1028 1060 2001 2010 2016 2036 2037 (any other id draws as 2036).
// Folder of the font files (orvix.cfg's fontpath=); null or "" gives the default
// /usr/share/fonts/X11/misc/. Fonts already loaded are reloaded from the new folder.
void lSetFontPath(const char* path);
// Line height (top of one line to the top of the next); set returns the previous one.
int lGetFontLineSpacing(int font);
int lSetFontLineSpacing(int font, int spacing);
int lCacheCharacterRange(int first, int last, int font);
int lCacheCharacterBuffer(const unsigned int* codes, int count, int font);

// ---- text ----
int lPrint(TFRAME* frame, const char* text, int x, int y, int font, int style);
int lPrintf(TFRAME* frame, int x, int y, int font, int style, const char* fmt, ...) ORVIX_PRINTF(6, 7);
// Prints into the region from its start position; updates the region record. With
// PF_NEWLINE the text goes below the last printed line (the region's top when ex and ey are
// both 0, i.e. nothing printed yet) at the left edge, or at sx when the caller set sx
// since the last print. Wrapped lines start at the left edge.
// Returns 0 when nothing fitted (the line would start below the region's bottom), else 1.
int lPrintEx(TFRAME* frame, TLPRINTREGION* region, int font, int flags, int style, const char* fmt, ...)
    ORVIX_PRINTF(6, 7);
int lPrintList(TFRAME* frame, const unsigned int* codes, int first, int count, TLPRINTREGION* region, int font,
               int flags, int style);
// Lays out codes[first..last] in the region without drawing (its bottom not limiting);
// region->bottom gets the bottom edge of the text, the other fields stay as they were.
int lGetTextMetricsList(const unsigned int* codes, int first, int last, int flags, int font, TLPRINTREGION* region);
// One line of lGetTextLinesList: codes [first, first + count) drawn from (x, y), the line
// `height` rows tall.
struct TLTEXTLINE {
    int first, count, x, y, height;
};
// Lays out codes[first..last] as lGetTextMetricsList does and stores its lines, at most
// `max` of them (lines may be null when max is 0); returns how many lines the text has, so a
// caller can size the array with a first call. Printing line i alone, without wrap flags,
// at (x, y) draws it exactly as printing the whole text would. 0 on bad arguments.
int lGetTextLinesList(const unsigned int* codes, int first, int last, int flags, int font, const TLPRINTREGION* region,
                      TLTEXTLINE* lines, int max);
// A new frame exactly as large as the text (line feeds make more lines); null for an
// empty text. flags: PF_LITERAL, PF_INVERTED.
TFRAME* lNewString(THWD* hw, int flags, int font, const char* fmt, ...) ORVIX_PRINTF(4, 5);

// ---- characters ----
int lSetCharacterEncoding(int encoding);  // returns the previous id; unknown ids are ignored
int lGetCharacterEncoding();
int lEncodingAliasToID(const char* alias);  // 0 when unknown
int lCountCharacters(const char* text);
int lDecodeCharacterBuffer(const char* text, unsigned int* codes, int count);

// ---- scrolls ----
TLSCROLL* lNewScroll(TFRAME* src, TFRAME* dest);
// One step: pos + 1, back to 0 after a full pass (left: source width + loopGap; up: source
// height + destination height + loopGap). Drawn at once when flags bit 0 is set.
// Left: pos 0 has the text at the area's left edge and it wraps round after the gap.
// Up: the text's top is at destArea.top + area height - pos (pos = area height: at the top).
int lUpdateScroll(TLSCROLL* scroll);
int lDrawScroll(TLSCROLL* scroll);  // clears destArea and draws the current position
void lDeleteScroll(TLSCROLL* scroll);

// ---- misc ----
void lSleep(int ms);
const char* lVersion();
TASCIILINE* readFileA(const char* path);
void freeASCIILINE(TASCIILINE* lines);
