// Fuzzes the message socket's request reader: any bytes sent by a client of the same user,
// served one request after another as the server thread does, to a window of this process
// that checks what reaches it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "winmsg/server.h"
#include "winmsg/wire.h"

static LRESULT checkingWindow(void*, HWND, unsigned msg, WPARAM, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lParam;
        if (!cds || cds->cbData > WINMSG_MAX_COPYDATA || (cds->cbData && !cds->lpData)) abort();
        volatile unsigned char sum = 0;
        for (uint32_t i = 0; i < cds->cbData; i++) sum ^= ((const unsigned char*)cds->lpData)[i];
        (void)sum;
    }
    return 7;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HWND wnd = winmsg_create_window(checkingWindow, nullptr);
    if (size < 1) return 0;
    // Byte 0, bit 0: aim every request at our window (a client would know its handle);
    // the rest is what the client sends.
    const bool aim = data[0] & 1;
    std::string bytes((const char*)data + 1, size - 1);
    for (size_t at = 0; aim && at + sizeof(TWINMSGREQUEST) <= bytes.size(); at += sizeof(TWINMSGREQUEST)) {
        TWINMSGREQUEST req;
        memcpy(&req, bytes.data() + at, sizeof req);
        req.hwnd = wnd;
        memcpy(&bytes[at], &req, sizeof req);
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) abort();
    // Sent whole, then closed: the reader sees the end instead of waiting for more.
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(sv[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += (size_t)n;
    }
    shutdown(sv[1], SHUT_WR);
    int served = 0;
    while (winmsg_serve_one(sv[0])) served++;
    shutdown(sv[0], SHUT_WR);
    // One whole reply per request served, each with the magic.
    TWINMSGREPLY reply;
    for (int i = 0; i < served; i++) {
        size_t got = 0;
        while (got < sizeof reply) {
            ssize_t n = recv(sv[1], (char*)&reply + got, sizeof reply - got, 0);
            if (n <= 0) abort();
            got += (size_t)n;
        }
        if (reply.magic != WINMSG_MAGIC) abort();
    }
    close(sv[0]);
    close(sv[1]);
    return 0;
}
