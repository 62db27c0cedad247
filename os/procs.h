// Processes: the process table, one process's figures and modules, and ending a process.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TPROCENTRY {
    char name[260];  // the process name (the kernel's command name)
    uint32_t pid;
    uint32_t threads;
};

// Memory figures of one process, in bytes (pageFaults is a count). The names are the
// page's; each holds the nearest Linux figure (see procs.cpp).
struct TPROCMEM {
    uint64_t workingSetSize, peakWorkingSetSize;
    uint32_t pageFaultCount;
    uint64_t pagedPool, peakPagedPool;
    uint64_t nonPagedPool, peakNonPagedPool;
    uint64_t pagefileUsage, peakPagefileUsage;
};

// The ids of all running processes in ascending order (oldest first, mostly); 0 on failure.
int procs_snapshot(std::vector<uint32_t>& pids);
// Name and thread count of one process; 0 when it has gone or cannot be read.
int procs_entry(uint32_t pid, TPROCENTRY* out);
// The resident size only (cheaper than procs_memory); 0 when it cannot be read.
int procs_residentBytes(uint32_t pid, uint64_t* out);
// All memory figures; 0 when the process cannot be read.
int procs_memory(uint32_t pid, TPROCMEM* out);
// Full paths of the files mapped into the process, the executable first, each once;
// 0 when the mappings cannot be read (another user's process).
int procs_modules(uint32_t pid, std::vector<std::string>& out);
// Ends a process with the caller's own rights: SIGTERM, up to waitMs for it to go, then
// SIGKILL. Only a process the table shows from the kernel's /proc is signalled (never a
// copy in a test folder). Returns 1 when it is gone (or a zombie awaiting its parent), 0 otherwise.
int procs_end(uint32_t pid, int waitMs);
// Reads /proc below `root` instead of "/" (for tests); null or "" restores "/".
void procs_setRoot(const char* root);
