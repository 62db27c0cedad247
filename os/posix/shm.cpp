// Named shared memory over shm_open + mmap. The block is /dev/shm/<name>, private to the user.
//
// Another process with access to the block may cut it short (ftruncate), and touching a
// view past the object's end raises SIGBUS. The view is still read and written directly,
// with no system call: each copy runs under a guard. A SIGBUS handler, installed once per
// copy of this code in the process, looks the fault's address up in a fixed table of the
// views that are being copied; one of ours gets anonymous zero pages over the rest of the
// view, so the copy finishes harmlessly and sees that it faulted. The read then fails and
// the write goes through the descriptor, which grows the block back; either way the view is
// mapped over the descriptor again. A fault anywhere else goes to the handler that was
// there before.
#include "os/shm.h"
#include "os/posix/error.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One mapped view as the handler sees it. Only atomics: the handler reads them with no lock.
struct TGUARDSLOT {
    std::atomic<uintptr_t> base{0};  // the view, 0 while the slot is being filled or emptied
    std::atomic<size_t> length{0};  // the view's whole pages
    std::atomic<int> prot{0};
    std::atomic<bool> used{false};  // claimed by an open block
    std::atomic<bool> copying{false};  // a guarded copy touches the view right now
    std::atomic<bool> faulted{false};  // the handler put zero pages over part of the view
};

// More blocks than this open at once are read and written through the descriptor.
constexpr int GUARD_SLOTS = 16;
TGUARDSLOT gSlots[GUARD_SLOTS];
struct sigaction gPrevious {};  // what handled SIGBUS before this copy's handler
uintptr_t gPageSize = 4096;

// What the process did with SIGBUS before: its handler, or the default (ending the process),
// or ignoring one that was sent (a fault cannot be ignored, so it ends the process too).
void chainFault(int sig, siginfo_t* info, void* context) {
    const struct sigaction& p = gPrevious;
    if (p.sa_flags & SA_SIGINFO) {
        if (p.sa_sigaction) p.sa_sigaction(sig, info, context);
        return;
    }
    const bool sent = info->si_code <= 0;  // by kill() or the like, not by an access
    if (p.sa_handler == SIG_IGN && sent) return;
    if (p.sa_handler != SIG_IGN && p.sa_handler != SIG_DFL) {
        p.sa_handler(sig);
        return;
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // A sent signal is raised again, to be delivered on return; a fault recurs on return
    // when the access runs again, and now ends the process.
    if (sent) raise(sig);
}

void onBusFault(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const uintptr_t at = (uintptr_t)info->si_addr;
    if (info->si_code > 0) {
        for (TGUARDSLOT& s : gSlots) {
            if (!s.copying.load()) continue;
            const uintptr_t base = s.base.load();
            const size_t length = s.length.load();
            if (!base || at < base || at - base >= length) continue;
            const uintptr_t page = at & ~(gPageSize - 1);
            void* r =
                mmap((void*)page, base + length - page, s.prot.load(), MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (r == MAP_FAILED) break;
            s.faulted.store(true);
            errno = savedErrno;
            return;
        }
    }
    chainFault(sig, info, context);
    errno = savedErrno;
}

// Keeps the library this code is linked into (the plug-in, for one) loaded for good: the
// handler stays installed, and a handler installed after it may chain to it.
void pinThisLibrary() {
    Dl_info self{};
    if (dladdr((void*)&onBusFault, &self) && self.dli_fname)
        (void)dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        long page = sysconf(_SC_PAGESIZE);
        if (page > 0) gPageSize = (uintptr_t)page;
        pinThisLibrary();
        struct sigaction sa {};
        sa.sa_sigaction = onBusFault;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &gPrevious);
    });
}

TGUARDSLOT* claimSlot(void* view, size_t size, int prot) {
    installHandler();
    for (TGUARDSLOT& s : gSlots) {
        bool free = false;
        if (!s.used.compare_exchange_strong(free, true)) continue;
        s.length.store((size + gPageSize - 1) & ~(gPageSize - 1));
        s.prot.store(prot);
        s.copying.store(false);
        s.faulted.store(false);
        s.base.store((uintptr_t)view);
        return &s;
    }
    return nullptr;
}

void releaseSlot(TGUARDSLOT* s) {
    if (!s) return;
    s->base.store(0);
    s->used.store(false);
}

}  // namespace

struct TOSSHM {
    int fd;
    void* view;
    size_t size;
    dev_t dev;  // which object the name stood for when opened
    ino_t ino;
    std::string name;
    int prot;
    TGUARDSLOT* slot;  // null: every copy goes through the descriptor
    bool viewMapped;  // false while the view holds zero pages that could not be replaced
    std::mutex copy;  // one guarded copy of this view at a time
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
    TOSSHM* shm = new TOSSHM{fd, view, size, st.st_dev, st.st_ino, name, prot, nullptr, true, {}};
    shm->slot = claimSlot(view, size, prot);
    return shm;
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
    // The end of the file, asked through the descriptor: cheaper than a stat. Only pread
    // and pwrite use the descriptor, never its offset, so moving that offset does no harm.
    if (!shm) return 0;
    off_t end = lseek(shm->fd, 0, SEEK_END);
    return end < 0 ? 0 : (size_t)end;
}

static int readThroughDescriptor(TOSSHM* shm, size_t offset, void* dst, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = pread(shm->fd, (char*)dst + done, len - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        done += (size_t)n;
    }
    return 1;
}

static int writeThroughDescriptor(TOSSHM* shm, size_t offset, const void* src, size_t len) {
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

// Maps the view over the descriptor again, in place (a waiter on a word of the block keeps
// its address). Until that works, copies go through the descriptor.
static void remapView(TOSSHM* shm) {
    void* v = mmap(shm->view, shm->size, shm->prot, MAP_SHARED | MAP_FIXED, shm->fd, 0);
    shm->viewMapped = v != MAP_FAILED;
}

// Whether the copy through the view can be had for this range (else the descriptor's).
static bool viewUsable(TOSSHM* shm, size_t offset, size_t len) {
    if (!shm->slot || offset > shm->size || len > shm->size - offset) return false;
    if (!shm->viewMapped) remapView(shm);
    return shm->viewMapped;
}

// Copies under the guard; false when the block was cut short under the copy (whatever was
// copied is then meaningless, and the view holds zero pages until it is mapped again).
static bool guardedCopy(TGUARDSLOT* slot, void* dst, const void* src, size_t len) {
    slot->faulted.store(false);
    slot->copying.store(true);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    memcpy(dst, src, len);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->copying.store(false);
    return !slot->faulted.load();
}

// A block whose size is not whole pages ends inside its last page: a cut within that page
// leaves it mapped (what lies past the end reads as zeros), so for a range that reaches into
// it only the block's size tells whether all of the range is still there.
static bool pastEnd(TOSSHM* shm, size_t offset, size_t len) {
    return offset + len > (shm->size & ~(gPageSize - 1)) && os_shm_live_size(shm) < offset + len;
}

static int readBlock(TOSSHM* shm, size_t offset, void* dst, size_t len, bool exact) {
    if (!shm || !dst) return 0;
    std::lock_guard<std::mutex> hold(shm->copy);
    if (!viewUsable(shm, offset, len)) return readThroughDescriptor(shm, offset, dst, len);
    if (guardedCopy(shm->slot, dst, (const char*)shm->view + offset, len)) return !exact || !pastEnd(shm, offset, len);
    remapView(shm);
    return 0;
}

int os_shm_read(TOSSHM* shm, size_t offset, void* dst, size_t len) { return readBlock(shm, offset, dst, len, true); }

int os_shm_peek(TOSSHM* shm, size_t offset, void* dst, size_t len) { return readBlock(shm, offset, dst, len, false); }

int os_shm_write(TOSSHM* shm, size_t offset, const void* src, size_t len) {
    if (!shm || !src) return 0;
    std::lock_guard<std::mutex> hold(shm->copy);
    if (!viewUsable(shm, offset, len)) return writeThroughDescriptor(shm, offset, src, len);
    const bool copied = guardedCopy(shm->slot, (char*)shm->view + offset, src, len);
    if (copied && !pastEnd(shm, offset, len)) return 1;
    // Cut short: the descriptor grows the block back to hold these bytes.
    int written = writeThroughDescriptor(shm, offset, src, len);
    if (!copied) remapView(shm);
    return written;
}

const char* os_shm_name(TOSSHM* shm) { return shm ? shm->name.c_str() : ""; }

int os_shm_is_current(TOSSHM* shm) {
    if (!shm) return 0;
    const std::string n = shmName(shm->name.c_str());
    // The reader asks once a second: where the names live in /dev/shm one stat answers,
    // else (or when that finds nothing) the name is opened.
    struct stat named {};
    if (stat(("/dev/shm" + n).c_str(), &named) == 0) return named.st_dev == shm->dev && named.st_ino == shm->ino;
    int fd = shm_open(n.c_str(), O_RDONLY, 0);
    if (fd < 0) return 0;
    struct stat st {};
    int same = fstat(fd, &st) == 0 && st.st_dev == shm->dev && st.st_ino == shm->ino;
    close(fd);
    return same;
}

void os_shm_close(TOSSHM* shm) {
    if (!shm) return;
    releaseSlot(shm->slot);
    munmap(shm->view, shm->size);
    close(shm->fd);
    delete shm;
}

void os_shm_unlink(const char* name) {
    if (!name || !*name) return;
    shm_unlink(shmName(name).c_str());
}
