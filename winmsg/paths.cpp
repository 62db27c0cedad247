// Where the message sockets live: a folder only this user can enter.
#include "winmsg/wire.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

static bool privateDir(const std::string& dir) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return false;
    // A folder someone else owns, or a symlink planted in /tmp, must not receive our sockets.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

std::string winmsg_runtime_dir() {
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        struct stat st {};
        if (stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) return xdg;
    }
    std::string dir = "/tmp/ampdeck-" + std::to_string((unsigned)getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
    if (!privateDir(dir)) return "";
    return dir;
}

std::string winmsg_socket_path(uint32_t pid) {
    std::string dir = winmsg_runtime_dir();
    if (dir.empty()) return "";
    return dir + "/winmsg-" + std::to_string(pid);
}
