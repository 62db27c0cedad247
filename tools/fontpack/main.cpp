// orvix-fontpack FONTDIR OUT: renders every glyph of every font file the font id table
// names (fallbacks and the last-resort face included) through FreeType and writes them as
// a font pack, for builds of the display library that have no FreeType.
#include "orvix/fontpack.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FONTDIR OUT\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::vector<TPACKFACE> faces;
    size_t glyphs = 0;
    for (const std::string& file : fontFaceFiles()) {
        std::unique_ptr<TFONTFACE> face = fontOpenFreeType(dir + file);
        if (!face) {
            fprintf(stderr, "orvix-fontpack: cannot open %s%s\n", dir.c_str(), file.c_str());
            return 1;
        }
        TPACKFACE pf;
        pf.file = file;
        pf.ascent = face->ascent;
        pf.height = face->height;
        for (uint32_t code : fontFreeTypeCodes(dir + file)) {
            TGLYPH g{};
            if (face->glyph(code, &g)) pf.glyphs.emplace_back(code, std::move(g));
        }
        glyphs += pf.glyphs.size();
        faces.push_back(std::move(pf));
    }
    std::vector<uint8_t> out;
    std::string error;
    if (!fontPackWrite(faces, out, &error)) {
        fprintf(stderr, "orvix-fontpack: %s\n", error.c_str());
        return 1;
    }
    FILE* f = fopen(argv[2], "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
        fprintf(stderr, "orvix-fontpack: cannot write %s\n", argv[2]);
        return 1;
    }
    printf("orvix-fontpack: %zu faces, %zu glyphs, %zu bytes\n", faces.size(), glyphs, out.size());
    return 0;
}
