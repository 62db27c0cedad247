/*
 * Ties page ids to the functions that draw them and handle their keys. Drawing picks its function
 * by id and passes it the canvas from the page record, while a key goes to the handler pointer
 * stored in the current page's record. Nothing here takes the state lock; g15keycb, for one, holds
 * it around dispatchKey.
 */
#include "core/frames.h"

#include <cstdio>

#include "config/config_page.h"
#include "core/keys.h"
#include "pages/pages.h"

void renderFrame(TTWA* ttwa, int id) {
    // Must come before the lookup below, since id indexes pages[] directly.
    if (!isPageId(id)) {
        printf("renderFrame(): invalid frame id %i\n", id);
        return;
    }
    TFRAME* canvas = ttwa->pages[id].canvas;
    if (!canvas) return;
    switch (id) {
    case PAGE_WINAMP: renderWinampMain(ttwa, canvas); break;
    case PAGE_PLAYLIST: renderPlaylist(ttwa, canvas); break;
    case PAGE_EQ: renderEQ(ttwa, canvas); break;
    case PAGE_BANDWIDTH: renderBandwidth(ttwa, canvas); break;
    case PAGE_PROCLIST: renderProcList(ttwa, canvas); break;
    case PAGE_SYSINFO: renderSysInfo(ttwa, canvas); break;
    case PAGE_ATT: renderATT(ttwa, canvas); break;
    case PAGE_RSS: renderRSS(ttwa, canvas); break;
    case PAGE_CALENDAR: renderCalendar(ttwa, canvas); break;
    case PAGE_MYSTIFY: renderMystify(ttwa, canvas); break;
    case PAGE_PARTICLES: renderParticles(ttwa, canvas); break;
    case PAGE_ABOUT: break;  // drawn once at start-up
    case PAGE_CONFIG: renderConfig(ttwa, canvas); break;
    }
}

// Ids without a case, such as About or System Info, and invalid ids get commonKeys, so the result
// is never null.
TPAGEINPUT pageInputHandler(int id) {
    switch (id) {
    case PAGE_WINAMP: return displayInput_WinampMain;
    case PAGE_PLAYLIST: return displayInput_Playlist;
    case PAGE_EQ: return displayInput_EQ;
    case PAGE_BANDWIDTH: return displayInput_Bandwidth;
    case PAGE_PROCLIST: return displayInput_Proclist;
    case PAGE_RSS: return displayInput_RSS;
    case PAGE_CALENDAR: return displayInput_Calendar;
    case PAGE_PARTICLES: return displayInput_Particles;
    case PAGE_CONFIG: return displayInput_Config;
    default: return commonKeys;
    }
}

int dispatchKey(TTWA* ttwa, int key) {
    // Stored before the page check, so the key is recorded even when 0 is returned for lack of a
    // page.
    ttwa->key = key;
    if (!isPageId(ttwa->currentPage)) return 0;
    TPAGEINPUT input = ttwa->pages[ttwa->currentPage].input;
    return input ? input(ttwa, key) : 0;
}

int processKeyPress(TTWA* ttwa) {
    // Key 0 means none is waiting; the key is not cleared here after dispatch.
    if (ttwa->key == 0) return 0;
    return dispatchKey(ttwa, ttwa->key);
}
