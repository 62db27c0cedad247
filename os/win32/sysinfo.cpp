// System figures from the system's own calls: processor times, memory status, the tick
// count, and the logical drives.
#include "os/sysinfo.h"
#include "os/free_space.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

uint64_t ticks(const FILETIME& f) { return ((uint64_t)f.dwHighDateTime << 32) | f.dwLowDateTime; }

bool freeSpace(const std::string& root, uint64_t* freeBytes) {
    ULARGE_INTEGER avail, total, totalFree;
    if (!GetDiskFreeSpaceExA(root.c_str(), &avail, &total, &totalFree)) return false;
    *freeBytes = totalFree.QuadPart;
    return true;
}

}  // namespace

// The system's figures have no test root; the call is kept so the tests' set-up compiles.
void sys_setRoot(const char*) {}

int sys_cpuTimes(TSYSCPUTIMES* out) {
    FILETIME idle, kernel, user;
    if (!out || !GetSystemTimes(&idle, &kernel, &user)) return 0;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    int processors = si.dwNumberOfProcessors > 0 ? (int)si.dwNumberOfProcessors : 1;
    // The kernel time includes the idle time; both are sums over all processors.
    out->idleTime = ticks(idle);
    out->systemTime = (ticks(kernel) + ticks(user)) / (uint64_t)processors;
    out->processors = processors;
    return 1;
}

int sys_memoryStatus(TSYSMEMSTATUS* out) {
    MEMORYSTATUSEX m;
    m.dwLength = sizeof m;
    if (!out || !GlobalMemoryStatusEx(&m)) return 0;
    out->memoryLoad = m.dwMemoryLoad;
    out->totalPhys = m.ullTotalPhys;
    out->availPhys = m.ullAvailPhys;
    out->totalPageFile = m.ullTotalPageFile;
    out->availPageFile = m.ullAvailPageFile;
    out->totalVirtual = m.ullTotalVirtual;
    out->availVirtual = m.ullAvailVirtual;
    return 1;
}

int sys_uptimeMs(uint64_t* out) {
    if (!out) return 0;
    *out = GetTickCount64();
    return 1;
}

int sys_drives(std::vector<TSYSDRIVE>& out) {
    out.clear();
    char names[512];
    DWORD len = GetLogicalDriveStringsA(sizeof names, names);
    if (len == 0 || len >= sizeof names) return 0;
    // No "insert a disk" boxes for empty removable drives.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    for (const char* p = names; *p; p += strlen(p) + 1) {
        UINT kind = GetDriveTypeA(p);
        int type;
        if (kind == DRIVE_FIXED || kind == DRIVE_RAMDISK)
            type = SYSDRIVE_FIXED;
        else if (kind == DRIVE_REMOTE)
            type = SYSDRIVE_REMOTE;
        else
            continue;  // removable, optical and unknown drives are not listed
        TSYSDRIVE d{};
        snprintf(d.name, sizeof d.name, "%s", p);
        d.type = type;
        // A dead server can hold a network drive's call for long: those are asked bounded.
        bool known =
            type == SYSDRIVE_REMOTE ? os_bounded_free_space(p, freeSpace, &d.freeBytes) : freeSpace(p, &d.freeBytes);
        d.freeKnown = known ? 1 : 0;
        if (!d.freeKnown) d.freeBytes = 0;
        out.push_back(d);
    }
    SetErrorMode(oldMode);
    return (int)out.size();
}
