// Every encoding the Config page offers, and those feeds declare, decodes through the
// Windows code pages (or the code page standing in for a missing one); invalid bytes are
// marked and decoding goes on after them.
#include "orvix/orvix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const unsigned kRep = 0xFFFD;

std::vector<unsigned> decode(int encoding, const std::string& bytes) {
    int old = lSetCharacterEncoding(encoding);
    std::vector<unsigned> out(lCountCharacters(bytes.c_str()));
    int n = lDecodeCharacterBuffer(bytes.c_str(), out.data(), (int)out.size());
    out.resize(n);
    lSetCharacterEncoding(old);
    return out;
}

struct TCASE {
    const char* name;  // as the Config page or a feed names it
    const char* bytes;
    std::vector<unsigned> codes;
};

const TCASE kCases[] = {
    // The Config page's options, in its order.
    {"BIG5",
     "\xa4\xa4\xa4\xe5"
     "x",
     {0x4E2D, 0x6587, 'x'}},
    {"GBK", "\xd6\xd0\xce\xc4", {0x4E2D, 0x6587}},
    {"GB-2312", "\xd6\xd0", {0x4E2D}},
    {"ZH_CN", "\xce\xc4", {0x6587}},
    {"EUC-JP", "\xc6\xfc\xcb\xdc", {0x65E5, 0x672C}},
    {"SJIS",
     "\x93\xfa\x96\x7b"
     "A\xb1",
     {0x65E5, 0x672C, 'A', 0xFF71}},
    {"EUC-KR",
     "\xc7\xd1"
     "k",
     {0xD55C, 'k'}},
    {"UTF8", "h\xc3\xa9\xf0\x9f\x8e\xb5", {'h', 0xE9, 0x1F3B5}},
    {"KOI8-U", "\xa4", {0x0454}},
    {"KOI8-R", "\xe1\xc1", {0x0410, 0x0430}},
    {"TIS-620",
     "\xa1"
     "z",
     {0x0E01, 'z'}},
    {"8859-1", "\xe9\xff", {0xE9, 0xFF}},
    {"8859-2", "\xa1", {0x0104}},
    {"8859-3", "\xa1", {0x0126}},
    {"8859-4", "\xa1", {0x0104}},
    {"8859-5", "\xb0", {0x0410}},
    {"8859-6", "\xc7", {0x0627}},
    {"8859-7", "\xe1", {0x03B1}},
    {"8859-8", "\xe0", {0x05D0}},
    {"8859-9", "\xf0", {0x011F}},
    {"8859-10", "\xa1\xb0", {0x0104, 0x00B0}},  // through Latin-4: bytes the two share
    {"8859-11", "\xa1\xe0", {0x0E01, 0x0E40}},  // through the Thai code page
    {"8859-13", "\xa1", {0x201D}},
    {"8859-14", "\xa3\xe9", {0x00A3, 0x00E9}},  // through Latin-1
    {"8859-15", "\xa4", {0x20AC}},
    {"8859-16", "\xa4\xe9", {0x20AC, 0x00E9}},  // through Latin-9
    // What feeds declare beyond those.
    {"windows-1250", "\x8a\xb9", {0x0160, 0x0105}},
    {"windows-1251", "\xc0\xff", {0x0410, 0x044F}},
    {"windows-1252", "\x92\x85\x80\xe9", {0x2019, 0x2026, 0x20AC, 0xE9}},
    {"windows-1253", "\xe1", {0x03B1}},
    {"windows-1254", "\xf0", {0x011F}},
    {"windows-1255", "\xe0", {0x05D0}},
    {"windows-1256", "\xc7", {0x0627}},
    {"windows-1257", "\xe0", {0x0105}},
    {"windows-1258", "a\xe0", {'a', 0xE0}},
    {"windows-874", "\xa1\x85", {0x0E01, 0x2026}},
    {"GB18030", "\xd6\xd0", {0x4E2D}},
    {"BIG5-HKSCS", "\xa4\xa4", {0x4E2D}},
    // Invalid bytes.
    {"GB2312",
     "\xd6\x20"
     "a\xd6\xd0",
     {kRep, ' ', 'a', 0x4E2D}},
    {"BIG5", "x\xa4", {'x', kRep}},
    {"8859-6",
     "\xc7\xa1"
     "q",
     {0x0627, kRep, 'q'}},
};

TEST(WinCharset, EveryOfferedEncodingDecodes) {
    for (const TCASE& c : kCases) {
        int id = lEncodingAliasToID(c.name);
        ASSERT_NE(id, 0) << c.name;
        EXPECT_EQ(decode(id, c.bytes), c.codes) << c.name;
    }
}

}  // namespace
