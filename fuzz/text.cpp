// Fuzzes text drawing: any bytes printed in any of the display library's encodings, with
// character references decoded, through the calls the pages use (fixed strings, region
// prints with each wrapping mode, code lists and their metrics).
#include <vector>

#include "fuzz/harness.h"

// Each input picks its own drawing setup: byte 0 selects the encoding, the two halves of byte 1
// select font and flags, and the rest is the text. That text goes through three routes in turn: a
// string frame copied to the canvas, a region print, and a decoded code list that is measured and
// printed. The canvas and library handle persist between inputs.
static const int kEncodings[] = {
    CMT_UTF8,   CMT_BIG5,   CMT_GBK,    CMT_GB2312, CMT_GB_2312, CMT_ZH_CN, CMT_EUC_KR, CMT_SJIS, CMT_EUC_JP,
    CMT_TIS620, CMT_KOI8_R, CMT_KOI8_U, 3049,       3050,        3051,      3052,       3053,     3054,
    3055,       3056,       3057,       3058,       3059,        3060,      3061,       3062,     3063,
};
static const int kFonts[] = {1001, 1003, 1004, 1028, 1060, 2001, 2010, 2016, 2036, 2037};
static const int kFlags[] = {
    0,
    PF_WRAP | PF_CLIPREGION,
    PF_NEWLINE | PF_WORDWRAP,
    PF_WRAP | PF_CLIPREGION | PF_WORDWRAP | PF_BREAKWORD,
    PF_MIDDLEJUSTIFY | PF_WORDWRAP,
    PF_INVERTED,
    PF_NEWLINE | PF_WRAP | PF_CLIPREGION | PF_MIDDLEJUSTIFY,
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzh::InScratch in;
    static THWD* hw = [] {
        fuzzh::scratch();
        return lOpen();
    }();
    static TFRAME* canvas = lNewFrame(hw, 160, 43);
    // Two selector bytes are required; exactly two leave an empty text, which is still drawn.
    if (size < 2) return 0;
    const int encoding = kEncodings[data[0] % (sizeof kEncodings / sizeof *kEncodings)];
    // The modulo wraps the high nibble: 0xB3 gives font index 11 % 10 = 1 (1003) and flag index 3.
    const int font = kFonts[(data[1] >> 4) % (sizeof kFonts / sizeof *kFonts)];
    const int flags = kFlags[(data[1] & 15) % (sizeof kFlags / sizeof *kFlags)];
    std::string text((const char*)data + 2, size - 2);
    // Cutting at the first NUL makes text.size() match what the C-string calls see, so the count
    // check below has a true bound.
    text = text.substr(0, strlen(text.c_str()));  // pages print terminated strings

    lSetCharacterEncoding(encoding);
    TFRAME* s = lNewString(hw, flags & PF_INVERTED, font, "%s", text.c_str());
    if (s) {
        if (s->width <= 0 || s->height <= 0) abort();
        lCopyArea(s, canvas, 0, 0, 0, 0, s->width - 1, s->height - 1);
        lDeleteFrame(s);
    }
    lClearFrame(canvas);
    TLPRINTREGION r = {2, 2, 157, 40, 2, 2, 0, 0};
    lPrintEx(canvas, &r, font, flags, LPRINT_OPAQUE, "%s", text.c_str());
    int count = lCountCharacters(text.c_str());
    if (count < 0 || (size_t)count > text.size()) abort();
    // The extra element keeps the buffer non-empty when count is 0.
    std::vector<unsigned> codes(count + 1);
    int n = lDecodeCharacterBuffer(text.c_str(), codes.data(), count);
    if (n != count) abort();
    // With no codes, the last index n - 1 would be -1.
    if (n > 0) {
        TLPRINTREGION m = {0, 0, 159, 42, 0, 0, 0, 0};
        lGetTextMetricsList(codes.data(), 0, n - 1, PF_WORDWRAP, font, &m);
        TLPRINTREGION p = {0, 0, 159, 42, 0, 0, 0, 0};
        lPrintList(canvas, codes.data(), 0, n, &p, font, PF_WRAP | PF_CLIPREGION | PF_WORDWRAP, LPRINT_SET);
    }
    // The encoding is set without a handle, so it would otherwise outlast this input.
    lSetCharacterEncoding(CMT_UTF8);
    return 0;
}
