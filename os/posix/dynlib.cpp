// Shared libraries through the dynamic loader.
#include "os/dynlib.h"

#include <dlfcn.h>

// The loader's handle is the library itself: no record of ours to allocate.
TOSDYNLIB* os_dynlib_open(const std::string& path, std::string* error) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h && error) {
        const char* why = dlerror();  // already names the path
        *error = why ? why : path + ": cannot be loaded";
    }
    return (TOSDYNLIB*)h;
}

void* os_dynlib_symbol(TOSDYNLIB* lib, const char* name) { return lib ? dlsym((void*)lib, name) : nullptr; }

void os_dynlib_close(TOSDYNLIB* lib) {
    if (lib) dlclose((void*)lib);
}

void* os_dynlib_handle(TOSDYNLIB* lib) { return (void*)lib; }
