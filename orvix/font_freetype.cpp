// Font faces read through FreeType: bitmap font files rendered as one bit per pixel.
#include "orvix/fontface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <mutex>
#include <string>

namespace {

// One FreeType library for all faces; each face keeps it alive, so it goes after the last.
std::shared_ptr<FT_LibraryRec_> library() {
    static std::mutex lock;
    static std::weak_ptr<FT_LibraryRec_> shared;
    std::lock_guard<std::mutex> lk(lock);
    std::shared_ptr<FT_LibraryRec_> lib = shared.lock();
    if (lib) return lib;
    FT_Library raw = nullptr;
    if (FT_Init_FreeType(&raw)) return nullptr;
    lib.reset(raw, [](FT_Library l) { FT_Done_FreeType(l); });
    shared = lib;
    return lib;
}

// A face whose FreeType face is closed between uses (release) and opened again from its
// file when a glyph is wanted; the line geometry is read once, at the first open.
class TFREETYPEFACE : public TFONTFACE {
public:
    TFREETYPEFACE(std::shared_ptr<FT_LibraryRec_> lib, std::string path, FT_Face face)
        : lib_(std::move(lib)), path_(std::move(path)), face_(face) {
        prepare();
        const FT_Size_Metrics& m = face_->size->metrics;
        ascent = (int)(m.ascender >> 6);
        height = (int)((m.ascender - m.descender) >> 6);
        if (height <= 0 && face_->num_fixed_sizes > 0) {
            height = face_->available_sizes[0].height;
            ascent = height;
        }
    }
    ~TFREETYPEFACE() override {
        if (face_) FT_Done_Face(face_);
    }
    TFREETYPEFACE(const TFREETYPEFACE&) = delete;
    TFREETYPEFACE& operator=(const TFREETYPEFACE&) = delete;

    bool glyph(uint32_t code, TGLYPH* g) const override {
        if (!take()) return false;
        FT_UInt idx = FT_Get_Char_Index(face_, code);
        return idx && render(idx, g);
    }

    void release() const override {
        if (face_) FT_Done_Face(face_);
        face_ = nullptr;
    }

    std::vector<uint32_t> codes() const {
        std::vector<uint32_t> out;
        if (!take()) return out;
        FT_UInt idx = 0;
        for (FT_ULong c = FT_Get_First_Char(face_, &idx); idx != 0; c = FT_Get_Next_Char(face_, c, &idx))
            out.push_back((uint32_t)c);
        return out;
    }

private:
    bool render(FT_UInt idx, TGLYPH* g) const {
        if (FT_Load_Glyph(face_, idx, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) return false;
        FT_GlyphSlot s = face_->glyph;
        const FT_Bitmap& b = s->bitmap;
        g->w = (int)b.width;
        g->h = (int)b.rows;
        g->left = s->bitmap_left;
        g->top = s->bitmap_top;
        g->advance = (int)(s->advance.x >> 6);
        g->bits.assign((size_t)g->w * g->h, 0);
        for (int y = 0; y < g->h; y++) {
            const unsigned char* row = b.buffer + (ptrdiff_t)y * b.pitch;
            for (int x = 0; x < g->w; x++) {
                int on;
                if (b.pixel_mode == FT_PIXEL_MODE_MONO)
                    on = (row[x >> 3] >> (7 - (x & 7))) & 1;
                else
                    on = row[x] >= 128;
                g->bits[(size_t)y * g->w + x] = (uint8_t)on;
            }
        }
        return true;
    }

    // The face open again after a release; false when the file cannot be read any more.
    bool take() const {
        if (face_) return true;
        if (FT_New_Face(lib_.get(), path_.c_str(), 0, &face_) != 0) {
            face_ = nullptr;
            return false;
        }
        prepare();
        return true;
    }

    void prepare() const {
        if (face_->num_fixed_sizes > 0) FT_Select_Size(face_, 0);
        FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
    }

    std::shared_ptr<FT_LibraryRec_> lib_;
    std::string path_;
    mutable FT_Face face_;  // null while released
};

std::unique_ptr<TFREETYPEFACE> open(const std::string& path) {
    std::shared_ptr<FT_LibraryRec_> lib = library();
    FT_Face face = nullptr;
    if (!lib || FT_New_Face(lib.get(), path.c_str(), 0, &face) != 0) return nullptr;
    return std::make_unique<TFREETYPEFACE>(std::move(lib), path, face);
}

}  // namespace

std::unique_ptr<TFONTFACE> fontOpenFreeType(const std::string& path) { return open(path); }

std::vector<uint32_t> fontFreeTypeCodes(const std::string& path) {
    std::unique_ptr<TFREETYPEFACE> f = open(path);
    return f ? f->codes() : std::vector<uint32_t>{};
}
