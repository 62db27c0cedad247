// Key state table: fed by the input sources (terminal decoder, G15 drivers, event devices),
// read with Windows key-state semantics.
#pragma once

#if defined(_WIN32)
// The system keeps the key state: the VK_ codes, GetAsyncKeyState and GetKeyState are its own.
#include <windows.h>
#else
enum {
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,
    VK_VOLUME_MUTE = 173,
    VK_VOLUME_DOWN = 174,
    VK_VOLUME_UP = 175,
    VK_MEDIA_NEXT_TRACK = 176,
    VK_MEDIA_PREV_TRACK = 177,
    VK_MEDIA_STOP = 178,
    VK_MEDIA_PLAY_PAUSE = 179,
};

// Bit 15 (0x8000): held down now; bit 0: pressed since the last GetAsyncKeyState of this key.
short GetAsyncKeyState(int vk);
// Bit 15: held down now (no press memory is consumed).
short GetKeyState(int vk);

// Input sources report here.
void os_keys_set_down(int vk, int down);  // key went down (1) or up (0)
void os_keys_tap(int vk);  // a press and release (terminals give no key-up)
void os_keys_hold_for(int vk, int ms);  // held down for the next `ms` milliseconds
#endif
