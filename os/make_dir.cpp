// Making one folder; each system has its own call (and only POSIX takes the rights with it).
#include "os/file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#endif

int os_make_dir(const char* path) {
    if (!path || !*path) return 0;
#if defined(_WIN32)
    return CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
#else
    return mkdir(path, 0700) == 0 || errno == EEXIST ? 1 : 0;
#endif
}
