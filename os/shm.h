// Named shared memory (a named file mapping). POSIX: shm_open("/<name>") + mmap, mode 0600.
#pragma once
#include <cstddef>

struct TOSSHM;  // an open mapping (owner of the descriptor and the view)

// Creates (or opens an existing) block of exactly `size` bytes, mapped writable. A block
// that another user owns, or that others may open, is refused (null, with a message).
TOSSHM* os_shm_create(const char* name, size_t size);
// Opens an existing block; fails (null) when absent or smaller than `size`, never maps past
// its end. Refuses a block of another user or one open to others, as os_shm_create does.
TOSSHM* os_shm_open(const char* name, size_t size, int writable);
void* os_shm_view(TOSSHM* shm);
size_t os_shm_size(TOSSHM* shm);
// The block's size as it is now: another process may have shrunk it, and touching a view
// past the block's end would end this program. 0 on failure.
size_t os_shm_live_size(TOSSHM* shm);
// Copies len bytes at offset from the block, so that a block shrunk by another process gives
// a failure (0) instead of a fault; 1 when all bytes were read. Safe from several threads.
// POSIX sees a cut at whole pages, and exactly for a range that reaches into the block's
// last page: bytes cut away from an earlier page that the block still reaches into read as
// zeros. (Reading the block's last word tells whether all of it is there.)
int os_shm_read(TOSSHM* shm, size_t offset, void* dst, size_t len);
// As os_shm_read, with no system call on POSIX: a cut is seen only where it takes the
// range's pages away, not one within the block's last page. For a reader that checks the
// block's exact size less often than it copies.
int os_shm_peek(TOSSHM* shm, size_t offset, void* dst, size_t len);
// Writes len bytes at offset: a block shrunk by another process grows back to hold them
// instead of ending this program, seen as os_shm_read sees a cut. 1 when all bytes were
// written.
int os_shm_write(TOSSHM* shm, size_t offset, const void* src, size_t len);
// 1 while the name the block was opened by still stands for this very block; 0 when it
// stands for another one (removed and made anew by a restarted writer) or for nothing.
int os_shm_is_current(TOSSHM* shm);
// The name the block was opened by, as given.
const char* os_shm_name(TOSSHM* shm);
// Unmaps and closes; the block itself lives on while another process holds it.
void os_shm_close(TOSSHM* shm);
// Removes the name (the creator does this when it is done).
void os_shm_unlink(const char* name);
