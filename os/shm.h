// Named shared memory (a named file mapping). POSIX: shm_open("/<name>") + mmap, mode 0600.
#pragma once
#include <cstddef>

struct TOSSHM;  // an open mapping (owner of the descriptor and the view)

// Creates (or opens an existing) block of exactly `size` bytes, mapped writable.
TOSSHM* os_shm_create(const char* name, size_t size);
// Opens an existing block; fails (null) when absent or smaller than `size`, never maps past its end.
TOSSHM* os_shm_open(const char* name, size_t size, int writable);
void* os_shm_view(TOSSHM* shm);
size_t os_shm_size(TOSSHM* shm);
// Unmaps and closes; the block itself lives on while another process holds it.
void os_shm_close(TOSSHM* shm);
// Removes the name (the creator does this when it is done).
void os_shm_unlink(const char* name);
