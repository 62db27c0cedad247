// The g15 driver's hidraw port: a real G15 through the kernel's hidraw device (hidapi), no
// daemon and no root. Frames go out as output report 3; the soft keys, Shift/Ctrl/Alt and the
// media keys come from the keyboard's /dev/input event devices.
#include <dirent.h>
#include <fcntl.h>
#include <hidapi.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "orvix/display.h"
#include "os/keys.h"

enum { G15_VENDOR = 0x046d, G15_PRODUCT = 0xc222, G15_REPORT_SIZE = 992 };

struct THIDRAW {
    hid_device* dev;
    std::vector<int> eventFds;
    int held;  // soft keys held down now (bits 1, 2, 4, 8)
};

void orvix_g15_pack_report(const uint8_t* px, int width, int height, uint8_t out[992]) {
    memset(out, 0, G15_REPORT_SIZE);
    out[0] = 3;
    // Six bands of eight rows; one byte per column per band, bit 0 the band's top row.
    for (int band = 0; band < 6; band++)
        for (int x = 0; x < 160 && x < width; x++) {
            uint8_t b = 0;
            for (int k = 0; k < 8; k++) {
                int y = band * 8 + k;
                if (y < height && y < 43 && px[(size_t)y * width + x]) b |= (uint8_t)(1 << k);
            }
            out[32 + band * 160 + x] = b;
        }
}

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
                    id.product == G15_PRODUCT &&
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
    dev->priv = new THIDRAW{h, openEventDevices(), 0};
    return 1;
}

static void hidClose(TDEVICE* dev) {
    auto* p = static_cast<THIDRAW*>(dev->priv);
    if (!p) return;
    hid_close(p->dev);
    for (int fd : p->eventFds) ::close(fd);
    delete p;
    dev->priv = nullptr;
}

static int hidBlit(TDEVICE* dev, const uint8_t* px) {
    auto* p = static_cast<THIDRAW*>(dev->priv);
    uint8_t report[G15_REPORT_SIZE];
    orvix_g15_pack_report(px, dev->width, dev->height, report);
    return hid_write(p->dev, report, sizeof report) == (int)sizeof report;
}

// Key codes of the event devices that reach the key state table.
static int virtualKeyOf(int code) {
    switch (code) {
    case KEY_LEFTSHIFT: case KEY_RIGHTSHIFT: return VK_SHIFT;
    case KEY_LEFTCTRL: case KEY_RIGHTCTRL: return VK_CONTROL;
    case KEY_LEFTALT: case KEY_RIGHTALT: return VK_MENU;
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

static int hidPoll(TDEVICE* dev, int* bits, int timeout_ms) {
    auto* p = static_cast<THIDRAW*>(dev->priv);
    if (p->eventFds.empty()) {
        usleep((useconds_t)timeout_ms * 1000);
        return 0;
    }
    std::vector<pollfd> pf;
    for (int fd : p->eventFds) pf.push_back({fd, POLLIN, 0});
    if (poll(pf.data(), pf.size(), timeout_ms) <= 0) return 0;
    int pressed = 0;
    for (auto& f : pf) {
        if (!(f.revents & POLLIN)) continue;
        input_event ev[32];
        ssize_t n = read(f.fd, ev, sizeof ev);
        for (ssize_t i = 0; n > 0 && i < n / (ssize_t)sizeof(input_event); i++) {
            if (ev[i].type != EV_KEY) continue;
            int code = ev[i].code, value = ev[i].value;  // 1 down, 0 up, 2 repeat
            if (code >= KEY_KBD_LCD_MENU2 && code <= KEY_KBD_LCD_MENU5) {
                int bit = 1 << (code - KEY_KBD_LCD_MENU2);
                if (value == 1) {
                    p->held |= bit;
                    pressed = 1;
                } else if (value == 0) {
                    p->held &= ~bit;
                }
            } else if (int vk = virtualKeyOf(code); vk && value != 2) {
                os_keys_set_down(vk, value);
            }
        }
    }
    // Keys held together arrive together, so 1 + 4 can end the program.
    if (pressed) *bits = p->held;
    return pressed;
}

const TORVIXPORT orvix_port_hidraw = {"g15", "hidraw", 1, hidOpen, hidClose, hidBlit, hidPoll};
