// Named semaphore, count 1, maximum 1. POSIX: sem_open("/<name>", O_CREAT, 0600, 1).
#pragma once
#include "os/error.h"

struct TOSSEM;

enum { OS_WAIT_OK = 0, OS_WAIT_TIMEOUT = 1, OS_WAIT_FAILED = 2 };

// Creates or opens; null on failure (os_last_error() tells why).
TOSSEM* os_sem_open(const char* name);
// Waits up to timeout_ms (0: try once). Returns OS_WAIT_*.
int os_sem_wait(TOSSEM* sem, int timeout_ms);
// Releases; never lifts the count above 1.
void os_sem_release(TOSSEM* sem);
void os_sem_close(TOSSEM* sem);
// Opens the lock's name again and takes whatever lock the name now stands for, in place
// (the handle stays valid): one that replaced a lock whose holder died. 1 on success.
int os_sem_reopen(TOSSEM* sem);
void os_sem_unlink(const char* name);
