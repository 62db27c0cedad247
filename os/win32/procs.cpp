// Processes from Tool Help snapshots; figures through the process's own handle; ending one
// with the caller's own rights: a close request to its windows first, then TerminateProcess.
#include "os/procs.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace {

struct THANDLE {
    HANDLE h;
    explicit THANDLE(HANDLE v) : h(v) {}
    ~THANDLE() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    THANDLE(const THANDLE&) = delete;
    THANDLE& operator=(const THANDLE&) = delete;
    bool ok() const { return h && h != INVALID_HANDLE_VALUE; }
};

// Calls fn(entry) for each process of a fresh snapshot until it returns false; false when
// no snapshot could be taken.
template <class F>
bool eachProcess(F&& fn) {
    THANDLE snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap.ok()) return false;
    PROCESSENTRY32 e;
    e.dwSize = sizeof e;
    for (BOOL more = Process32First(snap.h, &e); more; more = Process32Next(snap.h, &e))
        if (!fn(e)) break;
    return true;
}

bool counters(uint32_t pid, PROCESS_MEMORY_COUNTERS* pmc) {
    THANDLE p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!p.ok()) p.h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!p.ok()) return false;
    pmc->cb = sizeof *pmc;
    return GetProcessMemoryInfo(p.h, pmc, sizeof *pmc) != 0;
}

BOOL CALLBACK askToClose(HWND w, LPARAM pid) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == (DWORD)pid) PostMessageA(w, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

// The system's table has no test root; the call is kept so the tests' set-up compiles.
void procs_setRoot(const char*) {}

int procs_snapshot(std::vector<uint32_t>& pids) {
    pids.clear();
    bool ok = eachProcess([&](const PROCESSENTRY32& e) {
        if (e.th32ProcessID != 0) pids.push_back(e.th32ProcessID);  // 0 is the idle process
        return true;
    });
    std::sort(pids.begin(), pids.end());
    return ok ? 1 : 0;
}

int procs_entry(uint32_t pid, TPROCENTRY* out) {
    if (!out) return 0;
    int found = 0;
    eachProcess([&](const PROCESSENTRY32& e) {
        if (e.th32ProcessID != pid) return true;
        snprintf(out->name, sizeof out->name, "%s", e.szExeFile);
        out->pid = pid;
        out->threads = e.cntThreads;
        found = 1;
        return false;
    });
    return found;
}

int procs_residentBytes(uint32_t pid, uint64_t* out) {
    PROCESS_MEMORY_COUNTERS pmc;
    if (!out || !counters(pid, &pmc)) return 0;
    *out = pmc.WorkingSetSize;
    return 1;
}

int procs_memory(uint32_t pid, TPROCMEM* out) {
    PROCESS_MEMORY_COUNTERS pmc;
    if (!out || !counters(pid, &pmc)) return 0;
    TPROCMEM m{};
    m.workingSetSize = pmc.WorkingSetSize;
    m.peakWorkingSetSize = pmc.PeakWorkingSetSize;
    m.pageFaultCount = pmc.PageFaultCount;
    m.pagedPool = pmc.QuotaPagedPoolUsage;
    m.peakPagedPool = pmc.QuotaPeakPagedPoolUsage;
    m.nonPagedPool = pmc.QuotaNonPagedPoolUsage;
    m.peakNonPagedPool = pmc.QuotaPeakNonPagedPoolUsage;
    m.pagefileUsage = pmc.PagefileUsage;
    m.peakPagefileUsage = pmc.PeakPagefileUsage;
    *out = m;
    return 1;
}

int procs_modules(uint32_t pid, std::vector<std::string>& out) {
    out.clear();
    // A 64-bit reader sees a 32-bit process's own modules only with TH32CS_SNAPMODULE32.
    THANDLE snap(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid));
    for (int tries = 0; !snap.ok() && GetLastError() == ERROR_BAD_LENGTH && tries < 5; tries++)
        snap.h = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
    if (!snap.ok()) return 0;
    std::unordered_set<std::string> seen;
    MODULEENTRY32 m;
    m.dwSize = sizeof m;
    // The executable is the first module of the list.
    for (BOOL more = Module32First(snap.h, &m); more; more = Module32Next(snap.h, &m))
        if (seen.insert(m.szExePath).second) out.emplace_back(m.szExePath);
    return 1;
}

int procs_end(uint32_t pid, int waitMs) {
    if (pid == 0 || pid == GetCurrentProcessId()) return 0;
    // The handle pins the process: the id cannot pass to a newcomer while it is held.
    THANDLE p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!p.ok()) {
        // Gone already, or not ours to end.
        bool exists = false;
        eachProcess([&](const PROCESSENTRY32& e) {
            exists = e.th32ProcessID == pid;
            return !exists;
        });
        return exists ? 0 : 1;
    }
    if (WaitForSingleObject(p.h, 0) == WAIT_OBJECT_0) return 1;
    // A program with windows is asked first, as closing its window would; then ended.
    EnumWindows(askToClose, (LPARAM)pid);
    if (waitMs > 0 && WaitForSingleObject(p.h, (DWORD)waitMs) == WAIT_OBJECT_0) return 1;
    if (!TerminateProcess(p.h, 1)) return 0;
    return WaitForSingleObject(p.h, 500) == WAIT_OBJECT_0 ? 1 : 0;
}
