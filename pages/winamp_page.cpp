// Page 1, now playing: title scroller, track details, progress bar, graph, the volume
// overlay and the rating box; its keys change the volume, seek, rate and pick the graph.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "devices/mixer.h"
#include "os/clock.h"
#include "os/keys.h"
#include "pages/pages.h"
#include "winamp/commands.h"
#include "winamp/track_details.h"
#include "state/mixer_state.h"

static const int titleGap = 16;  // blank run after the title before it comes round again

// Copies a whole image with its top-left corner at (x, y).
static void place(TFRAME* canvas, const TFRAME* image, int x, int y, int style) {
    if (image) lCopyAreaEx(image, canvas, x, y, 0, 0, image->width - 1, image->height - 1, style);
}

static int widthOf(const TFRAME* f) { return f ? f->width : 0; }

int winampTitleInit(TTWA* ttwa) {
    TFRAME* page = ttwa->mainFrame;
    if (!page) return 0;
    ttwa->titleImage = lNewString(page->hw, 0, ttwa->fonts.font_scroll, "<Orvix %s> ", lVersion());
    if (!ttwa->titleImage) return 0;
    ttwa->titleScroll = lNewScroll(ttwa->titleImage, page);
    if (!ttwa->titleScroll) return 0;
    TLSCROLL* s = ttwa->titleScroll;
    s->destArea = {ttwa->scroll_x, ttwa->scroll_y, page->width - 1, ttwa->scroll_y + ttwa->titleImage->height - 1};
    s->srcArea = {0, 0, ttwa->titleImage->width - 1, ttwa->titleImage->height - 1};
    s->flags = 1;
    s->dir = 1;
    s->loopGap = titleGap;
    return 1;
}

void winampTitleUpkeep(TTWA* ttwa) {
    if (memcmp(ttwa->wa.title, ttwa->titleCache, sizeof(ttwa->titleCache)) == 0) return;
    memcpy(ttwa->titleCache, ttwa->wa.title, sizeof(ttwa->titleCache));
    ttwa->titleCache[sizeof(ttwa->titleCache) - 1] = 0;
    TLSCROLL* s = ttwa->titleScroll;
    if (!s) return;
    // Let the old title finish its pass so the new one starts from the left edge.
    s->flags &= ~1;
    for (int n = widthOf(ttwa->titleImage) + s->loopGap - s->pos; n > 0; n--) lUpdateScroll(s);
    s->flags |= 1;

    lDeleteFrame(ttwa->titleImage);
    lSetCharacterEncoding(ttwa->encoding);
    ttwa->titleImage = lNewString(ttwa->mainFrame->hw, PF_LITERAL, ttwa->fonts.font_scroll, "%s", ttwa->titleCache);
    s->src = ttwa->titleImage;
    if (ttwa->titleImage) {
        s->srcArea = {0, 0, ttwa->titleImage->width - 1, ttwa->titleImage->height - 1};
        int bottom = ttwa->scroll_y + ttwa->titleImage->height - 1;
        if (bottom > s->destArea.bottom) s->destArea.bottom = bottom;
    }
    s->pos = 0;
    ttwa->graphAudioScale = 1.0f;
}

void winampTitleStep(TTWA* ttwa) {
    if (ttwa->passClock - ttwa->titleStepAt > ttwa->trackTitleScrollPeriod) {
        lUpdateScroll(ttwa->titleScroll);
        ttwa->titleStepAt = ttwa->passClock;
    }
}

static const char favLabels[] = "Hate it         Like it";

// The rating box's font: 2036 when the labels fit inside the outline, else the small 1001,
// so that "Like it" is never cut off and the text never covers the outline. `top` gets the
// text row that centres it between the top edge and the open bottom.
static int favFont(const TFRAME* box, int* top) {
    int font = 2036;
    TFRAME* t = lNewString(box->hw, PF_LITERAL, font, "%s", favLabels);
    if (!t || 2 + t->width > box->width - 2 || t->height > box->height - 2) {
        lDeleteFrame(t);
        font = 1001;
        t = lNewString(box->hw, PF_LITERAL, font, "%s", favLabels);
    }
    int h = t ? t->height : 0;
    lDeleteFrame(t);
    *top = 1 + (box->height - 2 - h) / 2;
    if (*top < 1) *top = 1;
    return font;
}

int renderFavOverlay(TTWA* ttwa) {
    TFRAME* f = ttwa->favOverlay;
    if (!f) return ttwa->favRating;
    lClearFrame(f);
    lDrawRectangle(f, 0, 0, f->width, f->height, LCOLOUR_SET);
    lDrawLine(f, 1, f->height - 1, f->width - 2, f->height - 1, LCOLOUR_CLEAR);
    int top = 1;
    int font = favFont(f, &top);
    lPrintf(f, 2, top, font, LPRINT_OPAQUE, "%s", favLabels);
    lPrintf(f, f->width / 2 - 2, top, font, LPRINT_OPAQUE, "%i", ttwa->favRating);
    ttwa->favRatingDrawn = ttwa->favRating;
    return ttwa->favRating;
}

// Below `timeout` ms since `at`, on the wrapping tick count.
static bool recent(uint32_t at, int timeout) { return (uint32_t)(GetTickCount() - at) < (uint32_t)timeout; }

static bool overlayShown(const TTWA* ttwa) {
    if (!ttwa->displayFlags.volumeOverlay) return false;
    switch (ttwa->volumeCtrl) {
    case 0: return !ttwa->masterVol.unavailable && recent(ttwa->masterVol.changedAt, ttwa->dis_volumeTimeout);
    case 1: return !ttwa->waveVol.unavailable && recent(ttwa->waveVol.changedAt, ttwa->dis_volumeTimeout);
    case 2: return recent(ttwa->winampVolAt, ttwa->dis_volumeTimeout);
    default: return false;
    }
}

// The bar and label of the selected volume, in place of the track details.
static void drawVolumeOverlay(TTWA* ttwa, TFRAME* canvas) {
    const int W = canvas->width;
    TFRAME* label = nullptr;
    if (ttwa->volumeCtrl == 2) {
        float p = wa_volume(ttwa->wa.hwnd) * 0.39215686f;
        lDrawPBar(canvas, 0, 18, W, 9, p, PB_HORIZONTAL_FRAMED, LCOLOUR_SET);
        label = lNewString(canvas->hw, 0, ttwa->fonts.font_trackNumber, "Winamp %i%%",
                           (int)(wa_volume(ttwa->wa.hwnd) * 0.39215686f));
    } else {
        const TMIXERVOL& v = ttwa->volumeCtrl == 0 ? ttwa->masterVol : ttwa->waveVol;
        // A control without a range shows 0 rather than dividing by zero.
        float p = v.maximum > v.minimum ? 100.0f / (float)(v.maximum - v.minimum) * (float)v.value : 0.0f;
        lDrawPBar(canvas, 0, 18, W, 9, p, PB_HORIZONTAL_FRAMED, LCOLOUR_SET);
        char name[sizeof(v.lineName) + 1];
        memcpy(name, v.lineName, sizeof(v.lineName));
        name[sizeof(v.lineName)] = 0;
        label = lNewString(canvas->hw, 0, ttwa->fonts.font_trackNumber, "%s %i%%", name, (int)p);
    }
    if (label) {
        place(canvas, label, (W >> 1) - (label->width >> 1), 19, LCOPY_XOR);
        lDeleteFrame(label);
    }
}

namespace {
// What the page draws under its graph, kept with a record of everything it was drawn from:
// on most passes only the graph moves, so the title, the details and the bar are copied
// rather than drawn again. Images are recorded by their pixels (a new image may take the
// address of the one it replaced).
struct TWINAMPBASE {
    std::string drawnFrom, key;  // the kept picture's record; this pass's
    std::vector<uint8_t> pixels;
};
TWINAMPBASE gBase;

void keyInt(std::string& k, int v) { k.append(reinterpret_cast<const char*>(&v), sizeof v); }

void keyImage(std::string& k, const TFRAME* f) {
    if (!f || !f->buffer) {
        keyInt(k, -1);
        return;
    }
    keyInt(k, f->width);
    keyInt(k, f->height);
    k.append(reinterpret_cast<const char*>(f->buffer), (size_t)f->width * (size_t)f->height);
}

float positionPercent(const TTWA* ttwa) {
    // A stream has no length: its bar stays empty.
    float p = ttwa->wa.length > 0 ? 100.0f / (float)ttwa->wa.length * (ttwa->positionMs * 0.001f) : 0.0f;
    if (p < 0) p = 0;
    if (p > 100) p = 100;
    return p;
}

// The record of what drawBase draws; false when it cannot be kept (the title scroll draws
// into another frame).
bool baseKey(const TTWA* ttwa, const TFRAME* canvas, std::string& k) {
    const TDISPLAYFLAGS& flags = ttwa->displayFlags;
    k.clear();
    keyInt(k, canvas->width);
    keyInt(k, canvas->height);
    const TLSCROLL* s = ttwa->titleScroll;
    keyInt(k, flags.dis_scroll && s);
    if (flags.dis_scroll && s) {
        if (s->dest != canvas) return false;
        const int fields[] = {s->destArea.left, s->destArea.top, s->destArea.right, s->destArea.bottom,
                              s->srcArea.left,  s->srcArea.top,  s->srcArea.right,  s->srcArea.bottom,
                              s->dir,           s->pos,          s->loopGap};
        for (int v : fields) keyInt(k, v);
        keyImage(k, s->src);
    }
    keyInt(k, flags.dis_track_bps);
    if (flags.dis_track_bps) keyImage(k, ttwa->bitRateImage);
    keyInt(k, flags.dis_track_khz);
    if (flags.dis_track_khz) keyImage(k, ttwa->sampleRateImage);
    keyInt(k, flags.dis_track_info);
    if (flags.dis_track_info) {
        keyImage(k, ttwa->trackNumImage);
        keyImage(k, ttwa->lengthImage);
        keyImage(k, ttwa->positionImage);
    }
    keyInt(k, flags.dis_track_pos);
    if (flags.dis_track_pos) {
        float p = positionPercent(ttwa);
        int bits;
        memcpy(&bits, &p, sizeof bits);
        keyInt(k, bits);
    }
    keyInt(k, flags.seekMode);
    if (flags.seekMode) keyImage(k, ttwa->seekMarker);
    return true;
}

// Everything under the graph when the volume overlay is not shown.
void drawBase(TTWA* ttwa, TFRAME* canvas) {
    const int W = canvas->width, H = canvas->height;
    const TDISPLAYFLAGS& flags = ttwa->displayFlags;
    lClearFrame(canvas);
    if (flags.dis_scroll) lDrawScroll(ttwa->titleScroll);
    if (flags.dis_track_bps) place(canvas, ttwa->bitRateImage, W - widthOf(ttwa->bitRateImage), 28, LCOPY_OR);
    if (flags.dis_track_khz) place(canvas, ttwa->sampleRateImage, W - widthOf(ttwa->sampleRateImage), 36, LCOPY_OR);
    if (flags.dis_track_info) {
        place(canvas, ttwa->trackNumImage, W / 2 - widthOf(ttwa->trackNumImage) / 2, 19, LCOPY_OR);
        place(canvas, ttwa->lengthImage, W - widthOf(ttwa->lengthImage) - 3, 19, LCOPY_OR);
        place(canvas, ttwa->positionImage, 3, 19, LCOPY_OR);
    }
    if (flags.dis_track_pos)
        lDrawPBar(canvas, 0, 18, W, 9, positionPercent(ttwa), PB_HORIZONTAL_FRAMED, LCOLOUR_INVERT);
    if (flags.seekMode) place(canvas, ttwa->seekMarker, W - 18, H - 16, LCOPY_XOR);
}
}  // namespace

void renderWinampMain(TTWA* ttwa, TFRAME* canvas) {
    const int H = canvas->height;
    TDISPLAYFLAGS& flags = ttwa->displayFlags;
    if (overlayShown(ttwa)) {
        lClearFrame(canvas);
        if (flags.dis_scroll) lDrawScroll(ttwa->titleScroll);
        drawVolumeOverlay(ttwa, canvas);
    } else {
        flags.volumeOverlay = 0;
        const size_t bytes = (size_t)canvas->width * (size_t)canvas->height;
        if (!baseKey(ttwa, canvas, gBase.key)) {
            drawBase(ttwa, canvas);
        } else if (gBase.key == gBase.drawnFrom && gBase.pixels.size() == bytes) {
            memcpy(canvas->buffer, gBase.pixels.data(), bytes);
        } else {
            drawBase(ttwa, canvas);
            gBase.pixels.assign(canvas->buffer, canvas->buffer + bytes);
            gBase.drawnFrom.swap(gBase.key);
        }
    }
    ttwa->graphTop = H - ttwa->graph_h;
    graphDraw(ttwa, canvas);
    if (flags.ratingOverlay) {
        if (ttwa->favRating != ttwa->favRatingDrawn) renderFavOverlay(ttwa);
        place(canvas, ttwa->favOverlay, 29, H - 10, LCOPY_OVERWRITE);
    }
    if (flags.dis_invert) lInvertFrame(canvas);
}

void restoreMasterVolume(TTWA* ttwa) { mixerRestoreMaster(ttwa); }

// Volume keys in seek mode: jump by trackSkipTime from Winamp's position.
static void seek(TTWA* ttwa, int up) {
    restoreMasterVolume(ttwa);
    ttwa->volumeKeyTime = GetTickCount();
    long long target = (long long)wa_position_ms(ttwa->wa.hwnd) +
                       (up ? (long long)ttwa->trackSkipTime : -(long long)ttwa->trackSkipTime);
    if (target > INT32_MAX) target = INT32_MAX;
    if (target < INT32_MIN) target = INT32_MIN;
    wa_jump_to_ms(ttwa->wa.hwnd, (int)target);
    updateTrackDetails(ttwa);
    restoreMasterVolume(ttwa);
    ttwa->volumeKeyTime = GetTickCount();
}

static void changeVolume(TTWA* ttwa, int up) {
    uint32_t now = GetTickCount();
    switch (ttwa->volumeCtrl) {
    case 0:
        if (ttwa->masterVol.unavailable) return;
        if (ttwa->masterVol.mixer) mixerVolRead(&ttwa->masterVol);
        ttwa->displayFlags.volumeOverlay = 1;
        ttwa->masterVol.changedAt = now;
        break;
    case 1: {
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = now;
        TMIXERVOL& v = ttwa->waveVol;
        if (v.unavailable) return;
        if (v.mixer) mixerVolRead(&v);
        ttwa->displayFlags.volumeOverlay = 1;
        v.changedAt = now;
        int step = v.steps > 0 ? v.maximum / v.steps : 1;
        long long value = up ? (long long)v.value + step : (long long)v.value - step;
        if (up && value > v.maximum) value = v.maximum;
        if (!up && value < v.minimum) value = v.minimum;
        v.value = (int)value;
        mixerVolWrite(&v, v.value);
        break;
    }
    case 2: {
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = now;
        ttwa->winampVolAt = now;
        ttwa->displayFlags.volumeOverlay = 1;
        int v = wa_volume(ttwa->wa.hwnd);
        if (up)
            v = v <= 253 ? v + 2 : 255;
        else
            v = v >= 3 ? v - 2 : 0;
        wa_set_volume(ttwa->wa.hwnd, v);
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        break;
    }
    default: break;
    }
}

int displayInput_WinampMain(TTWA* ttwa, int key) {
    switch (key) {
    case VK_VOLUME_UP:
    case VK_VOLUME_DOWN: {
        int up = key == VK_VOLUME_UP;
        if (GetKeyState(VK_SHIFT) < 0) {
            restoreMasterVolume(ttwa);
            ttwa->volumeKeyTime = GetTickCount();
            if (up)
                ttwa->favRating = ttwa->favRating >= 9 ? 9 : ttwa->favRating + 1;
            else
                ttwa->favRating = ttwa->favRating <= 1 ? 1 : ttwa->favRating - 1;
        } else if (ttwa->displayFlags.seekMode) {
            seek(ttwa, up);
        } else {
            changeVolume(ttwa, up);
        }
        return 0;
    }
    case VK_SHIFT: ttwa->displayFlags.ratingOverlay = 1; return 0;
    case '1': ttwa->graph_type = ttwa->graph_type >= 7 || ttwa->graph_type < 1 ? 1 : ttwa->graph_type + 1; return 0;
    case 't': ttwa->displayFlags.seekMode ^= 1; return 0;
    default: return handleCommonKeys(ttwa, key);
    }
}
