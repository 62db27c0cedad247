// Replacing a file whole: the new content goes to a temporary file in the same folder and
// is renamed over the old one, so a reader, a crash or a full disk never sees half of it.
#pragma once
#include <cstddef>

// Writes len bytes as the new content of path. A symbolic link is followed (the file it
// names is replaced, the link stays) and an existing file keeps its permissions. durable
// non-zero also flushes the content to the disk before the rename (settings, lists);
// frames written many times a second pass 0. Returns 1 on success; on failure the old
// file is untouched and no temporary file is left.
int os_write_file_atomic(const char* path, const void* data, size_t len, int durable);

// The same, streamed, for files too large to hold at once: begin, write the pieces in
// order, then commit (renames into place) or abort (removes the temporary file). Both free
// the handle. begin refuses (null, with a line saying why) a path that is not a regular
// file, and a symbolic link unless the link and what it names are this user's own or the
// link lies in a folder only this user can write. It also removes temporary files that an
// earlier writer of the same path left when it was killed.
struct TOSREPLACE;
TOSREPLACE* os_replace_begin(const char* path);
int os_replace_write(TOSREPLACE* r, const void* data, size_t len);
int os_replace_commit(TOSREPLACE* r, int durable);
void os_replace_abort(TOSREPLACE* r);

// Reading a file in pieces. os_read_open gives null with *status OS_READ_MISSING (no such
// file), OS_READ_REFUSED (not a regular file: a pipe, a folder, a device; never waited on)
// or OS_READ_FAILED; else OS_READ_OK.
enum { OS_READ_OK = 0, OS_READ_MISSING = 1, OS_READ_REFUSED = 2, OS_READ_FAILED = 3 };
struct TOSREAD;
TOSREAD* os_read_open(const char* path, int* status);
// Bytes read into buf (up to len), 0 at the end, -1 on an error.
long os_read_chunk(TOSREAD* f, void* buf, size_t len);
void os_read_close(TOSREAD* f);

// Makes the folder `path` (its parent must exist), private to the user where the system
// keeps such rights. Returns 1 when it was made or something of that name is already there.
int os_make_dir(const char* path);

// Whether `path` is a folder this process can make files in. 1 yes, 0 no (missing, not a
// folder, or no right to write there).
int os_dir_writable(const char* path);
