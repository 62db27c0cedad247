// Character encodings on Windows, through the system's code pages (MultiByteToWideChar).
// Where Windows (or Wine) lacks the code page of an encoding, its nearest relative stands
// in: a superset where there is one, else the code page agreeing on most of the 96 upper
// bytes. The README lists these.
#include "orvix/charset.h"
#include "orvix/orvix.h"

#include <windows.h>

namespace {

struct TCODEPAGE {
    int id;
    UINT codePage;
};

const TCODEPAGE kCodePages[] =
    {
        {CMT_BIG5, 950},       {CMT_GBK, 936},      {CMT_GB2312, 936},  // 20936 (GB 2312 alone) is missing; GBK is its superset
        {CMT_GB_2312, 936},    {CMT_ZH_CN, 936},    {CMT_EUC_KR, 949},  // 51949 is missing; the unified Hangul code is a superset of EUC-KR
        {CMT_SJIS, 932},       {CMT_EUC_JP, 20932},  // 51932 is missing; 20932 is EUC-JP with JIS X 0208 and 0212
        {CMT_TIS620, 874},  // TIS-620 with a few extras
        {CMT_KOI8_R, 20866},   {CMT_KOI8_U, 21866}, {3050, 28592},      {3051, 28593},
        {3052, 28594},         {3053, 28595},       {3054, 28596},      {3055, 28597},
        {3056, 28598},         {3057, 28599},       {3058, 28594},  // ISO 8859-10 (Nordic) is missing; Latin-4, which it grew from
        {3059, 874},  // ISO 8859-11 is missing; the Thai code page is TIS-620 as well
        {3060, 28603},         {3061, 28591},  // ISO 8859-14 (Celtic) is missing; Latin-1, which it is built on
        {3062, 28605},         {3063, 28605},  // ISO 8859-16 is missing; Latin-9 agrees on most of its bytes
        {3064, 1250},          {3065, 1251},        {3066, 1252},       {3067, 1253},
        {3068, 1254},          {3069, 1255},        {3070, 1256},       {3071, 1257},
        {3072, 1258},          {CMT_CP874, 874},    {CMT_GB18030, 936},  // 54936 is missing under Wine; GBK, without the four-byte forms
        {CMT_BIG5_HKSCS, 950},  // Windows has no HKSCS code page; plain Big5
};

UINT codePageOf(int id) {
    for (const TCODEPAGE& c : kCodePages)
        if (c.id == id) return c.codePage;
    return 28591;
}

// Appends UTF-16 as code points (a lone surrogate becomes the replacement character).
void appendUtf16(const wchar_t* w, int n, std::vector<uint32_t>& out) {
    for (int i = 0; i < n; i++) {
        uint32_t c = (uint16_t)w[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && (uint16_t)w[i + 1] >= 0xDC00 && (uint16_t)w[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((uint16_t)w[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacementChar;
        }
        out.push_back(c);
    }
}

// Converts n bytes strictly: false when any of them is invalid or cut off.
bool convert(UINT cp, const char* s, int n, std::vector<wchar_t>& w) {
    w.resize((size_t)n * 2 + 2);
    int got = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s, n, w.data(), (int)w.size());
    if (got <= 0) return false;
    w.resize((size_t)got);
    return true;
}

}  // namespace

void charsetDecodeSystem(int id, const char* s, size_t n, std::vector<uint32_t>& out) {
    UINT cp = codePageOf(id);
    std::vector<wchar_t> w;
    // Most text is valid: one call for all of it.
    if (n < 0x40000000 && convert(cp, s, (int)n, w)) {
        appendUtf16(w.data(), (int)w.size(), out);
        return;
    }
    // Otherwise character by character: the shortest run of bytes (up to four) that makes
    // one character; a byte that starts none is marked and skipped, as the iconv path does.
    size_t i = 0;
    while (i < n) {
        if ((unsigned char)s[i] < 0x80) {
            out.push_back((unsigned char)s[i++]);
            continue;
        }
        size_t len = 1;
        for (; len <= 4 && i + len <= n; len++)
            if (convert(cp, s + i, (int)len, w)) break;
        if (len <= 4 && i + len <= n) {
            appendUtf16(w.data(), (int)w.size(), out);
            i += len;
        } else {
            out.push_back(kReplacementChar);
            i++;
        }
    }
}
