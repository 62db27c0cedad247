// Named shared memory over named file mappings backed by the paging file.
#include "os/shm.h"
#include "os/win32/error.h"

#include <cstring>
#include <string>
#include <windows.h>

struct TOSSHM {
    HANDLE mapping;
    void* view;
    size_t size;  // the part the caller asked for
    size_t mapped;  // what the view covers (the section's size, rounded up to whole pages)
    std::string name;
};

// The size of the view starting at `view`: Windows maps a section whole, in whole pages.
static size_t viewSize(void* view) {
    MEMORY_BASIC_INFORMATION mbi{};
    if (!VirtualQuery(view, &mbi, sizeof mbi)) return 0;
    return mbi.RegionSize;
}

static TOSSHM* mapBlock(const char* name, HANDLE mapping, size_t size, DWORD access) {
    void* view = MapViewOfFile(mapping, access, 0, 0, 0);
    if (!view) {
        os_record_last_error();
        CloseHandle(mapping);
        return nullptr;
    }
    size_t mapped = viewSize(view);
    // An existing mapping smaller than asked would leave the caller reading past its end.
    if (mapped < size) {
        os_set_last_error(ERROR_INVALID_PARAMETER);
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return nullptr;
    }
    return new TOSSHM{mapping, view, size, mapped, name};
}

TOSSHM* os_shm_create(const char* name, size_t size) {
    std::string n = os_object_name(name);
    if (n.empty() || size == 0) {
        os_set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint64_t s = size;
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, (DWORD)(s >> 32), (DWORD)s, n.c_str());
    if (!h) {
        os_record_last_error();
        return nullptr;
    }
    return mapBlock(name, h, size, FILE_MAP_ALL_ACCESS);
}

TOSSHM* os_shm_open(const char* name, size_t size, int writable) {
    std::string n = os_object_name(name);
    if (n.empty() || size == 0) {
        os_set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD access = writable ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ;
    HANDLE h = OpenFileMappingA(access, FALSE, n.c_str());
    if (!h) {
        os_record_last_error();
        return nullptr;
    }
    return mapBlock(name, h, size, access);
}

void* os_shm_view(TOSSHM* shm) { return shm ? shm->view : nullptr; }

size_t os_shm_size(TOSSHM* shm) { return shm ? shm->size : 0; }

// A section never changes its size once made, so the view stays whole for as long as it
// is mapped.
size_t os_shm_live_size(TOSSHM* shm) { return shm ? shm->mapped : 0; }

int os_shm_read(TOSSHM* shm, size_t offset, void* dst, size_t len) {
    if (!shm || !dst || offset > shm->mapped || len > shm->mapped - offset) return 0;
    memcpy(dst, (const char*)shm->view + offset, len);
    return 1;
}

int os_shm_peek(TOSSHM* shm, size_t offset, void* dst, size_t len) { return os_shm_read(shm, offset, dst, len); }

int os_shm_write(TOSSHM* shm, size_t offset, const void* src, size_t len) {
    if (!shm || !src || offset > shm->mapped || len > shm->mapped - offset) return 0;
    memcpy((char*)shm->view + offset, src, len);
    return 1;
}

// The name stands for the section as long as any handle on it is open, ours included.
int os_shm_is_current(TOSSHM* shm) { return shm ? 1 : 0; }

const char* os_shm_name(TOSSHM* shm) { return shm ? shm->name.c_str() : ""; }

void os_shm_close(TOSSHM* shm) {
    if (!shm) return;
    UnmapViewOfFile(shm->view);
    CloseHandle(shm->mapping);
    delete shm;
}

// A mapping goes with its last handle; there is no name to remove.
void os_shm_unlink(const char*) {}
