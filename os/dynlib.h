// Loading a shared library at run time and finding its exports: dlopen on POSIX,
// LoadLibrary on Windows.
#pragma once
#include <string>

struct TOSDYNLIB;

// The file name ending of a loadable library on this system.
#if defined(_WIN32)
#define OS_DYNLIB_SUFFIX ".dll"
#else
#define OS_DYNLIB_SUFFIX ".so"
#endif

// Loads the library at `path` with all its symbols resolved now. Null on failure, with
// *error (when given) set to a one-line reason that names the path.
TOSDYNLIB* os_dynlib_open(const std::string& path, std::string* error);
// The address of the export `name`, or null when the library has none of that name.
void* os_dynlib_symbol(TOSDYNLIB* lib, const char* name);
// Unloads the library; null is ignored.
void os_dynlib_close(TOSDYNLIB* lib);
// The system's handle of the library (what the plug-in interface calls its instance).
void* os_dynlib_handle(TOSDYNLIB* lib);
