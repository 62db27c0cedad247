// Page 2, Playlist: nine titles of the player's playlist around a cursor moved with the
// volume keys; the playing entry between ">" and "<", the cursor line inverted, and a key
// that starts the entry under the cursor.
#include <climits>
#include <cstring>

#include "os/clock.h"
#include "os/keys.h"
#include "pages/pages.h"
#include "winamp/commands.h"
#include "winamp/wa_reader.h"

enum { PLAYLIST_LINES = 9 };

// Font of both line kinds for each Config "Font" choice: Small, Medium, CJKV.
static const int kPlaylistFonts[3] = {2016, 2036, 2001};

// Prints the line of title i into the region (only lays it out when canvas is null).
// Titles are the player's plain text, printed literally on every kind of line, so a title
// with "&amp;" in it reads the same whichever line it is on.
static void printLine(const TTWA* ttwa, TFRAME* canvas, TLPRINTREGION* rgn, int i, const char* title) {
    int font = ttwa->fonts.font_playList, fontHL = ttwa->fonts.font_playListHL;
    bool cursor = i == ttwa->playlistCursor, playing = i == ttwa->wa.listPosition;
    const int lit = PF_LITERAL | PF_NEWLINE;
    if (cursor && playing)
        lPrintEx(canvas, rgn, fontHL, lit | PF_INVERTED, 1, ">%s<", title);
    else if (cursor)
        lPrintEx(canvas, rgn, fontHL, lit | PF_INVERTED, 1, "%s", title);
    else if (playing)
        lPrintEx(canvas, rgn, font, lit, 1, ">%s<", title);
    else if (ttwa->displayFlags.dis_track_num)
        lPrintEx(canvas, rgn, font, lit | PF_WRAP, 1, "%i. %s", i + 1, title);
    else
        lPrintEx(canvas, rgn, font, lit | PF_WRAP, 1, "%s", title);
}

// Walks the NUL-separated titles; never leaves the block's title area, even when the
// plug-in's list is not closed. Calls line(i, title) for i = 0, 1, ... until it returns
// false or the list ends.
template <typename F>
static void eachTitle(const TWASHARE& wa, F line) {
    const char* p = wa.titles;
    const char* end = wa.titles + sizeof wa.titles;
    for (int i = 0; p < end && *p; i++) {
        size_t len = strnlen(p, (size_t)(end - p));
        if (len == (size_t)(end - p)) return;  // unterminated title: stop at the area's end
        if (!line(i, p)) return;
        p += len + 1;
    }
}

// The bottom row of the cursor line when the window starts at title `first`, or INT_MAX
// when a line before it already starts below the frame.
static int cursorBottom(const TTWA* ttwa, const TFRAME* canvas, int first) {
    TLPRINTREGION rgn{0, 0, canvas->width - 1, canvas->height - 1, 0, 0, 0, 0};
    int bottom = INT_MAX;
    bool printed = false;
    eachTitle(ttwa->wa, [&](int i, const char* title) {
        if (i < first) return true;
        if (printed && rgn.ey + 1 >= canvas->height) return false;
        printLine(ttwa, nullptr, &rgn, i, title);
        printed = true;
        if (i < ttwa->playlistCursor) return true;
        bottom = rgn.ey;
        return false;
    });
    return bottom;
}

void renderPlaylist(TTWA* ttwa, TFRAME* canvas) {
    if (!ttwa || !canvas) return;
    if (ttwa->view) updateWinampInfo(ttwa);
    const TWASHARE& wa = ttwa->wa;
    int n = wa.titleCount;
    int cursor = ttwa->playlistCursor;
    int first = cursor - 2;
    if (first < 0) first = 0;
    // Wrapped titles above the cursor can push its line off the bottom: then the window
    // starts later, so the line that "1" plays is always whole on the screen.
    while (first < cursor && cursor < n && cursorBottom(ttwa, canvas, first) >= canvas->height) first++;
    int last = first + PLAYLIST_LINES;
    if (last > n) last = n;

    lClearFrame(canvas);
    if (wa.titles[0] == 0) return;

    TLPRINTREGION rgn{0, 0, canvas->width - 1, canvas->height - 1, 0, 0, 0, 0};
    bool printed = false;
    eachTitle(wa, [&](int i, const char* title) {
        if (i >= last) return false;
        // The next line starts below the last one printed.
        if (printed && rgn.ey + 1 >= canvas->height) return false;
        if (i >= first) {
            printLine(ttwa, canvas, &rgn, i, title);
            printed = true;
        }
        return true;
    });
    if (ttwa->displayFlags.dis_invert) lInvertFrame(canvas);
}

int displayInput_Playlist(TTWA* ttwa, int key) {
    int n = ttwa->wa.titleCount;
    switch (key) {
    case VK_VOLUME_DOWN:
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        [[fallthrough]];
    case '2': ttwa->playlistCursor = ttwa->playlistCursor - 1 < 0 ? 0 : ttwa->playlistCursor - 1; break;
    case VK_VOLUME_UP:
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        [[fallthrough]];
    case '3': ttwa->playlistCursor = ttwa->playlistCursor + 1 > n - 1 ? n - 1 : ttwa->playlistCursor + 1; break;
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
    case 't': ttwa->displayFlags.dis_track_num ^= 1; break;
    default: return handleCommonKeys(ttwa, key);
    }
    renderPlaylist(ttwa, ttwa->pages[PAGE_PLAYLIST].canvas);
    return 0;
}
