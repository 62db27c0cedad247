// A virtual G15 keyboard over uhid, for the VM tests: the LCD device (046d:c222, the one the
// kernel's G15 driver binds) and the keyboard part (046d:c221, plain boot keyboard, for the
// modifiers). It answers the light state reads from its own state, records every output and
// feature report it receives, and takes commands (key presses, unplug, plug) from a FIFO.
//
//   vg15 --dir DIR --ctl FIFO [--state KB,LCD,MASK]
//
// DIR/lcd.bin    every output report 3 (992 bytes each), in arrival order
// DIR/vg15.log   one line per event: "<ms> <what> ..." (feature reports in hex)
// Commands, one a line: "keys N" (soft keys, bits 1 2 4 8; 0 releases), "mods N" (bit 0 Ctrl,
// bit 1 Shift, bit 2 Alt), "unplug", "plug", "state", "mark TEXT", "quit".
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifndef BUS_USB
#define BUS_USB 0x03
#endif

// The LCD interface: a vendor-page application collection (usage 0xff000000) with input
// report 2 (the G, M and LCD keys, 8 bytes), output report 2 (the G-key mode, 18 bytes),
// feature report 2 (the lights, 3 bytes) and output report 3 (the LCD frame, 991 bytes).
static const unsigned char lcdDescriptor[] = {
    0x06, 0x00, 0xFF,        // usage page 0xFF00
    0x09, 0x00,              // usage 0
    0xA1, 0x01,              // collection (application)
    0x15, 0x00,              //   logical minimum 0
    0x26, 0xFF, 0x00,        //   logical maximum 255
    0x75, 0x08,              //   report size 8
    0x85, 0x02,              //   report id 2
    0x95, 0x08,              //   report count 8
    0x09, 0x01, 0x81, 0x02,  //   input
    0x95, 0x12,              //   report count 18
    0x09, 0x02, 0x91, 0x02,  //   output
    0x95, 0x03,              //   report count 3
    0x09, 0x03, 0xB1, 0x02,  //   feature
    0x85, 0x03,              //   report id 3
    0x96, 0xDF, 0x03,        //   report count 991
    0x09, 0x04, 0x91, 0x02,  //   output
    0xC0,                    // end collection
};

// A boot keyboard: modifier byte, reserved byte, six key codes.
static const unsigned char kbdDescriptor[] = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,              // generic desktop, keyboard, application
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,  // key codes 224-231 (modifiers)
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  //   8 bits, input
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,              // reserved byte
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,  // six keys
    0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,
    0xC0,
};

struct vdev {
    const char* name;
    unsigned product;
    const unsigned char* rd;
    size_t rdSize;
    int fd;  // -1 while unplugged
};

static struct vdev lcd = {"Logitech G15 LCD (virtual)", 0xC222, lcdDescriptor,
                          sizeof lcdDescriptor, -1};
static struct vdev kbd = {"Logitech G15 Keyboard (virtual)", 0xC221, kbdDescriptor,
                          sizeof kbdDescriptor, -1};

// The keyboard's light state, changed by the feature reports it receives.
static unsigned char kbLight = 1, lcdLight = 2, contrast = 0x16, ledMask = 0x0F;
static FILE* logFile;
static int lcdOut = -1;
static long lcdFrames;
static int plugs;  // devices created so far, for the unique names of re-plugged devices

static long nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

static void logf_(const char* fmt, ...) {
    va_list ap;
    fprintf(logFile, "%ld ", nowMs());
    va_start(ap, fmt);
    vfprintf(logFile, fmt, ap);
    va_end(ap);
    fputc('\n', logFile);
    fflush(logFile);
}

static void hex(char* out, size_t max, const unsigned char* d, size_t n) {
    size_t o = 0;
    for (size_t i = 0; i < n && o + 4 < max; i++) o += (size_t)snprintf(out + o, max - o, "%s%02x", i ? " " : "", d[i]);
    out[o] = 0;
}

static int sendEvent(int fd, const struct uhid_event* ev) {
    ssize_t n = write(fd, ev, sizeof *ev);
    if (n != (ssize_t)sizeof *ev) {
        logf_("error write uhid: %s", n < 0 ? strerror(errno) : "short");
        return -1;
    }
    return 0;
}

static int plug(struct vdev* d) {
    if (d->fd >= 0) return 0;
    d->fd = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (d->fd < 0) {
        logf_("error open /dev/uhid: %s", strerror(errno));
        return -1;
    }
    struct uhid_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = UHID_CREATE2;
    snprintf((char*)ev.u.create2.name, sizeof ev.u.create2.name, "%s", d->name);
    snprintf((char*)ev.u.create2.phys, sizeof ev.u.create2.phys, "vg15/%04x/%d", d->product, plugs);
    snprintf((char*)ev.u.create2.uniq, sizeof ev.u.create2.uniq, "vg15-%d", plugs++);
    memcpy(ev.u.create2.rd_data, d->rd, d->rdSize);
    ev.u.create2.rd_size = (unsigned short)d->rdSize;
    ev.u.create2.bus = BUS_USB;
    ev.u.create2.vendor = 0x046D;
    ev.u.create2.product = d->product;
    ev.u.create2.version = 0x0100;
    if (sendEvent(d->fd, &ev) < 0) {
        close(d->fd);
        d->fd = -1;
        return -1;
    }
    logf_("create %04x", d->product);
    return 0;
}

static void unplug(struct vdev* d) {
    if (d->fd < 0) return;
    struct uhid_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = UHID_DESTROY;
    sendEvent(d->fd, &ev);
    close(d->fd);
    d->fd = -1;
    logf_("destroy %04x", d->product);
}

static void input(struct vdev* d, const unsigned char* data, size_t n) {
    if (d->fd < 0) return;
    struct uhid_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = UHID_INPUT2;
    ev.u.input2.size = (unsigned short)n;
    memcpy(ev.u.input2.data, data, n);
    sendEvent(d->fd, &ev);
}

// The soft keys as the G15 reports them: bit 7 of bytes 2 to 5 of input report 2.
static void pressKeys(int bits) {
    unsigned char r[9] = {0x02};
    for (int i = 0; i < 4; i++)
        if (bits & (1 << i)) r[2 + i] |= 0x80;
    input(&lcd, r, sizeof r);
    logf_("keys %d", bits);
}

// Ctrl, Shift and Alt as boot keyboard modifier bits (left Ctrl 0x01, left Shift 0x02,
// left Alt 0x04).
static void holdModifiers(int bits) {
    unsigned char r[8] = {0};
    if (bits & 1) r[0] |= 0x01;
    if (bits & 2) r[0] |= 0x02;
    if (bits & 4) r[0] |= 0x04;
    input(&kbd, r, sizeof r);
    logf_("mods %d", bits);
}

// A set report 2 changes the lights as the keyboard does.
static void applyFeature(const unsigned char* d, size_t n) {
    if (n < 4 || d[0] != 0x02) return;
    switch (d[1]) {
    case 0x01: kbLight = d[2]; break;
    case 0x02: lcdLight = d[2] >> 4; break;
    case 0x04: ledMask = d[2] & 0x0F; break;
    case 0x20: contrast = d[3]; break;
    }
}

static void logState(void) {
    logf_("state kb=%u lcd=%u contrast=0x%02x mask=0x%02x", kbLight, lcdLight, contrast, ledMask);
}

static void handleUhid(struct vdev* d) {
    struct uhid_event ev;
    memset(&ev, 0, sizeof ev);
    ssize_t n = read(d->fd, &ev, sizeof ev);
    if (n <= 0) return;
    char h[64];
    struct uhid_event reply;
    memset(&reply, 0, sizeof reply);
    switch (ev.type) {
    case UHID_START: logf_("start %04x", d->product); break;
    case UHID_STOP: logf_("stop %04x", d->product); break;
    case UHID_OPEN: logf_("open %04x", d->product); break;
    case UHID_CLOSE: logf_("close %04x", d->product); break;
    case UHID_OUTPUT:
        if (d == &lcd && ev.u.output.size == 992 && ev.u.output.data[0] == 3) {
            if (write(lcdOut, ev.u.output.data, 992) != 992) logf_("error lcd.bin: %s", strerror(errno));
            lcdFrames++;
        } else {
            hex(h, sizeof h, ev.u.output.data, ev.u.output.size < 8 ? ev.u.output.size : 8);
            logf_("output %04x len %u: %s", d->product, ev.u.output.size, h);
        }
        break;
    case UHID_GET_REPORT:
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = ev.u.get_report.id;
        if (d == &lcd && ev.u.get_report.rnum == 2 && ev.u.get_report.rtype == UHID_FEATURE_REPORT) {
            unsigned char s[4] = {0x02, kbLight, lcdLight, ledMask};
            memcpy(reply.u.get_report_reply.data, s, 4);
            reply.u.get_report_reply.size = 4;
            hex(h, sizeof h, s, 4);
            logf_("get_feature 2: %s", h);
        } else {
            reply.u.get_report_reply.err = EIO;
            logf_("get_report %04x %u type %u refused", d->product, ev.u.get_report.rnum, ev.u.get_report.rtype);
        }
        sendEvent(d->fd, &reply);
        break;
    case UHID_SET_REPORT:
        hex(h, sizeof h, ev.u.set_report.data, ev.u.set_report.size < 16 ? ev.u.set_report.size : 16);
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = ev.u.set_report.id;
        if (d == &lcd && ev.u.set_report.rtype == UHID_FEATURE_REPORT && ev.u.set_report.rnum == 2) {
            applyFeature(ev.u.set_report.data, ev.u.set_report.size);
            logf_("set_feature %s", h);
        } else {
            reply.u.set_report_reply.err = EIO;
            logf_("set_report %04x %u type %u refused: %s", d->product, ev.u.set_report.rnum, ev.u.set_report.rtype, h);
        }
        sendEvent(d->fd, &reply);
        break;
    default: break;
    }
}

// One command line from the FIFO; returns 0 on "quit".
static int command(char* line) {
    line[strcspn(line, "\r\n")] = 0;
    if (!strncmp(line, "keys ", 5)) pressKeys(atoi(line + 5));
    else if (!strncmp(line, "mods ", 5)) holdModifiers(atoi(line + 5));
    else if (!strcmp(line, "unplug")) { unplug(&lcd); unplug(&kbd); }
    else if (!strcmp(line, "plug")) { plug(&lcd); plug(&kbd); }
    else if (!strcmp(line, "state")) logState();
    else if (!strncmp(line, "mark ", 5)) {
        logf_("mark %s", line + 5);
        logf_("frames %ld", lcdFrames);
    }
    else if (!strcmp(line, "quit")) return 0;
    else if (line[0]) logf_("error unknown command '%s'", line);
    return 1;
}

static volatile sig_atomic_t stopNow;
static void onSignal(int s) { (void)s; stopNow = 1; }

int main(int argc, char** argv) {
    const char* dir = ".";
    const char* ctl = NULL;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--dir")) dir = argv[i + 1];
        else if (!strcmp(argv[i], "--ctl")) ctl = argv[i + 1];
        else if (!strcmp(argv[i], "--state")) {
            unsigned kb, lc, mask;
            if (sscanf(argv[i + 1], "%u,%u,%i", &kb, &lc, &mask) == 3) {
                kbLight = (unsigned char)kb;
                lcdLight = (unsigned char)lc;
                ledMask = (unsigned char)mask;
            }
        } else {
            fprintf(stderr, "vg15: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (!ctl) {
        fprintf(stderr, "usage: vg15 --dir DIR --ctl FIFO [--state KB,LCD,MASK]\n");
        return 2;
    }
    char path[512];
    snprintf(path, sizeof path, "%s/vg15.log", dir);
    logFile = fopen(path, "w");
    snprintf(path, sizeof path, "%s/lcd.bin", dir);
    lcdOut = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!logFile || lcdOut < 0) {
        fprintf(stderr, "vg15: cannot write into %s\n", dir);
        return 1;
    }
    unlink(ctl);
    // Opened for reading and writing, so the FIFO never reads as closed between writers.
    int ctlFd = mkfifo(ctl, 0600) == 0 ? open(ctl, O_RDWR | O_CLOEXEC) : -1;
    if (ctlFd < 0) {
        fprintf(stderr, "vg15: cannot make the FIFO %s: %s\n", ctl, strerror(errno));
        return 1;
    }
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);
    logState();
    if (plug(&lcd) < 0 || plug(&kbd) < 0) return 1;

    char buf[1024];
    size_t have = 0;
    int running = 1;
    while (running && !stopNow) {
        struct pollfd pf[3] = {{ctlFd, POLLIN, 0}, {lcd.fd, POLLIN, 0}, {kbd.fd, POLLIN, 0}};
        if (poll(pf, 3, 200) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (pf[1].fd >= 0 && (pf[1].revents & POLLIN)) handleUhid(&lcd);
        if (pf[2].fd >= 0 && (pf[2].revents & POLLIN)) handleUhid(&kbd);
        if (pf[0].revents & POLLIN) {
            ssize_t n = read(ctlFd, buf + have, sizeof buf - 1 - have);
            if (n > 0) {
                have += (size_t)n;
                buf[have] = 0;
                char* nl;
                while (running && (nl = strchr(buf, '\n'))) {
                    *nl = 0;
                    running = command(buf);
                    size_t used = (size_t)(nl + 1 - buf);
                    memmove(buf, nl + 1, have - used + 1);
                    have -= used;
                }
                if (have == sizeof buf - 1) have = 0;  // an overlong line is dropped
            }
        }
    }
    logState();
    logf_("lcd_frames %ld", lcdFrames);
    unplug(&kbd);
    unplug(&lcd);
    return 0;
}
