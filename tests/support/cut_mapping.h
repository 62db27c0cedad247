// A view of a one-page file that was then cut to nothing: touching it raises SIGBUS, the
// fault a block cut short by another process gives. Exits with status 5 when it cannot be
// made (the tests run it in a child process).
#pragma once
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

inline volatile const char* cutMapping() {
    char path[] = "/tmp/ampdeck-bus-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) _exit(5);
    unlink(path);
    if (ftruncate(fd, 4096) != 0) _exit(5);
    void* p = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED || ftruncate(fd, 0) != 0) _exit(5);
    return (volatile const char*)p;
}
