#include "os/posix/fdio.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Monotonic milliseconds; clock_gettime is safe in a signal handler, which the terminal
// port's restore runs in.
static int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// After EAGAIN: waits for `events` within what is left of the time allowed; false when
// no wait is allowed or the time is up.
static bool waitReady(int fd, short events, int timeout_ms, int64_t deadline) {
    if (timeout_ms == 0) return false;
    int left = -1;
    if (timeout_ms > 0) {
        int64_t l = deadline - nowMs();
        if (l <= 0) return false;
        left = (int)l;
    }
    pollfd p{fd, events, 0};
    int r;
    do r = poll(&p, 1, left);
    while (r < 0 && errno == EINTR && timeout_ms < 0);
    return r > 0;
}

int os_fd_write_all(int fd, const void* buf, size_t len, int timeout_ms, int sendFlags) {
    const char* p = static_cast<const char*>(buf);
    int64_t deadline = timeout_ms > 0 ? nowMs() + timeout_ms : 0;
    bool socket = true;
    while (len > 0) {
        ssize_t n = socket ? send(fd, p, len, sendFlags | MSG_NOSIGNAL) : write(fd, p, len);
        if (n < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (n > 0) {
            p += n;
            len -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(fd, POLLOUT, timeout_ms, deadline))
            continue;
        return 0;
    }
    return 1;
}

int os_fd_read_full(int fd, void* buf, size_t len, int timeout_ms) {
    char* p = static_cast<char*>(buf);
    int64_t deadline = timeout_ms > 0 ? nowMs() + timeout_ms : 0;
    while (len > 0) {
        // With a time limit, a blocking descriptor is waited on before it is read too.
        if (timeout_ms > 0 && !waitReady(fd, POLLIN, timeout_ms, deadline)) return 0;
        ssize_t n = read(fd, p, len);
        if (n > 0) {
            p += n;
            len -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(fd, POLLIN, timeout_ms, deadline)) continue;
        return 0;
    }
    return 1;
}
