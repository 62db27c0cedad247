// The Windows display library draws text from its built-in font pack exactly as the Linux
// build draws it through FreeType (the frames in golden/fonts.txt, which the Linux suite
// checks), and writes frames as PNG files that decode back to the same pixels.
#include "tests/support/font_sample.h"
#include "orvix/display.h"
#include "orvix/orvix.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A frame as the golden files hold it: '#' set, '.' clear, one line per row.
std::string frameText(const TFRAME* f) {
    std::string s;
    for (int y = 0; y < f->height; y++) {
        for (int x = 0; x < f->width; x++) s += f->buffer[(size_t)y * f->width + x] ? '#' : '.';
        s += '\n';
    }
    return s;
}

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(WinText, EveryFontIdDrawsTheLinuxFrames) {
    std::vector<uint8_t> want = readAll(AMPDECK_DATA_DIR "/../tests/wine/orvix/golden/fonts.txt");
    ASSERT_FALSE(want.empty());
    int old = lSetCharacterEncoding(CMT_UTF8);
    std::string all;
    for (int id : kFontSampleIds) {
        TFRAME* f = lNewString(nullptr, 0, id, "%s", kFontSampleText);
        ASSERT_NE(f, nullptr) << id;
        all += "font " + std::to_string(id) + " " + std::to_string(f->width) + "x" + std::to_string(f->height) + "\n" +
               frameText(f);
        lDeleteFrame(f);
    }
    lSetCharacterEncoding(old);
    // Compared font by font, so a failure names the font.
    auto section = [](const std::string& s, int id) {
        size_t a = s.find("font " + std::to_string(id) + " ");
        size_t b = a == std::string::npos ? a : s.find("font ", a + 1);
        return a == std::string::npos ? std::string() : s.substr(a, b == std::string::npos ? b : b - a);
    };
    std::string expected(want.begin(), want.end());
    for (int id : kFontSampleIds) EXPECT_EQ(section(all, id), section(expected, id)) << "font " << id;
    EXPECT_EQ(all.size(), expected.size());
}

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

TEST(WinText, FramesWrittenAsPngDecodeToTheirPixels) {
    TFRAME* f = lNewString(nullptr, 0, 2037, "%s", "Ampdeck \xe4\xb8\xad\xe6\x96\x87");
    ASSERT_NE(f, nullptr);
    char tmp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, tmp), 0u);
    std::string path = std::string(tmp) + "ampdeck-wine-text-" + std::to_string(GetCurrentProcessId()) + ".png";
    const int scale = 3;
    ASSERT_NE(orvix_write_atomic(path, orvix_encode_png(f->buffer, f->width, f->height, scale)), 0);
    std::vector<uint8_t> png = readAll(path);
    DeleteFileA(path.c_str());
    ASSERT_GT(png.size(), 8u + 25 + 12);
    ASSERT_EQ(0, memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));

    // Walk the chunks: each CRC must hold; IHDR gives the size, the IDATs the stream.
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> stream;
    bool ended = false;
    for (size_t at = 8; at + 12 <= png.size() && !ended;) {
        uint32_t len = be32(&png[at]);
        ASSERT_LE(at + 12 + len, png.size());
        const uint8_t* type = &png[at + 4];
        const uint8_t* data = type + 4;
        EXPECT_EQ(be32(data + len), (uint32_t)crc32(0, type, len + 4)) << std::string((const char*)type, 4);
        if (!memcmp(type, "IHDR", 4)) {
            w = be32(data);
            h = be32(data + 4);
            EXPECT_EQ(data[8], 1);  // one bit per pixel
            EXPECT_EQ(data[9], 0);  // grey
        } else if (!memcmp(type, "IDAT", 4)) {
            stream.insert(stream.end(), data, data + len);
        } else if (!memcmp(type, "IEND", 4)) {
            ended = true;
        }
        at += 12 + len;
    }
    EXPECT_TRUE(ended);
    ASSERT_EQ(w, (uint32_t)(f->width * scale));
    ASSERT_EQ(h, (uint32_t)(f->height * scale));
    size_t stride = (w + 7) / 8;
    std::vector<uint8_t> raw((stride + 1) * h);
    uLongf got = (uLongf)raw.size();
    ASSERT_EQ(uncompress(raw.data(), &got, stream.data(), (uLong)stream.size()), Z_OK);
    ASSERT_EQ(got, raw.size());
    int wrong = 0, set = 0;
    for (uint32_t y = 0; y < h; y++) {
        ASSERT_EQ(raw[y * (stride + 1)], 0) << "filter of row " << y;
        for (uint32_t x = 0; x < w; x++) {
            bool dark = !((raw[y * (stride + 1) + 1 + x / 8] >> (7 - x % 8)) & 1);
            bool on = f->buffer[(size_t)(y / scale) * f->width + x / scale] != 0;
            wrong += dark != on;
            set += on;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(set, 100);  // the text left ink
    lDeleteFrame(f);
}

}  // namespace
