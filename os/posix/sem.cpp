// Named semaphore with count 1 and maximum 1 over sem_open.
#include "os/sem.h"
#include "os/posix/error.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <set>
#include <string>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

struct TOSSEM {
    sem_t* sem;
    std::string name;  // as opened, for a reopen
};

static std::string semName(const char* name) {
    std::string n = "/";
    for (const char* p = name; p && *p; ++p)
        if (*p != '/') n += *p;
    return n;
}

// The file behind a named semaphore (glibc keeps them in /dev/shm as "sem.<name>").
static std::string semFile(const std::string& n) { return "/dev/shm/sem." + n.substr(1); }

// A lock that another user made, or that others may open, would let them hold it as long
// as they like or post it at will: it is never used. Said once per name.
static bool ownLock(const std::string& n, const struct stat& st) {
    if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0) return true;
    static std::set<std::string> said;
    if (said.insert(n).second) {
        printf(
            "semaphore %s: owned by user %u with mode %04o, not private to this user: "
            "refused (remove it, or end the program that made it)\n",
            semFile(n).c_str(), (unsigned)st.st_uid, (unsigned)(st.st_mode & 07777));
        fflush(stdout);
    }
    return false;
}

// Creates the lock exclusively, or opens the one the name stands for after checking that it
// is this user's own and private. The check holds until the open: in the sticky /dev/shm
// only its owner can remove or replace a file of ours.
static sem_t* openOwnLock(const std::string& n) {
    sem_t* s = sem_open(n.c_str(), O_CREAT | O_EXCL, 0600, 1);
    if (s != SEM_FAILED) return s;
    if (errno != EEXIST) {
        os_set_last_error(errno);
        return nullptr;
    }
    struct stat before {};
    if (lstat(semFile(n).c_str(), &before) != 0) {
        // Not where glibc keeps it (another shm folder): only the open can be had.
        s = sem_open(n.c_str(), 0);
        if (s == SEM_FAILED) os_set_last_error(errno);
        return s == SEM_FAILED ? nullptr : s;
    }
    if (!ownLock(n, before)) {
        os_set_last_error(EACCES);
        return nullptr;
    }
    s = sem_open(n.c_str(), 0);
    if (s == SEM_FAILED) {
        os_set_last_error(errno);
        return nullptr;
    }
    return s;
}

TOSSEM* os_sem_open(const char* name) {
    if (!name || !*name) {
        os_set_last_error(EINVAL);
        return nullptr;
    }
    sem_t* s = openOwnLock(semName(name));
    if (!s) return nullptr;
    return new TOSSEM{s, semName(name)};
}

int os_sem_reopen(TOSSEM* sem) {
    if (!sem) {
        os_set_last_error(EINVAL);
        return 0;
    }
    sem_t* s = openOwnLock(sem->name);
    if (!s) return 0;
    sem_close(sem->sem);  // the same lock again is counted twice by sem_open: once less now
    sem->sem = s;
    return 1;
}

int os_sem_wait(TOSSEM* sem, int timeout_ms) {
    if (!sem) {
        os_set_last_error(EINVAL);
        return OS_WAIT_FAILED;
    }
    if (timeout_ms <= 0) {
        for (;;) {
            if (sem_trywait(sem->sem) == 0) return OS_WAIT_OK;
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return OS_WAIT_TIMEOUT;
            os_set_last_error(errno);
            return OS_WAIT_FAILED;
        }
    }
    // A free lock is taken at once, without reading the clock for a deadline.
    if (sem_trywait(sem->sem) == 0) return OS_WAIT_OK;
    // Measured on the monotonic clock, so a change of the system time neither stretches
    // nor cuts the wait.
    struct timespec until {};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += timeout_ms / 1000;
    until.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(sem->sem, CLOCK_MONOTONIC, &until) == 0) return OS_WAIT_OK;
        if (errno == EINTR) continue;
        if (errno == ETIMEDOUT) return OS_WAIT_TIMEOUT;
        os_set_last_error(errno);
        return OS_WAIT_FAILED;
    }
}

// POSIX has no maximum count, so the cap of 1 is checked before posting. Releases racing on
// threads of this process are serialised by the mutex. Two processes releasing the same free
// semaphore at the same instant could still both see 0; the lock protocol (only the holder
// releases) rules that out, and a stray release of an untaken semaphore is a no-op.
void os_sem_release(TOSSEM* sem) {
    static std::mutex releaseLock;
    if (!sem) return;
    std::lock_guard<std::mutex> hold(releaseLock);
    int value = 0;
    if (sem_getvalue(sem->sem, &value) != 0) {
        os_set_last_error(errno);
        return;
    }
    if (value >= 1) return;
    if (sem_post(sem->sem) != 0) os_set_last_error(errno);
}

void os_sem_close(TOSSEM* sem) {
    if (!sem) return;
    sem_close(sem->sem);
    delete sem;
}

void os_sem_unlink(const char* name) {
    if (!name || !*name) return;
    sem_unlink(semName(name).c_str());
}
