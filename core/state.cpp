/*
 * Builds the state record and takes it apart again. initWinamp works in stages that lean on each
 * other: a blank record, page canvases, graph arrays, settings, then the text images and page
 * resources that use the record's fonts and options. The first failed step returns 0 without
 * undoing the earlier ones, so releasing them is left to waCleanup, which nulls the pointers it
 * frees itself.
 */
#include "core/state.h"

#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "state/display_setup.h"
#include "core/frames.h"
#include "core/keys.h"
#include "pages/pages.h"
#include "winamp/track_details.h"

// The settings file, read from the working directory.
static const char* const settingsFile = "winamp.dat";

int initWinamp(TTWA* ttwa, TOSSEM* semaphore) {
    if (!ttwa || !frame) return 0;
    // Zeroing comes first so that, after a failure further down, the pointers not yet filled are
    // null when waCleanup reaches them.
    memset(ttwa, 0, sizeof(*ttwa));
    setCommonKeyHandler(commonKeys);
    // Page ids start at 1, so slot 0 stays zeroed and has no canvas.
    for (int id = 1; id <= PAGE_LAST; id++) {
        ttwa->pages[id].canvas = lNewFrame(frame->hw, frame->width, frame->height);
        if (!ttwa->pages[id].canvas) return 0;
        ttwa->pages[id].enabled = 1;
        ttwa->pages[id].input = pageInputHandler(id);
    }
    ttwa->key = 0;
    ttwa->quit = 0;
    // Borrowed from the page, not a second frame: the canvas is freed through its page.
    ttwa->mainFrame = ttwa->pages[PAGE_WINAMP].canvas;
    ttwa->hMapping = nullptr;
    ttwa->view = nullptr;
    if (!graphInit(ttwa)) return 0;

    ttwa->lastCopiedFrame = -1;
    ttwa->hSemaphore = semaphore;
    ttwa->masterVol.unavailable = 1;
    ttwa->waveVol.unavailable = 1;
    ttwa->procSelected = 1;
    ttwa->procDetailStart = 1;
    ttwa->procDetailCount = 1;
    ttwa->configHighlight = 1;
    ttwa->favRating = 1;
    settingsDefaults(ttwa);
    configLoad(ttwa, settingsFile);
    // Copied only after the settings load; earlier, a device chosen in the file would be missed.
    ttwa->masterVol.device = ttwa->masterAudioDevice;
    ttwa->waveVol.device = ttwa->waveAudioDevice;

    const TFONTS& f = ttwa->fonts;
    lCacheCharacterRange(1, 255, f.font_playList);
    lCacheCharacterRange(1, 255, f.font_playListHL);
    lCacheCharacterRange(1, 255, f.font_bwvalue);
    lCacheCharacterRange(1, 255, f.font_about);
    // The change is relative to the font's current spacing, so 12 would become 9, and running it
    // twice on the same font would tighten it twice.
    lSetFontLineSpacing(f.font_playList, lGetFontLineSpacing(f.font_playList) - 3);
    if (f.font_playListHL > 2000) lSetFontLineSpacing(f.font_playListHL, lGetFontLineSpacing(f.font_playListHL) - 3);

    if (!trackDetailsInit(ttwa)) return 0;
    ttwa->seekMarker = lNewString(ttwa->mainFrame->hw, 0, f.font_scroll, "&#9664;&#9654;");
    ttwa->favOverlay = lNewFrame(ttwa->mainFrame->hw, 102, 10);
    if (!ttwa->seekMarker || !ttwa->favOverlay) return 0;
    if (!winampTitleInit(ttwa)) return 0;

    bandwidthInit(ttwa->pages[PAGE_BANDWIDTH].canvas, ttwa->interfaceIndex);
    if (ttwa->pages[PAGE_RSS].enabled)
        rssInit(ttwa->rss_url, ttwa->pages[PAGE_RSS].canvas, f.font_rss, ttwa->rss_updatePeriod);
    sysInfoInit();
    attInit();
    particlesInit(ttwa, ttwa->pages[PAGE_PARTICLES].canvas);
    mystifyInit(ttwa->pages[PAGE_MYSTIFY].canvas, ttwa->mystify_nodes);
    aboutDraw(ttwa, ttwa->pages[PAGE_ABOUT].canvas);
    return 1;
}

void waCleanup(TTWA* ttwa) {
    if (!ttwa) return;
    graphCleanup(ttwa);
    // Released with free, so whatever sets rss_url must allocate it with malloc or its kin.
    free(ttwa->rss_url);
    ttwa->rss_url = nullptr;
    trackDetailsCleanup(ttwa);
    lDeleteFrame(ttwa->seekMarker);
    ttwa->seekMarker = nullptr;
    lDeleteFrame(ttwa->favOverlay);
    ttwa->favOverlay = nullptr;
    lDeleteScroll(ttwa->titleScroll);
    ttwa->titleScroll = nullptr;
    lDeleteFrame(ttwa->titleImage);
    ttwa->titleImage = nullptr;
    // Every page's canvas, whatever pageCount says, so a start-up that failed early leaks none.
    displayFrame(ttwa) = nullptr;
    for (int id = 1; id <= PAGE_LAST; id++) {
        lDeleteFrame(ttwa->pages[id].canvas);
        ttwa->pages[id].canvas = nullptr;
    }
    // The loop has already deleted this canvas as a page's, so the alias is only cleared; deleting
    // it here would free it twice.
    ttwa->mainFrame = nullptr;
    mystifyCleanup();
    particlesCleanup();
    rssCleanup();
    attClose();
    bandwidthCleanup();
}
