// Page 3, Equalizer: ten band bars and the preamp bar with a dB scale, the selected band's
// value, and whether the equalizer and its automatic loading are on. The page keeps no copy
// of the values: each drawing asks the player, so changes made there show at once.
#include "pages/equalizer.h"

#include "os/clock.h"
#include "os/keys.h"
#include "winamp/commands.h"

enum { EQ_FONT = 2016, EQ_PREAMP = 10 };
static const float EQ_MAX = 63.0f;

int EQbar = 0;

int renderEQ(HWND hwnd, TFRAME* frame, int adjust, int band, int down) {
    if (!frame) return 1;
    const int H = frame->height;
    lClearFrame(frame);
    int x = 36;
    int markLeft = -1, markRight = -1;
    for (int i = 0; i <= EQ_PREAMP; i++) {
        float c = (float)wa_eq_get(hwnd, i);
        if (i == band) {
            if (adjust == 1) {
                // The set message changes the position the read just before it named.
                if (down && c < EQ_MAX)
                    wa_eq_set(hwnd, (int)c + 1);
                else if (!down && c > 1)
                    wa_eq_set(hwnd, (int)c - 1);
                c = (float)wa_eq_get(hwnd, i);
            }
            markLeft = i == EQ_PREAMP ? 0 : x - 2;
            markRight = i == EQ_PREAMP ? 9 : x + 7;
            lPrintf(frame, 125, H - 6, EQ_FONT, 1, "%d", 32 - (int)c);
        }
        int barX = i == EQ_PREAMP ? 2 : x;
        lDrawPBar(frame, barX, 42, 6, 43, 100.0f - c * 100.0f / 63.0f, PB_VERTICAL_BOTTOM, 1);
        x = barX + 9;
    }
    lPrint(frame, "+12db", 8, 0, EQ_FONT, 3);
    lPrint(frame, " 0db", 8, 19, EQ_FONT, 3);
    lPrint(frame, "-12db", 8, 37, EQ_FONT, 3);
    lPrint(frame, "EQ:", 135, 0, EQ_FONT, 3);
    lPrint(frame, "Auto:", 132, 21, EQ_FONT, 3);
    lPrint(frame, wa_eq_get(hwnd, WAU_EQ_ENABLED) ? "On" : "Off", 135, 9, EQ_FONT, 3);
    lPrint(frame, wa_eq_get(hwnd, WAU_EQ_AUTOLOAD) ? "On" : "Off", 135, 30, EQ_FONT, 3);
    // The selection marks go on last: the opaque " 0db" label would otherwise blank the
    // preamp's right mark at x 9.
    if (markLeft >= 0) {
        lDrawLine(frame, markLeft, 20, markLeft, 23, 1);
        lDrawLine(frame, markRight, 20, markRight, 23, 1);
    }
    return 1;
}

void renderEQ(TTWA* ttwa, TFRAME* canvas) { renderEQ(ttwa->wa.hwnd, canvas, 0, EQbar, 0); }

int displayInput_EQ(TTWA* ttwa, int key) {
    TFRAME* frame = ttwa->pages[PAGE_EQ].canvas;
    HWND hwnd = ttwa->wa.hwnd;
    switch (key) {
    case VK_VOLUME_DOWN:
    case '2':
    case VK_VOLUME_UP:
    case '3': {
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        int down = key == VK_VOLUME_DOWN || key == '2';
        renderEQ(hwnd, frame, 1, EQbar, down);
        return 0;
    }
    case 't': EQbar = EQbar >= EQ_PREAMP ? 0 : EQbar + 1; break;
    case '1': EQbar = EQbar <= 0 ? EQ_PREAMP : EQbar - 1; break;
    default: return handleCommonKeys(ttwa, key);
    }
    renderEQ(hwnd, frame, 0, EQbar, 0);
    return 0;
}
