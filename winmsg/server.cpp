// The receiving side of cross-process messages.
#include "winmsg/server.h"
#include "winmsg/wire.h"
#include "os/posix/fdio.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct TSERVER {
    std::mutex lock;
    uint32_t pid = 0;  // the process that started it (a forked child has none)
    int listenFd = -1;
    int wakeFd = -1;
    std::string path;
    std::thread* thread = nullptr;  // never freed in a forked child, where it is not ours

    // Stops the thread and removes the socket when the process ends normally.
    ~TSERVER() {
        if (pid != (uint32_t)getpid() || !thread) return;
        uint64_t one = 1;
        if (write(wakeFd, &one, sizeof(one)) < 0) {}
        thread->join();
        delete thread;
        close(listenFd);
        close(wakeFd);
        unlink(path.c_str());
    }
};

static TSERVER g_server;

// Handles one request on a connection; false when the connection is to be closed.
bool winmsg_serve_one(int fd) {
    TWINMSGREQUEST req{};
    if (!os_fd_read_full(fd, &req, sizeof(req), 0) || req.magic != WINMSG_MAGIC) return false;
    if (req.cbData > WINMSG_MAX_COPYDATA) return false;
    std::vector<unsigned char> data(req.cbData);
    if (req.cbData && !os_fd_read_full(fd, data.data(), req.cbData, 0)) return false;

    TWINMSGREPLY reply{};
    reply.magic = WINMSG_MAGIC;
    if (winmsg_handle_pid(req.hwnd) == (uint32_t)getpid()) {
        if (req.flags & WINMSG_FLAG_PROBE) {
            reply.handled = (uint32_t)winmsg_is_window(req.hwnd);
        } else {
            LRESULT result = 0;
            LPARAM lParam = (LPARAM)req.lParam;
            COPYDATASTRUCT cds{};
            if (req.msg == WM_COPYDATA) {
                cds.dwData = (uintptr_t)req.dwData;
                cds.cbData = req.cbData;
                cds.lpData = req.cbData ? data.data() : nullptr;
                lParam = (LPARAM)&cds;
            }
            reply.handled = (uint32_t)winmsg_deliver_local(req.hwnd, req.msg, (WPARAM)req.wParam, lParam, &result);
            reply.result = (int64_t)result;
        }
    }
    return os_fd_write_all(fd, &reply, sizeof(reply), 0);
}

// Only processes of this user may talk to our windows.
static bool sameUser(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

static void serverLoop(int listenFd, int wakeFd) {
    std::vector<int> conns;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wakeFd, POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0});
        for (int c : conns) fds.push_back({c, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        std::vector<int> keep;
        for (size_t i = 2; i < fds.size(); ++i) {
            int c = fds[i].fd;
            if (fds[i].revents == 0 || winmsg_serve_one(c)) {
                keep.push_back(c);
            } else {
                close(c);
            }
        }
        conns.swap(keep);
        if (fds[1].revents & POLLIN) {
            int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                if (!sameUser(c)) {
                    close(c);
                } else {
                    // A client that stalls mid-request cannot hold the thread for long.
                    struct timeval tv {
                        1, 0
                    };
                    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
                    setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
                    conns.push_back(c);
                }
            }
        }
    }
    for (int c : conns) close(c);
}

// Sockets named "winmsg-<pid>" whose process is gone were left by programs that were
// killed: nobody answers on them any more, so they are removed when a server starts.
static void removeStaleSockets(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (strncmp(name, "winmsg-", 7) != 0 || !name[7]) continue;
        char* end = nullptr;
        long pid = strtol(name + 7, &end, 10);
        if (*end || pid <= 0 || pid > INT32_MAX) continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to ask
        std::string path = dir + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) unlink(path.c_str());
    }
    closedir(d);
}

int winmsg_server_start() {
    std::lock_guard<std::mutex> hold(g_server.lock);
    uint32_t pid = (uint32_t)getpid();
    if (g_server.pid == pid) return 1;
    if (g_server.pid != 0) {
        // Forked from a process that listened: its thread did not come along.
        g_server.thread = nullptr;
        if (g_server.listenFd >= 0) close(g_server.listenFd);
        if (g_server.wakeFd >= 0) close(g_server.wakeFd);
        g_server.pid = 0;
        g_server.listenFd = g_server.wakeFd = -1;
    }
    std::string path = winmsg_socket_path(pid);
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) return 0;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket left by an earlier process with our pid is stale: that process is gone.
    unlink(path.c_str());
    removeStaleSockets(winmsg_runtime_dir());
    if (bind(fd, (sockaddr*)&addr, sizeof(addr)) != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, 64) != 0) {
        close(fd);
        unlink(path.c_str());
        return 0;
    }
    int wake = eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        close(fd);
        unlink(path.c_str());
        return 0;
    }
    g_server.listenFd = fd;
    g_server.wakeFd = wake;
    g_server.path = path;
    g_server.thread = new std::thread(serverLoop, fd, wake);
    g_server.pid = pid;
    return 1;
}
