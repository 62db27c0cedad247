// The one place where terminal escape sequences become characters, soft keys and media keys.
#include "os/console.h"
#include "os/keys.h"

namespace {

enum { ESC = 27 };

TCONSOLEEVENT event(int kind, int value, int consumed) {
    TCONSOLEEVENT e{};
    e.kind = kind;
    e.value = value;
    e.consumed = consumed;
    return e;
}

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl).
void applyModifier(TCONSOLEEVENT& e, int param) {
    if (param < 2) return;
    int m = param - 1;
    e.shift = (m & 1) != 0;
    e.alt = (m & 2) != 0;
    e.ctrl = (m & 4) != 0;
}

// The soft key for F1-F4 letters of SS3 / CSI-1 forms.
int softKeyForLetter(unsigned char c) {
    switch (c) {
    case 'P': return 1;
    case 'Q': return 2;
    case 'R': return 4;
    case 'S': return 8;
    }
    return 0;
}

// The media key standing on an arrow or navigation key letter (A-D, H, F).
int mediaForLetter(unsigned char c) {
    switch (c) {
    case 'A': return VK_VOLUME_UP;
    case 'B': return VK_VOLUME_DOWN;
    case 'C': return VK_MEDIA_NEXT_TRACK;
    case 'D': return VK_MEDIA_PREV_TRACK;
    case 'H': return VK_MEDIA_PLAY_PAUSE;
    case 'F': return VK_MEDIA_STOP;
    }
    return 0;
}

// Keys of the "CSI n ~" form.
TCONSOLEEVENT tildeKey(int n, int consumed) {
    switch (n) {
    case 11: return event(CON_SOFTKEY, 1, consumed);
    case 12: return event(CON_SOFTKEY, 2, consumed);
    case 13: return event(CON_SOFTKEY, 4, consumed);
    case 14: return event(CON_SOFTKEY, 8, consumed);
    case 1:
    case 7: return event(CON_MEDIA, VK_MEDIA_PLAY_PAUSE, consumed);
    case 4:
    case 8: return event(CON_MEDIA, VK_MEDIA_STOP, consumed);
    case 2:
    case 3: return event(CON_MEDIA, VK_VOLUME_MUTE, consumed);
    }
    return event(CON_NONE, 0, consumed);  // a key we do not use (Page Up, F5, ...)
}

// A sequence that grew this long without a final byte is noise, not a key.
enum { MAX_SEQUENCE = 32 };

TCONSOLEEVENT decodeCsi(const unsigned char* buf, size_t len) {
    // buf[0] = ESC, buf[1] = '['. Linux console F1-F5: ESC [ [ A..E.
    if (len >= 3 && buf[2] == '[') {
        if (len < 4) return event(CON_INCOMPLETE, 0, 0);
        int bit = buf[3] >= 'A' && buf[3] <= 'D' ? 1 << (buf[3] - 'A') : 0;
        return event(bit ? CON_SOFTKEY : CON_NONE, bit, 4);
    }
    int params[2] = {0, 0};
    int count = 0;
    bool digits = false;
    for (size_t i = 2; i < len; ++i) {
        unsigned char c = buf[i];
        if (c >= '0' && c <= '9') {
            if (count < 2 && params[count] < 10000) params[count] = params[count] * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            if (count < 2) ++count;
            digits = false;
        } else if (c >= 0x40 && c <= 0x7E) {
            int consumed = (int)i + 1;
            int nparams = count + (digits ? 1 : 0);
            int modifier = nparams >= 2 ? params[1] : 0;
            TCONSOLEEVENT e;
            if (c == '~') {
                e = tildeKey(params[0], consumed);
            } else if (softKeyForLetter(c)) {
                e = event(CON_SOFTKEY, softKeyForLetter(c), consumed);
            } else if (mediaForLetter(c)) {
                e = event(CON_MEDIA, mediaForLetter(c), consumed);
            } else {
                e = event(CON_NONE, 0, consumed);
            }
            if (e.kind != CON_NONE) applyModifier(e, modifier);
            return e;
        } else if (c < 0x20 || c > 0x7E) {
            // Not part of any sequence: drop what came so far, the byte is read afresh.
            return event(CON_NONE, 0, (int)i);
        }
        if (i + 1 >= MAX_SEQUENCE) return event(CON_NONE, 0, (int)i + 1);
    }
    return event(CON_INCOMPLETE, 0, 0);
}

TCONSOLEEVENT decodeSs3(const unsigned char* buf, size_t len) {
    // buf[0] = ESC, buf[1] = 'O'; some terminals put a modifier digit in between.
    size_t i = 2;
    int modifier = 0;
    while (i < len && buf[i] >= '0' && buf[i] <= '9') {
        modifier = modifier * 10 + (buf[i] - '0');
        if (++i > 4) return event(CON_NONE, 0, (int)i);
    }
    if (i >= len) return event(CON_INCOMPLETE, 0, 0);
    unsigned char c = buf[i];
    TCONSOLEEVENT e;
    if (softKeyForLetter(c)) {
        e = event(CON_SOFTKEY, softKeyForLetter(c), (int)i + 1);
    } else if (mediaForLetter(c)) {
        e = event(CON_MEDIA, mediaForLetter(c), (int)i + 1);
    } else {
        return event(CON_NONE, 0, (int)i + 1);
    }
    applyModifier(e, modifier);
    return e;
}

}  // namespace

TCONSOLEEVENT os_console_decode(const unsigned char* buf, size_t len) {
    if (!buf || len == 0) return event(CON_NONE, 0, 0);
    if (buf[0] != ESC) return event(CON_CHAR, buf[0], 1);
    if (len == 1) return event(CON_INCOMPLETE, 0, 0);
    if (buf[1] == '[') return decodeCsi(buf, len);
    if (buf[1] == 'O') return decodeSs3(buf, len);
    // Esc then another Esc: the first stands alone. Esc then a printable: Alt with that key.
    if (buf[1] >= 0x20 && buf[1] < 0x7F) {
        TCONSOLEEVENT e = event(CON_CHAR, buf[1], 2);
        e.alt = 1;
        return e;
    }
    return event(CON_CHAR, ESC, 1);
}

const char* os_console_key_help() {
    return "Terminal keys:\n"
           "  F1-F4              soft keys 1-4 (with Shift, Ctrl, Alt as the terminal sends them)\n"
           "  Up / Down          Master volume up / down (on the Playlist and Config pages:\n"
           "                     move the highlight up / down)\n"
           "  Left / Right       previous track / next track\n"
           "  Home               play / pause\n"
           "  End                stop\n"
           "  Insert / Delete    mute the Master volume (again: unmute)\n"
           "  S (capital)        hold Shift for 1.5 s (rating overlay; Shift with soft keys 2, 3)\n"
           "  Esc                quit\n";
}
