// One key-state table for the whole process, fed by every input source.
#include "os/keys.h"
#include "os/clock.h"
#include "os/wake.h"

#include <mutex>

struct TKEYSTATE {
    bool down;  // reported down by a source with key-up events
    bool pressed;  // went down since the last GetAsyncKeyState of this key
    bool timed;  // held until holdUntil (sources without key-up)
    uint32_t holdUntil;
};

static std::mutex g_keysLock;
static TKEYSTATE g_keys[256];

static bool validKey(int vk) { return vk >= 0 && vk < 256; }

// Caller holds g_keysLock. A timed hold counts as down until its moment passes; tick
// arithmetic is unsigned so it survives the 32-bit wrap.
static bool isDown(TKEYSTATE& k) {
    if (k.down) return true;
    if (k.timed) {
        if ((int32_t)(k.holdUntil - GetTickCount()) > 0) return true;
        k.timed = false;
    }
    return false;
}

short GetAsyncKeyState(int vk) {
    if (!validKey(vk)) return 0;
    std::lock_guard<std::mutex> hold(g_keysLock);
    TKEYSTATE& k = g_keys[vk];
    short r = isDown(k) ? (short)0x8000 : 0;
    if (k.pressed) r |= 1;
    k.pressed = false;
    return r;
}

short GetKeyState(int vk) {
    if (!validKey(vk)) return 0;
    std::lock_guard<std::mutex> hold(g_keysLock);
    return isDown(g_keys[vk]) ? (short)0x8000 : 0;
}

void os_keys_set_down(int vk, int down) {
    if (!validKey(vk)) return;
    std::lock_guard<std::mutex> hold(g_keysLock);
    TKEYSTATE& k = g_keys[vk];
    if (down && !k.down) k.pressed = true;
    k.down = down != 0;
    os_wake_input();
}

void os_keys_tap(int vk) {
    if (!validKey(vk)) return;
    std::lock_guard<std::mutex> hold(g_keysLock);
    g_keys[vk].pressed = true;
    os_wake_input();
}

void os_keys_hold_for(int vk, int ms) {
    if (!validKey(vk) || ms <= 0) return;
    std::lock_guard<std::mutex> hold(g_keysLock);
    TKEYSTATE& k = g_keys[vk];
    uint32_t until = GetTickCount() + (uint32_t)ms;
    if (!isDown(k)) k.pressed = true;
    // A second hold extends, never shortens, the first.
    if (!k.timed || (int32_t)(until - k.holdUntil) > 0) k.holdUntil = until;
    k.timed = true;
    os_wake_input();
}
