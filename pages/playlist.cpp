// Page 2, Playlist: nine titles of the player's playlist around a cursor moved with the
// volume keys; the playing entry between ">" and "<", the cursor line inverted, and a key
// that starts the entry under the cursor.
#include <cstring>

#include "os/clock.h"
#include "os/keys.h"
#include "pages/pages.h"
#include "winamp/commands.h"
#include "winamp/wa_reader.h"

enum { PLAYLIST_LINES = 9 };

// Font of both line kinds for each Config "Font" choice: Small, Medium, CJKV.
static const int kPlaylistFonts[3] = {2016, 2036, 2001};

void renderPlaylist(TTWA* ttwa, TFRAME* canvas) {
    if (!ttwa || !canvas) return;
    if (ttwa->view) updateWinampInfo(ttwa);
    const TWASHARE& wa = ttwa->wa;
    int n = wa.titleCount;
    int first = ttwa->playlistCursor - 2;
    if (first < 0) first = 0;
    int last = first + PLAYLIST_LINES;
    if (last > n) last = n;

    lClearFrame(canvas);
    // The titles are NUL-separated; the walk never leaves the block's title area, even when
    // the plug-in's list is not closed.
    const char* p = wa.titles;
    const char* end = wa.titles + sizeof wa.titles;
    if (*p == 0) return;

    TLPRINTREGION rgn{0, 0, canvas->width - 1, canvas->height - 1, 0, 0, 0, 0};
    bool printed = false;
    int font = ttwa->fonts.font_playList, fontHL = ttwa->fonts.font_playListHL;
    for (int i = 0; i < last; i++) {
        // The next line starts below the last one printed.
        int lineTop = printed ? rgn.ey + 1 : rgn.top;
        if (lineTop >= canvas->height) break;
        size_t len = strnlen(p, (size_t)(end - p));
        if (len == (size_t)(end - p)) break;  // unterminated title: stop at the area's end
        if (i >= first) {
            bool cursor = i == ttwa->playlistCursor, playing = i == wa.listPosition;
            if (cursor && playing)
                lPrintEx(canvas, &rgn, fontHL, PF_INVERTED | PF_NEWLINE, 1, ">%s<", p);
            else if (cursor)
                lPrintEx(canvas, &rgn, fontHL, PF_LITERAL | PF_INVERTED | PF_NEWLINE, 1, "%s", p);
            else if (playing)
                lPrintEx(canvas, &rgn, font, PF_NEWLINE, 1, ">%s<", p);
            else if (ttwa->displayFlags.dis_track_num)
                lPrintEx(canvas, &rgn, font, PF_WRAP | PF_NEWLINE, 1, "%i. %s", i + 1, p);
            else
                lPrintEx(canvas, &rgn, font, PF_LITERAL | PF_WRAP | PF_NEWLINE, 1, "%s", p);
            printed = true;
        }
        p += len + 1;
        if (p >= end || *p == 0) break;
    }
    if (ttwa->displayFlags.dis_invert) lInvertFrame(canvas);
}

int displayInput_Playlist(TTWA* ttwa, int key) {
    int n = ttwa->wa.titleCount;
    switch (key) {
    case VK_VOLUME_DOWN:
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        [[fallthrough]];
    case '2':
        ttwa->playlistCursor = ttwa->playlistCursor - 1 < 0 ? 0 : ttwa->playlistCursor - 1;
        break;
    case VK_VOLUME_UP:
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        [[fallthrough]];
    case '3':
        ttwa->playlistCursor = ttwa->playlistCursor + 1 > n - 1 ? n - 1 : ttwa->playlistCursor + 1;
        break;
    case '1':
        // An empty list leaves the cursor at -1: there is no entry to start.
        if (ttwa->playlistCursor < 0 || ttwa->playlistCursor >= n) return 0;
        winampUser(ttwa, WAU_SET_PLAYLIST_POS, (WPARAM)ttwa->playlistCursor);
        winampCommand(ttwa, WAC_PLAY);
        return 0;
    case 'f': {
        int c = ttwa->playlistFontChoice + 1;
        if (c < 0 || c > 2) c = 0;
        ttwa->playlistFontChoice = c;
        ttwa->fonts.font_playList = ttwa->fonts.font_playListHL = kPlaylistFonts[c];
        break;
    }
    case 't':
        ttwa->displayFlags.dis_track_num ^= 1;
        break;
    default:
        return handleCommonKeys(ttwa, key);
    }
    renderPlaylist(ttwa, ttwa->pages[PAGE_PLAYLIST].canvas);
    return 0;
}
