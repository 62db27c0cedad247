// Named shared memory over shm_open + mmap. The block is /dev/shm/<name>, private to the user.
#include "os/shm.h"
#include "os/posix/error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

struct TOSSHM {
    int fd;
    void* view;
    size_t size;
};

// POSIX names start with one slash and hold no other.
static std::string shmName(const char* name) {
    std::string n = "/";
    for (const char* p = name; p && *p; ++p)
        if (*p != '/') n += *p;
    return n;
}

static TOSSHM* mapBlock(int fd, size_t size, int writable) {
    int prot = PROT_READ | (writable ? PROT_WRITE : 0);
    void* view = mmap(nullptr, size, prot, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        os_set_last_error(errno);
        close(fd);
        return nullptr;
    }
    return new TOSSHM{fd, view, size};
}

// Opens the named object and reads its current size; -1 (error recorded) on failure.
static int openBlock(const char* name, size_t size, int flags, mode_t mode, off_t* current) {
    if (!name || !*name || size == 0) {
        os_set_last_error(EINVAL);
        return -1;
    }
    int fd = shm_open(shmName(name).c_str(), flags, mode);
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
    return mapBlock(fd, size, 1);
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
    return mapBlock(fd, size, writable);
}

void* os_shm_view(TOSSHM* shm) { return shm ? shm->view : nullptr; }

size_t os_shm_size(TOSSHM* shm) { return shm ? shm->size : 0; }

size_t os_shm_live_size(TOSSHM* shm) {
    struct stat st {};
    if (!shm || fstat(shm->fd, &st) != 0 || st.st_size < 0) return 0;
    return (size_t)st.st_size;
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
