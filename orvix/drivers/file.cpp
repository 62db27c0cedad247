// The file display driver: every refreshed frame as PBM or PNG in ORVIX_FRAME_DIR (the
// working directory when unset). The newest is always lcd.pbm / lcd.png, replaced by a rename
// so a reader never sees half a frame; ORVIX_FRAME_SEQ=1 keeps numbered copies as well.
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
    std::vector<uint8_t> written;  // the frame in lcd.*: an unchanged one is not written again
};

static int fileOpen(TDEVICE* dev) {
    const char* dir = getenv("ORVIX_FRAME_DIR");
    std::string d = dir && *dir ? dir : ".";
    if (!os_dir_writable(d.c_str())) {
        printf("Orvix: file/%s: cannot write frames into folder '%s'\n", dev->port->name, d.c_str());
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
    std::vector<uint8_t> encoded =
        png ? orvix_encode_png(px, dev->width, dev->height, f->scale) : orvix_encode_pbm(px, dev->width, dev->height);
    if (encoded.empty()) return 0;
    const char* ext = png ? "png" : "pbm";
    int ok = orvix_write_atomic(f->dir + "/lcd." + ext, encoded);
    if (ok)
        f->written.assign(px, px + bytes);
    else
        f->written.clear();
    if (f->seq) {
        char name[32];
        snprintf(name, sizeof name, "/lcd_%06u.%s", ++f->count, ext);
        ok = orvix_write_atomic(f->dir + name, encoded) && ok;
    }
    return ok;
}

const TORVIXPORT orvix_port_pbm = {"file", "pbm", 0, fileOpen, fileClose, fileBlit, nullptr, nullptr};
const TORVIXPORT orvix_port_png = {"file", "png", 0, fileOpen, fileClose, fileBlit, nullptr, nullptr};
