#include "core/lock.h"

#include <pthread.h>
#include <semaphore.h>

#include "orvix/orvix.h"

pthread_mutex_t muteTTWA;
sem_t semTTWA;

int lockInit()
{
    if (pthread_mutex_init(&muteTTWA, nullptr) != 0) return 0;
    if (sem_init(&semTTWA, 0, 1) != 0) {
        pthread_mutex_destroy(&muteTTWA);
        return 0;
    }
    return 1;
}

void lockDestroy()
{
    sem_destroy(&semTTWA);
    pthread_mutex_destroy(&muteTTWA);
}

void lockTTWA()
{
    pthread_mutex_lock(&muteTTWA);
    while (sem_trywait(&semTTWA) != 0) lSleep(1);
}

void unlockTTWA()
{
    sem_post(&semTTWA);
    pthread_mutex_unlock(&muteTTWA);
}
