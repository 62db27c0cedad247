// The child roles of the os tests. Each prints its findings on stdout for the parent.
#include "tests/support/child.h"
#include "tests/support/cut_mapping.h"
#include "os/console.h"
#include "os/keys.h"
#include "os/sem.h"
#include "os/shm.h"
#include "os/wake.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

// Opens the block, checks the parent's pattern, writes its answer after it.
static int roleShm(const char* name, size_t size) {
    TOSSHM* shm = os_shm_open(name, size, 1);
    if (!shm) return 2;
    unsigned char* p = (unsigned char*)os_shm_view(shm);
    for (size_t i = 0; i < size / 2; ++i)
        if (p[i] != (unsigned char)(i * 7)) return 3;
    for (size_t i = size / 2; i < size; ++i) p[i] = (unsigned char)(i * 3);
    os_shm_close(shm);
    return 0;
}

// Reports whether the semaphore is free now, then waits for it with a generous bound.
static int roleSem(const char* name) {
    TOSSEM* sem = os_sem_open(name);
    if (!sem) return 2;
    printf("try=%d\n", os_sem_wait(sem, 0));
    fflush(stdout);
    int r = os_sem_wait(sem, 5000);
    printf("wait=%d\n", r);
    fflush(stdout);
    if (r == OS_WAIT_OK) os_sem_release(sem);
    os_sem_close(sem);
    return 0;
}

// Reads the console until its input ends and prints what arrived through each channel.
static int roleConsole() {
    std::string chars;
    for (;;) {
        int c = _getch();
        if (c < 0) break;
        chars += std::to_string(c) + ",";
    }
    std::string soft;
    int bits;
    while (os_console_next_softkey(&bits, 1)) {
        soft += std::to_string(bits) + ":" + std::to_string(GetKeyState(VK_SHIFT) < 0) +
                std::to_string(GetKeyState(VK_CONTROL) < 0) + std::to_string(GetKeyState(VK_MENU) < 0) + ",";
    }
    printf("chars=%s\nsoft=%s\nup=%d next=%d shift=%d\n", chars.c_str(), soft.c_str(),
           GetAsyncKeyState(VK_VOLUME_UP) & 1, GetAsyncKeyState(VK_MEDIA_NEXT_TRACK) & 1, GetKeyState(VK_SHIFT) < 0);
    return 0;
}

// Takes keys as the main loop does, media keys first and then one character a round,
// after the whole input has arrived; prints them in the order taken.
static int roleConsoleOrder() {
    os_console_start();
    usleep(300 * 1000);
    std::string taken;
    for (;;) {
        if (os_console_take_media(VK_VOLUME_UP)) taken += "up,";
        int c = _getch();
        if (c < 0) break;
        taken += std::to_string(c) + ",";
    }
    printf("%s\n", taken.c_str());
    return 0;
}

// Puts the terminal into its raw mode, says so, then idles until a signal ends it.
static int roleRaw() {
    os_console_start();
    printf("ready\n");
    fflush(stdout);
    for (;;) pause();
}

// Moves the block's first word and posts it ("change"), or only posts it, again and again,
// without changing it ("post").
static int roleWake(const char* name, const std::string& mode) {
    TOSSHM* shm = os_shm_open(name, 4096, 1);
    if (!shm) return 2;
    volatile int32_t* word = (volatile int32_t*)os_shm_view(shm);
    if (mode == "change") {
        usleep(100 * 1000);
        *word = *word + 1;
        os_wake_post(word);
    } else {
        for (int i = 0; i < 100; i++) {
            os_wake_post(word);
            usleep(50 * 1000);
        }
    }
    os_shm_close(shm);
    return 0;
}

[[noreturn]] static void exitFromHandler(int, siginfo_t*, void*) { _exit(42); }

// A SIGBUS that is no guarded copy's: "fault" touches another cut mapping, "view" the cut
// block's own view, "sent" sends the signal; "before" sets a handler of its own first, then
// faults; "ignored" ignores the signal, sends it, says "alive" and faults. `how` is
// "guarded" after a guarded copy of the block `name` cut to nothing, or "bare" with no
// block at all (the end to compare with). Ends as the signal ends it; exit codes 2-5 tell
// what failed before it came.
static int roleBus(const std::string& what, const std::string& how, const std::string& name) {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    volatile const char* touch = cutMapping();
    if (what == "before") {
        struct sigaction sa {};
        sa.sa_sigaction = exitFromHandler;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, nullptr);
    }
    if (what == "ignored") signal(SIGBUS, SIG_IGN);
    if (how == "guarded") {
        TOSSHM* shm = os_shm_create(name.c_str(), 0x8C30);
        if (!shm) return 2;
        if (truncate(("/dev/shm/" + name).c_str(), 0) != 0) return 3;
        char buf[64];
        if (os_shm_read(shm, 0, buf, sizeof buf) != 0) return 4;
        if (what == "view") touch = (volatile const char*)os_shm_view(shm);
    }
    if (what == "sent" || what == "ignored") kill(getpid(), SIGBUS);
    if (what == "ignored") {
        printf("alive\n");
        fflush(stdout);
    }
    return touch[0];
}

int child_dispatch(int argc, char** argv) {
    if (argc < 3 || strcmp(argv[1], "--child") != 0) return -1;
    std::string role = argv[2];
    if (role == "shm" && argc == 5) return roleShm(argv[3], (size_t)atol(argv[4]));
    if (role == "sem" && argc == 4) return roleSem(argv[3]);
    if (role == "console") return roleConsole();
    if (role == "console_order") return roleConsoleOrder();
    if (role == "raw") return roleRaw();
    if (role == "wake" && argc == 5) return roleWake(argv[3], argv[4]);
    if (role == "bus" && argc == 6) return roleBus(argv[3], argv[4], argv[5]);
    return 100;
}
