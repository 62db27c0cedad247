// Process list page internals: the list, the two detail views and the row arithmetic.
#pragma once
#include "orvix/orvix.h"
#include "os/procs.h"

// Draws the process list (view 0), the modules (view 1) or the memory figures (view 2) of
// the selected process; with endProcess set, ends the selected process first. Returns the
// selection clamped to 1..n, also stored in *selected; 0 when no process table could be read.
int renderProcList(TFRAME* frame, int font, int* selected, int detailStart, int* detailCount, int endProcess,
                   int scrollMode, int view);
// The memory view of one process; non-zero when its figures could be read.
int PrintMemoryInfo(TFRAME* frame, int font, const TPROCENTRY* rec, int index, int firstLine, int* lineCount);
// The modules view of one process; 1 when its modules could be read.
int ListProcessModules(TFRAME* frame, int font, const TPROCENTRY* rec, int index, int firstModule, int* lineCount);
// The first record drawn for n processes and a (clamped) selection.
int procListFirstRow(int n, int selected);
// The selection clamped to 1..n (0 when n is 0).
int procListClamp(int n, int selected);
// The page's up and down keys while scrolling details: the new first detail line.
int procDetailUp(int detailStart);
int procDetailDown(int detailStart, int detailCount);
