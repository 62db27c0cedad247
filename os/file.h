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
