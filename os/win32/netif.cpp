// Network interfaces from the system's interface table. Its byte counters are 32-bit; the
// page wants counters that only grow, so each interface's wraps are counted here between
// reads (a counter read less often than once per 4 GB of traffic loses wraps).
#include "os/netif.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct TWIDE {
    uint32_t lastIn = 0, lastOut = 0;
    uint64_t highIn = 0, highOut = 0;
};

std::mutex g_lock;
std::map<uint32_t, TWIDE> g_wide;

uint64_t widen(uint32_t now, uint32_t& last, uint64_t& high) {
    if (now < last) high += 1ULL << 32;
    last = now;
    return high + now;
}

bool readAll(std::vector<TNETIF>& all) {
    ULONG size = 0;
    if (GetIfTable(nullptr, &size, TRUE) != ERROR_INSUFFICIENT_BUFFER || size == 0) {
        DWORD n = 0;
        if (GetNumberOfInterfaces(&n) != NO_ERROR) return false;
        if (n == 0) return true;
        size = (ULONG)(sizeof(MIB_IFTABLE) + n * sizeof(MIB_IFROW));
    }
    std::vector<unsigned char> mem;
    DWORD rc;
    do {
        mem.resize(size);
        rc = GetIfTable((PMIB_IFTABLE)mem.data(), &size, TRUE);  // sorted by index
    } while (rc == ERROR_INSUFFICIENT_BUFFER);
    if (rc != NO_ERROR) return false;
    const MIB_IFTABLE* t = (const MIB_IFTABLE*)mem.data();
    std::lock_guard<std::mutex> hold(g_lock);
    for (DWORD i = 0; i < t->dwNumEntries; i++) {
        const MIB_IFROW& r = t->table[i];
        TNETIF row{};
        row.index = r.dwIndex;
        TWIDE& w = g_wide[r.dwIndex];
        row.inOctets = widen(r.dwInOctets, w.lastIn, w.highIn);
        row.outOctets = widen(r.dwOutOctets, w.lastOut, w.highOut);
        DWORD len = r.dwDescrLen < sizeof r.bDescr ? r.dwDescrLen : (DWORD)sizeof r.bDescr;
        while (len > 0 && r.bDescr[len - 1] == 0) len--;
        snprintf(row.descr, sizeof row.descr, "%.*s", (int)len, (const char*)r.bDescr);
        all.push_back(row);
    }
    std::stable_sort(all.begin(), all.end(), [](const TNETIF& a, const TNETIF& b) { return a.index < b.index; });
    return true;
}

}  // namespace

// The system's table has no test root; the call is kept so the tests' set-up compiles.
void netif_setRoot(const char*) {}

int netif_table(TNETIF* rows, int max) {
    std::vector<TNETIF> all;
    if (!readAll(all)) return -1;
    for (int i = 0; rows && i < max && i < (int)all.size(); i++) rows[i] = all[(size_t)i];
    return (int)all.size();
}

int netif_count() {
    DWORD n = 0;
    return GetNumberOfInterfaces(&n) == NO_ERROR ? (int)n : 0;
}
