// The file display driver: every refreshed frame as PBM or PNG in ORVIX_FRAME_DIR (the
// working directory when unset). The newest is always lcd.pbm / lcd.png, replaced by a rename
// so a reader never sees half a frame; ORVIX_FRAME_SEQ=1 keeps numbered copies as well.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orvix/display.h"
#include "os/file.h"

struct TFILEDEV {
    std::string dir;
    bool seq;
    unsigned count;
    int scale;
    std::vector<uint8_t> written;   // the frame in lcd.*: an unchanged one is not written again
};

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

static void pngWrite(png_structp png, png_bytep data, png_size_t len) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + len);
}

static void pngFlush(png_structp) {}

// The picture to encode; kept behind a pointer so that nothing the error jump
// returns to lives in a register.
struct TPNGJOB {
    const uint8_t* px;
    int width, height, scale;
    std::vector<uint8_t>* out;
};

static bool pngEncode(png_structp png, png_infop info, const TPNGJOB* job) {
    if (setjmp(png_jmpbuf(png))) return false;
    int w = job->width * job->scale, h = job->height * job->scale;
    std::vector<uint8_t> row((size_t)(w + 7) / 8);
    png_set_write_fn(png, job->out, pngWrite, pngFlush);
    png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) {
        // Grey 1 is white: a set LCD pixel is dark, as on the screen.
        std::fill(row.begin(), row.end(), 0xFF);
        const uint8_t* src = job->px + (size_t)(y / job->scale) * job->width;
        for (int x = 0; x < w; x++)
            if (src[x / job->scale]) row[x / 8] &= (uint8_t) ~(0x80 >> (x % 8));
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    return true;
}

std::vector<uint8_t> orvix_encode_png(const uint8_t* px, int width, int height, int scale) {
    std::vector<uint8_t> out;
    if (scale < 1 || scale > 16) scale = 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return out;
    }
    TPNGJOB job{px, width, height, scale, &out};
    bool ok = pngEncode(png, info, &job);
    png_destroy_write_struct(&png, &info);
    if (!ok) out.clear();
    return out;
}

int orvix_write_atomic(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Frames come many times a second: replaced whole for readers, not flushed to disk.
    return os_write_file_atomic(path.c_str(), bytes.data(), bytes.size(), 0);
}

static int fileOpen(TDEVICE* dev) {
    const char* dir = getenv("ORVIX_FRAME_DIR");
    std::string d = dir && *dir ? dir : ".";
    struct stat st {};
    if (stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(d.c_str(), W_OK) != 0) {
        printf("Orvix: file/%s: cannot write frames into folder '%s'\n", dev->port->name,
               d.c_str());
        return 0;
    }
    const char* seq = getenv("ORVIX_FRAME_SEQ");
    const char* scale = getenv("ORVIX_PNG_SCALE");
    dev->priv = new TFILEDEV{d, seq && strcmp(seq, "1") == 0, 0, scale ? atoi(scale) : 1, {}};
    return 1;
}

static void fileClose(TDEVICE* dev) {
    delete static_cast<TFILEDEV*>(dev->priv);
    dev->priv = nullptr;
}

static int fileBlit(TDEVICE* dev, const uint8_t* px) {
    auto* f = static_cast<TFILEDEV*>(dev->priv);
    // Numbered copies are one per refresh; without them a refresh that changed nothing
    // leaves the file (and the disk) alone.
    size_t bytes = (size_t)dev->width * dev->height;
    if (!f->seq && f->written.size() == bytes && memcmp(f->written.data(), px, bytes) == 0) return 1;
    bool png = strcmp(dev->port->name, "png") == 0;
    std::vector<uint8_t> encoded = png ? orvix_encode_png(px, dev->width, dev->height, f->scale)
                                     : orvix_encode_pbm(px, dev->width, dev->height);
    if (encoded.empty()) return 0;
    const char* ext = png ? "png" : "pbm";
    int ok = orvix_write_atomic(f->dir + "/lcd." + ext, encoded);
    if (ok) f->written.assign(px, px + bytes);
    else f->written.clear();
    if (f->seq) {
        char name[32];
        snprintf(name, sizeof name, "/lcd_%06u.%s", ++f->count, ext);
        ok = orvix_write_atomic(f->dir + name, encoded) && ok;
    }
    return ok;
}

const TORVIXPORT orvix_port_pbm = {"file", "pbm", 0, fileOpen, fileClose, fileBlit, nullptr};
const TORVIXPORT orvix_port_png = {"file", "png", 0, fileOpen, fileClose, fileBlit, nullptr};
