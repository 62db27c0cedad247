// The peer process of the winmsg tests: one message window whose handler answers in ways
// the parent can check, printed handle first, alive until its stdin closes.
#include "tests/support/child.h"
#include "winmsg/winmsg.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

enum {
    PEER_SLOW = 999,  // sleeps 600 ms, then answers 1
    PEER_COPIES = 998,  // how many WM_COPYDATA messages arrived
    PEER_OFF_MAIN = 997,  // 1 when the handler runs on a thread other than main
    PEER_CALL_BACK = 996,  // sends WM_USER (lParam 5, wParam 0) back to window wParam
};

static std::atomic<int> g_copies{0};

static LRESULT peerHandler(void*, HWND, unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) {
        switch (lParam) {
        case PEER_SLOW: usleep(600000); return 1;
        case PEER_COPIES: return g_copies.load();
        case PEER_OFF_MAIN: return syscall(SYS_gettid) != getpid();
        case PEER_CALL_BACK: return SendMessage((HWND)wParam, WM_USER, 0, 5) + 1000;
        }
        return (LRESULT)(lParam * 3 + (LPARAM)wParam);
    }
    if (msg == WM_COMMAND) return (LRESULT)wParam + 1;
    if (msg == WM_COPYDATA) {
        ++g_copies;
        const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lParam;
        uint32_t sum = 0;
        const unsigned char* p = (const unsigned char*)cds->lpData;
        for (uint32_t i = 0; i < cds->cbData; ++i) sum = sum * 31 + p[i];
        return (LRESULT)(sum ^ (uint32_t)cds->dwData ^ cds->cbData);
    }
    return -1;
}

int child_dispatch(int argc, char** argv) {
    if (argc < 3 || strcmp(argv[1], "--child") != 0) return -1;
    if (strcmp(argv[2], "peer") != 0) return 100;
    HWND wnd = winmsg_create_window(peerHandler, nullptr);
    printf("%u\n", (unsigned)wnd);
    fflush(stdout);
    char buf[64];
    while (read(0, buf, sizeof(buf)) > 0) {}
    winmsg_destroy_window(wnd);
    return 0;
}
