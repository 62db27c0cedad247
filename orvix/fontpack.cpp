// Font packs. The file is the magic "OVXFONT1", the body's size (u32) and the body deflated
// with zlib. The body holds the faces one after another:
//   u8 name length, name, i16 ascent, i16 height, u32 glyph count n, n x u32 code points
//   (ascending), n x u32 offsets into the glyph data, u32 size of the glyph data, glyph data;
// a glyph is u8 w, u8 h, i8 left, i8 top, u8 advance and its w*h pixels, one bit each, row
// after row, first pixel in the top bit. Numbers are little-endian.
#include "orvix/fontpack.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

const char kMagic[8] = {'O', 'V', 'X', 'F', 'O', 'N', 'T', '1'};
// A sanity bound for the inflated body (the fonts we pack need a few megabytes).
const uint32_t kMaxBody = 256u << 20;

struct TPACKEDFACE {
    std::string file;
    int ascent, height;
    std::vector<uint32_t> codes;
    std::vector<uint32_t> offsets;
    size_t data;  // where the face's glyph data starts in the body
    size_t dataSize;
};

void put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; i++) o.push_back((uint8_t)(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& o, int v) {
    o.push_back((uint8_t)(v & 0xFF));
    o.push_back((uint8_t)((v >> 8) & 0xFF));
}

// Reads the body front to back with bounds checks.
struct TREADER {
    const uint8_t* p;
    size_t n, at = 0;
    bool ok = true;
    bool need(size_t k) {
        if (!ok || n - at < k) ok = false;
        return ok;
    }
    uint32_t u32() {
        if (!need(4)) return 0;
        uint32_t v = (uint32_t)p[at] | (uint32_t)p[at + 1] << 8 | (uint32_t)p[at + 2] << 16 | (uint32_t)p[at + 3] << 24;
        at += 4;
        return v;
    }
    int i16() {
        if (!need(2)) return 0;
        int v = (int16_t)(uint16_t)(p[at] | p[at + 1] << 8);
        at += 2;
        return v;
    }
    uint8_t u8() { return need(1) ? p[at++] : 0; }
};

}  // namespace

class TFONTPACK {
public:
    std::vector<uint8_t> body;
    std::vector<TPACKEDFACE> faces;
};

namespace {

// A stored byte as the signed value -128..127 it holds.
int signedByte(uint8_t b) { return b < 128 ? b : b - 256; }

class TPACKFACEVIEW : public TFONTFACE {
public:
    TPACKFACEVIEW(std::shared_ptr<const TFONTPACK> pack, const TPACKEDFACE* face)
        : pack_(std::move(pack)), face_(face) {
        ascent = face->ascent;
        height = face->height;
    }
    bool glyph(uint32_t code, TGLYPH* g) const override {
        auto it = std::lower_bound(face_->codes.begin(), face_->codes.end(), code);
        if (it == face_->codes.end() || *it != code) return false;
        const uint8_t* r = pack_->body.data() + face_->data + face_->offsets[(size_t)(it - face_->codes.begin())];
        g->w = r[0];
        g->h = r[1];
        g->left = signedByte(r[2]);
        g->top = signedByte(r[3]);
        g->advance = r[4];
        g->bits.resize((size_t)g->w * g->h);
        for (size_t i = 0; i < g->bits.size(); i++) g->bits[i] = (r[5 + i / 8] >> (7 - i % 8)) & 1;
        return true;
    }

private:
    std::shared_ptr<const TFONTPACK> pack_;
    const TPACKEDFACE* face_;
};

}  // namespace

bool fontPackWrite(const std::vector<TPACKFACE>& faces, std::vector<uint8_t>& out, std::string* error) {
    std::vector<uint8_t> body;
    for (const TPACKFACE& f : faces) {
        if (f.file.size() > 255) {
            if (error) *error = "file name too long: " + f.file;
            return false;
        }
        body.push_back((uint8_t)f.file.size());
        body.insert(body.end(), f.file.begin(), f.file.end());
        put16(body, f.ascent);
        put16(body, f.height);
        put32(body, (uint32_t)f.glyphs.size());
        std::vector<uint8_t> data;
        std::vector<uint32_t> offsets;
        uint32_t last = 0;
        for (size_t i = 0; i < f.glyphs.size(); i++) {
            uint32_t code = f.glyphs[i].first;
            const TGLYPH& g = f.glyphs[i].second;
            if (i > 0 && code <= last) {
                if (error) *error = f.file + ": code points not ascending";
                return false;
            }
            last = code;
            if (g.w < 0 || g.w > 255 || g.h < 0 || g.h > 255 || g.left < -128 || g.left > 127 || g.top < -128 ||
                g.top > 127 || g.advance < 0 || g.advance > 255 || g.bits.size() != (size_t)g.w * g.h) {
                if (error) *error = f.file + ": glyph " + std::to_string(code) + " does not fit the pack";
                return false;
            }
            put32(body, code);
            offsets.push_back((uint32_t)data.size());
            data.push_back((uint8_t)g.w);
            data.push_back((uint8_t)g.h);
            data.push_back((uint8_t)(int8_t)g.left);
            data.push_back((uint8_t)(int8_t)g.top);
            data.push_back((uint8_t)g.advance);
            size_t at = data.size();
            data.resize(at + (g.bits.size() + 7) / 8, 0);
            for (size_t k = 0; k < g.bits.size(); k++)
                if (g.bits[k]) data[at + k / 8] |= (uint8_t)(0x80 >> (k % 8));
        }
        for (uint32_t o : offsets) put32(body, o);
        put32(body, (uint32_t)data.size());
        body.insert(body.end(), data.begin(), data.end());
    }
    uLongf packed = compressBound((uLong)body.size());
    out.assign(sizeof kMagic + 4 + packed, 0);
    memcpy(out.data(), kMagic, sizeof kMagic);
    for (int i = 0; i < 4; i++) out[sizeof kMagic + i] = (uint8_t)(body.size() >> (8 * i));
    if (compress2(out.data() + sizeof kMagic + 4, &packed, body.data(), (uLong)body.size(), Z_BEST_COMPRESSION) !=
        Z_OK) {
        if (error) *error = "compression failed";
        return false;
    }
    out.resize(sizeof kMagic + 4 + packed);
    return true;
}

std::shared_ptr<const TFONTPACK> fontPackRead(const uint8_t* data, size_t size, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return nullptr;
    };
    if (!data || size < sizeof kMagic + 4 || memcmp(data, kMagic, sizeof kMagic) != 0) return fail("not a font pack");
    uint32_t bodySize =
        (uint32_t)data[8] | (uint32_t)data[9] << 8 | (uint32_t)data[10] << 16 | (uint32_t)data[11] << 24;
    if (bodySize > kMaxBody) return fail("font pack too large");
    auto pack = std::make_shared<TFONTPACK>();
    pack->body.resize(bodySize);
    uLongf got = bodySize;
    if (uncompress(pack->body.data(), &got, data + 12, (uLong)(size - 12)) != Z_OK || got != bodySize)
        return fail("font pack damaged (does not inflate)");
    TREADER r{pack->body.data(), pack->body.size()};
    while (r.ok && r.at < r.n) {
        TPACKEDFACE f;
        uint8_t len = r.u8();
        if (!r.need(len)) break;
        f.file.assign((const char*)r.p + r.at, len);
        r.at += len;
        f.ascent = r.i16();
        f.height = r.i16();
        uint32_t count = r.u32();
        if (!r.need((size_t)count * 8)) break;
        f.codes.resize(count);
        f.offsets.resize(count);
        for (uint32_t i = 0; i < count; i++) f.codes[i] = r.u32();
        for (uint32_t i = 0; i < count; i++) f.offsets[i] = r.u32();
        f.dataSize = r.u32();
        if (!r.need(f.dataSize)) break;
        f.data = r.at;
        r.at += f.dataSize;
        // Every glyph must lie inside the face's data, code points ascending.
        for (uint32_t i = 0; i < count && r.ok; i++) {
            size_t o = f.offsets[i];
            if ((i > 0 && f.codes[i] <= f.codes[i - 1]) || o + 5 > f.dataSize) {
                r.ok = false;
                break;
            }
            const uint8_t* g = pack->body.data() + f.data + o;
            if (o + 5 + ((size_t)g[0] * g[1] + 7) / 8 > f.dataSize) r.ok = false;
        }
        if (r.ok) pack->faces.push_back(std::move(f));
    }
    if (!r.ok) return fail("font pack damaged (truncated or inconsistent)");
    return pack;
}

std::unique_ptr<TFONTFACE> fontPackFace(const std::shared_ptr<const TFONTPACK>& pack, const std::string& file) {
    if (!pack) return nullptr;
    for (const TPACKEDFACE& f : pack->faces)
        if (f.file == file) return std::make_unique<TPACKFACEVIEW>(pack, &f);
    return nullptr;
}
