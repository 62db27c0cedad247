// Network interfaces from /proc/net/dev (64-bit counters) ordered by /sys/class/net/*/ifindex.
//
// The Bandwidth sampler asks every second, so the counter file stays open and is read again
// from its start, and the indexes are read again only when the set of names changes.
#include "os/netif.h"
#include "os/posix/textfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct TNETSOURCE {
    std::mutex lock;
    std::string root;
    int fd = -1;  // the counter file, -1 until it could be opened
    std::vector<std::string> names;  // the file's names, in its order, as last read
    std::vector<uint32_t> indexes;  // their indexes, or none (0x80000000 + order)
};
TNETSOURCE g_source;

void closeSource(TNETSOURCE& s) {
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
    s.names.clear();
    s.indexes.clear();
}

// The whole counter file, read from its start; false when it cannot be opened or read.
bool readCounters(TNETSOURCE& s, std::string& text) {
    if (s.fd < 0) s.fd = open((s.root + "/proc/net/dev").c_str(), O_RDONLY | O_CLOEXEC);
    if (s.fd < 0) return false;
    if (os_read_text_fd(s.fd, text)) return true;
    closeSource(s);  // opened again at the next call
    return false;
}

// Interfaces without a sysfs index keep the file's order, after the indexed ones.
uint32_t readIndex(const std::string& root, const std::string& name, uint32_t order) {
    std::string idx;
    if (name.find('/') == std::string::npos && os_read_text(root + "/sys/class/net/" + name + "/ifindex", idx)) {
        char* e = nullptr;
        unsigned long v = strtoul(idx.c_str(), &e, 10);
        if (e != idx.c_str()) return (uint32_t)v;
    }
    return 0x80000000u + order;
}

}  // namespace

void netif_setRoot(const char* root) {
    std::lock_guard<std::mutex> hold(g_source.lock);
    closeSource(g_source);
    g_source.root = root ? root : "";
}

// All interfaces, sorted by index; false when the counter file cannot be read.
static bool readAll(std::vector<TNETIF>& all) {
    TNETSOURCE& s = g_source;
    std::lock_guard<std::mutex> hold(s.lock);
    std::string text;
    if (!readCounters(s, text)) return false;
    std::vector<std::string> names;
    os_for_each_line(text, [&](std::string_view view) {
        std::string line(view);
        size_t colon = line.find(':');
        if (colon == std::string::npos) return true;  // the two header lines have '|' but no ':'
        size_t b = line.find_first_not_of(' ');
        if (b >= colon) return true;
        std::string name = line.substr(b, colon - b);
        unsigned long long f[9] = {};
        if (sscanf(line.c_str() + colon + 1, "%llu %llu %llu %llu %llu %llu %llu %llu %llu", &f[0], &f[1], &f[2], &f[3],
                   &f[4], &f[5], &f[6], &f[7], &f[8]) != 9)
            return true;
        TNETIF row{};
        row.inOctets = f[0];
        row.outOctets = f[8];
        snprintf(row.descr, sizeof row.descr, "%s", name.c_str());
        names.push_back(std::move(name));
        all.push_back(row);
        return true;
    });
    if (names != s.names) {
        s.indexes.clear();
        for (size_t i = 0; i < names.size(); i++) s.indexes.push_back(readIndex(s.root, names[i], (uint32_t)i));
        s.names = std::move(names);
    }
    for (size_t i = 0; i < all.size(); i++) all[i].index = s.indexes[i];
    std::stable_sort(all.begin(), all.end(), [](const TNETIF& a, const TNETIF& b) { return a.index < b.index; });
    return true;
}

int netif_table(TNETIF* rows, int max) {
    std::vector<TNETIF> all;
    if (!readAll(all)) return -1;
    for (int i = 0; rows && i < max && i < (int)all.size(); i++) rows[i] = all[(size_t)i];
    return (int)all.size();
}

int netif_count() {
    std::vector<TNETIF> all;
    return readAll(all) ? (int)all.size() : 0;
}
