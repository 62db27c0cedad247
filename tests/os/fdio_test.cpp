// Whole-buffer moves through pipes and sockets: end of file, a silent peer, a gone peer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/posix/fdio.h"

TEST(FdIo, ReadFullNeedsEveryByte) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "abcdef", 6), 6);
    char buf[8] = {};
    EXPECT_EQ(os_fd_read_full(p[0], buf, 4, -1), 1);
    EXPECT_STREQ(buf, "abcd");
    close(p[1]);
    EXPECT_EQ(os_fd_read_full(p[0], buf, 4, -1), 0);  // two bytes, then end of file
    close(p[0]);
}

TEST(FdIo, ASilentPeerEndsTheReadAtTheTimeLimit) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    char c;
    EXPECT_EQ(os_fd_read_full(p[0], &c, 1, 50), 0);  // blocking pipe, nothing written
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(os_fd_read_full(p[0], &c, 1, 0), 0);  // no wait allowed
    close(p[0]);
    close(p[1]);
}

TEST(FdIo, WriteToAGonePeerFailsWithoutSignal) {
    // A pipe raises SIGPIPE unless ignored; a socket must not raise it at all.
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    close(s[1]);
    EXPECT_EQ(os_fd_write_all(s[0], "x", 1, -1), 0);
    close(s[0]);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(os_fd_write_all(p[1], "hello", 5, -1), 1);
    char buf[6] = {};
    EXPECT_EQ(os_fd_read_full(p[0], buf, 5, -1), 1);
    EXPECT_STREQ(buf, "hello");
    close(p[0]);
    close(p[1]);
}

TEST(FdIo, AFullNonBlockingPipeWaitsOnlyWithinTheLimit) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fcntl(p[1], F_SETFL, O_NONBLOCK);
    std::string big(1 << 20, 'x');  // more than a pipe holds
    EXPECT_EQ(os_fd_write_all(p[1], big.data(), big.size(), 0), 0);
    EXPECT_EQ(os_fd_write_all(p[1], big.data(), big.size(), 30), 0);
    close(p[0]);
    close(p[1]);
}
