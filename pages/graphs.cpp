// Audio graphs: the per-frame analysis of the copied spectrum and waveform, the seven graph
// drawings of the Winamp page, and the dancing lights that follow the channel-1 VU level.
#include "pages/graphs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/hid_g15.h"
#include "pages/pages.h"

enum { SAMPLES = 576 };

int graphInit(TTWA* ttwa) {
    if (!ttwa) return 0;
    graphCleanup(ttwa);
    TFRAME* page = ttwa->mainFrame ? ttwa->mainFrame : ttwa->pages[PAGE_WINAMP].canvas;
    ttwa->graphWidth = page ? page->width : 160;
    size_t w = (size_t)ttwa->graphWidth;
    ttwa->levels = (uint8_t*)calloc(w, 1);
    ttwa->barTops = (uint8_t*)calloc(w, 1);
    ttwa->wavePoints1 = (TLPOINT*)calloc(w, sizeof(TLPOINT));
    ttwa->wavePoints2 = (TLPOINT*)calloc(w, sizeof(TLPOINT));
    ttwa->lastSeq = -1;
    // No frame analysed yet: every bar below the bottom, drawn as silence. A top of 0 would
    // draw full-height bars, which in the XOR colour invert the whole page.
    if (ttwa->barTops) memset(ttwa->barTops, 0xFF, w);
    ttwa->graphColour = LCOLOUR_INVERT;
    ttwa->graphTop = 0;
    ttwa->lastLedLevel = 1;
    ttwa->lastKbLevel = 1;
    if (!ttwa->levels || !ttwa->barTops || !ttwa->wavePoints1 || !ttwa->wavePoints2) {
        graphCleanup(ttwa);
        return 0;
    }
    return 1;
}

void graphCleanup(TTWA* ttwa) {
    if (!ttwa) return;
    free(ttwa->levels);
    free(ttwa->barTops);
    free(ttwa->wavePoints1);
    free(ttwa->wavePoints2);
    ttwa->levels = ttwa->barTops = nullptr;
    ttwa->wavePoints1 = ttwa->wavePoints2 = nullptr;
}

// ln(k^2 + 1) per column, computed once: the weighting is the step's only costly term.
struct TLOGWEIGHTS {
    float w[SAMPLES];
    TLOGWEIGHTS() {
        for (int k = 0; k < SAMPLES; k++) w[k] = logf((float)k * (float)k + 1.0f);
    }
};

// Falling spectrum levels: each column sums its share of both channels, weighted up with
// the column number, and falls by graph_falloff per frame when the new value is lower.
static void spectrumStep(TTWA* t) {
    const int W = t->graphWidth;
    int E = SAMPLES / W;
    if (E < 1) E = 1;  // wider than the spectrum: one byte per column, the rest silent
    const float D = (float)(2 * E);
    const int gh = t->graph_h > 0 ? t->graph_h : 1;
    const float perPixel = 256.0f / (float)gh;
    const int bottom = t->graphTop + gh;
    static const TLOGWEIGHTS weights;
    const uint8_t* s0 = t->wa.spectrum[0];
    const uint8_t* s1 = t->wa.spectrum[1];
    for (int k = 0; k < W; k++) {
        float total = 0;
        for (int i = E * k; i < E * (k + 1) && i < SAMPLES; i++) total += (float)(s0[i] + s1[i]);
        float lnk = k < SAMPLES ? weights.w[k] : logf((float)k * (float)k + 1.0f);
        int weighted = (int)(total + total * lnk);
        float fresh = (float)weighted / D;
        int old = t->levels[k] - t->graph_falloff;
        float level = (float)old > fresh ? (float)old : fresh;
        int l = (int)level;
        if (l > 255) l = 255;
        if (l < 0) l = 0;
        t->levels[k] = (uint8_t)l;
        int top = (int)((float)bottom - (float)l / perPixel);
        t->barTops[k] = (uint8_t)(top < 0 ? 0 : top > 255 ? 255 : top);
    }
}

// One oscilloscope point set from a waveform channel; mono uses the full byte (double height).
static void wavePoints(TLPOINT* pts, const uint8_t* w, int W, float F, int shift, int yOffset) {
    for (int x = 0; x < W; x++) {
        int i = (int)(F * (float)x);
        if (i >= SAMPLES) i = SAMPLES - 1;
        int v = w[i] ^ 0x80;
        pts[x].x = x;
        pts[x].y = ((v >> shift) >> 1) + yOffset;
    }
}

static void oscStep(TTWA* t) {
    const int W = t->graphWidth;
    // The step between samples is a whole number of samples.
    const float F = W > 1 ? (float)(SAMPLES / (W - 1)) : 0.0f;  // NOLINT(bugprone-integer-division)
    // Channel counts other than 1 and 2 are treated as stereo or mono, never a wild shift.
    const int shift = t->wa.channels > 1 ? 1 : 0;
    if (t->displayFlags.dis_channel1)
        wavePoints(t->wavePoints1, t->wa.waveform[0], W, F, shift, t->graphTop - t->graph_h - 4);
    if (t->wa.channels > 1 && t->displayFlags.dis_channel2)
        wavePoints(t->wavePoints2, t->wa.waveform[1], W, F, shift, t->graphTop - t->graph_h + 60);
}

// VU sums: the spectrum's total variation over the configured range of bins; the running
// maximum graphAudioScale only grows here.
static void vuStep(TTWA* t) {
    const int W = t->graphWidth;
    const float S = t->graphAudioScale > 0 ? t->graphAudioScale : 1.0f;
    const float fw = (float)(W - 1) / S;
    const float lw = (float)(W - 1) / (t->g15LEDScale > 0 ? t->g15LEDScale : 1.0f);
    int lower = t->g15LEDLowerRange < 1 ? 1 : t->g15LEDLowerRange;
    int upper = t->g15LEDUpperRange > SAMPLES ? SAMPLES : t->g15LEDUpperRange;
    for (int c = 0; c < 2; c++) {
        const uint8_t* s = t->wa.spectrum[c];
        int K = 0;
        for (int j = lower; j < upper; j++) K += abs((int)s[j - 1] - (int)s[j]);
        if ((float)K > t->graphAudioScale) t->graphAudioScale = (float)K;
        t->vuLevel[c] = lw * ((float)K * fw);
        t->vuLength[c] = (int)((float)K * fw);
    }
}

int danceLedLevel(const TTWA* t, float L) {
    if (L > t->ledlevel4) return 4;
    if (L > t->ledlevel3) return 3;
    if (L > t->ledlevel2) return 2;
    if (L > t->ledlevel1) return 1;
    if (L > t->ledlevel0) return 0;
    return -1;
}

int danceKbLevel(const TTWA* t, float L) {
    if (L > t->ledkblevel2) return 2;
    if (L > t->ledkblevel1) return 1;
    if (L > t->ledkblevel0) return 0;
    return -1;
}

void danceLights(TTWA* t, float L) {
    if (!t) return;
    int m = danceLedLevel(t, L);
    if (m >= 0 && m != t->lastLedLevel) {
        hid_g15_setLEDLevel(t->hidDevice, m);
        t->lastLedLevel = m;
    }
    int b = danceKbLevel(t, L);
    if (b >= 0 && b != t->lastKbLevel) {
        hid_g15_setKBBackLightlevel(t->hidDevice, b);
        t->lastKbLevel = b;
    }
}

void graphDataStep(TTWA* t) {
    if (!t || !t->wa.active || t->wa.frameCounter == t->lastSeq) return;
    t->lastSeq = t->wa.frameCounter;
    if (t->graphWidth <= 0 || !t->levels || !t->barTops || !t->wavePoints1 || !t->wavePoints2) return;
    const bool lights = t->displayFlags.g15DancingLights && t->g15Ready;
    switch (t->graph_type) {
    case GRAPH_SPECTRUM:
    case GRAPH_BAR: spectrumStep(t); break;
    case GRAPH_OSC1:
    case GRAPH_OSC2:
    case GRAPH_OSC3: oscStep(t); break;
    default: break;
    }
    if (t->graph_type == GRAPH_VU || lights) vuStep(t);
    if (lights) danceLights(t, t->vuLevel[0]);
}

void graphDraw(TTWA* t, TFRAME* f) {
    if (!t || !f || t->graphWidth <= 0 || !t->levels || !t->barTops || !t->wavePoints1 || !t->wavePoints2) return;
    const int W = t->graphWidth < f->width ? t->graphWidth : f->width;
    const int H = f->height;
    const TLPOINT* p1 = t->wavePoints1;
    switch (t->graph_type) {
    case GRAPH_SPECTRUM: {
        const int bottom = t->graphTop + t->graph_h;
        for (int x = 0; x < W; x++) {
            int top = t->barTops[x] < bottom ? t->barTops[x] : bottom;
            lDrawLine(f, x, bottom, x, top, t->graphColour);
        }
        break;
    }
    case GRAPH_BAR: {
        const int bottom = t->graphTop + t->graph_h;
        for (int x = 0; x < W - 2; x += 4) {
            int top = t->barTops[x] < t->barTops[x + 2] ? t->barTops[x] : t->barTops[x + 2];
            if (top > bottom) top = bottom;
            lDrawRectangleFilled(f, x, top, 3, (H - 1) - top + 1, t->graphColour);
        }
        break;
    }
    case GRAPH_OSC1: {
        const TDISPLAYFLAGS& d = t->displayFlags;
        int colour = d.dis_track_pos || d.dis_track_info || d.dis_track_khz || d.dis_track_bps ? 2 : 1;
        if (d.dis_channel1) lDrawPolyLineTo(f, p1, W, colour);
        if (t->wa.channels > 1 && d.dis_channel2) lDrawPolyLineTo(f, t->wavePoints2, W, colour);
        break;
    }
    case GRAPH_OSC2:
        for (int x = 0; x < W - 1; x++) {
            lDrawLine(f, x, p1[x].y, x + 1, p1[x + 1].y, 1);
            lDrawLine(f, x, p1[x].y - 1, x + 1, p1[x + 1].y - 1, 1);
        }
        break;
    case GRAPH_OSC3:
        for (int x = 0; x < W - 1; x++) lDrawRectangle(f, x, p1[x].y, 2, 2, 1);
        break;
    case GRAPH_VU:
        lDrawRectangleFilled(f, 0, t->graphTop + 11, t->vuLength[0], 6, 1);
        lDrawRectangleFilled(f, 0, t->graphTop + 18, t->vuLength[1], 6, 1);
        break;
    default: break;
    }
}
