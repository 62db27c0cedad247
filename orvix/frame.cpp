// Frames and pixels: creation, copies between frames, inversion and the band rotation.
#include "orvix/raster.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

// Largest frame we agree to allocate: far above any page, low enough that width x height
// never overflows an int.
static const long kMaxPixels = 64L * 1024 * 1024;

TCLIP rasterFrameClip(const TFRAME* frame) {
    if (!frame || !frame->buffer || frame->width <= 0 || frame->height <= 0) return {0, 0, -1, -1};
    return {0, 0, frame->width - 1, frame->height - 1};
}

int rasterIntersect(TCLIP* a, const TCLIP& b) {
    a->x0 = std::max(a->x0, b.x0);
    a->y0 = std::max(a->y0, b.y0);
    a->x1 = std::min(a->x1, b.x1);
    a->y1 = std::min(a->y1, b.y1);
    return a->x0 <= a->x1 && a->y0 <= a->y1;
}

void rasterHVSpan(TFRAME* frame, int x, int y, int len, int vertical, int colour, const TCLIP* clip) {
    if (len <= 0 || !frame || !frame->buffer) return;
    TCLIP c = rasterFrameClip(frame);
    if (clip && !rasterIntersect(&c, *clip)) return;
    const int w = frame->width;
    if (vertical) {
        if (x < c.x0 || x > c.x1) return;
        long long y1 = (long long)y + len - 1;
        int top = std::max(y, c.y0), bottom = (int)std::min<long long>(y1, c.y1);
        if (top > bottom) return;
        uint8_t* p = frame->buffer + (size_t)top * w + x;
        int n = bottom - top + 1;
        if (colour == LCOLOUR_INVERT)
            for (int i = 0; i < n; i++, p += w) *p ^= 1;
        else
            for (int i = 0, v = colour ? 1 : 0; i < n; i++, p += w) *p = (uint8_t)v;
        return;
    }
    if (y < c.y0 || y > c.y1) return;
    long long x1 = (long long)x + len - 1;
    int left = std::max(x, c.x0), right = (int)std::min<long long>(x1, c.x1);
    if (left > right) return;
    uint8_t* row = frame->buffer + (size_t)y * w;
    if (colour == LCOLOUR_INVERT) {
        for (int i = left; i <= right; i++) row[i] ^= 1;
    } else {
        memset(row + left, colour ? 1 : 0, (size_t)(right - left + 1));
    }
}

void rasterSpan(TFRAME* frame, int x0, int x1, int y, int colour, const TCLIP* clip) {
    if (x0 > x1) std::swap(x0, x1);
    rasterHVSpan(frame, x0, y, (int)std::min<long long>((long long)x1 - x0 + 1, INT_MAX), 0, colour, clip);
}

static int validSize(int width, int height) { return width > 0 && height > 0 && (long)width * height <= kMaxPixels; }

// A new cleared frame of width x height; null when the size is not positive or too large.
TFRAME* lNewFrame(THWD* hw, int width, int height) {
    if (!validSize(width, height)) return nullptr;
    TFRAME* f = (TFRAME*)calloc(1, sizeof(TFRAME));
    if (!f) return nullptr;
    f->buffer = (uint8_t*)calloc((size_t)width * height, 1);
    if (!f->buffer) {
        free(f);
        return nullptr;
    }
    f->hw = hw;
    f->width = width;
    f->height = height;
    return f;
}

void lDeleteFrame(TFRAME* frame) {
    if (!frame) return;
    free(frame->buffer);
    free(frame);
}

// Resizes in place (the record stays the same, so pointers to it stay valid); the pixels
// that lie in both sizes are kept, new ones are clear. mode is reserved (pass 0).
int lResizeFrame(TFRAME* frame, int width, int height, int mode) {
    (void)mode;
    if (!frame || !validSize(width, height)) return 0;
    if (width == frame->width && height == frame->height) return 1;
    uint8_t* nb = (uint8_t*)calloc((size_t)width * height, 1);
    if (!nb) return 0;
    if (frame->buffer) {
        int cw = std::min(width, frame->width), ch = std::min(height, frame->height);
        for (int y = 0; y < ch; y++)
            memcpy(nb + (size_t)y * width, frame->buffer + (size_t)y * frame->width, (size_t)cw);
        free(frame->buffer);
    }
    frame->buffer = nb;
    frame->width = width;
    frame->height = height;
    return 1;
}

TFRAME* lCloneFrame(const TFRAME* frame) {
    if (!frame || !frame->buffer) return nullptr;
    TFRAME* f = lNewFrame(frame->hw, frame->width, frame->height);
    if (f) memcpy(f->buffer, frame->buffer, (size_t)frame->width * frame->height);
    return f;
}

// Copies the whole of src onto dst at (0, 0) with the copy style; frames of different
// sizes copy their overlap.
int lCopyFrame(const TFRAME* src, TFRAME* dst, int style) {
    if (!src || !dst) return 0;
    return lCopyAreaEx(src, dst, 0, 0, 0, 0, src->width - 1, src->height - 1, style);
}

void lClearFrame(TFRAME* frame) {
    if (!frame || !frame->buffer) return;
    memset(frame->buffer, 0, (size_t)frame->width * frame->height);
}

// 1 when the pixel is set, 0 when clear or outside the frame.
int lGetPixel(const TFRAME* frame, int x, int y) {
    if (!frame || !frame->buffer || x < 0 || y < 0 || x >= frame->width || y >= frame->height) return 0;
    return frame->buffer[(size_t)y * frame->width + x] ? 1 : 0;
}

void lSetPixel(TFRAME* frame, int x, int y, int colour) {
    if (!frame || !frame->buffer || x < 0 || y < 0 || x >= frame->width || y >= frame->height) return;
    uint8_t* p = frame->buffer + (size_t)y * frame->width + x;
    *p = rasterApply(*p, colour);
}

int lCopyArea(const TFRAME* src, TFRAME* dst, int dx, int dy, int left, int top, int right, int bottom) {
    return lCopyAreaEx(src, dst, dx, dy, left, top, right, bottom, LCOPY_OVERWRITE);
}

// Copies the inclusive area of src to dst at (dx, dy): style 1 overwrites, 2 XORs, 3 ORs
// (any other style overwrites). Clipped to both frames; src and dst may be the same frame.
int lCopyAreaEx(const TFRAME* src, TFRAME* dst, int dx, int dy, int left, int top, int right, int bottom, int style) {
    if (!src || !dst || !src->buffer || !dst->buffer) return 0;
    // Work in 64 bits so that extreme coordinates cannot overflow while clipping.
    long long l = left, t = top, r = right, b = bottom, x = dx, y = dy;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    // Clip the source area to the source frame, moving the destination with it.
    if (l < 0) {
        x -= l;
        l = 0;
    }
    if (t < 0) {
        y -= t;
        t = 0;
    }
    r = std::min(r, (long long)src->width - 1);
    b = std::min(b, (long long)src->height - 1);
    // Then to the destination frame.
    if (x < 0) {
        l -= x;
        x = 0;
    }
    if (y < 0) {
        t -= y;
        y = 0;
    }
    r = std::min(r, l + (dst->width - 1 - x));
    b = std::min(b, t + (dst->height - 1 - y));
    if (l > r || t > b) return 1;
    int w = (int)(r - l + 1), h = (int)(b - t + 1);
    left = (int)l;
    top = (int)t;
    dx = (int)x;
    dy = (int)y;

    const uint8_t* from = src->buffer;
    std::vector<uint8_t> tmp;
    if (src->buffer == dst->buffer) {  // overlapping copy within one frame: read a snapshot
        tmp.assign(src->buffer, src->buffer + (size_t)src->width * src->height);
        from = tmp.data();
    }
    for (int row = 0; row < h; row++) {
        const uint8_t* s = from + (size_t)(top + row) * src->width + left;
        uint8_t* d = dst->buffer + (size_t)(dy + row) * dst->width + dx;
        switch (style) {
        case LCOPY_XOR:
            for (int i = 0; i < w; i++) d[i] ^= s[i];
            break;
        case LCOPY_OR:
            for (int i = 0; i < w; i++) d[i] |= s[i];
            break;
        default: memcpy(d, s, (size_t)w);
        }
    }
    return 1;
}

void lInvertArea(TFRAME* frame, int x, int y, int width, int height) {
    rasterFillRect(frame, x, y, width, height, LCOLOUR_INVERT, nullptr);
}

void lInvertFrame(TFRAME* frame) {
    if (!frame || !frame->buffer) return;
    size_t n = (size_t)frame->width * frame->height;
    for (size_t i = 0; i < n; i++) frame->buffer[i] ^= 1;
}

// Turns each row of the inclusive band left by n pixels. Mode 2 wraps the pixels that leave
// at the left edge round to the right; any other mode shifts and clears what comes in.
void lMoveAreaLeft(TFRAME* frame, int left, int top, int right, int bottom, int n, int mode) {
    TCLIP c = rasterFrameClip(frame);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (!rasterIntersect(&c, {left, top, right, bottom})) return;
    int w = c.x1 - c.x0 + 1;
    if (n < 0) n = 0;
    if (mode == 2) n %= w;
    if (n == 0) return;
    std::vector<uint8_t> tmp((size_t)w);
    for (int y = c.y0; y <= c.y1; y++) {
        uint8_t* row = frame->buffer + (size_t)y * frame->width + c.x0;
        if (mode == 2) {
            std::rotate(row, row + n, row + w);
        } else if (n >= w) {
            memset(row, 0, (size_t)w);
        } else {
            memmove(row, row + n, (size_t)(w - n));
            memset(row + w - n, 0, (size_t)n);
        }
    }
}
