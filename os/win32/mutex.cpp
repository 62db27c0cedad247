// Thread locks of one process: a slim reader/writer lock taken exclusively (not recursive,
// like a default pthread mutex), and a counting semaphore as a count under such a lock
// (only try-wait and post are asked of it, and the count must be readable).
#include "os/mutex.h"

#include <new>
#include <windows.h>

struct TOSMUTEX {
    SRWLOCK lock;
};

struct TOSLOCALSEM {
    SRWLOCK lock;
    unsigned count;
};

TOSMUTEX* os_mutex_new() {
    TOSMUTEX* m = new (std::nothrow) TOSMUTEX;
    if (m) InitializeSRWLock(&m->lock);
    return m;
}

void os_mutex_delete(TOSMUTEX* m) { delete m; }
void os_mutex_lock(TOSMUTEX* m) { AcquireSRWLockExclusive(&m->lock); }
int os_mutex_trylock(TOSMUTEX* m) { return TryAcquireSRWLockExclusive(&m->lock) ? 1 : 0; }
void os_mutex_unlock(TOSMUTEX* m) { ReleaseSRWLockExclusive(&m->lock); }

TOSLOCALSEM* os_local_sem_new(unsigned value) {
    TOSLOCALSEM* s = new (std::nothrow) TOSLOCALSEM;
    if (!s) return nullptr;
    InitializeSRWLock(&s->lock);
    s->count = value;
    return s;
}

void os_local_sem_delete(TOSLOCALSEM* s) { delete s; }

int os_local_sem_trywait(TOSLOCALSEM* s) {
    AcquireSRWLockExclusive(&s->lock);
    int taken = s->count > 0;
    if (taken) --s->count;
    ReleaseSRWLockExclusive(&s->lock);
    return taken;
}

void os_local_sem_post(TOSLOCALSEM* s) {
    AcquireSRWLockExclusive(&s->lock);
    ++s->count;
    ReleaseSRWLockExclusive(&s->lock);
}

int os_local_sem_value(TOSLOCALSEM* s) {
    AcquireSRWLockShared(&s->lock);
    int v = (int)s->count;
    ReleaseSRWLockShared(&s->lock);
    return v;
}
