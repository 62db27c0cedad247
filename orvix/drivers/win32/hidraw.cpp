// The g15 driver's hidraw port on Windows: a real G15 through its LCD HID interface, no
// vendor software. Frames go out as output report 3 and the soft keys come back in input
// report 2 of the same interface (both built and read by orvix/g15_report.cpp, as on Linux);
// Shift, Ctrl and Alt are the system's own key state. A keyboard unplugged during the run is
// looked for again until it is back; the program runs on meanwhile.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvix/display.h"
#include "orvix/g15_report.h"
#include "os/clock.h"
#include "os/win32/hid.h"

namespace {

enum { G15_VENDOR = 0x046d, G15_PRODUCT = 0xc222 };
enum { REOPEN_MS = 500, WRITE_WAIT_MS = 250, KEY_REPORT_MAX = 64 };

typedef std::shared_ptr<TOSHID> THIDREF;  // closed when its last user lets it go

struct TWINHID {
    std::mutex m;  // guards dev and keys between blit and the key thread
    THIDREF dev;  // null while the keyboard is away
    THIDREF keys;  // the interface the keys come from, opened for the key thread
    uint32_t lastTry = 0;  // blit's own
    int held = 0;  // the key thread's own: soft keys held down now
};

THIDREF openRef(const std::string& path) {
    TOSHID* d = path.empty() ? nullptr : os_hid_open(path.c_str(), true);
    return d ? THIDREF(d, os_hid_close) : THIDREF();
}

// The LCD interface: the collection that takes a whole frame, a vendor-defined one first.
// The keys come from the collection that sends input reports long enough for the key report,
// again a vendor-defined one first.
bool findG15(std::string* lcd, std::string* keys) {
    lcd->clear();
    keys->clear();
    std::vector<TOSHIDINFO> all = os_hid_enumerate(G15_VENDOR, G15_PRODUCT);
    for (bool vendorOnly : {true, false})
        for (const TOSHIDINFO& i : all) {
            if (vendorOnly && i.usagePage < 0xFF00) continue;
            if (lcd->empty() && i.outputBytes >= ORVIX_G15_FRAME_BYTES) *lcd = i.path;
            if (keys->empty() && i.inputBytes >= 6) *keys = i.path;
        }
    return !lcd->empty();
}

bool openG15(TWINHID* p) {
    std::string lcd, keys;
    if (!findG15(&lcd, &keys)) return false;
    THIDREF d = openRef(lcd);
    if (!d) return false;
    THIDREF k = openRef(keys);
    std::lock_guard<std::mutex> g(p->m);
    p->dev = d;
    p->keys = k;
    return true;
}

void dropG15(TWINHID* p) {
    std::lock_guard<std::mutex> g(p->m);
    p->keys.reset();
    p->dev.reset();
}

int hidOpen(TDEVICE* dev) {
    if (dev->width != 160 || dev->height != 43) {
        printf("Orvix: g15/hidraw: the G15 LCD is 160 x 43, not %i x %i\n", dev->width, dev->height);
        return 0;
    }
    auto* p = new TWINHID;
    if (!openG15(p)) {
        delete p;
        printf("Orvix: g15/hidraw: no G15 keyboard (046d:c222) found or no access to it\n");
        return 0;
    }
    dev->priv = p;
    return 1;
}

void hidClose(TDEVICE* dev) {
    auto* p = static_cast<TWINHID*>(dev->priv);
    if (!p) return;
    dropG15(p);
    delete p;
    dev->priv = nullptr;
}

// A failed write means the keyboard went (one that is only slow gets the frame again later):
// said once, then blit looks for it again every REOPEN_MS and says so when it is back. Frames
// are not sent meanwhile, so the display layer sends the current one as soon as it returns.
int hidBlit(TDEVICE* dev, const uint8_t* px) {
    auto* p = static_cast<TWINHID*>(dev->priv);
    THIDREF d;
    {
        std::lock_guard<std::mutex> g(p->m);
        d = p->dev;
    }
    if (!d) {
        uint32_t now = GetTickCount();
        if (now - p->lastTry < REOPEN_MS) return 0;
        p->lastTry = now;
        if (!openG15(p)) return 0;
        printf("Orvix: g15/hidraw: the G15 keyboard is back\n");
        fflush(stdout);
        std::lock_guard<std::mutex> g(p->m);
        d = p->dev;
    }
    uint8_t report[ORVIX_G15_FRAME_BYTES];
    orvix_g15_pack_report(px, dev->width, dev->height, report);
    int sent = os_hid_write(d.get(), report, sizeof report, WRITE_WAIT_MS);
    if (sent > 0) return 1;
    if (sent == 0) return 0;  // busy: the display layer sends the frame again
    dropG15(p);
    p->lastTry = GetTickCount();
    printf("Orvix: g15/hidraw: the G15 keyboard was unplugged; waiting for it to come back\n");
    fflush(stdout);
    return 0;
}

// The key callback reads the modifiers with GetKeyState, which on this thread (it gets no key
// messages) knows only what is set here: the system's state of the moment.
void takeModifiers() {
    BYTE state[256];
    if (!GetKeyboardState(state)) return;
    for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) state[vk] = (GetAsyncKeyState(vk) & 0x8000) ? 0x80 : 0;
    SetKeyboardState(state);
}

// Reports come one press or release at a time; a key counts when it goes down, and the keys
// still held are reported with it (so 1 + 4 pressed together arrive together).
int hidPoll(TDEVICE* dev, int* bits, int timeout_ms) {
    auto* p = static_cast<TWINHID*>(dev->priv);
    THIDREF keys;
    {
        std::lock_guard<std::mutex> g(p->m);
        keys = p->keys;
    }
    if (!keys) {
        p->held = 0;  // a keyboard that comes back starts with no key down
        Sleep((DWORD)timeout_ms);
        return 0;
    }
    uint8_t r[KEY_REPORT_MAX];
    int n = os_hid_read(keys.get(), r, sizeof r, timeout_ms);
    if (n < 0) Sleep((DWORD)timeout_ms);  // gone: blit finds out and looks for it again
    if (n <= 0) return 0;
    int now = orvix_g15_softkeys(r, (size_t)n);
    if (now < 0) return 0;
    int down = now & ~p->held;
    p->held = now;
    if (!down) return 0;
    takeModifiers();
    *bits = now;
    return 1;
}

}  // namespace

const TORVIXPORT orvix_port_hidraw = {"g15", "hidraw", 1, hidOpen, hidClose, hidBlit, hidPoll, nullptr};
