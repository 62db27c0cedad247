// Bandwidth page internals: the sampling record and the drawing, for the page and its tests.
#pragma once
#include <cstdint>

#include "orvix/orvix.h"
#include "os/netif.h"

// The sampler of one interface. Histories hold historyLength samples, index 0 the newest.
struct TNETSPEED {
    TNETIF* ifTable;  // the interface table as last fetched
    uint32_t ifTableSize;  // its size in bytes
    int ifCount;  // interfaces at set-up
    int ifRow;  // the watched row (0-based)
    uint64_t inOctets, outOctets;  // counters at the last sample
    uint64_t inDelta, outDelta;  // bytes between the last two samples
    uint64_t inMax, outMax;  // largest samples in the history, the newest left out; >= 1
    uint64_t scaleMax;  // the larger of inMax and outMax
    uint64_t* inHistory;
    uint64_t* outHistory;
    uint64_t inTotal, outTotal;
    int historyLength;  // frame width + 1
};

// The live sampler, null before bandwidthInit and after bandwidthCleanup.
extern TNETSPEED* netSpeed;

// Samples once and draws the page into frame: figures in valueFont, and when clockOn the
// clock text in clockFont travelling across the middle band.
void bandwidthDraw(TFRAME* frame, int valueFont, int clockFont, int clockOn, const char* clockText);
// The graph's full scale in kilobytes for the current samples (at least 1).
double bandwidthScale();
// The graph points of the received (Dn) and sent (Up) lines; bandwidthPoints() of each.
const TLPOINT* bandwidthGraphIn();
const TLPOINT* bandwidthGraphOut();
int bandwidthPoints();
