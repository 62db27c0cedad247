// Replacing a file whole: a temporary file beside it, then ReplaceFile (which keeps the old
// file's attributes and security, as POSIX keeps its permissions) or, for a new file,
// MoveFileEx.
#include "os/file.h"
#include "os/win32/error.h"

#include <atomic>
#include <string>
#include <windows.h>

static bool writeAll(HANDLE h, const char* data, size_t len) {
    while (len > 0) {
        DWORD chunk = len > 0x40000000u ? 0x40000000u : (DWORD)len;
        DWORD done = 0;
        if (!WriteFile(h, data, chunk, &done, nullptr) || done == 0) return false;
        data += done;
        len -= done;
    }
    return true;
}

// A temporary name no other writer of the same file uses: this process's id and a counter.
static HANDLE createTemporary(const std::string& target, std::string* tmp) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tmp = target + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++) + ".tmp";
        HANDLE h = CreateFileA(tmp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    os_record_last_error();
    return INVALID_HANDLE_VALUE;
}

int os_write_file_atomic(const char* path, const void* data, size_t len, int durable) {
    if (!path || !*path || (!data && len)) {
        os_set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // ReplaceFile wants a full path (Wine's refuses a relative one).
    char full[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    std::string target = n > 0 && n < sizeof full ? std::string(full, n) : std::string(path), tmp;
    HANDLE h = createTemporary(target, &tmp);
    if (h == INVALID_HANDLE_VALUE) return 0;
    bool ok = writeAll(h, (const char*)data, len);
    if (ok && durable) ok = FlushFileBuffers(h) != 0;
    DWORD err = ok ? 0 : GetLastError();
    if (!CloseHandle(h) && ok) {
        err = GetLastError();
        ok = false;
    }
    if (ok) {
        bool exists = GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES;
        ok = exists ? ReplaceFileA(target.c_str(), tmp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                   nullptr) != 0
                    : false;
        // No old file (or one ReplaceFile cannot take over): a plain move in place.
        if (!ok)
            ok = MoveFileExA(tmp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0)) != 0;
        if (!ok) err = GetLastError();
    }
    if (!ok) {
        DeleteFileA(tmp.c_str());
        os_set_last_error(err);
        return 0;
    }
    return 1;
}
