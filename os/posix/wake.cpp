// Wake-ups over Linux futexes. A shared block's word is a futex keyed by the mapped file,
// so a FUTEX_WAKE in the writer's process reaches a waiter in ours; the input count is a
// private futex. futex_waitv sleeps on both at once, so a key that arrives while the
// waiter is about to sleep is never missed (the count no longer matches and the wait
// returns at once).
#include "os/wake.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

namespace {

std::atomic<uint32_t> gInputs{0};
static_assert(sizeof(gInputs) == sizeof(uint32_t), "the input count is a futex word");

// Kernels before 5.16 lack futex_waitv: the wait then sleeps in slices this long, seeing a
// change of either word at the latest one slice later.
constexpr int FALLBACK_SLICE_MS = 2;
std::atomic<bool> gNoWaitv{false};

long futex(const volatile void* addr, int op, uint32_t val, const struct timespec* t) {
    return syscall(SYS_futex, addr, op, val, t, nullptr, 0);
}

struct timespec deadlineAfter(int ms) {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

bool passed(const struct timespec& t) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec >= t.tv_nsec);
}

#ifndef FUTEX_32
#define FUTEX_32 2
struct futex_waitv {
    uint64_t val;
    uint64_t uaddr;
    uint32_t flags;
    uint32_t __reserved;
};
#endif

// The shared word is never read here: a block another process cut short would end this
// program on a read of its mapping, while the kernel's own look at it only fails.
bool inputsMoved(uint32_t inputsSeen) { return gInputs.load() != inputsSeen; }

int sliceWait(const volatile int32_t* word, int32_t seen, uint32_t inputsSeen, const struct timespec& until) {
    for (;;) {
        if (inputsMoved(inputsSeen)) return OS_WAKE_INPUT;
        if (passed(until)) return OS_WAKE_TIMEOUT;
        struct timespec slice = {0, FALLBACK_SLICE_MS * 1000000L};
        if (futex(word, FUTEX_WAIT, (uint32_t)seen, &slice) == 0 || errno == EAGAIN) {
            if (inputsMoved(inputsSeen)) return OS_WAKE_INPUT;
            return OS_WAKE_POSTED;
        }
        if (errno != ETIMEDOUT && errno != EINTR) {
            // A word the kernel cannot read: the inputs and the time alone.
            struct timespec rest = slice;
            futex(&gInputs, FUTEX_WAIT_PRIVATE, inputsSeen, &rest);
        }
    }
}

}  // namespace

void os_wake_post(volatile int32_t* word) {
    if (word) futex(word, FUTEX_WAKE, INT_MAX, nullptr);
}

void os_wake_input() {
    gInputs.fetch_add(1);
    futex(&gInputs, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

uint32_t os_wake_input_count() { return gInputs.load(); }

int os_wake_wait(const volatile int32_t* word, int32_t seen, uint32_t inputsSeen, int timeout_ms) {
    if (timeout_ms < 0) timeout_ms = 0;
    const struct timespec until = deadlineAfter(timeout_ms);
    for (;;) {
        if (inputsMoved(inputsSeen)) return OS_WAKE_INPUT;
        if (passed(until)) return OS_WAKE_TIMEOUT;
        if (!word) {
            // Relative time-out: FUTEX_WAIT measures it on the monotonic clock.
            struct timespec now {
            }, left{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            left.tv_sec = until.tv_sec - now.tv_sec;
            left.tv_nsec = until.tv_nsec - now.tv_nsec;
            if (left.tv_nsec < 0) {
                left.tv_sec -= 1;
                left.tv_nsec += 1000000000L;
            }
            if (left.tv_sec < 0) return OS_WAKE_TIMEOUT;
            futex(&gInputs, FUTEX_WAIT_PRIVATE, inputsSeen, &left);
            continue;
        }
        if (gNoWaitv.load()) return sliceWait(word, seen, inputsSeen, until);
        struct futex_waitv w[2] = {};
        w[0].val = (uint32_t)seen;
        w[0].uaddr = (uint64_t)(uintptr_t)word;
        w[0].flags = FUTEX_32;
        w[1].val = inputsSeen;
        w[1].uaddr = (uint64_t)(uintptr_t)&gInputs;
        w[1].flags = FUTEX_32 | FUTEX_PRIVATE_FLAG;
        long r = syscall(SYS_futex_waitv, w, 2, 0, &until, CLOCK_MONOTONIC);
        if (r >= 0) return inputsMoved(inputsSeen) || r == 1 ? OS_WAKE_INPUT : OS_WAKE_POSTED;
        if (errno == ENOSYS) {
            gNoWaitv.store(true);
            return sliceWait(word, seen, inputsSeen, until);
        }
        if (errno == ETIMEDOUT) return OS_WAKE_TIMEOUT;
        // EAGAIN: a word no longer matched (the count is looked at first, so the block's).
        if (errno == EAGAIN) return inputsMoved(inputsSeen) ? OS_WAKE_INPUT : OS_WAKE_POSTED;
        // EINTR: again. Anything else (a word the kernel cannot read): the inputs and the
        // time alone.
        if (errno != EINTR) word = nullptr;
    }
}
