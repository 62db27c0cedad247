// The least the now-playing pair can cost on this machine: a "player" that wakes 60 times a
// second on an absolute clock, writes a frame's spectrum and waveform (2304 bytes) into a
// shared block and wakes the reader by futex, and a "display" that waits as ampdeck does
// (futex_waitv on the block's counter and a word of its own), copies the frame out and
// writes BYTES to its standard output (a terminal). No analysis, drawing or encoding: what
// is left is the system's cost of two processes passing 60 frames a second.
// Usage: wake_floor player NAME | wake_floor display NAME BYTES
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 65536, kFrame = 2304, kFrameAt = 4096;
constexpr long kPeriodNs = 1000000000L / 60;

// The waitv interface as the kernel defines it (older headers lack it).
struct TWAITV {
    uint64_t val, uaddr;
    uint32_t flags, reserved;
};
constexpr uint32_t kSizeU32 = 2, kPrivate = 128;
constexpr long kWaitvCall = 449;

int player(volatile uint32_t* counter, uint8_t* block) {
    std::vector<uint8_t> frame(kFrame);
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    for (uint32_t n = 0;; ++n) {
        at.tv_nsec += kPeriodNs;
        if (at.tv_nsec >= 1000000000L) {
            at.tv_nsec -= 1000000000L;
            at.tv_sec++;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        for (size_t i = 0; i < kFrame; ++i) frame[i] = (uint8_t)(i * 7 + n);
        memcpy(block + kFrameAt, frame.data(), kFrame);
        __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
        syscall(SYS_futex, counter, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    }
}

int display(volatile uint32_t* counter, const uint8_t* block, size_t bytes) {
    static uint32_t own = 0;
    std::vector<uint8_t> frame(kFrame);
    std::string out(bytes, 'x');
    uint32_t seen = *counter;
    for (;;) {
        TWAITV w[2] = {{seen, (uint64_t)(uintptr_t)counter, kSizeU32, 0},
                       {own, (uint64_t)(uintptr_t)&own, kSizeU32 | kPrivate, 0}};
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += 1;
        syscall(kWaitvCall, w, 2, 0, &until, CLOCK_MONOTONIC);
        uint32_t now = *counter;
        if (now == seen) continue;
        seen = now;
        memcpy(frame.data(), block + kFrameAt, kFrame);
        if (bytes) {
            out[0] = (char)('a' + frame[seen % kFrame] % 26);
            if (write(1, out.data(), out.size()) < 0) return 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string role = argc > 2 ? argv[1] : "";
    if ((role != "player" || argc != 3) && (role != "display" || argc != 4)) {
        fprintf(stderr, "usage: wake_floor player NAME | wake_floor display NAME BYTES\n");
        return 2;
    }
    int fd = shm_open(argv[2], O_CREAT | O_RDWR, 0600);
    if (fd < 0 || ftruncate(fd, (off_t)kBlock) != 0) {
        perror(argv[2]);
        return 1;
    }
    void* map = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        perror("mmap");
        return 1;
    }
    auto* counter = static_cast<volatile uint32_t*>(map);
    auto* block = static_cast<uint8_t*>(map);
    if (role == "player") return player(counter, block);
    return display(counter, block, (size_t)strtoul(argv[3], nullptr, 10));
}
