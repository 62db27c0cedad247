// Reading winamp.dat and the steps that follow it.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.h"
#include "state/display_setup.h"
#include "os/clock.h"
#include "state/g15_lights.h"

// One line: cut at the first space, semicolon or tab, then matched by key prefix. A key
// that matches nothing, or a value its rule cannot read, gets one warning line (file, line
// number, what was ignored); blank lines, comments and section headers get none.
static void configLine(TTWA* ttwa, const char* line, const char* path, int number) {
    std::string text(line, strcspn(line, " ;\t"));
    int count = 0;
    const TSETTING* table = settingsTable(&count);
    for (int i = 0; i < count; i++) {
        size_t n = strlen(table[i].key);
        if (text.compare(0, n, table[i].key) == 0) {
            if (!settingApply(ttwa, &table[i], text.c_str() + n))
                printf("%s:%i: value \"%s\" of %s cannot be read: ignored\n", path, number, text.c_str() + n,
                       table[i].key);
            return;
        }
    }
    if (text.empty() || text[0] == '[') return;
    printf("%s:%i: unknown key \"%s\": ignored\n", path, number, text.c_str());
}

int configLoad(TTWA* ttwa, const char* path) {
    if (!ttwa) return 0;
    TASCIILINE* lines = path ? readFileA(path) : nullptr;
    const int found = lines != nullptr;
    if (!found) {
        printf("Orvix: wa: config file %s not found\n", path ? path : "");
    } else {
        for (int i = 0; i < lines->total; i++)
            if (lines->line[i]) configLine(ttwa, lines->line[i], path, i + 1);
        freeASCIILINE(lines);
    }

    // 1, 2: the working copies.
    ttwa->fonts = ttwa->fileFonts;
    ttwa->displayFlags = ttwa->fileDisplayFlags;
    // 3: the playlist font pair follows the Config page's choice.
    static const int pairFont[3] = {2016, 2036, 2001};
    if (ttwa->playlistFontChoice >= 0 && ttwa->playlistFontChoice <= 2) {
        ttwa->fonts.font_playList = pairFont[ttwa->playlistFontChoice];
        ttwa->fonts.font_playListHL = pairFont[ttwa->playlistFontChoice];
    }
    // 4: the start page.
    ttwa->currentPage = ttwa->startPage;
    displayFrame(ttwa) = ttwa->pages[ttwa->startPage].canvas;
    ttwa->swapAngle = 0;
    ttwa->swapState = 0;
    ttwa->previousPage = 0;
    ttwa->swapStep = ttwa->dis_flipStep;
    ttwa->pageCount = PAGE_LAST;
    // 5: the G15 update method.
    if (ttwa->g15Driver)
        lSetDisplayOption(hw, ttwa->g15Driver, LOPT_UPDATEMODE, ttwa->g15_async ? LUPDATE_ASYNC : LUPDATE_SYNC);
    // 6: show the selected volume for a while after start-up.
    ttwa->displayFlags.volumeOverlay = 1;
    uint32_t now = GetTickCount();
    if (ttwa->volumeCtrl == 0)
        ttwa->masterVol.changedAt = now;
    else if (ttwa->volumeCtrl == 1)
        ttwa->waveVol.changedAt = now;
    else if (ttwa->volumeCtrl == 2)
        ttwa->winampVolAt = now;
    // 7: the dancing lights need the keyboard's HID device.
    if (ttwa->displayFlags.g15DancingLights) g15LightsEnsureOpen(ttwa);
    return found;
}
