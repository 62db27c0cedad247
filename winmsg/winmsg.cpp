// Message windows: a handle table for this process, direct calls inside it, and the sending
// side of messages to other processes.
#include "winmsg/winmsg.h"
#include "winmsg/server.h"
#include "winmsg/wire.h"
#include "os/posix/fdio.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

struct TWINDOW {
    WINMSG_HANDLER handler;
    void* user;
};

static std::mutex g_tableLock;
// Never destroyed: the server thread may still look windows up while the program exits.
static std::map<HWND, TWINDOW>& g_windows = *new std::map<HWND, TWINDOW>;
static uint32_t g_tablePid = 0;  // the process the table belongs to (a forked child starts anew)
static uint32_t g_nextIndex = 1;
static std::atomic<int> g_timeoutMs{1000};

// This process's id, asked of the system once: every message looks at it to tell a local
// window from another process's. A forked child forgets it and asks again.
static std::atomic<uint32_t> g_selfPid{0};

static uint32_t selfPid() {
    uint32_t pid = g_selfPid.load(std::memory_order_relaxed);
    if (pid) return pid;
    static const int registered = pthread_atfork(nullptr, nullptr, [] { g_selfPid.store(0); });
    (void)registered;
    pid = (uint32_t)getpid();
    g_selfPid.store(pid, std::memory_order_relaxed);
    return pid;
}

// Caller holds g_tableLock.
static void resetAfterFork() {
    uint32_t pid = selfPid();
    if (g_tablePid == pid) return;
    g_windows.clear();
    g_nextIndex = 1;
    g_tablePid = pid;
}

HWND winmsg_create_window(WINMSG_HANDLER handler, void* user) {
    if (!handler) return 0;
    uint32_t pid = selfPid();
    if (pid >= (1u << (32 - WINMSG_INDEX_BITS))) return 0;
    if (!winmsg_server_start()) return 0;
    std::lock_guard<std::mutex> hold(g_tableLock);
    resetAfterFork();
    for (uint32_t tries = 0; tries < WINMSG_INDEX_MASK; ++tries) {
        uint32_t index = g_nextIndex;
        g_nextIndex = g_nextIndex % WINMSG_INDEX_MASK + 1;
        HWND hwnd = (pid << WINMSG_INDEX_BITS) | index;
        if (g_windows.count(hwnd)) continue;
        g_windows[hwnd] = TWINDOW{handler, user};
        return hwnd;
    }
    return 0;
}

void winmsg_destroy_window(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_tableLock);
    resetAfterFork();
    g_windows.erase(hwnd);
}

int winmsg_deliver_local(HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    TWINDOW w{};
    {
        std::lock_guard<std::mutex> hold(g_tableLock);
        resetAfterFork();
        auto it = g_windows.find(hwnd);
        if (it == g_windows.end()) return 0;
        w = it->second;
    }
    // Called without the table lock, so a handler may create, destroy or send freely.
    *result = w.handler(w.user, hwnd, msg, wParam, lParam);
    return 1;
}

void winmsg_set_timeout_ms(int ms) { g_timeoutMs = ms > 0 ? ms : 1; }

static int64_t nowMs() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Connects without blocking; a missing or dead owner fails at once.
static int connectTo(uint32_t pid) {
    std::string path = winmsg_socket_path(pid);
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, (sockaddr*)&addr, sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The time left before the deadline, at least 1 ms so a last try still waits briefly.
static int leftMs(int64_t deadline) {
    int64_t left = deadline - nowMs();
    return left < 1 ? 1 : (int)left;
}

// Moves all of buf before the deadline; false on error, hang-up or time out.
static bool sendAll(int fd, const void* buf, size_t len, int64_t deadline) {
    return os_fd_write_all(fd, buf, len, leftMs(deadline));
}

static bool recvAll(int fd, void* buf, size_t len, int64_t deadline) {
    return os_fd_read_full(fd, buf, len, leftMs(deadline));
}

// One open connection per peer process and per sending thread, so round trips of one
// thread never interleave with another's and need no lock.
struct TCONNCACHE {
    std::map<uint32_t, int> fds;
    ~TCONNCACHE() {
        for (auto& kv : fds) close(kv.second);
    }
};
static thread_local TCONNCACHE t_conns;

static void dropConnection(uint32_t pid) {
    auto it = t_conns.fds.find(pid);
    if (it == t_conns.fds.end()) return;
    close(it->second);
    t_conns.fds.erase(it);
}

static LRESULT sendRemote(HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam) {
    TWINMSGREQUEST req{};
    req.magic = WINMSG_MAGIC;
    req.hwnd = hwnd;
    req.msg = msg;
    req.wParam = (uint64_t)wParam;
    req.lParam = (int64_t)lParam;
    const void* data = nullptr;
    if (msg == WM_COPYDATA) {
        const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lParam;
        if (!cds || cds->cbData > WINMSG_MAX_COPYDATA || (cds->cbData && !cds->lpData)) return 0;
        req.dwData = cds->dwData;
        req.cbData = cds->cbData;
        req.lParam = 0;  // the address means nothing in the receiver
        data = cds->lpData;
    }
    uint32_t pid = winmsg_handle_pid(hwnd);
    int64_t deadline = nowMs() + g_timeoutMs.load();
    // A cached connection may have been closed by its owner since the last use: a send that
    // fails before anything was delivered is tried once more on a fresh connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool cached = t_conns.fds.count(pid) != 0;
        int fd;
        if (cached) {
            fd = t_conns.fds[pid];
        } else {
            fd = connectTo(pid);
            if (fd < 0) return 0;
            t_conns.fds[pid] = fd;
        }
        bool sent = sendAll(fd, &req, sizeof(req), deadline);
        if (sent && req.cbData) sent = sendAll(fd, data, req.cbData, deadline);
        if (!sent) {
            dropConnection(pid);
            if (cached) continue;
            return 0;
        }
        TWINMSGREPLY reply{};
        if (!recvAll(fd, &reply, sizeof(reply), deadline) || reply.magic != WINMSG_MAGIC) {
            // Timed out or the owner died: a late reply must not be read as the next one's.
            dropConnection(pid);
            return 0;
        }
        return reply.handled ? (LRESULT)reply.result : 0;
    }
    return 0;
}

LRESULT SendMessage(HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == 0) return 0;
    uint32_t pid = winmsg_handle_pid(hwnd);
    if (pid == selfPid()) {
        LRESULT result = 0;
        winmsg_deliver_local(hwnd, msg, wParam, lParam, &result);
        return result;
    }
    return sendRemote(hwnd, msg, wParam, lParam);
}

int winmsg_is_window(HWND hwnd) {
    if (hwnd == 0) return 0;
    uint32_t pid = winmsg_handle_pid(hwnd);
    if (pid == selfPid()) {
        std::lock_guard<std::mutex> hold(g_tableLock);
        resetAfterFork();
        return g_windows.count(hwnd) ? 1 : 0;
    }
    // Another process's window exists while its owner listens and knows the handle.
    int fd = connectTo(pid);
    if (fd < 0) return 0;
    TWINMSGREQUEST req{};
    req.magic = WINMSG_MAGIC;
    req.hwnd = hwnd;
    req.flags = WINMSG_FLAG_PROBE;
    TWINMSGREPLY reply{};
    int64_t deadline = nowMs() + g_timeoutMs.load();
    bool ok = sendAll(fd, &req, sizeof(req), deadline) && recvAll(fd, &reply, sizeof(reply), deadline);
    close(fd);
    return ok && reply.magic == WINMSG_MAGIC && reply.handled ? 1 : 0;
}
