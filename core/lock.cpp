/*
 * Two primitives stand behind one lock: lockInit must make both before the first lockTTWA, and
 * lockDestroy may run only after the last unlockTTWA.
 */
#include "core/lock.h"

#include "orvix/orvix.h"
#include "os/mutex.h"

TOSMUTEX* muteTTWA = nullptr;
TOSLOCALSEM* semTTWA = nullptr;

int lockInit() {
    muteTTWA = os_mutex_new();
    if (!muteTTWA) return 0;
    semTTWA = os_local_sem_new(1);
    if (!semTTWA) {
        // Takes the half-made pair back, so a failed lockInit needs no lockDestroy.
        os_mutex_delete(muteTTWA);
        muteTTWA = nullptr;
        return 0;
    }
    return 1;
}

void lockDestroy() {
    os_local_sem_delete(semTTWA);
    os_mutex_delete(muteTTWA);
    semTTWA = nullptr;
    muteTTWA = nullptr;
}

void lockTTWA() {
    os_mutex_lock(muteTTWA);
    while (!os_local_sem_trywait(semTTWA)) lSleep(1);
}

void unlockTTWA() {
    os_local_sem_post(semTTWA);
    os_mutex_unlock(muteTTWA);
}
