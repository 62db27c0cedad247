// Drawing: lines, dotted lines, rectangles, poly-lines and progress bars, all through the
// clipped span routine.
#include "orvix/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void rasterFillRect(TFRAME* frame, int x, int y, int width, int height, int colour, const TCLIP* clip) {
    if (width <= 0 || height <= 0) return;
    TCLIP c = rasterFrameClip(frame);
    if (clip && !rasterIntersect(&c, *clip)) return;
    long long x1 = (long long)x + width - 1, y1 = (long long)y + height - 1;
    int top = std::max(y, c.y0), bottom = (int)std::min<long long>(y1, c.y1);
    int left = std::max(x, c.x0), right = (int)std::min<long long>(x1, c.x1);
    if (left > right || top > bottom) return;
    for (int r = top; r <= bottom; r++) rasterSpan(frame, left, right, r, colour, nullptr);
}

// Bresenham from (x1, y1) to (x2, y2) inclusive; every pixel is visited once, so colour 2
// inverts a line cleanly. Runs along the major axis go to the span routine whole (a
// vertical or horizontal line is one span). With dotted set, every second pixel is drawn.
static void line(TFRAME* frame, int x1, int y1, int x2, int y2, int colour, int dotted) {
    if (!frame || !frame->buffer) return;
    // A wild coordinate must not make us walk billions of pixels outside the frame.
    const long long lim = 1 << 20;
    if (std::llabs((long long)x1) > lim || std::llabs((long long)x2) > lim || std::llabs((long long)y1) > lim ||
        std::llabs((long long)y2) > lim)
        return;
    if (!dotted && x1 == x2) {
        rasterHVSpan(frame, x1, std::min(y1, y2), std::abs(y2 - y1) + 1, 1, colour);
        return;
    }
    if (!dotted && y1 == y2) {
        rasterHVSpan(frame, std::min(x1, x2), y1, std::abs(x2 - x1) + 1, 0, colour);
        return;
    }
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1, n = 0;
    if (dotted) {
        for (;;) {
            if ((n++ & 1) == 0) rasterHVSpan(frame, x, y, 1, 0, colour);
            if (x == x2 && y == y2) break;
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
        return;
    }
    const int steep = -dy > dx;
    int runX = x, runY = y;
    for (;;) {
        if (x == x2 && y == y2) break;
        int e2 = 2 * err;
        int nx = x, ny = y;
        if (e2 >= dy) {
            err += dy;
            nx += sx;
        }
        if (e2 <= dx) {
            err += dx;
            ny += sy;
        }
        // The run along the major axis ends when the minor coordinate changes.
        if (steep ? nx != x : ny != y) {
            if (steep)
                rasterHVSpan(frame, x, std::min(runY, y), std::abs(y - runY) + 1, 1, colour);
            else
                rasterHVSpan(frame, std::min(runX, x), y, std::abs(x - runX) + 1, 0, colour);
            runX = nx;
            runY = ny;
        }
        x = nx;
        y = ny;
    }
    if (steep)
        rasterHVSpan(frame, x, std::min(runY, y), std::abs(y - runY) + 1, 1, colour);
    else
        rasterHVSpan(frame, std::min(runX, x), y, std::abs(x - runX) + 1, 0, colour);
}

void lDrawLine(TFRAME* frame, int x1, int y1, int x2, int y2, int colour) { line(frame, x1, y1, x2, y2, colour, 0); }

void lDrawLineDotted(TFRAME* frame, int x1, int y1, int x2, int y2, int colour) {
    line(frame, x1, y1, x2, y2, colour, 1);
}

// Outline of (x, y, width, height); each pixel is drawn once so colour 2 inverts it cleanly.
void lDrawRectangle(TFRAME* frame, int x, int y, int width, int height, int colour) {
    if (width <= 0 || height <= 0) return;
    rasterFillRect(frame, x, y, width, 1, colour, nullptr);
    if (height > 1) rasterFillRect(frame, x, y + height - 1, width, 1, colour, nullptr);
    if (height > 2) {
        rasterFillRect(frame, x, y + 1, 1, height - 2, colour, nullptr);
        if (width > 1) rasterFillRect(frame, x + width - 1, y + 1, 1, height - 2, colour, nullptr);
    }
}

void lDrawRectangleFilled(TFRAME* frame, int x, int y, int width, int height, int colour) {
    rasterFillRect(frame, x, y, width, height, colour, nullptr);
}

// Joins points[0..count-1] with lines. The shared end of two segments is drawn by the
// first only, so colour 2 inverts a poly-line without gaps at its joints.
void lDrawPolyLineTo(TFRAME* frame, const TLPOINT* points, int count, int colour) {
    if (!frame || !points || count <= 0) return;
    if (count == 1) {
        rasterSpan(frame, points[0].x, points[0].x, points[0].y, colour);
        return;
    }
    for (int i = 0; i + 1 < count; i++) {
        const TLPOINT& a = points[i];
        const TLPOINT& b = points[i + 1];
        if (colour == LCOLOUR_INVERT && i > 0) {
            // Skip the first pixel of every segment after the first: it was drawn already.
            if (a.x == b.x && a.y == b.y) continue;
            lDrawLine(frame, a.x, a.y, b.x, b.y, colour);
            lSetPixel(frame, a.x, a.y, colour);  // invert back the doubled joint
        } else {
            lDrawLine(frame, a.x, a.y, b.x, b.y, colour);
        }
    }
}

// Bar value as a fraction 0..1: NaN and infinities (a division by zero in the caller) give 0
// or a full bar rather than garbage.
static double barFraction(float value) {
    if (std::isnan(value)) return 0.0;
    double v = value / 100.0;
    return std::clamp(v, 0.0, 1.0);
}

// Style 0x202: a frame of width x height at (x, y) filled from the left by value per cent;
// with colour 2 the fill inverts what lies under it, so text below stays readable.
// Style 0x506: a vertical bar width wide whose bottom row is y, filled upwards over
// value per cent of height. Any other style: a horizontal fill without a frame.
void lDrawPBar(TFRAME* frame, int x, int y, int width, int height, float value, int style, int colour) {
    if (!frame || width <= 0 || height <= 0) return;
    double f = barFraction(value);
    if (style == PB_VERTICAL_BOTTOM) {
        int h = (int)std::lround(f * height);
        if (h > 0) rasterFillRect(frame, x, y - h + 1, width, h, colour, nullptr);
        return;
    }
    if (style == PB_HORIZONTAL_FRAMED) {
        lDrawRectangle(frame, x, y, width, height, colour);
        int inner = width - 2;
        int w = (int)std::lround(f * inner);
        if (w > 0 && height > 2) rasterFillRect(frame, x + 1, y + 1, w, height - 2, colour, nullptr);
        return;
    }
    int w = (int)std::lround(f * width);
    if (w > 0) rasterFillRect(frame, x, y, w, height, colour, nullptr);
}
