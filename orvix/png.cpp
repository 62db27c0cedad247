// Frame pictures: binary PBM and 1-bit grey PNG (its deflate stream through zlib), and
// writing them whole, for the file display and the tests' snapshots.
#include "orvix/display.h"
#include "os/file.h"

#include <zlib.h>

#include <cstdio>

namespace {

void put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 3; i >= 0; i--) o.push_back((uint8_t)(v >> (8 * i)));
}

// Appends a chunk: length, type, data, CRC over type and data.
void chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t len) {
    put32(out, (uint32_t)len);
    size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (len) out.insert(out.end(), data, data + len);
    put32(out, (uint32_t)crc32(0, out.data() + at, (uInt)(len + 4)));
}

// Small pictures get a smaller deflate window, written into the stream header, as the
// common PNG writers do; a reader then needs less memory, and our files keep the bytes
// they had.
int windowBits(size_t size) {
    int bits = 15;
    if (size <= 16384) {
        unsigned half = 1u << (bits - 1);
        while (size + 262 <= half) {
            half >>= 1;
            --bits;
        }
    }
    return bits;
}
void tightenHeader(uint8_t* z, size_t size) {
    unsigned cmf = z[0];
    if (size > 16384 || (cmf & 0x0f) != 8 || (cmf & 0xf0) > 0x70) return;
    unsigned cinfo = cmf >> 4, half = 1u << (cinfo + 7);
    if (size > half) return;
    do {
        half >>= 1;
        --cinfo;
    } while (cinfo > 0 && size <= half);
    cmf = (cmf & 0x0f) | (cinfo << 4);
    z[0] = (uint8_t)cmf;
    unsigned flg = z[1] & 0xe0;
    flg += 0x1f - ((cmf << 8) + flg) % 0x1f;
    z[1] = (uint8_t)flg;
}

}  // namespace

std::vector<uint8_t> orvix_encode_pbm(const uint8_t* px, int width, int height) {
    char head[64];
    int n = snprintf(head, sizeof head, "P4\n%d %d\n", width, height);
    std::vector<uint8_t> out(head, head + n);
    int stride = (width + 7) / 8;
    for (int y = 0; y < height; y++) {
        size_t row = out.size();
        out.resize(row + stride, 0);
        for (int x = 0; x < width; x++)
            if (px[(size_t)y * width + x]) out[row + x / 8] |= (uint8_t)(0x80 >> (x % 8));
    }
    return out;
}

std::vector<uint8_t> orvix_encode_png(const uint8_t* px, int width, int height, int scale) {
    std::vector<uint8_t> out;
    if (scale < 1 || scale > 16) scale = 1;
    if (!px || width <= 0 || height <= 0) return out;
    const size_t w = (size_t)width * scale, h = (size_t)height * scale, stride = (w + 7) / 8;
    // The rows, each after its filter byte (0, none): grey 1 is white, so a set LCD pixel
    // is dark, as on the screen.
    std::vector<uint8_t> raw((stride + 1) * h, 0xFF);
    for (size_t y = 0; y < h; y++) {
        uint8_t* row = raw.data() + y * (stride + 1);
        row[0] = 0;
        const uint8_t* src = px + (y / scale) * width;
        for (size_t x = 0; x < w; x++)
            if (src[x / scale]) row[1 + x / 8] &= (uint8_t) ~(0x80 >> (x % 8));
    }
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits(raw.size()), 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return out;
    std::vector<uint8_t> packed(deflateBound(&z, (uLong)raw.size()));
    z.next_in = raw.data();
    z.avail_in = (uInt)raw.size();
    z.next_out = packed.data();
    z.avail_out = (uInt)packed.size();
    int r = deflate(&z, Z_FINISH);
    size_t packedSize = packed.size() - z.avail_out;
    deflateEnd(&z);
    if (r != Z_STREAM_END || packedSize < 2) return out;
    tightenHeader(packed.data(), raw.size());

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.assign(kSignature, kSignature + 8);
    std::vector<uint8_t> ihdr;
    put32(ihdr, (uint32_t)w);
    put32(ihdr, (uint32_t)h);
    ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});  // bit depth 1, grey, deflate, no filter choice, no interlace
    chunk(out, "IHDR", ihdr.data(), ihdr.size());
    // IDAT chunks of 8 KiB, as libraries commonly cut them.
    for (size_t at = 0; at < packedSize; at += 8192)
        chunk(out, "IDAT", packed.data() + at, std::min<size_t>(8192, packedSize - at));
    chunk(out, "IEND", nullptr, 0);
    return out;
}

int orvix_write_atomic(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Frames come many times a second: replaced whole for readers, not flushed to disk.
    return os_write_file_atomic(path.c_str(), bytes.data(), bytes.size(), 0);
}
