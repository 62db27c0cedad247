// Thread locks of one process over pthreads and unnamed POSIX semaphores.
#include "os/mutex.h"

#include <cerrno>
#include <new>
#include <pthread.h>
#include <semaphore.h>

struct TOSMUTEX {
    pthread_mutex_t m;
};

struct TOSLOCALSEM {
    sem_t s;
};

TOSMUTEX* os_mutex_new() {
    TOSMUTEX* m = new (std::nothrow) TOSMUTEX;
    if (!m) return nullptr;
    // Null attributes give the default mutex type, so a thread must not lock again what it already
    // holds.
    if (pthread_mutex_init(&m->m, nullptr) != 0) {
        delete m;
        return nullptr;
    }
    return m;
}

void os_mutex_delete(TOSMUTEX* m) {
    if (!m) return;
    // Nobody may hold or wait for the lock by now; destroying a mutex in use is undefined.
    pthread_mutex_destroy(&m->m);
    delete m;
}

void os_mutex_lock(TOSMUTEX* m) { pthread_mutex_lock(&m->m); }
int os_mutex_trylock(TOSMUTEX* m) { return pthread_mutex_trylock(&m->m) == 0 ? 1 : 0; }
void os_mutex_unlock(TOSMUTEX* m) { pthread_mutex_unlock(&m->m); }

TOSLOCALSEM* os_local_sem_new(unsigned value) {
    TOSLOCALSEM* s = new (std::nothrow) TOSLOCALSEM;
    if (!s) return nullptr;
    // The 0 shares the semaphore among this process's threads only; a value above SEM_VALUE_MAX
    // fails and gives nullptr.
    if (sem_init(&s->s, 0, value) != 0) {
        delete s;
        return nullptr;
    }
    return s;
}

void os_local_sem_delete(TOSLOCALSEM* s) {
    if (!s) return;
    sem_destroy(&s->s);
    delete s;
}

int os_local_sem_trywait(TOSLOCALSEM* s) {
    for (;;) {
        if (sem_trywait(&s->s) == 0) return 1;
        // A signal's interruption is retried; a count of zero (EAGAIN) returns 0 at once.
        if (errno != EINTR) return 0;
    }
}

void os_local_sem_post(TOSLOCALSEM* s) { sem_post(&s->s); }

int os_local_sem_value(TOSLOCALSEM* s) {
    int v = -1;
    // Other threads may change the count before the caller looks at it.
    return sem_getvalue(&s->s, &v) == 0 ? v : -1;
}
