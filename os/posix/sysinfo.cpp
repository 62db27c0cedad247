// System figures from /proc and /sys.
#include "os/sysinfo.h"
#include "os/free_space.h"
#include "os/posix/textfile.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string g_root;

void sys_setRoot(const char* root) { g_root = root ? root : ""; }

static std::string sysPath(const char* p) { return g_root + p; }

int sys_cpuTimes(TSYSCPUTIMES* out) {
    std::string text;
    if (!out || !os_read_text(sysPath("/proc/stat"), text)) return 0;
    unsigned long long f[10] = {};
    int got = 0, processors = 0;
    os_for_each_line(text, [&](std::string_view view) {
        std::string line(view);
        if (line.compare(0, 4, "cpu ") == 0) {
            got = sscanf(line.c_str() + 4, "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &f[0], &f[1], &f[2],
                         &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
        } else if (line.compare(0, 3, "cpu") == 0 && line.size() > 3 && line[3] >= '0' && line[3] <= '9') {
            processors++;
        }
        return true;
    });
    if (got < 4 || processors < 1) return 0;
    // user nice system idle iowait irq softirq steal; guest time is already inside user.
    unsigned long long total = 0;
    for (int i = 0; i < got && i < 8; i++) total += f[i];
    unsigned long long idle = f[3] + (got > 4 ? f[4] : 0);
    long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0) hz = 100;
    const unsigned long long unit = 10000000ULL / (unsigned long long)hz;  // 100 ns per tick
    out->idleTime = idle * unit;
    out->systemTime = total * unit / (unsigned long long)processors;
    out->processors = processors;
    return 1;
}

// The size of the user address space: the architecture's limit, lowered by RLIMIT_AS.
static uint64_t userAddressSpace() {
    uint64_t size = (sizeof(void*) == 8) ? (1ULL << 47) - 4096 : 0xC0000000ULL;
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < size) size = rl.rlim_cur;
    return size;
}

int sys_memoryStatus(TSYSMEMSTATUS* out) {
    std::string mem, self;
    if (!out || !os_read_text(sysPath("/proc/meminfo"), mem)) return 0;
    unsigned long long total = 0, avail = 0, swapTotal = 0, swapFree = 0;
    if (!os_text_field(mem, "MemTotal", &total) || total == 0) return 0;
    if (!os_text_field(mem, "MemAvailable", &avail)) {
        // Kernels before 3.14 lack MemAvailable: free plus the caches is the nearest figure.
        unsigned long long f = 0, b = 0, c = 0;
        os_text_field(mem, "MemFree", &f);
        os_text_field(mem, "Buffers", &b);
        os_text_field(mem, "Cached", &c);
        avail = f + b + c;
    }
    if (avail > total) avail = total;
    os_text_field(mem, "SwapTotal", &swapTotal);
    os_text_field(mem, "SwapFree", &swapFree);
    if (swapFree > swapTotal) swapFree = swapTotal;

    unsigned long long vmSize = 0;
    if (os_read_text(sysPath("/proc/self/status"), self)) os_text_field(self, "VmSize", &vmSize);
    uint64_t space = userAddressSpace();
    uint64_t used = vmSize * 1024;
    if (used > space) used = space;

    out->memoryLoad = (uint32_t)((total - avail) * 100 / total);
    out->totalPhys = total * 1024;
    out->availPhys = avail * 1024;
    out->totalPageFile = swapTotal * 1024;
    out->availPageFile = swapFree * 1024;
    out->totalVirtual = space;
    out->availVirtual = space - used;
    return 1;
}

int sys_uptimeMs(uint64_t* out) {
    std::string text;
    if (!out || !os_read_text(sysPath("/proc/uptime"), text)) return 0;
    // "12345.67 ..." read as whole seconds and hundredths, so no floating rounding creeps in.
    const char* p = text.c_str();
    char* end = nullptr;
    unsigned long long secs = strtoull(p, &end, 10);
    if (end == p) return 0;
    unsigned long long frac = 0;
    if (*end == '.') {
        int digits = 0;
        for (const char* q = end + 1; *q >= '0' && *q <= '9' && digits < 3; q++, digits++)
            frac = frac * 10 + (unsigned long long)(*q - '0');
        for (; digits < 3; digits++) frac *= 10;
    }
    *out = secs * 1000 + frac;
    return 1;
}

// Mount table fields escape blanks and backslashes as \ooo.
static std::string unescapeMount(const char* s) {
    std::string r;
    for (; *s; s++) {
        if (s[0] == '\\' && s[1] >= '0' && s[1] <= '3' && s[2] >= '0' && s[2] <= '7' && s[3] >= '0' && s[3] <= '7') {
            r += (char)((s[1] - '0') * 64 + (s[2] - '0') * 8 + (s[3] - '0'));
            s += 3;
        } else {
            r += *s;
        }
    }
    return r;
}

static bool isNetworkFs(const char* fstype) {
    static const char* const kinds[] = {"nfs", "nfs4", "cifs",      "smb3",       "smbfs", "ncpfs",         "afs",
                                        "9p",  "ceph", "glusterfs", "fuse.sshfs", "davfs", "fuse.glusterfs"};
    for (const char* k : kinds)
        if (strcmp(fstype, k) == 0) return true;
    return false;
}

// The first line of a sysfs attribute, or "" when absent.
static std::string sysAttr(const std::string& path) {
    std::string t;
    if (!os_read_text(path, t)) return "";
    size_t nl = t.find('\n');
    if (nl != std::string::npos) t.resize(nl);
    return t;
}

// Classifies a block device by its sysfs entry; a partition answers through its disk ("..").
static int blockDeviceType(const std::string& devPath) {
    std::string name = devPath;
    char resolved[PATH_MAX];
    if (g_root.empty() && realpath(devPath.c_str(), resolved)) name = resolved;  // /dev/mapper/x -> /dev/dm-0
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.compare(0, 2, "sr") == 0) return SYSDRIVE_CDROM;
    std::string base = sysPath("/sys/class/block/") + name;
    for (const char* up : {"", "/.."}) {
        std::string dir = base + up;
        if (sysAttr(dir + "/device/type") == "5") return SYSDRIVE_CDROM;  // SCSI type 5: optical
        std::string rem = sysAttr(dir + "/removable");
        if (rem == "1") return SYSDRIVE_REMOVABLE;
        if (rem == "0") return SYSDRIVE_FIXED;
    }
    return SYSDRIVE_FIXED;
}

// statvfs on the volume: free blocks times their size.
static bool volumeFree(const std::string& mountPoint, uint64_t* freeBytes) {
    struct statvfs vfs;
    if (statvfs(mountPoint.c_str(), &vfs) != 0) return false;
    *freeBytes = (uint64_t)vfs.f_bfree * (uint64_t)vfs.f_frsize;
    return true;
}

int sys_drives(std::vector<TSYSDRIVE>& out) {
    out.clear();
    std::string text;
    if (!os_read_text(sysPath("/proc/self/mounts"), text)) return 0;
    std::vector<std::string> seen;
    os_for_each_line(text, [&](std::string_view view) {
        std::string line(view);
        char dev[512], mnt[512], fstype[64];
        if (sscanf(line.c_str(), "%511s %511s %63s", dev, mnt, fstype) != 3) return true;
        int type;
        if (isNetworkFs(fstype))
            type = SYSDRIVE_REMOTE;
        else if (strncmp(dev, "/dev/", 5) == 0)
            type = blockDeviceType(unescapeMount(dev));
        else
            return true;  // proc, tmpfs, cgroup and the like hold no drive
        if (type == SYSDRIVE_REMOVABLE || type == SYSDRIVE_CDROM) return true;
        // A device mounted (or bind-mounted) at several places is one volume: list it once.
        std::string key = dev;
        bool dup = false;
        for (const std::string& s : seen) dup = dup || s == key;
        if (dup) return true;
        seen.push_back(key);

        TSYSDRIVE d{};
        std::string m = unescapeMount(mnt);
        snprintf(d.name, sizeof d.name, "%s", m.c_str());
        d.type = type;
        // A dead server can block statvfs for minutes: network volumes are asked bounded.
        bool known =
            type == SYSDRIVE_REMOTE ? os_bounded_free_space(m, volumeFree, &d.freeBytes) : volumeFree(m, &d.freeBytes);
        d.freeKnown = known ? 1 : 0;
        if (!known) d.freeBytes = 0;
        out.push_back(d);
        return true;
    });
    return (int)out.size();
}
