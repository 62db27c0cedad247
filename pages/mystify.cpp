// Mystify page: a closed polygon whose corners drift and bounce off the edges; each step
// erases the polygon, moves the corners and draws it again on a frame never cleared.
#include "pages/mystify.h"
#include "pages/pages.h"

#include <cstdlib>

// Corners: count, positions and velocities; the arrays are null until a set-up succeeds.
static int ctrl = 0;
static int *px = nullptr, *py = nullptr, *dx = nullptr, *dy = nullptr;
static int minitonce = 0;

void mystifyCleanup() {
    free(px);
    free(py);
    free(dx);
    free(dy);
    px = py = dx = dy = nullptr;
    ctrl = 0;
}

// Sets up count corners at positions from rand() (never seeded here, so every run starts
// alike); 1, or 0 when the arrays cannot be had, leaving the page blank.
int mystifyInit(TFRAME* frame, int count) {
    if (minitonce) mystifyCleanup();
    minitonce = 1;
    if (!frame || frame->width <= 0 || frame->height <= 0 || count <= 0) return count == 0 && frame;
    if (count > MYSTIFY_MAX_NODES) count = MYSTIFY_MAX_NODES;
    dx = (int*)calloc((size_t)count, sizeof(int));
    dy = (int*)calloc((size_t)count, sizeof(int));
    px = (int*)calloc((size_t)count, sizeof(int));
    py = (int*)calloc((size_t)count, sizeof(int));
    if (!dx || !dy || !px || !py) {
        mystifyCleanup();
        return 0;
    }
    ctrl = count;
    for (int i = ctrl - 1; i >= 0; i--) {
        px[i] = rand() % frame->width;
        py[i] = rand() % frame->height;
        dx[i] = 1;
        dy[i] = 1;
    }
    mystifyUpdateNodes(frame);
    mystifyDrawLineConnects(frame, 0);
    mystifyUpdateNodes(frame);
    mystifyDrawLineConnects(frame, 1);
    return 1;
}

static void bounce(int* p, int* d, int limit) {
    *p += *d;
    if (*p < 0) {
        *p = 0;
        *d = 1 + (rand() & 1);
    } else if (*p > limit) {
        *p = limit;
        *d = -1 - (rand() & 1);
    }
}

void mystifyUpdateNodes(TFRAME* frame) {
    if (!frame || !px) return;
    for (int i = ctrl - 1; i >= 0; i--) {
        bounce(&px[i], &dx[i], frame->width);
        bounce(&py[i], &dy[i], frame->height);
    }
}

void mystifyDrawLineConnects(TFRAME* frame, int colour) {
    if (!frame || !px || ctrl <= 0) return;
    for (int i = ctrl - 1; i >= 0; i--) {
        int j = i + 1 < ctrl ? i + 1 : 0;
        lDrawLine(frame, px[i], py[i], px[j], py[j], colour);
    }
}

// One step: erase, move, draw.
void renderMystify(TTWA*, TFRAME* canvas) {
    if (!px) return;
    mystifyDrawLineConnects(canvas, 0);
    mystifyUpdateNodes(canvas);
    mystifyDrawLineConnects(canvas, 1);
}

int mystifyNodeCount() { return px ? ctrl : 0; }

void mystifyGetNode(int i, int* x, int* y, int* vx, int* vy) {
    if (!px || i < 0 || i >= ctrl) return;
    *x = px[i];
    *y = py[i];
    *vx = dx[i];
    *vy = dy[i];
}

void mystifySetNode(int i, int x, int y, int vx, int vy) {
    if (!px || i < 0 || i >= ctrl) return;
    px[i] = x;
    py[i] = y;
    dx[i] = vx;
    dy[i] = vy;
}
