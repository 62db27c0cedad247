// Window messages between and inside processes.
// A window is a 32-bit handle plus a handler registered in its process. Same process: direct
// call. Other process: a Unix domain socket named from the handle in the user's runtime
// directory (mode 0600), synchronous, with a bounded wait; a dead or silent peer answers 0.
#pragma once
#include <cstdint>
#include <cstddef>

#if defined(_WIN32)
// Windows: real windows and messages. HWND, WPARAM, LPARAM, LRESULT, WM_USER, WM_COMMAND,
// WM_COPYDATA and COPYDATASTRUCT are the system's. A window made here belongs to a thread
// of its own that answers its messages; SendMessage below is the system's send with a
// bounded wait (SendMessageTimeout), so a hung or dead window answers 0.
#include <windows.h>
#undef SendMessage
#else
typedef uint32_t HWND;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

enum { WM_USER = 0x400, WM_COMMAND = 0x111, WM_COPYDATA = 0x4A };

struct COPYDATASTRUCT {
    uintptr_t dwData;
    uint32_t cbData;
    const void* lpData;
};
#endif

// The shared block keeps the player's window in a 32-bit field. Window handles are 32 bits
// wide on every Windows (64-bit processes sign-extend them), so the field converts both ways.
inline uint32_t winmsg_hwnd_to32(HWND hwnd) { return (uint32_t)(uintptr_t)hwnd; }
inline HWND winmsg_hwnd_from32(uint32_t value) { return (HWND)(intptr_t)(int32_t)value; }

// Handler: for WM_COPYDATA lParam points at a COPYDATASTRUCT valid for the call.
// Cross-process messages run the handler on a thread of the owning process.
typedef LRESULT (*WINMSG_HANDLER)(void* user, HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam);

HWND winmsg_create_window(WINMSG_HANDLER handler, void* user);
void winmsg_destroy_window(HWND hwnd);
LRESULT SendMessage(HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam);
// Bound on a cross-process round trip (default 1000 ms).
void winmsg_set_timeout_ms(int ms);
int winmsg_is_window(HWND hwnd);
