// Network interfaces from /proc/net/dev (64-bit counters) ordered by /sys/class/net/*/ifindex.
#include "os/netif.h"
#include "os/posix/textfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static std::string g_root;

void netif_setRoot(const char* root) { g_root = root ? root : ""; }

// All interfaces, sorted by index; false when the counter file cannot be read.
static bool readAll(std::vector<TNETIF>& all) {
    std::string text;
    if (!os_read_text(g_root + "/proc/net/dev", text)) return false;
    uint32_t order = 0;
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
        std::string idx;
        // Interfaces without a sysfs index keep the file's order, after the indexed ones.
        row.index = 0x80000000u + order++;
        if (name.find('/') == std::string::npos && os_read_text(g_root + "/sys/class/net/" + name + "/ifindex", idx)) {
            char* e = nullptr;
            unsigned long v = strtoul(idx.c_str(), &e, 10);
            if (e != idx.c_str()) row.index = (uint32_t)v;
        }
        all.push_back(row);
        return true;
    });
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
