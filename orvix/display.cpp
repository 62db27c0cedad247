// The display handle: its devices, the driver table, display options and the key thread
// that turns soft-key events of any device into calls of the program's key callback.
#include "orvix/display.h"
#include "os/wake.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

// The daemon's socket and the SDL window are Linux ports; the console and the G15 LCD have a
// form on each system.
static const TORVIXPORT* const kPorts[] = {
    &orvix_port_tty,       &orvix_port_hidraw,
#if !defined(_WIN32)
    &orvix_port_g15daemon,
#endif
#if ORVIX_HAVE_SDL
    &orvix_port_sdl,
#endif
    &orvix_port_pbm,       &orvix_port_png,
};

static const char* const kDriverNames[ORVIX_DRV_COUNT] = {"", "g15", "file"};

static int driverIdOf(const char* display) {
    for (int i = 1; i < ORVIX_DRV_COUNT; i++)
        if (strcmp(kDriverNames[i], display) == 0) return i;
    return 0;
}

// The port of a display driver; a missing or empty port name picks the driver's default.
static const TORVIXPORT* findPort(const char* display, const char* port) {
    if (!port || !*port) port = strcmp(display, "file") == 0 ? "pbm" : "tty";
    for (const TORVIXPORT* p : kPorts)
        if (strcmp(p->display, display) == 0 && strcmp(p->name, port) == 0) return p;
    return nullptr;
}

THWD* lOpen() {
    THWD* hw = new (std::nothrow) THWD;
    if (!hw) return nullptr;
    hw->keys = std::make_shared<TKEYCTX>();
    for (int i = 0; i < ORVIX_DRV_COUNT; i++) {
        hw->keys->driver[i].id = i;
        hw->keys->driver[i].name = kDriverNames[i];
    }
    return hw;
}

// A lone device whose wait cannot be ended is polled this long, so that the thread sees
// a stop soon enough.
constexpr int kLoneDeviceWaitMs = 250;

// Polls every device that has keys, in turn, and calls the callback for each event.
// Devices are only added while the thread runs (removed after it stopped), so the list
// is copied under the lock and polled outside it.
static void keyThreadMain(THWD* hw, std::shared_ptr<TKEYCTX> ctx) {
    for (;;) {
        std::vector<TDEVICE*> devs;
        {
            std::lock_guard<std::mutex> g(ctx->m);
            if (ctx->stop) break;
        }
        {
            std::lock_guard<std::mutex> g(hw->m);
            for (auto& d : hw->devices)
                if (d->port->poll) devs.push_back(d.get());
        }
        if (devs.empty()) {
            std::unique_lock<std::mutex> l(ctx->m);
            ctx->cv.wait_for(l, std::chrono::milliseconds(50), [&] { return ctx->stop; });
            continue;
        }
        // Devices polled in turn share 40 ms, so a key on any of them waits little. A lone
        // device's poll returns as soon as a key comes, so it may wait long: no wake-ups at
        // all while nothing is pressed where its port can end the wait (lClose, and a device
        // added, end it), else a few a second.
        int slice = 40 / (int)devs.size();
        if (devs.size() == 1) slice = devs[0]->port->endPoll ? -1 : kLoneDeviceWaitMs;
        else if (slice < 5) slice = 5;
        for (TDEVICE* d : devs) {
            int bits = 0;
            if (!d->port->poll(d, &bits, slice) || !bits) continue;
            int id = driverIdOf(d->port->display);
            {
                std::lock_guard<std::mutex> g(ctx->m);
                if (ctx->stop) break;
                ctx->inCallback = true;
            }
            lKeyCallback cb = ctx->callback.load();
            if (cb) cb(0, bits, &ctx->driver[id]);
            os_wake_input();  // the program's loop redraws what the key changed
            std::lock_guard<std::mutex> g(ctx->m);
            ctx->inCallback = false;
            ctx->cv.notify_all();
            if (ctx->stop) break;
        }
    }
    std::lock_guard<std::mutex> g(ctx->m);
    ctx->exited = true;
    ctx->cv.notify_all();
}

void lClose(THWD* hw) {
    if (!hw) return;
    if (hw->keyThreadRunning) {
        std::shared_ptr<TKEYCTX> ctx = hw->keys;
        std::unique_lock<std::mutex> l(ctx->m);
        ctx->stop = true;
        ctx->cv.notify_all();
        l.unlock();
        {
            std::lock_guard<std::mutex> g(hw->m);
            for (auto& d : hw->devices)
                if (d->port->endPoll) d->port->endPoll(d.get());
        }
        l.lock();
        // A callback blocked on the program's own lock (held by the caller of lClose) must
        // not hang the shut-down: past a short wait the thread is left to finish alone; it
        // touches no device after its callback returns.
        ctx->cv.wait_for(l, std::chrono::milliseconds(1000), [&] { return ctx->exited || ctx->inCallback; });
        bool done = ctx->exited;
        l.unlock();
        if (done)
            hw->keyThread.join();
        else
            hw->keyThread.detach();
        hw->keyThreadRunning = false;
    }
    {
        std::lock_guard<std::mutex> g(hw->m);
        for (auto& d : hw->devices) d->port->close(d.get());
        hw->devices.clear();
    }
    delete hw;
}

int lSelectDevice(THWD* hw, const char* displayDriver, const char* portDriver, int width, int height,
                  int /*zero_or_one*/, int data, const TLDISPLAYWINDOW* window) {
    if (!hw) return 0;
    if (!displayDriver || !driverIdOf(displayDriver)) {
        printf("Orvix: unknown display driver '%s'\n", displayDriver ? displayDriver : "");
        return 0;
    }
    const TORVIXPORT* port = findPort(displayDriver, portDriver);
    if (!port) {
        printf("Orvix: display driver '%s' has no port '%s'\n", displayDriver, portDriver ? portDriver : "");
        return 0;
    }
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
        printf("Orvix: %s/%s: bad display size %i x %i\n", displayDriver, port->name, width, height);
        return 0;
    }
    auto dev = std::make_unique<TDEVICE>();
    dev->port = port;
    dev->hw = hw;
    dev->width = width;
    dev->height = height;
    dev->data = data;
    if (window) dev->window = *window;
    if (!port->open(dev.get())) return 0;
    {
        std::lock_guard<std::mutex> g(hw->m);
        // A key thread waiting on the devices it had takes up the new one too.
        if (port->poll && hw->keyThreadRunning)
            for (auto& d : hw->devices)
                if (d->port->endPoll) d->port->endPoll(d.get());
        hw->devices.push_back(std::move(dev));
    }
    if (port->poll && !hw->keyThreadRunning) {
        hw->keyThread = std::thread(keyThreadMain, hw, hw->keys);
        hw->keyThreadRunning = true;
    }
    return 1;
}

// Brings the device's fitted frame (its size, pixels 0/1, clipped, the rest clear) up to
// date with `f`, touching only the source rows that differ from the last refresh. Returns
// whether any fitted pixel changed.
static bool fitChanged(const TFRAME* f, TDEVICE* d) {
    const int w = d->width, h = d->height;
    const size_t n = (size_t)f->width * f->height;
    bool resized = d->sourceW != f->width || d->sourceH != f->height || d->fitted.size() != (size_t)w * h;
    if (resized) {
        d->fitted.assign((size_t)w * h, 0);
        d->source.assign(n, 0);
        d->sourceW = f->width;
        d->sourceH = f->height;
    }
    const int cw = f->width < w ? f->width : w;
    const int ch = f->height < h ? f->height : h;
    bool changed = resized;
    for (int y = 0; y < f->height; y++) {
        const uint8_t* src = f->buffer + (size_t)y * f->width;
        uint8_t* old = d->source.data() + (size_t)y * f->width;
        if (!resized && memcmp(src, old, (size_t)f->width) == 0) continue;
        memcpy(old, src, (size_t)f->width);
        if (y >= ch) continue;
        uint8_t* dst = d->fitted.data() + (size_t)y * w;
        for (int x = 0; x < cw; x++) {
            uint8_t v = src[x] ? 1 : 0;
            if (dst[x] != v) {
                dst[x] = v;
                changed = true;
            }
        }
    }
    return changed;
}

int lRefresh(TFRAME* frame) {
    if (!frame || !frame->hw || !frame->buffer || frame->width <= 0 || frame->height <= 0) return 0;
    THWD* hw = frame->hw;
    std::lock_guard<std::mutex> g(hw->m);
    int ok = hw->devices.empty() ? 0 : 1;
    for (auto& d : hw->devices) {
        bool changed = fitChanged(frame, d.get());
        // Ports that keep a picture are not sent one they already show; the others (the
        // file device records every refresh) get each one.
        if (d->port->skipSame && d->shown && !changed) continue;
        d->shown = d->port->blit(d.get(), d->fitted.data()) != 0;
        if (!d->shown) ok = 0;
    }
    return ok;
}

int lDriverNameToID(THWD* hw, const char* name, int /*type*/) {
    if (!hw || !name) return 0;
    int id = driverIdOf(name);
    if (!id) return 0;
    std::lock_guard<std::mutex> g(hw->m);
    for (auto& d : hw->devices)
        if (driverIdOf(d->port->display) == id) return id;
    return 0;
}

int lSetDisplayOption(THWD* hw, int driverId, int option, intptr_t value) {
    if (!hw || driverId <= 0 || driverId >= ORVIX_DRV_COUNT) return 0;
    switch (option) {
    case LOPT_DRIVER:  // the record itself is read-only; its userData word is set through it
        return 0;
    case LOPT_UPDATEMODE:
        if ((int)value != LUPDATE_SYNC && (int)value != LUPDATE_ASYNC) return 0;
        hw->updateMode = (int)value;
        return 1;
    case LOPT_KEYCALLBACK: hw->keys->callback.store(reinterpret_cast<lKeyCallback>(value)); return 1;
    }
    return 0;
}

int lGetDisplayOption(THWD* hw, int driverId, int option, intptr_t* value) {
    if (!hw || !value || driverId <= 0 || driverId >= ORVIX_DRV_COUNT) return 0;
    switch (option) {
    case LOPT_DRIVER: *value = reinterpret_cast<intptr_t>(&hw->keys->driver[driverId]); return 1;
    case LOPT_UPDATEMODE: *value = hw->updateMode; return 1;
    case LOPT_KEYCALLBACK: *value = reinterpret_cast<intptr_t>(hw->keys->callback.load()); return 1;
    }
    return 0;
}
