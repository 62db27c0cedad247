// The g15 driver's hidraw port: a real G15 through the kernel's hidraw device (hidapi), no
// daemon and no root. Frames go out as output report 3; the soft keys, Shift/Ctrl/Alt and the
// media keys come from the keyboard's /dev/input event devices. A keyboard unplugged during
// the run is looked for again until it is back; the program runs on meanwhile.
#include <dirent.h>
#include <fcntl.h>
#include <hidapi.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "orvix/display.h"
#include "os/clock.h"
#include "os/keys.h"

// The G15 is two USB devices behind its own hub: the LCD with the G, M and LCD keys (c222,
// whose input node the kernel's G15 driver makes) and the keyboard itself (c221), where
// Shift, Ctrl, Alt and the media keys are.
enum { G15_VENDOR = 0x046d, G15_PRODUCT = 0xc222, G15_KEYBOARD = 0xc221, G15_REPORT_SIZE = 992 };
enum { REOPEN_MS = 500, RESCAN_MS = 1000 };

struct THIDRAW {
    hid_device* dev;  // null while the keyboard is away; touched by blit only
    uint32_t lastTry;  // when blit last looked for the keyboard
    std::atomic<int> plugs;  // counts the keyboard's returns, so the key thread re-reads its nodes
    // The key thread's own.
    std::vector<int> eventFds;
    std::deque<input_event> pending;  // read, not yet handed to the callback
    int seenPlugs;
    uint32_t lastScan;
    int held;  // soft keys held down now (bits 1, 2, 4, 8)
};

static bool testBit(const unsigned long* bits, int n) {
    const int w = (int)(8 * sizeof(unsigned long));
    return (bits[n / w] >> (n % w)) & 1;
}

// The event devices of the G15 itself (its keyboard and its extra keys).
static std::vector<int> openEventDevices() {
    std::vector<int> fds;
    DIR* d = opendir("/dev/input");
    if (!d) return fds;
    while (dirent* e = readdir(d)) {
        if (strncmp(e->d_name, "event", 5) != 0) continue;
        std::string path = std::string("/dev/input/") + e->d_name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct input_id id {};
        unsigned long keys[(KEY_MAX + 1) / (8 * sizeof(unsigned long)) + 1] = {};
        bool mine = ioctl(fd, EVIOCGID, &id) == 0 && id.vendor == G15_VENDOR &&
                    (id.product == G15_PRODUCT || id.product == G15_KEYBOARD) &&
                    ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) >= 0;
        if (mine && (testBit(keys, KEY_KBD_LCD_MENU2) || testBit(keys, KEY_LEFTSHIFT)))
            fds.push_back(fd);
        else
            ::close(fd);
    }
    closedir(d);
    return fds;
}

// The LCD interface: the vendor-defined collection when hidapi tells usages, else the first.
static hid_device* openG15() {
    if (hid_init() != 0) return nullptr;
    hid_device_info* list = hid_enumerate(G15_VENDOR, G15_PRODUCT);
    const char* path = nullptr;
    for (hid_device_info* i = list; i; i = i->next) {
        if (!path) path = i->path;
        if (i->usage_page >= 0xFF00) {
            path = i->path;
            break;
        }
    }
    hid_device* dev = path ? hid_open_path(path) : nullptr;
    hid_free_enumeration(list);
    return dev;
}

static int hidOpen(TDEVICE* dev) {
    if (dev->width != 160 || dev->height != 43) {
        printf("Orvix: g15/hidraw: the G15 LCD is 160 x 43, not %i x %i\n", dev->width, dev->height);
        return 0;
    }
    hid_device* h = openG15();
    if (!h) {
        printf("Orvix: g15/hidraw: no G15 keyboard (046d:c222) found or no access to it\n");
        return 0;
    }
    auto* p = new THIDRAW{};
    p->dev = h;
    p->eventFds = openEventDevices();
    p->lastScan = GetTickCount();
    dev->priv = p;
    return 1;
}

static void closeEventDevices(THIDRAW* p) {
    for (int fd : p->eventFds) ::close(fd);
    p->eventFds.clear();
}

static void hidClose(TDEVICE* dev) {
    auto* p = static_cast<THIDRAW*>(dev->priv);
    if (!p) return;
    if (p->dev) hid_close(p->dev);
    closeEventDevices(p);
    delete p;
    dev->priv = nullptr;
}

// A failed write means the keyboard went (unplugged, or its driver unbound): said once, then
// blit looks for it again every REOPEN_MS and says so when it is back. Until then frames are
// not sent, so the display layer sends the current one as soon as the keyboard returns.
static int hidBlit(TDEVICE* dev, const uint8_t* px) {
    auto* p = static_cast<THIDRAW*>(dev->priv);
    if (!p->dev) {
        uint32_t now = GetTickCount();
        if (now - p->lastTry < REOPEN_MS) return 0;
        p->lastTry = now;
        p->dev = openG15();
        if (!p->dev) return 0;
        printf("Orvix: g15/hidraw: the G15 keyboard is back\n");
        fflush(stdout);
        p->plugs++;
    }
    uint8_t report[G15_REPORT_SIZE];
    orvix_g15_pack_report(px, dev->width, dev->height, report);
    if (hid_write(p->dev, report, sizeof report) == (int)sizeof report) return 1;
    hid_close(p->dev);
    p->dev = nullptr;
    p->lastTry = GetTickCount();
    printf("Orvix: g15/hidraw: the G15 keyboard was unplugged; waiting for it to come back\n");
    fflush(stdout);
    return 0;
}

// Key codes of the event devices that reach the key state table.
static int virtualKeyOf(int code) {
    switch (code) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT: return VK_SHIFT;
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL: return VK_CONTROL;
    case KEY_LEFTALT:
    case KEY_RIGHTALT: return VK_MENU;
    case KEY_MUTE: return VK_VOLUME_MUTE;
    case KEY_VOLUMEDOWN: return VK_VOLUME_DOWN;
    case KEY_VOLUMEUP: return VK_VOLUME_UP;
    case KEY_NEXTSONG: return VK_MEDIA_NEXT_TRACK;
    case KEY_PREVIOUSSONG: return VK_MEDIA_PREV_TRACK;
    case KEY_STOPCD: return VK_MEDIA_STOP;
    case KEY_PLAYPAUSE: return VK_MEDIA_PLAY_PAUSE;
    }
    return 0;
}

// The key thread's nodes: read again when the keyboard came back, and while there are none
// (its input nodes may appear a moment after its hidraw node).
static void refreshEventDevices(THIDRAW* p) {
    int plugs = p->plugs.load();
    uint32_t now = GetTickCount();
    if (plugs == p->seenPlugs && !(p->eventFds.empty() && now - p->lastScan >= RESCAN_MS)) return;
    p->seenPlugs = plugs;
    p->lastScan = now;
    closeEventDevices(p);
    p->eventFds = openEventDevices();
    p->pending.clear();
    p->held = 0;
}

// Reads what the nodes have into the pending events, in the order they happened.
static void readEvents(THIDRAW* p, int timeout_ms) {
    std::vector<pollfd> pf;
    for (int fd : p->eventFds) pf.push_back({fd, POLLIN, 0});
    if (poll(pf.data(), pf.size(), timeout_ms) <= 0) return;
    std::vector<input_event> got;
    std::vector<int> gone;
    for (auto& f : pf) {
        if (f.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            gone.push_back(f.fd);  // the node went with its keyboard
            continue;
        }
        if (!(f.revents & POLLIN)) continue;
        input_event ev[64];
        ssize_t n = read(f.fd, ev, sizeof ev);
        if (n < 0 && errno == ENODEV) gone.push_back(f.fd);
        for (ssize_t i = 0; n > 0 && i < n / (ssize_t)sizeof(input_event); i++) got.push_back(ev[i]);
    }
    for (int fd : gone) {
        ::close(fd);
        p->eventFds.erase(std::find(p->eventFds.begin(), p->eventFds.end(), fd));
    }
    // Shift on the keyboard part and a soft key on the LCD part are two nodes: their events
    // are put in time order, so a modifier counts for the soft keys pressed while it is down.
    std::stable_sort(got.begin(), got.end(), [](const input_event& a, const input_event& b) {
        return a.time.tv_sec != b.time.tv_sec ? a.time.tv_sec < b.time.tv_sec : a.time.tv_usec < b.time.tv_usec;
    });
    p->pending.insert(p->pending.end(), got.begin(), got.end());
}

// Events are taken up to the end of the first report that pressed a soft key, and the callback
// sees the modifier state of that moment; what follows waits for the next poll. So a press and
// release read at once still count as a press, and keys pressed together (1 + 4) arrive
// together.
static int hidPoll(TDEVICE* dev, int* bits, int timeout_ms) {
    auto* p = static_cast<THIDRAW*>(dev->priv);
    refreshEventDevices(p);
    if (p->pending.empty()) {
        if (p->eventFds.empty()) {
            usleep((useconds_t)timeout_ms * 1000);
            return 0;
        }
        readEvents(p, timeout_ms);
    }
    int down = 0;
    while (!p->pending.empty()) {
        input_event e = p->pending.front();
        p->pending.pop_front();
        if (e.type == EV_SYN && e.code == SYN_REPORT) {
            if (down) break;
            continue;
        }
        if (e.type != EV_KEY) continue;
        int code = e.code, value = e.value;  // 1 down, 0 up, 2 repeat
        if (code >= KEY_KBD_LCD_MENU2 && code <= KEY_KBD_LCD_MENU5) {
            int bit = 1 << (code - KEY_KBD_LCD_MENU2);
            if (value == 1) {
                p->held |= bit;
                down |= bit;
            } else if (value == 0) {
                p->held &= ~bit;
            }
        } else if (int vk = virtualKeyOf(code); vk && value != 2) {
            os_keys_set_down(vk, value);
        }
    }
    if (!down) return 0;
    *bits = p->held | down;
    return 1;
}

const TORVIXPORT orvix_port_hidraw = {"g15", "hidraw", 1, hidOpen, hidClose, hidBlit, hidPoll, nullptr};
