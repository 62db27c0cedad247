// Rotation of a frame about three axes with perspective, for the page-turn effects.
#include "orvix/raster.h"

#include <cmath>

// Rotates src (degrees about the x, y and z axes, in that order) around (cx, cy) and
// projects it into dst: the frame lies at distance |zoom| in front of the eye, which has
// focal length flength, so angle 0 maps the frame onto itself and a page turned about its
// vertical axis grows on the near side and shrinks on the far side. Each destination
// pixel is traced back onto the rotated plane (no holes); pixels whose ray misses the
// source stay as they were. Returns 1, or 0 for null frames.
int lRotateFrameEx(const TFRAME* src, TFRAME* dst, float xAngle, float yAngle, float zAngle,
                   float flength, float zoom, int cx, int cy) {
    if (!src || !dst || !src->buffer || !dst->buffer) return 0;
    double f = std::fabs((double)flength) > 1e-6 ? std::fabs((double)flength) : 90.0;
    double dist = std::fabs((double)zoom) > 1e-6 ? std::fabs((double)zoom) : f;
    const double k = M_PI / 180.0;
    double ca = std::cos(xAngle * k), sa = std::sin(xAngle * k);
    double cb = std::cos(yAngle * k), sb = std::sin(yAngle * k);
    double cg = std::cos(zAngle * k), sg = std::sin(zAngle * k);
    // R = Rz * Ry * Rx; its columns are the plane's u axis, v axis and normal.
    double r[3][3] = {
        {cg * cb, cg * sb * sa - sg * ca, cg * sb * ca + sg * sa},
        {sg * cb, sg * sb * sa + cg * ca, sg * sb * ca - cg * sa},
        {-sb, cb * sa, cb * ca},
    };
    double nx = r[0][2], ny = r[1][2], nz = r[2][2];
    double ux = r[0][0], uy = r[1][0], uz = r[2][0];
    double vx = r[0][1], vy = r[1][1], vz = r[2][1];
    const double nC = -dist * nz;  // normal . (0, 0, -dist)
    const int sw = src->width, sh = src->height;
    for (int Y = 0; Y < dst->height; Y++) {
        double b = (Y - cy) / f;
        uint8_t* row = dst->buffer + (size_t)Y * dst->width;
        for (int X = 0; X < dst->width; X++) {
            double a = (X - cx) / f;
            double denom = nx * a + ny * b - nz;  // normal . ray direction (a, b, -1)
            if (std::fabs(denom) < 1e-9) continue;
            double t = nC / denom;
            if (t <= 0) continue;  // the plane lies behind the eye along this ray
            // Point on the plane relative to its centre: t*(a, b, -1) - (0, 0, -dist).
            double px = t * a, py = t * b, pz = dist - t;
            double u = ux * px + uy * py + uz * pz;
            double v = vx * px + vy * py + vz * pz;
            double fx = std::floor(u + cx + 0.5), fy = std::floor(v + cy + 0.5);
            if (fx < 0 || fy < 0 || fx >= sw || fy >= sh) continue;
            row[X] = src->buffer[(size_t)fy * sw + (size_t)fx];
        }
    }
    return 1;
}
