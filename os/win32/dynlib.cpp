// Shared libraries through LoadLibrary.
#include "os/dynlib.h"

#include <windows.h>

#include "os/win32/error.h"

// Loads, queries and frees DLLs. A failed load leaves its code for os_last_error() and, if the
// caller passed a string, a message ending in the system's text, or "error N" when there is none.
// The handle must stay open while its symbols are in use.
static std::string systemMessage(DWORD err) {
    char buf[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, buf,
                             sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ')) buf[--n] = 0;
    return n ? std::string(buf) : "error " + std::to_string(err);
}

// The module handle is the library itself: no record of ours to allocate.
TOSDYNLIB* os_dynlib_open(const std::string& path, std::string* error) {
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) {
        // Taken before systemMessage, whose own system call may overwrite the thread's last error.
        DWORD err = os_record_last_error();
        if (error) *error = path + ": " + systemMessage(err);
    }
    return (TOSDYNLIB*)h;
}

void* os_dynlib_symbol(TOSDYNLIB* lib, const char* name) {
    return lib ? (void*)GetProcAddress((HMODULE)lib, name) : nullptr;
}

void os_dynlib_close(TOSDYNLIB* lib) {
    if (lib) FreeLibrary((HMODULE)lib);
}

void* os_dynlib_handle(TOSDYNLIB* lib) { return (void*)lib; }
