// Window messages between and inside processes.
// A window is a 32-bit handle plus a handler registered in its process. Same process: direct
// call. Other process: a Unix domain socket named from the handle in the user's runtime
// directory (mode 0600), synchronous, with a bounded wait; a dead or silent peer answers 0.
#pragma once
#include <cstdint>
#include <cstddef>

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

// Handler: for WM_COPYDATA lParam points at a COPYDATASTRUCT valid for the call.
// Cross-process messages run the handler on a thread of the owning process.
typedef LRESULT (*WINMSG_HANDLER)(void* user, HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam);

HWND winmsg_create_window(WINMSG_HANDLER handler, void* user);
void winmsg_destroy_window(HWND hwnd);
LRESULT SendMessage(HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam);
// Bound on a cross-process round trip (default 1000 ms).
void winmsg_set_timeout_ms(int ms);
int winmsg_is_window(HWND hwnd);
