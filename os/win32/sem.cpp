// Named semaphore with count 1 and maximum 1 over the system's named semaphores.
#include "os/sem.h"
#include "os/win32/error.h"

#include <windows.h>

struct TOSSEM {
    HANDLE handle;
    std::string name;  // the object name, for a reopen
};

static HANDLE createOrOpen(const std::string& name) {
    HANDLE h = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
    if (!h) os_record_last_error();
    return h;
}

TOSSEM* os_sem_open(const char* name) {
    std::string n = os_object_name(name);
    if (n.empty()) {
        os_set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE h = createOrOpen(n);
    return h ? new TOSSEM{h, n} : nullptr;
}

int os_sem_reopen(TOSSEM* sem) {
    if (!sem) {
        os_set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HANDLE h = createOrOpen(sem->name);
    if (!h) return 0;
    CloseHandle(sem->handle);
    sem->handle = h;
    return 1;
}

int os_sem_wait(TOSSEM* sem, int timeout_ms) {
    if (!sem) {
        os_set_last_error(ERROR_INVALID_PARAMETER);
        return OS_WAIT_FAILED;
    }
    DWORD r = WaitForSingleObject(sem->handle, timeout_ms > 0 ? (DWORD)timeout_ms : 0);
    if (r == WAIT_OBJECT_0) return OS_WAIT_OK;
    if (r == WAIT_TIMEOUT) return OS_WAIT_TIMEOUT;
    os_record_last_error();
    return OS_WAIT_FAILED;
}

// The maximum of 1 is the system's: a release of a free lock fails with
// ERROR_TOO_MANY_POSTS and changes nothing.
void os_sem_release(TOSSEM* sem) {
    if (!sem) return;
    if (!ReleaseSemaphore(sem->handle, 1, nullptr) && GetLastError() != ERROR_TOO_MANY_POSTS) os_record_last_error();
}

void os_sem_close(TOSSEM* sem) {
    if (!sem) return;
    CloseHandle(sem->handle);
    delete sem;
}

// A named object lives while any process holds a handle, and a semaphore has no owner that
// the system could see die. So the name cannot be given a new lock; instead the lock it
// stands for is given back, which leaves the name with a free lock as on POSIX (a lock that
// is already free stays at its maximum of 1).
void os_sem_unlink(const char* name) {
    std::string n = os_object_name(name);
    if (n.empty()) return;
    HANDLE h = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, n.c_str());
    if (!h) return;
    ReleaseSemaphore(h, 1, nullptr);
    CloseHandle(h);
}
