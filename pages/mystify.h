// Mystify page internals, for the tests.
#pragma once
#include "orvix/orvix.h"

// The most corners the page takes: more only fill a 160 x 43 screen with lines, and each
// one costs a line per step. Larger counts are cut to this.
enum { MYSTIFY_MAX_NODES = 1000 };

// Moves every corner one step and bounces it off the frame's edges (0 and the width or
// height, both included).
void mystifyUpdateNodes(TFRAME* frame);
// Draws the closed polygon in colour, from the last corner to the first.
void mystifyDrawLineConnects(TFRAME* frame, int colour);
// The number of corners (0 when set-up failed) and access to corner i.
int mystifyNodeCount();
void mystifyGetNode(int i, int* x, int* y, int* dx, int* dy);
void mystifySetNode(int i, int x, int y, int dx, int dy);
