// Named shared memory over shm_open + mmap. The block is /dev/shm/<name>, private to the user.
#include "os/shm.h"
#include "os/posix/error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

struct TOSSHM {
    int fd;
    void* view;
    size_t size;
    dev_t dev;  // which object the name stood for when opened
    ino_t ino;
    std::string name;
};

// POSIX names start with one slash and hold no other.
static std::string shmName(const char* name) {
    std::string n = "/";
    for (const char* p = name; p && *p; ++p)
        if (*p != '/') n += *p;
    return n;
}

static TOSSHM* mapBlock(const char* name, int fd, size_t size, int writable) {
    int prot = PROT_READ | (writable ? PROT_WRITE : 0);
    void* view = mmap(nullptr, size, prot, MAP_SHARED, fd, 0);
    struct stat st {};
    if (view == MAP_FAILED || fstat(fd, &st) != 0) {
        os_set_last_error(errno);
        if (view != MAP_FAILED) munmap(view, size);
        close(fd);
        return nullptr;
    }
    return new TOSSHM{fd, view, size, st.st_dev, st.st_ino, name};
}

// A block another user made, or one others may open, would let them read what we write
// and write what we read: it is never used. Said once per name, not on every retry.
static bool ownBlock(const std::string& name, const struct stat& st) {
    if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0) return true;
    static std::set<std::string> said;
    if (said.insert(name).second) {
        printf(
            "shared memory %s: owned by user %u with mode %04o, not private to this user: "
            "refused (remove it, or end the program that made it)\n",
            name.c_str(), (unsigned)st.st_uid, (unsigned)(st.st_mode & 07777));
        fflush(stdout);
    }
    return false;
}

// Opens the named object and reads its current size; -1 (error recorded) on failure.
static int openBlock(const char* name, size_t size, int flags, mode_t mode, off_t* current) {
    if (!name || !*name || size == 0) {
        os_set_last_error(EINVAL);
        return -1;
    }
    const std::string n = shmName(name);
    int fd = -1;
    if (flags & O_CREAT) {
        // Made here, or else found: exclusive creation tells which, so a block made in
        // advance by someone else is checked like any other found one.
        fd = shm_open(n.c_str(), (flags | O_EXCL) & ~O_TRUNC, mode);
        if (fd < 0 && errno == EEXIST) fd = shm_open(n.c_str(), flags & ~O_CREAT, 0);
    } else {
        fd = shm_open(n.c_str(), flags, mode);
    }
    if (fd < 0) {
        os_set_last_error(errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        os_set_last_error(errno);
        close(fd);
        return -1;
    }
    if (!ownBlock(n, st)) {
        os_set_last_error(EACCES);
        close(fd);
        return -1;
    }
    // Reads through the descriptor (every frame, by writer and reader) need not stamp the
    // block's access time.
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NOATIME);
    *current = st.st_size;
    return fd;
}

TOSSHM* os_shm_create(const char* name, size_t size) {
    off_t current = 0;
    int fd = openBlock(name, size, O_RDWR | O_CREAT, 0600, &current);
    if (fd < 0) return nullptr;
    // A fresh block is sized exactly; an existing one that is too small is grown so the
    // creator never maps past its end (a larger one keeps its size, only `size` is mapped).
    if ((size_t)current < size && ftruncate(fd, (off_t)size) != 0) {
        os_set_last_error(errno);
        close(fd);
        return nullptr;
    }
    return mapBlock(name, fd, size, 1);
}

TOSSHM* os_shm_open(const char* name, size_t size, int writable) {
    off_t current = 0;
    int fd = openBlock(name, size, writable ? O_RDWR : O_RDONLY, 0, &current);
    if (fd < 0) return nullptr;
    // Mapping past the end of the object would fault on access: refuse instead.
    if ((size_t)current < size) {
        os_set_last_error(EINVAL);
        close(fd);
        return nullptr;
    }
    return mapBlock(name, fd, size, writable);
}

void* os_shm_view(TOSSHM* shm) { return shm ? shm->view : nullptr; }

size_t os_shm_size(TOSSHM* shm) { return shm ? shm->size : 0; }

size_t os_shm_live_size(TOSSHM* shm) {
    // The end of the file, asked through the descriptor: cheaper than a stat, which writer
    // and reader ask for every frame. Only pread and pwrite use the descriptor, never its
    // offset, so moving that offset does no harm.
    if (!shm) return 0;
    off_t end = lseek(shm->fd, 0, SEEK_END);
    return end < 0 ? 0 : (size_t)end;
}

int os_shm_read(TOSSHM* shm, size_t offset, void* dst, size_t len) {
    if (!shm || !dst) return 0;
    size_t done = 0;
    while (done < len) {
        ssize_t n = pread(shm->fd, (char*)dst + done, len - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += (size_t)n;
    }
    return 1;
}

int os_shm_write(TOSSHM* shm, size_t offset, const void* src, size_t len) {
    if (!shm || !src) return 0;
    size_t done = 0;
    while (done < len) {
        ssize_t n = pwrite(shm->fd, (const char*)src + done, len - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            os_set_last_error(errno);
            return 0;
        }
        done += (size_t)n;
    }
    return 1;
}

const char* os_shm_name(TOSSHM* shm) { return shm ? shm->name.c_str() : ""; }

int os_shm_is_current(TOSSHM* shm) {
    if (!shm) return 0;
    int fd = shm_open(shmName(shm->name.c_str()).c_str(), O_RDONLY, 0);
    if (fd < 0) return 0;
    struct stat st {};
    int same = fstat(fd, &st) == 0 && st.st_dev == shm->dev && st.st_ino == shm->ino;
    close(fd);
    return same;
}

void os_shm_close(TOSSHM* shm) {
    if (!shm) return;
    munmap(shm->view, shm->size);
    close(shm->fd);
    delete shm;
}

void os_shm_unlink(const char* name) {
    if (!name || !*name) return;
    shm_unlink(shmName(name).c_str());
}
