// Internal to winmsg: the request and reply records that cross the socket, and where the
// sockets live.
#pragma once
#include <cstdint>
#include <string>

#include "winmsg/winmsg.h"

enum { WINMSG_MAGIC = 0x574D5347u };  // "WMSG"
enum { WINMSG_MAX_COPYDATA = 64 * 1024 };  // larger WM_COPYDATA payloads are refused

// The low bits of a handle number the window inside its process; the high bits hold the
// process id (Linux pids stay below 2^22), so a sender finds the owner's socket from the handle.
enum { WINMSG_INDEX_BITS = 10, WINMSG_INDEX_MASK = (1u << WINMSG_INDEX_BITS) - 1 };

// A probe asks whether the handle exists without running its handler.
enum { WINMSG_FLAG_PROBE = 1 };

struct TWINMSGREQUEST {
    uint32_t magic;
    uint32_t hwnd;
    uint32_t msg;
    uint32_t cbData;  // bytes of copy data following the record (WM_COPYDATA only)
    uint32_t flags;  // WINMSG_FLAG_*
    uint32_t reserved;
    uint64_t wParam;
    int64_t lParam;
    uint64_t dwData;
};

struct TWINMSGREPLY {
    uint32_t magic;
    uint32_t handled;  // 0 when no such window exists in the process
    int64_t result;
};

inline uint32_t winmsg_handle_pid(HWND hwnd) { return hwnd >> WINMSG_INDEX_BITS; }

// The user's private runtime folder ($XDG_RUNTIME_DIR, else /tmp/ampdeck-<uid> made 0700);
// empty when it cannot be made safe.
std::string winmsg_runtime_dir();
// The socket path of the process that owns `pid`'s windows.
std::string winmsg_socket_path(uint32_t pid);
