// Rotation of a frame about three axes with perspective, for the page-turn effects.
#include "orvix/raster.h"

#include <cmath>

// Rotates src (degrees about the x, y and z axes, in that order) around (cx, cy) and
// projects it into dst: the frame lies at distance |zoom| in front of the eye, which has
// focal length flength, so angle 0 maps the frame onto itself and a page turned about its
// vertical axis grows on the near side and shrinks on the far side. Each destination
// pixel is traced back onto the rotated plane (no holes); pixels whose ray misses the
// source stay as they were. Returns 1, or 0 for null frames.
int lRotateFrameEx(const TFRAME* src, TFRAME* dst, float xAngle, float yAngle, float zAngle, float flength, float zoom,
                   int cx, int cy) {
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
    // Along a row everything is linear in X except one division: numerators of u and v and
    // the denominator step by constants, so each pixel costs a division and a few adds.
    const float nC = (float)(-dist * nz);
    const float du = (float)(ux / f), dv = (float)(vx / f), dd = (float)(nx / f);
    const float offU = (float)(uz * dist) + cx + 0.5f, offV = (float)(vz * dist) + cy + 0.5f;
    const int sw = src->width, sh = src->height;
    for (int Y = 0; Y < dst->height; Y++) {
        double b = (Y - cy) / f, a0 = (0 - cx) / f;
        float nu = (float)(ux * a0 + uy * b - uz);
        float nv = (float)(vx * a0 + vy * b - vz);
        float denom = (float)(nx * a0 + ny * b - nz);  // normal . ray direction (a, b, -1)
        uint8_t* row = dst->buffer + (size_t)Y * dst->width;
        for (int X = 0; X < dst->width; X++, nu += du, nv += dv, denom += dd) {
            if (std::fabs(denom) < 1e-7f) continue;
            float t = nC / denom;  // distance along the ray to the plane
            if (t <= 0) continue;  // the plane lies behind the eye along this ray
            float fu = nu * t + offU, fv = nv * t + offV;
            if (fu < 0 || fv < 0 || fu >= sw || fv >= sh) continue;
            row[X] = src->buffer[(size_t)(int)fv * sw + (size_t)(int)fu];
        }
    }
    return 1;
}
