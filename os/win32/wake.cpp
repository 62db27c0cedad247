// Wake-ups on Windows, for now without a cross-process form: a post wakes nobody (the
// program's reader that sleeps on the block is not built for Windows yet; a reader that
// polls needs no post), and the wait looks at the word and the input count every
// millisecond. A named event beside the block would carry the post between processes.
#include "os/wake.h"

#include <windows.h>

static volatile LONG gInputs = 0;

void os_wake_post(volatile int32_t* /*word*/) {}

void os_wake_input() { InterlockedIncrement(&gInputs); }

uint32_t os_wake_input_count() { return (uint32_t)InterlockedCompareExchange(&gInputs, 0, 0); }

int os_wake_wait(const volatile int32_t* word, int32_t seen, uint32_t inputsSeen, int timeout_ms) {
    DWORD start = GetTickCount();
    for (;;) {
        if (os_wake_input_count() != inputsSeen) return OS_WAKE_INPUT;
        if (word && *word != seen) return OS_WAKE_POSTED;
        if (timeout_ms <= 0 || GetTickCount() - start >= (DWORD)timeout_ms) return OS_WAKE_TIMEOUT;
        Sleep(1);
    }
}
