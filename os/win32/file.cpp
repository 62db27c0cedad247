// Replacing a file whole: a temporary file beside it, then ReplaceFile (which keeps the old
// file's attributes and security, as POSIX keeps its permissions) or, for a new file,
// MoveFileEx.
#include "os/file.h"
#include "os/win32/error.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <windows.h>

// Replaces files through a begin, write, commit or abort sequence, and reads files in chunks.
// TOSREPLACE carries the open temporary file and the first write error from call to call, so a
// failed write makes the later commit fail. Commit and abort both free it, so exactly one of them
// ends each sequence. os_write_file_atomic runs the whole sequence for data already in memory.
// Failing system calls leave their code for os_last_error().
static bool writeAll(HANDLE h, const char* data, size_t len) {
    while (len > 0) {
        DWORD chunk = len > 0x40000000u ? 0x40000000u : (DWORD)len;
        DWORD done = 0;
        // WriteFile may accept less than asked, so the loop goes on from what was done. Success
        // with zero bytes counts as failure, or the loop would never end.
        if (!WriteFile(h, data, chunk, &done, nullptr) || done == 0) return false;
        data += done;
        len -= done;
    }
    return true;
}

// A temporary name no other writer of the same file uses: this process's id and a counter.
static HANDLE createTemporary(const std::string& target, std::string* tmp) {
    // Shared by all threads, and atomic so that two of them writing the same target draw different
    // numbers.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tmp = target + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial++) + ".tmp";
        // CREATE_NEW fails on an existing name, so a file left by an earlier process with the same
        // id is skipped, not overwritten. Share mode 0 keeps others from opening it until it is
        // closed.
        HANDLE h = CreateFileA(tmp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        // Only a taken name is worth another number; other errors, such as a missing folder, would
        // repeat.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    os_record_last_error();
    return INVALID_HANDLE_VALUE;
}

struct TOSREPLACE {
    HANDLE h;
    std::string target, tmp;
    DWORD err;
};

TOSREPLACE* os_replace_begin(const char* path) {
    if (!path || !*path) {
        os_set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // ReplaceFile wants a full path (Wine's refuses a relative one).
    char full[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    // When the buffer is too small, n is the size needed, not a length written, so n >= sizeof
    // full falls back to the path as given.
    std::string target = n > 0 && n < sizeof full ? std::string(full, n) : std::string(path), tmp;
    DWORD attrs = GetFileAttributesA(target.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        printf("%s: not a regular file: left alone\n", path);
        fflush(stdout);
        os_set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE h = createTemporary(target, &tmp);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return new TOSREPLACE{h, target, tmp, 0};
}

int os_replace_write(TOSREPLACE* r, const void* data, size_t len) {
    if (!r || r->err) return 0;
    // The first error sticks: later writes return 0 without touching the file. ERROR_WRITE_FAULT
    // stands in when the system left no code, since err == 0 means success here.
    if (len && !writeAll(r->h, (const char*)data, len)) r->err = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    return r->err == 0;
}

void os_replace_abort(TOSREPLACE* r) {
    if (!r) return;
    // Closed before the delete, which the handle's lack of sharing would otherwise block.
    CloseHandle(r->h);
    DeleteFileA(r->tmp.c_str());
    delete r;
}

int os_replace_commit(TOSREPLACE* r, int durable) {
    if (!r) return 0;
    bool ok = r->err == 0;
    DWORD err = r->err;
    // The data must reach the disk before the rename, or a power cut could leave the new name on
    // incomplete contents.
    if (ok && durable && !FlushFileBuffers(r->h)) {
        err = GetLastError();
        ok = false;
    }
    // The handle is closed on every path, and before the replacement, because it shares the file
    // with no one. A close error counts only if nothing failed earlier, so the first cause is
    // kept.
    if (!CloseHandle(r->h) && ok) {
        err = GetLastError();
        ok = false;
    }
    if (ok) {
        bool exists = GetFileAttributesA(r->target.c_str()) != INVALID_FILE_ATTRIBUTES;
        ok = exists ? ReplaceFileA(r->target.c_str(), r->tmp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                   nullptr) != 0
                    : false;
        // No old file (or one ReplaceFile cannot take over): a plain move in place.
        if (!ok)
            ok = MoveFileExA(r->tmp.c_str(), r->target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0)) != 0;
        if (!ok) err = GetLastError();
    }
    if (!ok) {
        DeleteFileA(r->tmp.c_str());
        os_set_last_error(err);
    }
    delete r;
    return ok ? 1 : 0;
}

int os_write_file_atomic(const char* path, const void* data, size_t len, int durable) {
    if (!path || !*path || (!data && len)) {
        os_set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    TOSREPLACE* r = os_replace_begin(path);
    if (!r) return 0;
    // The result can be ignored: a failure stays in r->err, and commit then removes the temporary
    // file and reports it.
    os_replace_write(r, data, len);
    return os_replace_commit(r, durable);
}

struct TOSREAD {
    HANDLE h;
};

TOSREAD* os_read_open(const char* path, int* status) {
    int dummy = 0;
    if (!status) status = &dummy;
    // Full sharing, including delete, lets a writer replace or rename the file while it is being
    // read.
    HANDLE h = path ? CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                    : INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = path ? GetLastError() : ERROR_INVALID_PARAMETER;
        *status = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? OS_READ_MISSING : OS_READ_FAILED;
        os_set_last_error(e);
        return nullptr;
    }
    // Pipes, consoles and other devices also open by name, but reading them could block or never
    // end.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        *status = OS_READ_REFUSED;
        os_set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *status = OS_READ_OK;
    return new TOSREAD{h};
}

long os_read_chunk(TOSREAD* f, void* buf, size_t len) {
    if (!f) return -1;
    // At most 1 GiB per call, so the count fits the 32-bit long of Windows. Callers loop until 0,
    // which marks the end of the file.
    DWORD want = len > 0x40000000u ? 0x40000000u : (DWORD)len, got = 0;
    if (!ReadFile(f->h, buf, want, &got, nullptr)) {
        os_record_last_error();
        return -1;
    }
    return (long)got;
}

void os_read_close(TOSREAD* f) {
    if (!f) return;
    CloseHandle(f->h);
    delete f;
}
