// Sockets of killed processes are removed when a server starts; live ones stay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "winmsg/winmsg.h"

static LRESULT nothing(void*, HWND, unsigned, WPARAM, LPARAM) { return 0; }

// Leaves a listening socket file at path, as a killed process would.
static void leaveSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, (sockaddr*)&addr, sizeof addr), 0);
    close(fd);  // the file stays
}

TEST(StaleSockets, ServerStartRemovesThoseOfGoneProcessesOnly) {
    char t[] = "/tmp/ampdeck-stale-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    std::string dir = t;
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string dead = dir + "/winmsg-" + std::to_string(gone);
    const std::string live = dir + "/winmsg-" + std::to_string(getpid());  // this process
    const std::string other = dir + "/winmsg-notapid";
    leaveSocket(dead);
    leaveSocket(live);
    leaveSocket(other);
    // A fresh process with this runtime folder starts its server by making a window.
    pid_t child = fork();
    if (child == 0) {
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        _exit(winmsg_create_window(nothing, nullptr) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    EXPECT_NE(lstat(dead.c_str(), &st), 0);
    EXPECT_EQ(lstat(live.c_str(), &st), 0);
    EXPECT_EQ(lstat(other.c_str(), &st), 0);
    (void)!system(("rm -rf '" + dir + "'").c_str());
}
