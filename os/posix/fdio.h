// Moving a whole buffer through a descriptor (file, pipe or socket), for the Linux side of
// the seam, the message sockets and the device ports.
#pragma once
#include <cstddef>

// Writes all len bytes to fd. A socket is written with send (sendFlags added, and a peer
// that has gone gives failure instead of SIGPIPE); anything else with write. When the
// descriptor would block, waits for it: at most timeout_ms in all when above 0, not at all
// (a failure) when 0, without limit when negative. 1 when everything was written.
int os_fd_write_all(int fd, const void* buf, size_t len, int timeout_ms, int sendFlags = 0);

// Reads exactly len bytes from fd, waiting as os_fd_write_all does (with a limit, also
// when the descriptor blocks). 0 on end of file, error
// or time-out (what was read by then is lost), 1 when all len bytes arrived.
int os_fd_read_full(int fd, void* buf, size_t len, int timeout_ms);
