#include "os/file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/posix/error.h"
#include "os/posix/fdio.h"

// Temporary files are "<target>.new.XXXXXX"; the writer holds a lock on its own, so one
// without a lock was left by a writer that was killed.
static const char kTempInfix[] = ".new.";

static std::string folderOf(const std::string& p) {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// A folder only this user can write: nobody else can have planted a link in it.
static bool privateFolder(const std::string& dir) {
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// The file a path finally names, following links only where nobody else can have laid
// them: a link and its target both this user's own, or a link in a private folder.
// Otherwise the kernel's protection of links in shared folders would not apply to us.
static bool finalTarget(const char* path, std::string* out) {
    std::string p = path;
    for (int hops = 0; hops < 16; hops++) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = p;
            return true;
        }
        struct stat target {};
        bool targetOurs = stat(p.c_str(), &target) != 0 ? errno == ENOENT : target.st_uid == geteuid();
        if (!((st.st_uid == geteuid() && targetOurs) || privateFolder(folderOf(p)))) {
            printf("%s: a link laid by another user, or to another user's file: not followed\n", path);
            fflush(stdout);
            os_set_last_error(EPERM);
            return false;
        }
        char buf[PATH_MAX];
        ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0) {
            *out = p;
            return true;
        }
        buf[n] = 0;
        if (buf[0] == '/') {
            p = buf;
        } else {
            size_t slash = p.rfind('/');
            p = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + buf;
        }
    }
    os_set_last_error(ELOOP);
    return false;
}

// Removes the temporary files of `target` that no live writer holds, once per target and
// process (frames are replaced many times a second; one look is enough).
static void removeLeftTemporaries(const std::string& target) {
    static std::mutex lock;
    static std::set<std::string> done;
    std::string key = target;
    if (key[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) key = std::string(cwd) + "/" + key;
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!done.insert(key).second) return;
    }
    std::string dir = folderOf(target);
    size_t slash = target.rfind('/');
    std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + kTempInfix;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string full = dir + "/" + name;
        int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(full.c_str());
        close(fd);
    }
    closedir(d);
}

struct TOSREPLACE {
    int fd;
    std::string target, tmp;
    int err;  // first failure while writing, 0 when none
};

TOSREPLACE* os_replace_begin(const char* path) {
    if (!path || !*path) {
        os_set_last_error(EINVAL);
        return nullptr;
    }
    std::string target;
    if (!finalTarget(path, &target)) return nullptr;
    struct stat old {};
    bool exists = stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        printf("%s: not a regular file: left alone\n", path);
        fflush(stdout);
        os_set_last_error(EINVAL);
        return nullptr;
    }
    removeLeftTemporaries(target);
    std::string tmp = target + kTempInfix + "XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        os_set_last_error(errno);
        return nullptr;
    }
    flock(fd, LOCK_EX);  // ours while we write: a later cleanup leaves it alone
    // mkstemp makes the file private; the new content takes the old file's permissions, or
    // what a newly created file would get.
    mode_t mode;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        os_set_last_error(errno);
        close(fd);
        unlink(tmp.c_str());
        return nullptr;
    }
    return new TOSREPLACE{fd, target, tmp, 0};
}

int os_replace_write(TOSREPLACE* r, const void* data, size_t len) {
    if (!r) return 0;
    if (r->err) return 0;
    if (len && !os_fd_write_all(r->fd, data, len, -1)) r->err = errno ? errno : EIO;
    return r->err == 0;
}

void os_replace_abort(TOSREPLACE* r) {
    if (!r) return;
    close(r->fd);
    unlink(r->tmp.c_str());
    delete r;
}

int os_replace_commit(TOSREPLACE* r, int durable) {
    if (!r) return 0;
    int err = r->err;
    if (!err && durable && fsync(r->fd) != 0) err = errno;
    if (close(r->fd) != 0 && !err) err = errno;
    r->fd = -1;
    if (!err && rename(r->tmp.c_str(), r->target.c_str()) != 0) err = errno;
    if (err) {
        unlink(r->tmp.c_str());
        os_set_last_error(err);
    }
    delete r;
    return err == 0;
}

int os_write_file_atomic(const char* path, const void* data, size_t len, int durable) {
    if (!path || !*path || (!data && len)) {
        os_set_last_error(EINVAL);
        return 0;
    }
    TOSREPLACE* r = os_replace_begin(path);
    if (!r) return 0;
    os_replace_write(r, data, len);
    return os_replace_commit(r, durable);
}

struct TOSREAD {
    int fd;
};

TOSREAD* os_read_open(const char* path, int* status) {
    int dummy = 0;
    if (!status) status = &dummy;
    if (!path || !*path) {
        *status = OS_READ_FAILED;
        return nullptr;
    }
    // Opened without waiting, so a named pipe in the file's place cannot hold the program.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *status = errno == ENOENT ? OS_READ_MISSING : OS_READ_FAILED;
        os_set_last_error(errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *status = OS_READ_REFUSED;
        os_set_last_error(EINVAL);
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *status = OS_READ_OK;
    return new TOSREAD{fd};
}

long os_read_chunk(TOSREAD* f, void* buf, size_t len) {
    if (!f) return -1;
    for (;;) {
        ssize_t n = read(f->fd, buf, len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) os_set_last_error(errno);
        return (long)n;
    }
}

void os_read_close(TOSREAD* f) {
    if (!f) return;
    close(f->fd);
    delete f;
}
