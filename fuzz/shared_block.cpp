// Fuzzes the reader side of the shared block: any bytes as the plug-in's block (titles
// without terminators, counts and positions beyond the areas, any rates), copied as the main
// loop copies it, then read by the track details, the title upkeep, the graph step, the
// Winamp and Playlist pages, the playlist cursor keys and the rating keys.
#include <string>

#include "core/frames.h"
#include "fuzz/harness.h"
#include "pages/pages.h"
#include "winamp/track_details.h"
#include "winamp/wa_reader.h"

// The hitlist entry the rating key wrote: a file name never longer than the block's field.
static void checkHitlist(int rating) {
    char name[32];
    snprintf(name, sizeof name, "hitlist%d.m3u", rating);
    FILE* f = fopen(name, "rb");
    if (!f) return;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        size_t n = strcspn(line, "\r\n");
        if (n > TWASHARE_TEXTLEN) {
            fprintf(stderr, "hitlist entry of %zu bytes from a %u-byte field\n", n, (unsigned)TWASHARE_TEXTLEN);
            abort();
        }
    }
    fclose(f);
    remove(name);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzh::InScratch in;
    // The block lives on the heap at its exact size, so a read past it is caught.
    static TWASHARE* view = (TWASHARE*)malloc(sizeof(TWASHARE));
    static TTWA* ttwa = fuzzh::buildState(view);
    memset(view, 0, sizeof(TWASHARE));
    memcpy(view, data, size < sizeof(TWASHARE) ? size : sizeof(TWASHARE));
    view->frameCounter = (ttwa->lastCopiedFrame + 1) & 0xFFFF;  // always a new frame

    lockTTWA();
    updateWinampInfo(ttwa);
    if (memcmp(&ttwa->wa, view, sizeof(TWASHARE)) != 0) abort();  // the copy is whole
    ttwa->quit = 0;
    ttwa->second++;
    updateTrackDetails(ttwa);
    winampTitleUpkeep(ttwa);
    winampTitleStep(ttwa);
    graphDataStep(ttwa);
    renderWinampMain(ttwa, ttwa->mainFrame);
    ttwa->currentPage = PAGE_PLAYLIST;
    ttwa->playlistCursor = size > 0 ? data[size - 1] : 0;
    displayInput_Playlist(ttwa, '3');
    displayInput_Playlist(ttwa, '2');
    renderPlaylist(ttwa, ttwa->pages[PAGE_PLAYLIST].canvas);
    ttwa->favRating = 1 + (size > 1 ? data[size - 2] % 9 : 0);
    handleCommonKeys(ttwa, 'l');
    checkHitlist(ttwa->favRating);
    ttwa->currentPage = PAGE_WINAMP;
    unlockTTWA();
    return 0;
}
