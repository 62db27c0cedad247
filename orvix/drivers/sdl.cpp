// The g15 driver's sdl port: the LCD in a window with four clickable soft keys under it.
// SDL wants its window and events on one thread, so the device runs its own window thread;
// lRefresh hands it the newest frame, and the display's key thread takes the soft-key
// events it queues. F1-F4 in the window are soft keys too; Shift, Ctrl, Alt and the media
// keys reach the key state table. Closing the window presses soft keys 1 and 4 together.
// SDL (and the X11, Wayland and sound libraries it pulls in) is loaded when a window is
// first opened, so that the other ports do not carry it.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <dlfcn.h>
#include <mutex>

#include "orvix/display.h"
#include "os/keys.h"

enum { SDL_SCALE = 4, SDL_BAR = 36, SDL_MARGIN = 8 };

#ifndef ORVIX_SDL_SONAME
#define ORVIX_SDL_SONAME "libSDL2-2.0.so.0"
#endif

// The SDL entry points the port uses, resolved once the library is loaded.
struct TSDLAPI {
    decltype(&SDL_GetWindowSurface) GetWindowSurface = nullptr;
    decltype(&SDL_MapRGB) MapRGB = nullptr;
    decltype(&SDL_FillRect) FillRect = nullptr;
    decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface = nullptr;
    decltype(&SDL_GetModState) GetModState = nullptr;
    decltype(&SDL_SetHint) SetHint = nullptr;
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&SDL_PollEvent) PollEvent = nullptr;
    decltype(&SDL_WaitEventTimeout) WaitEventTimeout = nullptr;
    decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
    decltype(&SDL_Quit) Quit = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_Delay) Delay = nullptr;
};
static TSDLAPI sdl;

template <typename F>
static bool resolve(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

// Loads the library once; false when it cannot be loaded, with the reason in `why`.
static bool loadSdl(const char** why) {
    static std::once_flag once;
    static bool ok = false;
    static char reason[256] = "";
    std::call_once(once, [] {
        void* lib = dlopen(ORVIX_SDL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            snprintf(reason, sizeof reason, "%s", e ? e : "cannot load " ORVIX_SDL_SONAME);
            return;
        }
        ok = resolve(lib, "SDL_GetWindowSurface", sdl.GetWindowSurface) && resolve(lib, "SDL_MapRGB", sdl.MapRGB) &&
             resolve(lib, "SDL_FillRect", sdl.FillRect) &&
             resolve(lib, "SDL_UpdateWindowSurface", sdl.UpdateWindowSurface) &&
             resolve(lib, "SDL_GetModState", sdl.GetModState) && resolve(lib, "SDL_SetHint", sdl.SetHint) &&
             resolve(lib, "SDL_InitSubSystem", sdl.InitSubSystem) &&
             resolve(lib, "SDL_CreateWindow", sdl.CreateWindow) && resolve(lib, "SDL_PollEvent", sdl.PollEvent) &&
             resolve(lib, "SDL_WaitEventTimeout", sdl.WaitEventTimeout) &&
             resolve(lib, "SDL_DestroyWindow", sdl.DestroyWindow) && resolve(lib, "SDL_Quit", sdl.Quit) &&
             resolve(lib, "SDL_GetError", sdl.GetError) && resolve(lib, "SDL_Delay", sdl.Delay);
        if (!ok) snprintf(reason, sizeof reason, "%s lacks a function this port uses", ORVIX_SDL_SONAME);
    });
    *why = reason;
    return ok;
}

struct TSDLDEV {
    std::mutex m;
    std::condition_variable cv;
    std::thread thread;
    bool stop = false;
    int started = 0;  // 1 window up, -1 failed
    std::vector<uint8_t> frame;
    bool dirty = false;
    unsigned presented = 0;  // frames shown, for sync refreshes
    std::deque<int> keys;  // soft-key bits waiting for the key thread
    std::deque<int> mods;  // Shift | Ctrl << 1 | Alt << 2 at each key
    int w = 0, h = 0;
};

static int winWidth(const TDEVICE* d) { return d->width * SDL_SCALE + 2 * SDL_MARGIN; }
static int winHeight(const TDEVICE* d) { return d->height * SDL_SCALE + 2 * SDL_MARGIN + SDL_BAR; }

// Button i (0-3) under the LCD.
static SDL_Rect buttonRect(const TDEVICE* d, int i) {
    int ww = winWidth(d);
    int bw = ww / 4 - 2 * SDL_MARGIN;
    return SDL_Rect{i * ww / 4 + SDL_MARGIN, d->height * SDL_SCALE + 2 * SDL_MARGIN + 4, bw, SDL_BAR - 12};
}

static void draw(SDL_Window* win, const TDEVICE* d, const std::vector<uint8_t>& px) {
    SDL_Surface* s = sdl.GetWindowSurface(win);
    if (!s) return;
    Uint32 bg = sdl.MapRGB(s->format, 0x20, 0x22, 0x24);
    Uint32 lcd = sdl.MapRGB(s->format, 0xB8, 0xD8, 0x60);
    Uint32 ink = sdl.MapRGB(s->format, 0x10, 0x18, 0x10);
    Uint32 key = sdl.MapRGB(s->format, 0x70, 0x74, 0x78);
    sdl.FillRect(s, nullptr, bg);
    SDL_Rect r{SDL_MARGIN, SDL_MARGIN, d->width * SDL_SCALE, d->height * SDL_SCALE};
    sdl.FillRect(s, &r, lcd);
    for (int y = 0; y < d->height; y++)
        for (int x = 0; x < d->width; x++)
            if (px[(size_t)y * d->width + x]) {
                SDL_Rect p{SDL_MARGIN + x * SDL_SCALE, SDL_MARGIN + y * SDL_SCALE, SDL_SCALE, SDL_SCALE};
                sdl.FillRect(s, &p, ink);
            }
    // Soft keys, each marked with as many dots as its number.
    for (int i = 0; i < 4; i++) {
        SDL_Rect b = buttonRect(d, i);
        sdl.FillRect(s, &b, key);
        for (int k = 0; k <= i; k++) {
            SDL_Rect dot{b.x + b.w / 2 - (i * 10) / 2 + k * 10 - 3, b.y + b.h / 2 - 3, 6, 6};
            sdl.FillRect(s, &dot, lcd);
        }
    }
    sdl.UpdateWindowSurface(win);
}

static int virtualKeyOf(SDL_Keycode k) {
    switch (k) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_AUDIOMUTE: return VK_VOLUME_MUTE;
    case SDLK_VOLUMEDOWN: return VK_VOLUME_DOWN;
    case SDLK_VOLUMEUP: return VK_VOLUME_UP;
    case SDLK_AUDIONEXT: return VK_MEDIA_NEXT_TRACK;
    case SDLK_AUDIOPREV: return VK_MEDIA_PREV_TRACK;
    case SDLK_AUDIOSTOP: return VK_MEDIA_STOP;
    case SDLK_AUDIOPLAY: return VK_MEDIA_PLAY_PAUSE;
    }
    return 0;
}

static void queueKey(TSDLDEV* s, int bits) {
    SDL_Keymod m = sdl.GetModState();
    int mods = ((m & KMOD_SHIFT) ? 1 : 0) | ((m & KMOD_CTRL) ? 2 : 0) | ((m & KMOD_ALT) ? 4 : 0);
    std::lock_guard<std::mutex> l(s->m);
    s->keys.push_back(bits);
    s->mods.push_back(mods);
}

// True when the window must be painted again: X keeps no copy of a window's contents, so
// one that was covered, or drawn before it was mapped, shows nothing until repainted.
static bool handleEvent(TDEVICE* d, TSDLDEV* s, const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT) {
        return e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
               e.window.event == SDL_WINDOWEVENT_RESTORED;
    } else if (e.type == SDL_QUIT) {
        queueKey(s, 1 | 8);
    } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        SDL_Point p{e.button.x, e.button.y};
        for (int i = 0; i < 4; i++) {
            SDL_Rect b = buttonRect(d, i);
            if (SDL_PointInRect(&p, &b)) queueKey(s, 1 << i);
        }
    } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        SDL_Keycode k = e.key.keysym.sym;
        bool down = e.type == SDL_KEYDOWN;
        if (down && !e.key.repeat && k >= SDLK_F1 && k <= SDLK_F4) queueKey(s, 1 << (k - SDLK_F1));
        if (int vk = virtualKeyOf(k)) os_keys_set_down(vk, down ? 1 : 0);
    }
    return false;
}

static void windowThread(TDEVICE* d, TSDLDEV* s) {
    SDL_Window* win = nullptr;
    // The program handles SIGINT and SIGTERM itself (it restores the terminal and the
    // keyboard's lights); SDL's own handlers would turn them into a window event it ignores.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) == 0) {
        int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
        if (d->window.right > d->window.left) {
            x = d->window.left;
            y = d->window.top;
        }
        win = sdl.CreateWindow("ampdeck LCD", x, y, winWidth(d), winHeight(d), SDL_WINDOW_SHOWN);
    }
    {
        std::lock_guard<std::mutex> l(s->m);
        s->started = win ? 1 : -1;
        s->cv.notify_all();
    }
    if (!win) return;
    std::vector<uint8_t> px((size_t)d->width * d->height, 0);
    draw(win, d, px);
    for (;;) {
        SDL_Event e;
        bool exposed = false;
        while (sdl.PollEvent(&e)) exposed |= handleEvent(d, s, e);
        if (exposed) draw(win, d, px);  // the picture last shown
        {
            std::unique_lock<std::mutex> l(s->m);
            if (s->stop) break;
            bool redraw = s->dirty;
            if (redraw) {
                px = s->frame;
                s->dirty = false;
            }
            l.unlock();
            if (redraw) {
                draw(win, d, px);
                l.lock();
                s->presented++;
                s->cv.notify_all();
            }
        }
        sdl.WaitEventTimeout(nullptr, 10);
    }
    sdl.DestroyWindow(win);
    sdl.Quit();
}

static int sdlOpen(TDEVICE* d) {
    const char* why = nullptr;
    if (!loadSdl(&why)) {
        printf("Orvix: g15/sdl: no window: %s\n", why);
        return 0;
    }
    auto* s = new TSDLDEV;
    d->priv = s;
    s->thread = std::thread(windowThread, d, s);
    std::unique_lock<std::mutex> l(s->m);
    s->cv.wait_for(l, std::chrono::seconds(5), [&] { return s->started != 0; });
    if (s->started == 1) return 1;
    s->stop = true;
    l.unlock();
    s->thread.join();  // the thread has returned or returns before touching the window
    printf("Orvix: g15/sdl: no window: %s\n", sdl.GetError());
    delete s;
    d->priv = nullptr;
    return 0;
}

static void sdlClose(TDEVICE* d) {
    auto* s = static_cast<TSDLDEV*>(d->priv);
    if (!s) return;
    {
        std::lock_guard<std::mutex> l(s->m);
        s->stop = true;
    }
    s->thread.join();
    delete s;
    d->priv = nullptr;
}

static int sdlBlit(TDEVICE* d, const uint8_t* px) {
    auto* s = static_cast<TSDLDEV*>(d->priv);
    std::unique_lock<std::mutex> l(s->m);
    s->frame.assign(px, px + (size_t)d->width * d->height);
    s->dirty = true;
    // In sync mode the refresh returns once the window shows the frame (bounded wait).
    if (d->hw->updateMode == LUPDATE_SYNC) {
        unsigned target = s->presented + 1;
        s->cv.wait_for(l, std::chrono::milliseconds(200), [&] { return s->presented >= target; });
    }
    return 1;
}

static int sdlPoll(TDEVICE* d, int* bits, int timeout_ms) {
    auto* s = static_cast<TSDLDEV*>(d->priv);
    int mods;
    {
        std::lock_guard<std::mutex> l(s->m);
        if (s->keys.empty()) {
            mods = -1;
        } else {
            *bits = s->keys.front();
            mods = s->mods.front();
            s->keys.pop_front();
            s->mods.pop_front();
        }
    }
    if (mods < 0) {
        sdl.Delay((Uint32)timeout_ms);
        return 0;
    }
    // The modifiers of the click, readable through the key state during the callback.
    os_keys_set_down(VK_SHIFT, mods & 1);
    os_keys_set_down(VK_CONTROL, (mods >> 1) & 1);
    os_keys_set_down(VK_MENU, (mods >> 2) & 1);
    return 1;
}

const TORVIXPORT orvix_port_sdl = {"g15", "sdl", 1, sdlOpen, sdlClose, sdlBlit, sdlPoll, nullptr};
