// Processes from /proc/<pid>; ending one with signals and the caller's own rights.
#include "os/procs.h"
#include "os/posix/textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_set>

static std::string g_root;

void procs_setRoot(const char* root) { g_root = root ? root : ""; }

static std::string pidPath(uint32_t pid, const char* leaf) {
    return g_root + "/proc/" + std::to_string(pid) + "/" + leaf;
}

int procs_snapshot(std::vector<uint32_t>& pids) {
    pids.clear();
    DIR* d = opendir((g_root + "/proc").c_str());
    if (!d) return 0;
    while (struct dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (*n < '1' || *n > '9') continue;
        char* end = nullptr;
        unsigned long v = strtoul(n, &end, 10);
        if (*end == 0 && v <= INT_MAX) pids.push_back((uint32_t)v);
    }
    closedir(d);
    std::sort(pids.begin(), pids.end());
    return 1;
}

// The fields of /proc/<pid>/stat: the name between the first '(' and the last ')',
// then fields[0] = state (field 3) onwards.
struct TSTAT {
    std::string name;
    std::vector<std::string> fields;
};

static bool readStat(uint32_t pid, TSTAT* st) {
    std::string text;
    if (!os_read_text(pidPath(pid, "stat"), text)) return false;
    size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    st->name = text.substr(open + 1, close - open - 1);
    st->fields.clear();
    size_t p = close + 1;
    while (p < text.size()) {
        while (p < text.size() && (text[p] == ' ' || text[p] == '\n')) p++;
        size_t e = p;
        while (e < text.size() && text[e] != ' ' && text[e] != '\n') e++;
        if (e > p) st->fields.push_back(text.substr(p, e - p));
        p = e;
    }
    return !st->fields.empty();
}

// Field number n (1-based, as proc(5) numbers them) of a parsed stat line, 0 when absent.
static unsigned long long statField(const TSTAT& st, int n) {
    size_t i = (size_t)(n - 3);
    return i < st.fields.size() ? strtoull(st.fields[i].c_str(), nullptr, 10) : 0;
}

int procs_entry(uint32_t pid, TPROCENTRY* out) {
    TSTAT st;
    if (!out || !readStat(pid, &st)) return 0;
    snprintf(out->name, sizeof out->name, "%s", st.name.c_str());
    out->pid = pid;
    out->threads = (uint32_t)statField(st, 20);
    return 1;
}

int procs_residentBytes(uint32_t pid, uint64_t* out) {
    std::string text;
    if (!out || !os_read_text(pidPath(pid, "statm"), text)) return 0;
    unsigned long long size = 0, resident = 0;
    if (sscanf(text.c_str(), "%llu %llu", &size, &resident) != 2) return 0;
    long page = sysconf(_SC_PAGESIZE);
    *out = resident * (uint64_t)(page > 0 ? page : 4096);
    return 1;
}

static uint64_t statusBytes(const std::string& text, const char* key) {
    unsigned long long kb = 0;
    return os_text_field(text, key, &kb) ? kb * 1024 : 0;
}

// The Linux figures behind the page's lines: the resident set and its high-water mark for
// the working set; minor plus major faults; the page tables (the kernel memory a process
// costs) for the paged pool; locked memory (never paged out) for the non-paged pool; the
// address-space size and its peak for the page-file use. Linux keeps no peak for page
// tables or locked memory, so those peaks repeat the current figure.
int procs_memory(uint32_t pid, TPROCMEM* out) {
    std::string status;
    TSTAT st;
    if (!out || !os_read_text(pidPath(pid, "status"), status) || !readStat(pid, &st)) return 0;
    TPROCMEM m{};
    m.workingSetSize = statusBytes(status, "VmRSS");
    m.peakWorkingSetSize = statusBytes(status, "VmHWM");
    m.pageFaultCount = (uint32_t)(statField(st, 10) + statField(st, 12));
    m.pagedPool = m.peakPagedPool = statusBytes(status, "VmPTE");
    m.nonPagedPool = m.peakNonPagedPool = statusBytes(status, "VmLck");
    m.pagefileUsage = statusBytes(status, "VmSize");
    m.peakPagefileUsage = statusBytes(status, "VmPeak");
    *out = m;
    return 1;
}

int procs_modules(uint32_t pid, std::vector<std::string>& out) {
    out.clear();
    std::string maps;
    if (!os_read_text(pidPath(pid, "maps"), maps)) return 0;
    std::unordered_set<std::string> seen;
    char exe[PATH_MAX];
    ssize_t n = readlink(pidPath(pid, "exe").c_str(), exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        out.emplace_back(exe);
        seen.insert(exe);
    }
    os_for_each_line(maps, [&](std::string_view line) {
        // "start-end perms offset dev inode   path": the path is what follows the fifth field.
        size_t p = 0, e = line.size();
        for (int field = 0; field < 5 && p < e; field++) {
            while (p < e && line[p] != ' ') p++;
            while (p < e && line[p] == ' ') p++;
        }
        if (p < e && line[p] == '/') {
            std::string path(line.substr(p));
            if (seen.insert(path).second) out.push_back(path);
        }
        return true;
    });
    return 1;
}

// True when the process no longer runs: gone from /proc, or a zombie awaiting its parent.
static bool processGone(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    TSTAT st;
    if (!readStat((uint32_t)pid, &st)) return true;
    return st.fields[0] == "Z" || st.fields[0] == "X";
}

// Waits up to ms for the process to end: on its pidfd when there is one, else by polling.
static bool waitGone(pid_t pid, int pidfd, int ms) {
    if (pidfd >= 0) {
        struct pollfd p = {pidfd, POLLIN, 0};
        int r;
        do r = poll(&p, 1, ms);
        while (r < 0 && errno == EINTR);
        return r > 0;
    }
    for (int waited = 0;; waited += 5) {
        if (processGone(pid)) return true;
        if (waited >= ms) return false;
        struct timespec ts = {0, 5 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

// True when the table's entry for pid is a live process of the kernel's process file
// system, not a copy in a test folder.
static bool isLiveProcess(uint32_t pid) {
    struct statfs fs;
    return statfs(pidPath(pid, "").c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

int procs_end(uint32_t pid, int waitMs) {
    // 0 and ids past INT_MAX would signal a process group or every process the user owns.
    if (pid == 0 || pid > (uint32_t)INT_MAX || !isLiveProcess(pid)) return 0;
    pid_t p = (pid_t)pid;
    // A pidfd pins the process, so the signals cannot reach a newcomer that reused the id.
    int pidfd = (int)syscall(SYS_pidfd_open, p, 0);
    auto sendSignal = [&](int sig) {
        if (pidfd >= 0) return (int)syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0);
        return kill(p, sig);
    };
    int gone = 0;
    if (sendSignal(SIGTERM) == 0) {
        if (waitGone(p, pidfd, waitMs))
            gone = 1;
        else if (sendSignal(SIGKILL) == 0 && waitGone(p, pidfd, 500))
            gone = 1;
    } else if (errno == ESRCH) {
        gone = 1;
    }
    if (pidfd >= 0) close(pidfd);
    return gone;
}
