// Character encodings: ids and their aliases, the library-wide current encoding, and the
// decoder from bytes to code points (UTF-8 and ISO 8859-1 directly, the rest through the
// system's converters: iconv, or the code pages on Windows).
#include "orvix/charset.h"
#include "orvix/orvix.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct TENCODING {
    int id;
    const char* iconvName;
};

const TENCODING kEncodings[] = {
    {CMT_UTF8, "UTF-8"},     {CMT_BIG5, "BIG5"},       {CMT_GBK, "GBK"},
    {CMT_GB2312, "GB2312"},  {CMT_GB_2312, "GB2312"},  {CMT_ZH_CN, "GB2312"},
    {CMT_EUC_KR, "EUC-KR"},  {CMT_SJIS, "CP932"},      {CMT_EUC_JP, "EUC-JP"},
    {CMT_TIS620, "TIS-620"}, {CMT_KOI8_R, "KOI8-R"},   {CMT_KOI8_U, "KOI8-U"},
    {3049, "ISO-8859-1"},    {3050, "ISO-8859-2"},     {3051, "ISO-8859-3"},
    {3052, "ISO-8859-4"},    {3053, "ISO-8859-5"},     {3054, "ISO-8859-6"},
    {3055, "ISO-8859-7"},    {3056, "ISO-8859-8"},     {3057, "ISO-8859-9"},
    {3058, "ISO-8859-10"},   {3059, "ISO-8859-11"},    {3060, "ISO-8859-13"},
    {3061, "ISO-8859-14"},   {3062, "ISO-8859-15"},    {3063, "ISO-8859-16"},
    {3064, "CP1250"},        {3065, "CP1251"},         {3066, "CP1252"},
    {3067, "CP1253"},        {3068, "CP1254"},         {3069, "CP1255"},
    {3070, "CP1256"},        {3071, "CP1257"},         {3072, "CP1258"},
    {CMT_CP874, "CP874"},    {CMT_GB18030, "GB18030"}, {CMT_BIG5_HKSCS, "BIG5-HKSCS"},
};

// Aliases, matched without regard to case; then again ignoring '-', '_', '.', spaces
// (so "Shift_JIS", "shift-jis" and "SHIFTJIS" are one name). The Config page's option
// texts come first, so that they keep their own ids; then the names feeds and files use.
struct TALIAS {
    const char* alias;
    int id;
};
const TALIAS kAliases[] = {
    {"BIG5", CMT_BIG5},
    {"GBK", CMT_GBK},
    {"GB-2312", CMT_GB_2312},
    {"ZH_CN", CMT_ZH_CN},
    {"EUC-JP", CMT_EUC_JP},
    {"SJIS", CMT_SJIS},
    {"EUC-KR", CMT_EUC_KR},
    {"UTF8", CMT_UTF8},
    {"KOI8-U", CMT_KOI8_U},
    {"KOI8-R", CMT_KOI8_R},
    {"TIS-620", CMT_TIS620},
    {"UTF-8", CMT_UTF8},
    {"UNICODE-1-1-UTF-8", CMT_UTF8},
    {"BIG-5", CMT_BIG5},
    {"CN-BIG5", CMT_BIG5},
    {"X-X-BIG5", CMT_BIG5},
    {"CP950", CMT_BIG5},
    {"BIG5-HKSCS", CMT_BIG5_HKSCS},
    {"CP936", CMT_GBK},
    {"MS936", CMT_GBK},
    {"WINDOWS-936", CMT_GBK},
    {"X-GBK", CMT_GBK},
    {"GB18030", CMT_GB18030},
    {"GB2312", CMT_GB2312},
    {"EUC-CN", CMT_GB2312},
    {"X-EUC-CN", CMT_GB2312},
    {"CSGB2312", CMT_GB2312},
    {"ZH-CN", CMT_ZH_CN},
    {"EUCKR", CMT_EUC_KR},
    {"CP949", CMT_EUC_KR},
    {"KS_C_5601-1987", CMT_EUC_KR},
    {"WINDOWS-949", CMT_EUC_KR},
    {"SHIFT_JIS", CMT_SJIS},
    {"X-SJIS", CMT_SJIS},
    {"MS_KANJI", CMT_SJIS},
    {"CSSHIFTJIS", CMT_SJIS},
    {"CP932", CMT_SJIS},
    {"MS932", CMT_SJIS},
    {"WINDOWS-31J", CMT_SJIS},
    {"EUCJP", CMT_EUC_JP},
    {"X-EUC-JP", CMT_EUC_JP},
    {"TIS620", CMT_TIS620},
    {"WINDOWS-874", CMT_CP874},
    {"CP874", CMT_CP874},
    {"KOI8R", CMT_KOI8_R},
    {"KOI8U", CMT_KOI8_U},
    {"LATIN1", 3049},
    {"L1", 3049},
    {"ASCII", 3049},
    {"US-ASCII", 3049},
    {"ANSI_X3.4-1968", 3049},
    {"LATIN2", 3050},
    {"LATIN3", 3051},
    {"LATIN4", 3052},
    {"CYRILLIC", 3053},
    {"ARABIC", 3054},
    {"GREEK", 3055},
    {"HEBREW", 3056},
    {"LATIN5", 3057},
    {"LATIN6", 3058},
    {"LATIN7", 3060},
    {"LATIN8", 3061},
    {"LATIN9", 3062},
    {"LATIN10", 3063},
};

// ISO 8859 parts in the order of their ids 3049..3063 (there is no part 12).
const int kIsoParts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16};

std::mutex gLock;
int gEncoding = CMT_UTF8;

int sameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (toupper((unsigned char)*a) != toupper((unsigned char)*b)) return 0;
    return *a == *b;
}

const TENCODING* findEncoding(int id) {
    for (const TENCODING& e : kEncodings)
        if (e.id == id) return &e;
    return nullptr;
}

int isoAlias(const char* s) {
    // "8859-N", "ISO-8859-N", "ISO8859-N", "ISO_8859-N", "ISO8859N" ...
    std::string t;
    for (const char* p = s; *p; p++)
        if (isalnum((unsigned char)*p)) t += (char)toupper((unsigned char)*p);
    if (t.rfind("ISO", 0) == 0) t = t.substr(3);
    if (t.rfind("8859", 0) != 0 || t.size() < 5 || t.size() > 6) return 0;
    int part = atoi(t.c_str() + 4);
    for (int i = 0; i < 15; i++)
        if (kIsoParts[i] == part) return 3049 + i;
    return 0;
}

// A name reduced to its letters and digits, upper case: the form in which spellings of
// one name meet.
std::string nameKey(const char* s) {
    std::string t;
    for (const char* p = s; *p; p++)
        if (isalnum((unsigned char)*p)) t += (char)toupper((unsigned char)*p);
    return t;
}

// "WINDOWS1252", "CP1252", "WIN1252", "XCP1252", "MSCP1252": the Windows code pages 1250..1258.
int windowsCodePage(const std::string& key) {
    for (const char* prefix : {"WINDOWS", "XCP", "MSCP", "CP", "WIN"}) {
        size_t n = strlen(prefix);
        if (key.size() == n + 4 && key.compare(0, n, prefix) == 0 && key.compare(n, 3, "125") == 0 &&
            key[n + 3] >= '0' && key[n + 3] <= '8')
            return CMT_CP1250 + (key[n + 3] - '0');
    }
    return 0;
}

void decodeUtf8(const unsigned char* s, size_t n, std::vector<uint32_t>& out) {
    size_t i = 0;
    while (i < n) {
        unsigned c = s[i];
        if (c < 0x80) {
            out.push_back(c);
            i++;
            continue;
        }
        int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        uint32_t cp = len == 4 ? (c & 7) : len == 3 ? (c & 15) : (c & 31);
        int ok = len > 0 && c <= 0xF4 && i + len <= n;
        for (int k = 1; ok && k < len; k++) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = 0;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid too.
        static const uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = 0;
        if (!ok) {
            out.push_back(kReplacementChar);
            i++;
            // Skip the continuation bytes of this broken sequence so one error gives one mark.
            while (i < n && (s[i] & 0xC0) == 0x80) i++;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
}

// Replaces character references in codes, in place.
void decodeEntities(std::vector<uint32_t>& codes) {
    size_t w = 0, n = codes.size();
    for (size_t i = 0; i < n; i++) {
        uint32_t c = codes[i];
        if (c == '&') {
            // Find the terminating ';' within a short reach.
            size_t j = i + 1;
            while (j < n && j - i <= 10 && codes[j] != ';' && codes[j] < 128 &&
                   (isalnum((int)codes[j]) || codes[j] == '#'))
                j++;
            size_t len = j - i - 1;
            if (j < n && codes[j] == ';' && len > 0 && len <= 10) {
                char name[12];
                for (size_t k = 0; k < len; k++) name[k] = (char)codes[i + 1 + k];
                name[len] = 0;
                uint32_t v = 0;
                int known = 0;
                if (name[0] == '#') {
                    char* end = nullptr;
                    int hex = name[1] == 'x' || name[1] == 'X';
                    const char* digits = name + (hex ? 2 : 1);
                    unsigned long num = strtoul(digits, &end, hex ? 16 : 10);
                    if (end && *end == 0 && end != digits && isalnum((unsigned char)*digits)) {
                        known = 1;
                        v = (num == 0 || num > 0x10FFFF || (num >= 0xD800 && num <= 0xDFFF)) ? kReplacementChar
                                                                                             : (uint32_t)num;
                    }
                } else {
                    v = charsetEntity(name, len);
                    known = v != 0;
                }
                if (known) {
                    codes[w++] = v;
                    i = j;
                    continue;
                }
            }
        }
        codes[w++] = c;
    }
    codes.resize(w);
}

}  // namespace

const char* charsetIconvName(int id) {
    const TENCODING* e = findEncoding(id);
    return e ? e->iconvName : nullptr;
}

void charsetDecode(const char* text, size_t len, int literal, std::vector<uint32_t>& out) {
    out.clear();
    if (!text || !len) return;
    {
        std::lock_guard<std::mutex> lk(gLock);
        int id = gEncoding;
        if (id == CMT_UTF8)
            decodeUtf8((const unsigned char*)text, len, out);
        else if (id == 3049)
            for (size_t i = 0; i < len; i++) out.push_back((unsigned char)text[i]);
        else
            charsetDecodeSystem(id, text, len, out);
    }
    if (!literal) decodeEntities(out);
}

// Selects the encoding of all text decoded from now on; returns the previous id. An id the
// library does not know leaves the encoding as it was.
int lSetCharacterEncoding(int encoding) {
    std::lock_guard<std::mutex> lk(gLock);
    int old = gEncoding;
    if (findEncoding(encoding)) gEncoding = encoding;
    return old;
}

int lGetCharacterEncoding() {
    std::lock_guard<std::mutex> lk(gLock);
    return gEncoding;
}

// The id of an encoding name (case ignored), 0 when unknown.
int lEncodingAliasToID(const char* alias) {
    if (!alias) return 0;
    std::string a(alias);
    while (!a.empty() && isspace((unsigned char)a.back())) a.pop_back();
    size_t s = 0;
    while (s < a.size() && isspace((unsigned char)a[s])) s++;
    a = a.substr(s);
    for (const TALIAS& e : kAliases)
        if (sameIgnoringCase(e.alias, a.c_str())) return e.id;
    if (int id = isoAlias(a.c_str())) return id;
    std::string key = nameKey(a.c_str());
    if (key.empty()) return 0;
    for (const TALIAS& e : kAliases)
        if (nameKey(e.alias) == key) return e.id;
    return windowsCodePage(key);
}

// Number of characters the text decodes to (references count as one).
int lCountCharacters(const char* text) {
    if (!text) return 0;
    std::vector<uint32_t> codes;
    charsetDecode(text, strlen(text), 0, codes);
    return (int)codes.size();
}

// Decodes text into at most count code points; returns how many were written.
int lDecodeCharacterBuffer(const char* text, unsigned int* codes, int count) {
    if (!text || !codes || count <= 0) return 0;
    std::vector<uint32_t> v;
    charsetDecode(text, strlen(text), 0, v);
    int n = (int)std::min<size_t>(v.size(), (size_t)count);
    for (int i = 0; i < n; i++) codes[i] = v[i];
    return n;
}
