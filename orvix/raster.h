// Internal raster helpers shared by the frame, drawing and text modules of the library.
#pragma once
#include "orvix/orvix.h"

// An inclusive clip rectangle in frame coordinates.
struct TCLIP {
    int x0, y0, x1, y1;
};

// The whole frame as a clip rectangle (empty for a null frame).
TCLIP rasterFrameClip(const TFRAME* frame);
// Intersects a with b; returns 0 when the result is empty.
int rasterIntersect(TCLIP* a, const TCLIP& b);

// The one span routine under all drawing: a run of len pixels from (x, y) to the right
// (vertical 0) or downwards (vertical 1) in colour 0 clear, 1 set, 2 invert, clipped to the
// frame and to the clip rectangle.
void rasterHVSpan(TFRAME* frame, int x, int y, int len, int vertical, int colour, const TCLIP* clip = nullptr);
// A horizontal span over x0..x1 (either order) of row y.
void rasterSpan(TFRAME* frame, int x0, int x1, int y, int colour, const TCLIP* clip = nullptr);

// Fills the rectangle (left, top, width, height) through the span routine; sizes of 0 or
// below draw nothing, and no coordinate can overflow.
void rasterFillRect(TFRAME* frame, int x, int y, int width, int height, int colour, const TCLIP* clip);

// Applies colour to one stored pixel value.
static inline uint8_t rasterApply(uint8_t old, int colour) {
    return colour == LCOLOUR_INVERT ? (uint8_t)(old ^ 1) : (uint8_t)(colour ? 1 : 0);
}
