// Locks between the threads of one process: a mutex and an unnamed counting semaphore.
// POSIX: pthread_mutex_t and sem_init(pshared 0).
#pragma once

struct TOSMUTEX;
struct TOSLOCALSEM;

// Null when the system refuses one.
TOSMUTEX* os_mutex_new();
void os_mutex_delete(TOSMUTEX* m);
void os_mutex_lock(TOSMUTEX* m);
// 1 when taken, 0 when another thread holds it.
int os_mutex_trylock(TOSMUTEX* m);
void os_mutex_unlock(TOSMUTEX* m);

// A semaphore with the given starting count; null when the system refuses one.
TOSLOCALSEM* os_local_sem_new(unsigned value);
void os_local_sem_delete(TOSLOCALSEM* s);
// 1 when the count was above 0 and is now one less, else 0 at once.
int os_local_sem_trywait(TOSLOCALSEM* s);
void os_local_sem_post(TOSLOCALSEM* s);
// The count now (for checks); -1 on failure.
int os_local_sem_value(TOSLOCALSEM* s);
