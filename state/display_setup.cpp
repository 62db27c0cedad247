#include "state/display_setup.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

THWD* hw = nullptr;
TFRAME* frame = nullptr;
int DWIDTH = 160, DHEIGHT = 43;
int DDATA = 0;
TLDISPLAYWINDOW displays[MAX_DISPLAYS];
TLDISPLAYWINDOW* display = displays;
char fontpath[256];
char mappath[256];

// The values a section has read so far; they carry over into the next section.
struct TSECTION {
    int data = 0;
    int width = 160;
    int height = 43;
    char portdriver[64] = "";
    char displaydriver[64] = "";
};

// %d: an integer after optional blanks, saturated to int; false (value kept) when absent.
static bool scanInt(const char* s, const char** end, int* out) {
    char* e = nullptr;
    long long v = strtoll(s, &e, 10);
    if (e == s) return false;
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
    if (end) *end = e;
    return true;
}

// %s with a width: one word after optional blanks, at most max - 1 bytes; false when none.
static bool scanWord(const char* s, char* out, size_t max) {
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\v' || *s == '\f') s++;
    size_t n = 0;
    while (s[n] && s[n] != ' ' && s[n] != '\t' && s[n] != '\r' && s[n] != '\n' && n + 1 < max) n++;
    if (n == 0) return false;
    memcpy(out, s, n);
    out[n] = 0;
    return true;
}

// "%d,%d,%d,%d": left, top, right, bottom; fields read before a mismatch are kept.
static void scanWindow(const char* s, TLDISPLAYWINDOW* w) {
    int* slots[4] = {&w->left, &w->top, &w->right, &w->bottom};
    for (int i = 0; i < 4; i++) {
        const char* e = nullptr;
        if (!scanInt(s, &e, slots[i])) return;
        s = e;
        if (i < 3) {
            if (*s != ',') return;
            s++;
        }
    }
}

static bool hasKey(const char* line, const char* key, const char** value) {
    size_t n = strlen(key);
    if (strncmp(line, key, n) != 0) return false;
    *value = line + n;
    return true;
}

int initDemoConfig(const char* path) {
    hw = lOpen();
    if (!hw) return 0;
    frame = lNewFrame(hw, DWIDTH, DHEIGHT);
    if (!frame) {
        lClose(hw);
        hw = nullptr;
        return 0;
    }
    display = displays;
    TASCIILINE* lines = path ? readFileA(path) : nullptr;
    if (!lines) {
        demoCleanup();
        return 0;
    }
    memset(displays, 0, sizeof(displays));
    int count = 0;
    int active = 0;
    TSECTION sec;
    for (int i = 0; i < lines->total; i++) {
        const char* line = lines->line[i];
        const char* v = nullptr;
        if (!line) continue;
        auto number = [&](const char* key, int* field) {
            if (!scanInt(v, nullptr, field))
                printf("%s:%i: value \"%s\" of %s cannot be read: ignored\n", path, i + 1, v, key);
        };
        if (hasKey(line, "data=", &v))
            number("data=", &sec.data);
        else if (hasKey(line, "width=", &v))
            number("width=", &sec.width);
        else if (hasKey(line, "height=", &v))
            number("height=", &sec.height);
        else if (hasKey(line, "fontpath=", &v)) {
            scanWord(v, fontpath, sizeof(fontpath));
            lSetFontPath(fontpath);  // the display library looks its font files up there
        } else if (hasKey(line, "mappath=", &v))
            scanWord(v, mappath, sizeof(mappath));
        else if (hasKey(line, "active=", &v)) {
            int on = 0;
            if (!scanInt(v, nullptr, &on) || on == 0) continue;
            if (active == MAX_DISPLAYS) {
                // The window table is full: later devices would have no rectangle.
                printf("initDemoConfig(): more than %i active displays, line %i ignored\n", MAX_DISPLAYS, i + 1);
                continue;
            }
            // Only a device that opened sizes the display frame: a section that failed
            // (unknown driver, bad size) must not leave the pages a frame no device has.
            if (lSelectDevice(hw, sec.displaydriver, sec.portdriver, sec.width, sec.height, 1, sec.data, display)) {
                DDATA = sec.data;
                DHEIGHT = sec.height;
                DWIDTH = sec.width;
                count++;
            }
            display++;
            active++;
        } else if (hasKey(line, "[display ", &v)) {
            // a section header: no effect
        } else if (hasKey(line, "portdriver=", &v))
            scanWord(v, sec.portdriver, sizeof(sec.portdriver));
        else if (hasKey(line, "displaydriver=", &v))
            scanWord(v, sec.displaydriver, sizeof(sec.displaydriver));
        else if (hasKey(line, "displaywindow=", &v)) {
            // The file gives left, top, right, bottom; the record holds top, bottom, left, right.
            if (active < MAX_DISPLAYS) scanWindow(v, display);
        } else {
            // One warning per line that names no key (blank lines and comments excepted).
            const char* p = line + strspn(line, " \t");
            if (*p && *p != ';' && *p != '#' && *p != '[')
                printf("%s:%i: unknown key \"%.*s\": ignored\n", path, i + 1, (int)strcspn(p, "= \t;"), p);
        }
    }
    freeASCIILINE(lines);
    if (count == 0) {
        demoCleanup();
        return 0;
    }
    lResizeFrame(frame, DWIDTH, DHEIGHT, 0);
    return count;
}

void demoCleanup() {
    if (frame) {
        lDeleteFrame(frame);
        frame = nullptr;
    }
    if (hw) {
        lClose(hw);
        hw = nullptr;
    }
}
