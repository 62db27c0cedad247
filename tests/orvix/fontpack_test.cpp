// The font pack the build renders draws exactly what FreeType draws from the font files:
// glyph for glyph in every face, and as text in every font id; damaged packs are refused.
#include "orvix/font.h"
#include "orvix/fontface.h"
#include "orvix/fontpack.h"
#include "tests/support/font_sample.h"
#include "tests/support/frame_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

namespace {

// Glyphs and text from the built font pack are compared with what the installed font files give,
// and small hand-made packs test the reader and writer. A pack is read into a shared object,
// fontPackFace() picks a face from it by file name, and the face's glyph() fills a TGLYPH to
// compare. For whole text, fontUsePack() switches the source that the drawing calls use; the
// switch outlasts the call, so it has to be undone with null afterwards.
const char* kFontDir = "/usr/share/fonts/X11/misc/";

// A pack file that cannot be opened leaves the bytes empty, which the reader refuses, so the
// result is null and callers must check it. EXPECT is used because ASSERT cannot return from a
// function that has a result.
std::shared_ptr<const TFONTPACK> builtPack() {
    std::ifstream in(AMPDECK_BIN_DIR "/orvix-fonts.pack", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto pack = fontPackRead(bytes.data(), bytes.size(), &error);
    EXPECT_TRUE(pack) << error;
    return pack;
}

// Position and advance count as much as the bits: the same pixels with another left or top would
// land elsewhere in the text.
bool sameGlyph(const TGLYPH& a, const TGLYPH& b) {
    return a.w == b.w && a.h == b.h && a.left == b.left && a.top == b.top && a.advance == b.advance && a.bits == b.bits;
}

TEST(FontPack, EveryGlyphOfEveryFaceIsTheOneFreeTypeRenders) {
    auto pack = builtPack();
    ASSERT_TRUE(pack);
    size_t compared = 0;
    for (const std::string& file : fontFaceFiles()) {
        std::string path = std::string(kFontDir) + file;
        auto ft = fontOpenFreeType(path);
        auto packed = fontPackFace(pack, file);
        ASSERT_TRUE(ft) << path;
        ASSERT_TRUE(packed) << file << " is missing from the pack";
        EXPECT_EQ(packed->ascent, ft->ascent) << file;
        EXPECT_EQ(packed->height, ft->height) << file;
        std::vector<uint32_t> codes = fontFreeTypeCodes(path);
        ASSERT_FALSE(codes.empty()) << file;
        for (uint32_t c : codes) {
            TGLYPH a{}, b{};
            bool inFt = ft->glyph(c, &a), inPack = packed->glyph(c, &b);
            // ASSERT stops at the first difference; with tens of thousands of codes a broken pack
            // would otherwise flood the output.
            ASSERT_EQ(inPack, inFt) << file << " U+" << std::hex << c;
            if (inFt) {
                ASSERT_TRUE(sameGlyph(a, b)) << file << " U+" << std::hex << c;
            }
            compared++;
        }
        // Between and beyond the codes the face has, the pack has nothing either.
        TGLYPH g{};
        EXPECT_FALSE(packed->glyph(0x10FFFF, &g)) << file;
        // This relies on the last listed code having no direct successor in the face.
        EXPECT_FALSE(packed->glyph(codes.back() + 1, &g)) << file;
    }
    // Guards against passing with hardly anything compared, for instance if the code lists came
    // back nearly empty.
    EXPECT_GT(compared, 50000u);  // unifont alone covers the Basic Multilingual Plane
    EXPECT_FALSE(fontPackFace(pack, "no-such-font.pcf.gz"));
}

TEST(FontPack, TextFromThePackIsPixelIdenticalInEveryFontId) {
    auto pack = builtPack();
    ASSERT_TRUE(pack);
    const char* text = kFontSampleText;
    const auto& ids = kFontSampleIds;
    int old = lSetCharacterEncoding(CMT_UTF8);
    std::vector<std::string> fromFiles;
    std::vector<int> spacings;
    std::string all;
    for (int id : ids) {
        TFRAME* f = lNewString(nullptr, 0, id, "%s", text);
        ASSERT_NE(f, nullptr) << id;
        fromFiles.push_back(std::to_string(f->width) + "x" + std::to_string(f->height) + "\n" + frameText(f));
        all += "font " + std::to_string(id) + " " + fromFiles.back();
        spacings.push_back(lGetFontLineSpacing(id));
        lDeleteFrame(f);
    }
    // The Windows build, which draws from the pack alone, is checked against these frames.
    expectGoldenFile(std::string(AMPDECK_SOURCE_DIR) + "/tests/wine/orvix/golden/fonts.txt", all);
    // The frames from the font files must all be drawn before this call, as they are the reference
    // for the second pass.
    fontUsePack(pack);
    for (size_t i = 0; i < std::size(ids); i++) {
        TFRAME* f = lNewString(nullptr, 0, ids[i], "%s", text);
        ASSERT_NE(f, nullptr) << ids[i];
        EXPECT_EQ(std::to_string(f->width) + "x" + std::to_string(f->height) + "\n" + frameText(f), fromFiles[i])
            << "font " << ids[i];
        EXPECT_EQ(lGetFontLineSpacing(ids[i]), spacings[i]) << "font " << ids[i];
        lDeleteFrame(f);
    }
    fontUsePack(nullptr);
    lSetCharacterEncoding(old);
}

// A pack body as bytes (magic, size, deflated body).
std::vector<uint8_t> packOf(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out = {'O', 'V', 'X', 'F', 'O', 'N', 'T', '1'};
    // The uncompressed size goes in low byte first: 28 bytes become 1C 00 00 00.
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(body.size() >> (8 * i)));
    // compressBound gives the worst case; compress then lowers n to the real length, and just that
    // many bytes are appended.
    uLongf n = compressBound((uLong)body.size());
    std::vector<uint8_t> z(n);
    compress(z.data(), &n, body.data(), (uLong)body.size());
    out.insert(out.end(), z.begin(), z.begin() + (long)n);
    return out;
}

TEST(FontPack, DamagedPacksAreRefusedAndOversizedGlyphsAreNotWritten) {
    TPACKFACE face;
    face.file = "a.pcf";
    face.ascent = 5;
    face.height = 6;
    // Bits take one byte per pixel here, 3 x 2 = 6 of them. In a pack they shrink to one bit each:
    // 101010 padded to a byte is the 0xA8 that ends badOffset.
    face.glyphs.emplace_back('A', TGLYPH{3, 2, 0, 5, 4, {1, 0, 1, 0, 1, 0}});
    std::vector<uint8_t> good;
    ASSERT_TRUE(fontPackWrite({face}, good, nullptr));
    auto pack = fontPackRead(good.data(), good.size(), nullptr);
    ASSERT_TRUE(pack);
    TGLYPH g{};
    ASSERT_TRUE(fontPackFace(pack, "a.pcf")->glyph('A', &g));
    EXPECT_TRUE(sameGlyph(g, face.glyphs[0].second));

    // One face "a" with one glyph whose offset points past the face's data.
    std::vector<uint8_t> badOffset = {1, 'a', 5, 0, 6, 0, 1, 0, 0, 0, 'A', 0, 0, 0,
                                      9, 0,   0, 0, 6, 0, 0, 0, 3, 2, 0,   5, 4, 0xA8};
    std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
    std::vector<uint8_t> flipped = good;
    // Index 14 is past the 12 header bytes and the two-byte zlib header, so the damage hits the
    // deflated data itself.
    flipped[14] ^= 0x55;
    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[0] = 'X';
    // The last two cases are deflated properly by packOf, so they get through decompression and
    // must be refused while the body is parsed.
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {{"empty", {}},
                 {"wrong magic", wrongMagic},
                 {"cut short", truncated},
                 {"corrupt stream", flipped},
                 {"offset past the data", packOf(badOffset)},
                 {"face cut short", packOf(std::vector<uint8_t>(badOffset.begin(), badOffset.begin() + 12))}};
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(fontPackRead(c.bytes.data(), c.bytes.size(), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // With the offset fixed the same body reads.
    badOffset[14] = 0;
    // Byte 14 is the low byte of the glyph's offset. The face has 6 bytes of data, five of metrics
    // and one of bits, so offset 9 lies outside and offset 0 fits exactly. This shows that the
    // offset alone caused the refusal above.
    std::vector<uint8_t> fixed = packOf(badOffset);
    EXPECT_TRUE(fontPackRead(fixed.data(), fixed.size(), nullptr));

    TPACKFACE wide = face;
    // A pack stores a glyph's dimensions in one byte each, so 300 is over the limit of 255.
    wide.glyphs[0].second = TGLYPH{300, 1, 0, 0, 8, std::vector<uint8_t>(300, 1)};
    std::string error;
    EXPECT_FALSE(fontPackWrite({wide}, good, &error));
    EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
}

}  // namespace
