// Scrolls: a source frame moving through an area of a destination frame, left (a ticker
// that wraps round with a gap) or up (entering at the bottom, leaving at the top).
#include "orvix/raster.h"

#include <algorithm>
#include <cstdlib>

namespace {

enum { DIR_LEFT = 1, DIR_RIGHT = 2, DIR_UP = 3, DIR_DOWN = 4 };

// The source area clipped to the source frame; 0 when empty.
int sourceArea(const TLSCROLL* s, TCLIP* a) {
    *a = {s->srcArea.left, s->srcArea.top, s->srcArea.right, s->srcArea.bottom};
    if (a->x0 > a->x1) std::swap(a->x0, a->x1);
    if (a->y0 > a->y1) std::swap(a->y0, a->y1);
    return rasterIntersect(a, rasterFrameClip(s->src));
}

int vertical(const TLSCROLL* s) { return s->dir == DIR_UP || s->dir == DIR_DOWN; }

// Positions in one full pass: a left scroll repeats after its width plus the gap; an up
// scroll runs from entering at the bottom to having left at the top, plus the gap.
int period(const TLSCROLL* s) {
    TCLIP a;
    int gap = std::max(0, s->loopGap);
    if (!sourceArea(s, &a)) return std::max(1, gap);
    if (vertical(s)) {
        int destH = std::max(0, s->destArea.bottom - s->destArea.top + 1);
        return (a.y1 - a.y0 + 1) + destH + gap;
    }
    return std::max(1, (a.x1 - a.x0 + 1) + gap);
}

// Copies the source area with its top-left at (x, y), clipped to the destination area.
void place(const TLSCROLL* s, const TCLIP& a, const TCLIP& dest, int x, int y) {
    TCLIP box{x, y, x + (a.x1 - a.x0), y + (a.y1 - a.y0)};
    if (!rasterIntersect(&box, dest)) return;
    lCopyArea(s->src, s->dest, box.x0, box.y0, a.x0 + (box.x0 - x), a.y0 + (box.y0 - y), a.x0 + (box.x1 - x),
              a.y0 + (box.y1 - y));
}

}  // namespace

// A scroll of src through the whole of dest; the program sets the public fields after.
// Starts stopped (flags 0), moving left, without a gap, at position 0.
TLSCROLL* lNewScroll(TFRAME* src, TFRAME* dest) {
    if (!dest) return nullptr;
    TLSCROLL* s = (TLSCROLL*)calloc(1, sizeof(TLSCROLL));
    if (!s) return nullptr;
    s->src = src;
    s->dest = dest;
    if (src) s->srcArea = {0, 0, src->width - 1, src->height - 1};
    s->destArea = {0, 0, dest->width - 1, dest->height - 1};
    s->dir = DIR_LEFT;
    return s;
}

// Advances the position by one pixel, back to 0 after a full pass; when bit 0 of flags is
// set the new step is also drawn. Returns the new position, or -1 for a null scroll.
int lUpdateScroll(TLSCROLL* s) {
    if (!s) return -1;
    int p = period(s);
    s->pos = (s->pos < 0 ? 0 : s->pos + 1);
    if (s->pos >= p) s->pos = 0;
    if (s->flags & 1) lDrawScroll(s);
    return s->pos;
}

// Clears the destination area and draws the source at the current position.
int lDrawScroll(TLSCROLL* s) {
    if (!s || !s->dest || !s->dest->buffer) return 0;
    TCLIP dest{s->destArea.left, s->destArea.top, s->destArea.right, s->destArea.bottom};
    if (dest.x0 > dest.x1) std::swap(dest.x0, dest.x1);
    if (dest.y0 > dest.y1) std::swap(dest.y0, dest.y1);
    if (!rasterIntersect(&dest, rasterFrameClip(s->dest))) return 0;
    for (int y = dest.y0; y <= dest.y1; y++) rasterSpan(s->dest, dest.x0, dest.x1, y, 0);
    TCLIP a;
    if (!s->src || !sourceArea(s, &a)) return 1;
    int p = period(s), pos = s->pos < 0 ? 0 : s->pos % p;
    int top = s->destArea.top, left = s->destArea.left;
    switch (s->dir) {
    case DIR_UP: place(s, a, dest, left, top + (s->destArea.bottom - top + 1) - pos); break;
    case DIR_DOWN: place(s, a, dest, left, top - (a.y1 - a.y0 + 1) + pos); break;
    case DIR_RIGHT:
        for (int x = left + pos; x > dest.x0 - p; x -= p) place(s, a, dest, x, top);
        for (int x = left + pos + p; x <= dest.x1; x += p) place(s, a, dest, x, top);
        break;
    default:  // left, repeating after each pass so the text wraps round
        for (int x = left - pos; x <= dest.x1; x += p) place(s, a, dest, x, top);
        break;
    }
    return 1;
}

void lDeleteScroll(TLSCROLL* s) { free(s); }
