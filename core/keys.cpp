// Keys common to every page, the soft-key callback, and page navigation.
#include "core/keys.h"

#include <cstdint>
#include <cstdio>

#include <cstring>
#include <string>

#include "core/compose.h"
#include "core/frames.h"
#include "core/lock.h"
#include "config/config_table.h"
#include "devices/mixer.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/keys.h"
#include "pages/pages.h"
#include "winamp/commands.h"
#include "winamp/hitlist.h"
#include "winamp/track_details.h"
#include "state/g15_lights.h"

// Page numbers beyond the table would index past pages[].
static int lastPage(const TTWA* ttwa) { return isPageId(ttwa->pageCount) ? ttwa->pageCount : PAGE_LAST; }

int getNextPage(TTWA* ttwa, int page) {
    int last = lastPage(ttwa);
    for (int tries = 0; tries <= last; tries++) {
        page = page + 1 > last || page + 1 < 1 ? 1 : page + 1;
        if (ttwa->pages[page].enabled) return page;
    }
    return 1;  // page 1 is never disabled; this only guards a corrupt table
}

int getPrevPage(TTWA* ttwa, int page) {
    int last = lastPage(ttwa);
    for (int tries = 0; tries <= last; tries++) {
        page = page - 1 <= 0 || page - 1 > last ? last : page - 1;
        if (ttwa->pages[page].enabled) return page;
    }
    return 1;
}

// What entering a page resets.
static void pageHook(TTWA* ttwa) {
    switch (ttwa->currentPage) {
    case PAGE_PARTICLES: particlesRestartClock(); break;
    case PAGE_PLAYLIST: ttwa->playlistCursor = ttwa->wa.listPosition; break;
    case PAGE_CONFIG: setConfigItemValues(ttwa); break;
    case PAGE_CALENDAR: ttwa->calOffset = 0; break;
    }
}

void pagePrev(TTWA* ttwa) {
    if (ttwa->swapState == 0) ttwa->swapAngle = 360;
    ttwa->lastSwapState = ttwa->swapState;
    ttwa->swapState = 2;
    ttwa->previousPage = ttwa->currentPage;
    int p = ttwa->currentPage - 1;
    if (p <= 0 || p > lastPage(ttwa)) p = lastPage(ttwa);
    if (!ttwa->pages[p].enabled) p = getPrevPage(ttwa, p);
    ttwa->currentPage = p;
    pageHook(ttwa);
}

void pageNext(TTWA* ttwa) {
    ttwa->lastSwapState = ttwa->swapState;
    ttwa->swapState = 1;
    ttwa->previousPage = ttwa->currentPage;
    int n = ttwa->currentPage + 1;
    if (n > lastPage(ttwa) || n < 1) n = 1;
    if (!ttwa->pages[n].enabled) n = getNextPage(ttwa, n);
    ttwa->currentPage = n;
    pageHook(ttwa);
}

void trackInfoCycle(TTWA* ttwa) {
    TDISPLAYFLAGS& f = ttwa->displayFlags;
    if (f.dis_track_info && f.dis_track_bps) {
        f.dis_track_khz = 0;
        f.dis_track_bps = 0;
    } else if (f.dis_track_info) {
        f.dis_track_info = 0;
    } else if (!f.dis_track_bps) {
        f.dis_track_info = 1;
        f.dis_track_khz = 1;
        f.dis_track_bps = 1;
    }
}

void nextVolumeControl(TTWA* ttwa) {
    ttwa->volumeCtrl = ttwa->volumeCtrl + 1 >= 3 || ttwa->volumeCtrl < 0 ? 0 : ttwa->volumeCtrl + 1;
    ttwa->displayFlags.volumeOverlay = 1;
    uint32_t now = GetTickCount();
    if (ttwa->volumeCtrl == 0)
        ttwa->masterVol.changedAt = now;
    else if (ttwa->volumeCtrl == 1)
        ttwa->waveVol.changedAt = now;
    else
        ttwa->winampVolAt = now;
}

// Seek by `delta` ms from Winamp's position.
static void seekBy(TTWA* ttwa, long long delta) {
    long long target = (long long)wa_position_ms(ttwa->wa.hwnd) + delta;
    // Not clamped to the track: only kept within what the message can carry.
    if (target > INT32_MAX) target = INT32_MAX;
    if (target < INT32_MIN) target = INT32_MIN;
    wa_jump_to_ms(ttwa->wa.hwnd, (int)target);
    updateTrackDetails(ttwa);
}

// The soft-key rules, tried in this order: the first rule whose key is down and whose
// modifier is held (SOFTMOD_ANY: whatever is held) decides. KEY_CTRL3 stands for the key of the
// page in view: end the process (process list) or next font (playlist), else nothing.
enum { SOFTMOD_ANY, SOFTMOD_SHIFT, SOFTMOD_CTRL, SOFTMOD_ALT };
enum { KEY_CTRL3 = -1 };
struct TSOFTKEYRULE {
    int bit;  // 1, 2, 4, 8: soft keys 1 to 4
    int modifier;
    int code;  // the key code dispatched, 0 for an action of its own
    int action;
};
static const TSOFTKEYRULE softKeyRules[] = {
    {2, SOFTMOD_SHIFT, 'k', SOFTKEY_DISPATCH},  // remove from the hitlist
    {4, SOFTMOD_SHIFT, 'l', SOFTKEY_DISPATCH},  // add to the hitlist
    {1, SOFTMOD_ALT, 'd', SOFTKEY_DISPATCH},  // start page
    {1, SOFTMOD_CTRL, 0, SOFTKEY_NEXTVOLUME},       {1, SOFTMOD_ANY, 'q', SOFTKEY_DISPATCH},  // previous page
    {2, SOFTMOD_CTRL, 'g', SOFTKEY_DISPATCH},  // dancing lights
    {2, SOFTMOD_ANY, 'w', SOFTKEY_DISPATCH},  // next page
    {4, SOFTMOD_CTRL, KEY_CTRL3, SOFTKEY_DISPATCH}, {4, SOFTMOD_ANY, '1', SOFTKEY_DISPATCH},
    {8, SOFTMOD_ANY, 't', SOFTKEY_DISPATCH},
};

int softKeyCode(const TTWA* ttwa, int bits, int shift, int ctrl, int alt, int* action) {
    *action = SOFTKEY_NONE;
    if (ttwa->quit) return 0;
    if ((bits & 1) && (bits & 8)) {
        *action = SOFTKEY_QUIT;
        return 0;
    }
    const int held[] = {1, shift, ctrl, alt};  // by modifier
    for (const TSOFTKEYRULE& r : softKeyRules) {
        if (!(bits & r.bit) || !held[r.modifier]) continue;
        int code = r.code;
        if (code == KEY_CTRL3) {
            if (ttwa->pages[PAGE_PROCLIST].enabled && pageInView(ttwa, PAGE_PROCLIST))
                code = 'k';
            else if (ttwa->pages[PAGE_PLAYLIST].enabled && pageInView(ttwa, PAGE_PLAYLIST))
                code = 'f';
            else
                return 0;
        }
        *action = r.action;
        return code;
    }
    return 0;
}

int g15keycb(int, int bits, TDRIVER* driver) {
    TTWA* ttwa = driver ? (TTWA*)driver->userData : nullptr;
    if (!ttwa) return 1;
    lockTTWA();
    int action = SOFTKEY_NONE;
    int code = softKeyCode(ttwa, bits, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0,
                           &action);
    if (action == SOFTKEY_QUIT)
        ttwa->quit = 1;
    else if (action == SOFTKEY_NEXTVOLUME)
        nextVolumeControl(ttwa);
    else if (action == SOFTKEY_DISPATCH)
        dispatchKey(ttwa, code);  // the result is not kept
    unlockTTWA();
    return 1;
}

void terminalVolumeKey(TTWA* ttwa, int vk) {
    static int mutedFrom = -1;  // the volume before the terminal's mute, -1 when not muted
    TMIXERVOL& v = ttwa->masterVol;
    if (v.unavailable) return;
    // The stored value stays as it was: pages that use the key for something else write it
    // back, as they undo the system's change.
    int now = v.value;
    mix_GetControlValue(v.mixer, v.controlId, &now);
    int range = v.maximum - v.minimum;
    int step = range / 50 > 0 ? range / 50 : 1;  // 2 %, the desktop's volume key step
    long long target;
    if (vk == VK_VOLUME_UP)
        target = now + step;
    else if (vk == VK_VOLUME_DOWN)
        target = now - step;
    else if (vk == VK_VOLUME_MUTE)
        target = mutedFrom >= 0 && now == v.minimum ? mutedFrom : v.minimum;
    else
        return;
    if (vk == VK_VOLUME_MUTE)
        mutedFrom = target == v.minimum ? now : -1;
    else
        mutedFrom = -1;
    if (target > v.maximum) target = v.maximum;
    if (target < v.minimum) target = v.minimum;
    mixerVolWrite(&v, (int)target);
    ttwa->displayFlags.volumeOverlay = 1;
    v.changedAt = GetTickCount();
    if (vk == VK_VOLUME_MUTE) v.value = (int)target;  // no page handles mute: nothing restores it
}

int dispatchMediaKey(TTWA* ttwa, int vk) {
    if (os_console_take_media(vk)) {
        terminalVolumeKey(ttwa, vk);
        bool list = ttwa->currentPage == PAGE_PLAYLIST || ttwa->currentPage == PAGE_CONFIG;
        if (list && vk == VK_VOLUME_UP)
            vk = VK_VOLUME_DOWN;
        else if (list && vk == VK_VOLUME_DOWN)
            vk = VK_VOLUME_UP;
    }
    return dispatchKey(ttwa, vk);
}

// Puts the keyboard's lights back as they were found (they stop dancing).
static void restoreLights(TTWA* ttwa) {
    if (ttwa->hidDevice) g15RestoreSavedLights(ttwa);
}

int commonKeys(TTWA* ttwa, int key) {
    switch (key) {
    case 27: return 1;
    case 'a': seekBy(ttwa, -(long long)ttwa->trackSkipTime); break;
    case 's': seekBy(ttwa, ttwa->trackSkipTime); break;
    case 'd': {
        int start = isPageId(ttwa->startPage) ? ttwa->startPage : 1;
        ttwa->swapAngle = 0;
        ttwa->swapState = 0;
        ttwa->swapStep = ttwa->dis_flipStep;
        ttwa->previousPage = 0;
        ttwa->pageCount = PAGE_LAST;
        displayFrame(ttwa) = ttwa->pages[start].canvas;
        ttwa->currentPage = start;
        break;
    }
    case 'g':
        ttwa->displayFlags.g15DancingLights ^= 1;
        if (!ttwa->displayFlags.g15DancingLights) restoreLights(ttwa);
        break;
    case 'i': ttwa->displayFlags.dis_invert ^= 1; break;
    case 'k':
    case 'l': {
        // The block's copy of the file name need not be terminated.
        char file[sizeof(ttwa->wa.file) + 1];
        memcpy(file, ttwa->wa.file, sizeof(ttwa->wa.file));
        file[sizeof(ttwa->wa.file)] = 0;
        hitlistConfigWrite(ttwa, ttwa->favRating, file, key == 'l');
        break;
    }
    case 'm': hitlistLoad(ttwa, ttwa->favRating); break;
    case 'n': winampReloadPlaylist(ttwa); break;
    case 'o': ttwa->displayFlags.dis_scroll ^= 1; break;
    case 'p': trackInfoCycle(ttwa); break;
    case 'q': pagePrev(ttwa); break;
    case 'u': ttwa->displayFlags.dis_track_pos ^= 1; break;
    case 'w': pageNext(ttwa); break;
    case VK_MEDIA_NEXT_TRACK: wa_command(ttwa->wa.hwnd, WAC_NEXT_TRACK); break;
    case VK_MEDIA_PREV_TRACK: wa_command(ttwa->wa.hwnd, WAC_PREV_TRACK); break;
    case VK_MEDIA_STOP: wa_command(ttwa->wa.hwnd, WAC_STOP); break;
    case VK_MEDIA_PLAY_PAUSE:
        if (wa_is_playing(ttwa->wa.hwnd) == 1) {
            wa_command(ttwa->wa.hwnd, WAC_PAUSE);
            if (ttwa->displayFlags.g15DancingLights) restoreLights(ttwa);
        } else {
            wa_command(ttwa->wa.hwnd, WAC_PLAY);
        }
        break;
    default: break;  // 173 mute and unknown codes: nothing
    }
    return 0;
}

const char* ampdeckKeyHelp() {
    static const std::string help =
        std::string(
            "Console keys: Esc ends; q / w previous / next page; d start page; a / s seek;\n"
            "  p track info; u progress bar; o scrolling title; i invert; g dancing lights;\n"
            "  n reload the player's playlist; m load the hitlist of the current rating;\n"
            "  l / k add / remove the playing track in the hitlist of the current rating;\n"
            "  1 and t: the page's own key (next graph and seek mode on the now-playing page).\n"
            "\n"
            "Soft keys (G15, or F1-F4 in the terminal):\n"
            "  1 previous page (Alt: start page; Ctrl: next volume control)\n"
            "  2 next page (Shift: remove from hitlist; Ctrl: dancing lights on / off)\n"
            "  3 the page's key \"1\" (Shift: add to hitlist; Ctrl: end the selected\n"
            "    process on the process list, next font on the playlist)\n"
            "  4 the page's key \"t\"; 1 and 4 together end the program\n"
            "  Shift held with the volume keys on the now-playing page rates the track.\n"
            "\n") +
        os_console_key_help();
    return help.c_str();
}
