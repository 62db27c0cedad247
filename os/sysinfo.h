// System figures for the System info page: processor times, memory, uptime, drives.
// Every reader returns 1 on success and 0 on failure and leaves *out untouched on failure.
#pragma once
#include <cstdint>
#include <vector>

// Processor times, in 100 ns units. idleTime is summed over all processors;
// systemTime is the elapsed time (total time of all processors divided by their count),
// so 100 - idle / system * 100 / processors is the load.
struct TSYSCPUTIMES {
    uint64_t idleTime;
    uint64_t systemTime;
    int processors;
};

// Memory status: memoryLoad in per cent of physical memory in use; the page file is swap;
// the virtual figures are this process's address space against the user address-space size.
struct TSYSMEMSTATUS {
    uint32_t memoryLoad;
    uint64_t totalPhys, availPhys;
    uint64_t totalPageFile, availPageFile;
    uint64_t totalVirtual, availVirtual;
};

// One mounted file system worth listing (a block device or a network file system).
enum { SYSDRIVE_FIXED = 3, SYSDRIVE_REMOTE = 4, SYSDRIVE_REMOVABLE = 2, SYSDRIVE_CDROM = 5 };
struct TSYSDRIVE {
    char name[128];  // the mount point
    int type;  // SYSDRIVE_*
    uint64_t freeBytes;  // free bytes on the volume (not just those available to the caller)
    int freeKnown;  // 0 when the free space could not be read (freeBytes is then 0)
};

// Reads the aggregate processor times.
int sys_cpuTimes(TSYSCPUTIMES* out);
// Reads the memory, swap and address-space figures.
int sys_memoryStatus(TSYSMEMSTATUS* out);
// Milliseconds since the system started (64 bits: no wrap after 49.7 days).
int sys_uptimeMs(uint64_t* out);
// The mounted volumes in mount order, one per device, removable and optical media left out.
// Returns the number listed.
int sys_drives(std::vector<TSYSDRIVE>& out);
// Reads /proc and /sys below `root` instead of "/" (for tests); null or "" restores "/".
// Free space is still asked of the mount point itself.
void sys_setRoot(const char* root);
