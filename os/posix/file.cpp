#include "os/file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "os/posix/error.h"
#include "os/posix/fdio.h"

// The file a path finally names: a symbolic link is replaced through, never over.
static std::string finalTarget(const char* path) {
    std::string p = path;
    for (int hops = 0; hops < 16; hops++) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[PATH_MAX];
        ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return p;
        buf[n] = 0;
        if (buf[0] == '/') {
            p = buf;
        } else {
            size_t slash = p.rfind('/');
            p = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + buf;
        }
    }
    return p;
}

int os_write_file_atomic(const char* path, const void* data, size_t len, int durable) {
    if (!path || !*path || (!data && len)) {
        os_set_last_error(EINVAL);
        return 0;
    }
    std::string target = finalTarget(path);
    std::string tmp = target + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        os_set_last_error(errno);
        return 0;
    }
    // mkstemp makes the file private; the new content takes the old file's permissions, or
    // what a newly created file would get.
    struct stat old {};
    mode_t mode;
    if (stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0 && os_fd_write_all(fd, data, len, -1);
    if (ok && durable) ok = fsync(fd) == 0;
    int err = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), target.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        unlink(tmp.c_str());
        os_set_last_error(err);
        return 0;
    }
    return 1;
}
