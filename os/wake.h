// Wake-ups: a thread sleeps until a writer in another process changes a word of a shared
// block and posts it, an input source of this process reports a key, or a time-out.
// POSIX: futexes (futex_waitv on the shared word and the process's input count).
#pragma once
#include <cstdint>

enum { OS_WAKE_TIMEOUT = 0, OS_WAKE_POSTED = 1, OS_WAKE_INPUT = 2 };

// The writer's side: after changing `word` (a 32-bit word in a shared block), wakes every
// thread of any process waiting on it. Costs one system call; nobody needs to wait.
void os_wake_post(volatile int32_t* word);

// Input sources call this after each key they deliver: counts it and wakes the waiter.
void os_wake_input();
// The inputs counted so far (wraps).
uint32_t os_wake_input_count();

// Sleeps until *word differs from `seen` or is posted, the input count differs from
// `inputsSeen`, or timeout_ms passed. `word` may be null (inputs and time only). Returns
// OS_WAKE_POSTED (the word changed or was posted), OS_WAKE_INPUT or OS_WAKE_TIMEOUT.
int os_wake_wait(const volatile int32_t* word, int32_t seen, uint32_t inputsSeen, int timeout_ms);
