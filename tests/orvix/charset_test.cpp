// Character encodings: aliases to ids, decoding known byte strings of every supported
// encoding, invalid bytes becoming the replacement character, character references.
#include "orvix/orvix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Byte strings are decoded through the library and compared with expected code points, one table
// row per test; smaller tests probe alias lookup, the encoding setter, references and the output
// limit. Table rows and reference cases go through decode(), which counts to size a buffer, fills
// it and trims it. The active encoding is shared by the whole process, so decode() and the setter
// test put the old one back; otherwise a later test would start in whichever encoding was set
// last.
const unsigned kRep = 0xFFFD;

// Too small a count cuts the result short and fails the comparison; too large a one is trimmed by
// the returned length. The id must be a known one, because an unknown id leaves the previous
// encoding active and the bytes would be read in that.
std::vector<unsigned> decode(int encoding, const std::string& bytes) {
    int old = lSetCharacterEncoding(encoding);
    std::vector<unsigned> out(lCountCharacters(bytes.c_str()));
    int n = lDecodeCharacterBuffer(bytes.c_str(), out.data(), (int)out.size());
    out.resize(n);
    lSetCharacterEncoding(old);
    return out;
}

// The byte literals are split where a hex digit follows an escape: \xff directly before b would be
// read as the single escape \xffb.
struct DecodeCase {
    const char* name;
    int encoding;
    const char* bytes;
    std::vector<unsigned> codes;
};

// A malformed UTF-8 sequence gives one replacement for its whole length: C0 AF and ED A0 80 yield
// one each. In a two-byte encoding a bad pair loses just its lead byte, so D6 20 gives a
// replacement and then the space. A valid pair for comparison: C3 A9 is 3 * 64 + 0x29 = 0xE9.
const DecodeCase kDecodes[] = {
    {"utf8", 3001, "h\xc3\xa9\xe4\xb8\xad\xf0\x9f\x8e\xb5", {'h', 0xE9, 0x4E2D, 0x1F3B5}},
    {"utf8 invalid byte",
     3001,
     "a\xff"
     "b",
     {'a', kRep, 'b'}},
    {"utf8 overlong",
     3001,
     "\xc0\xaf"
     "c",
     {kRep, 'c'}},
    {"utf8 surrogate",
     3001,
     "\xed\xa0\x80"
     "d",
     {kRep, 'd'}},
    {"utf8 cut at the end", 3001, "e\xe4\xb8", {'e', kRep}},
    {"big5",
     3006,
     "\xa4\xa4\xa4\xe5"
     "x",
     {0x4E2D, 0x6587, 'x'}},
    {"big5 lone lead byte at the end", 3006, "x\xa4", {'x', kRep}},
    {"gbk", 3007, "\xd6\xd0\xce\xc4", {0x4E2D, 0x6587}},
    {"gb2312",
     3008,
     "\xd6\xd0"
     "a",
     {0x4E2D, 'a'}},
    {"gb-2312", 3009, "\xd6\xd0", {0x4E2D}},
    {"zh_cn", 3010, "\xce\xc4", {0x6587}},
    {"gb2312 invalid pair, decoding goes on",
     3008,
     "\xd6\x20"
     "a\xd6\xd0",
     {kRep, ' ', 'a', 0x4E2D}},
    {"euc-kr",
     3012,
     "\xc7\xd1"
     "k",
     {0xD55C, 'k'}},
    {"sjis",
     3015,
     "\x93\xfa\x96\x7b"
     "A\xb1",
     {0x65E5, 0x672C, 'A', 0xFF71}},
    {"euc-jp", 3016, "\xc6\xfc\xcb\xdc", {0x65E5, 0x672C}},
    {"tis-620",
     3019,
     "\xa1"
     "z",
     {0x0E01, 'z'}},
    {"koi8-r", 3023, "\xe1\xc1", {0x0410, 0x0430}},
    {"koi8-u", 3024, "\xa4", {0x0454}},
    {"8859-1", 3049, "\xe9\xff", {0xE9, 0xFF}},
    {"8859-2", 3050, "\xa1", {0x0104}},
    {"8859-5", 3053, "\xb0", {0x0410}},
    {"8859-6 undefined byte",
     3054,
     "\xc7\xa1"
     "q",
     {0x0627, kRep, 'q'}},
    {"8859-7", 3055, "\xe1", {0x03B1}},
    {"8859-11", 3059, "\xa1", {0x0E01}},
    {"8859-15", 3062, "\xa4", {0x20AC}},
    {"8859-16", 3063, "\xa1\xa4", {0x0104, 0x20AC}},
    {"windows-1252 quotes, ellipsis, euro", CMT_CP1252, "\x92\x85\x80\xe9", {0x2019, 0x2026, 0x20AC, 0xE9}},
    {"windows-1252 undefined byte",
     CMT_CP1252,
     "\x81"
     "a",
     {kRep, 'a'}},
    {"windows-1250", CMT_CP1250, "\x8a\xb9", {0x0160, 0x0105}},
    {"windows-1251", CMT_CP1251, "\xc0\xff", {0x0410, 0x044F}},
    {"windows-1253", 3067, "\xe1", {0x03B1}},
    {"windows-1254", 3068, "\xf0", {0x011F}},
    {"windows-1255", 3069, "\xe0", {0x05D0}},
    {"windows-1256", 3070, "\xc7", {0x0627}},
    {"windows-1257", 3071, "\xe0", {0x0105}},
    // The last character is held back by the converter until the end of the input.
    {"windows-1258 last character kept", CMT_CP1258, "a\xe0", {'a', 0xE0}},
    {"windows-874", CMT_CP874, "\xa1\x85", {0x0E01, 0x2026}},
    {"gb18030 four-byte sequence", CMT_GB18030, "\x81\x30\x81\x30\xd6\xd0", {0x80, 0x4E2D}},
    {"big5-hkscs", CMT_BIG5_HKSCS, "\xa4\xa4\x88\x56", {0x4E2D, 0x0100}},
    {"references in a multi-byte text", 3006, "\xa4\xa4&bull;&#9654;", {0x4E2D, 0x2022, 0x25B6}},
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheCodePoints) {
    EXPECT_EQ(decode(GetParam().encoding, GetParam().bytes), GetParam().codes) << GetParam().name;
}

// Generated test names carry the row's index, which is why the check prints the row's own name on
// failure.
INSTANTIATE_TEST_SUITE_P(Encodings, Decode, ::testing::ValuesIn(kDecodes));

// Letter case and outer blanks do not matter, but separators cannot simply be dropped before the
// lookup: GB2312 is 3008, while GB-2312 and gb_2312 are 3009.
TEST(Encoding, AliasesOfTheConfigPageAndUsualNames) {
    const std::pair<const char*, int> aliases[] = {
        {"BIG5", 3006},
        {"GBK", 3007},
        {"GB-2312", 3009},
        {"ZH_CN", 3010},
        {"EUC-JP", 3016},
        {"SJIS", 3015},
        {"EUC-KR", 3012},
        {"UTF8", 3001},
        {"KOI8-U", 3024},
        {"KOI8-R", 3023},
        {"TIS-620", 3019},
        {"8859-1", 3049},
        {"8859-2", 3050},
        {"8859-10", 3058},
        {"8859-11", 3059},
        {"8859-13", 3060},
        {"8859-14", 3061},
        {"8859-15", 3062},
        {"8859-16", 3063},
        {"utf-8", 3001},
        {"Big5", 3006},
        {"GB2312", 3008},
        {"Shift_JIS", 3015},
        {"ISO-8859-1", 3049},
        {"iso8859-15", 3062},
        {"ISO_8859-7", 3055},
        {"latin1", 3049},
        {" gbk ", 3007},
        // The names feeds declare, in their usual spellings.
        {"windows-1250", CMT_CP1250},
        {"Windows-1252", CMT_CP1252},
        {"WINDOWS-1258", CMT_CP1258},
        {"cp1252", CMT_CP1252},
        {"x-cp1251", CMT_CP1251},
        {"win-1251", CMT_CP1251},
        {"us-ascii", 3049},
        {"utf8", 3001},
        {"shift_jis", 3015},
        {"Shift-JIS", 3015},
        {"shiftjis", 3015},
        {"windows-31j", 3015},
        {"euc-jp", 3016},
        {"x-euc-jp", 3016},
        {"gbk", 3007},
        {"gb18030", CMT_GB18030},
        {"big5-hkscs", CMT_BIG5_HKSCS},
        {"Big5_HKSCS", CMT_BIG5_HKSCS},
        {"ks_c_5601-1987", 3012},
        {"windows-874", CMT_CP874},
        {"latin2", 3050},
        {"gb_2312", 3009},
    };
    for (const auto& a : aliases) EXPECT_EQ(lEncodingAliasToID(a.first), a.second) << a.first;
    // Zero means no such encoding. UTF and cp125 are the beginnings of valid names, so a prefix
    // must not match, and 8859-12 has no id between 8859-11 (3059) and 8859-13 (3060).
    for (const char* bad : {"", "klingon", "8859-12", "8859-99", "UTF", "windows-1259", "cp125"})
        EXPECT_EQ(lEncodingAliasToID(bad), 0) << bad;
    EXPECT_EQ(lEncodingAliasToID(nullptr), 0);
}

TEST(Encoding, SetReturnsThePreviousAndIgnoresUnknownIds) {
    int start = lSetCharacterEncoding(3007);
    // The setter returns the encoding in force before the call whether or not it accepts the new
    // id, so the getter is needed to show that 0 changed nothing.
    EXPECT_EQ(lSetCharacterEncoding(0), 3007);
    EXPECT_EQ(lGetCharacterEncoding(), 3007);
    EXPECT_EQ(lSetCharacterEncoding(start), 3007);
}

// Names are case-sensitive: dArr is U+21D3, darr U+2193. A well-formed number that is no valid
// character becomes a replacement, such as 1114112, one past 0x10FFFF, whereas a reference that
// cannot be parsed stays as its literal characters.
TEST(References, NumericNamedAndMalformed) {
    const std::pair<const char*, std::vector<unsigned>> cases[] = {
        {"&#60;&#x3E;&#X41;", {'<', '>', 'A'}},
        {"&dArr;&darr;&uArr;&hearts;&euro;", {0x21D3, 0x2193, 0x21D1, 0x2665, 0x20AC}},
        {"&nope;", {'&', 'n', 'o', 'p', 'e', ';'}},
        {"&amp", {'&', 'a', 'm', 'p'}},
        {"a & b", {'a', ' ', '&', ' ', 'b'}},
        {"&#0;&#1114112;&#xD800;", {kRep, kRep, kRep}},
        {"&#;&#x;", {'&', '#', ';', '&', '#', 'x', ';'}},
        {"&&lt;", {'&', '<'}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(3001, c.first), c.second) << c.first;
    EXPECT_EQ(lCountCharacters(" &bull; "), 3);
    EXPECT_EQ(lCountCharacters(nullptr), 0);
}

TEST(References, DecodeStopsAtTheBufferSize) {
    // The third element lies beyond the size passed in and keeps its marker value unless the
    // decoder writes too far.
    unsigned codes[3] = {0, 0, 0xAAAA};
    EXPECT_EQ(lDecodeCharacterBuffer("abcdef", codes, 2), 2);
    EXPECT_EQ(codes[1], (unsigned)'b');
    EXPECT_EQ(codes[2], 0xAAAAu);
    EXPECT_EQ(lDecodeCharacterBuffer("abc", nullptr, 2), 0);
}

}  // namespace
