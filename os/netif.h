// Network interfaces with their byte counters, for the Bandwidth page.
#pragma once
#include <cstdint>

struct TNETIF {
    uint32_t index;  // the system's interface index
    uint64_t inOctets;  // bytes received since the interface came up (64-bit counter)
    uint64_t outOctets;  // bytes sent
    char descr[64];  // the interface name, shown as its description
};

// Fills up to `max` rows in interface index order; returns the number of interfaces the
// system has (may exceed max: call again with a larger table), or -1 when none can be read.
int netif_table(TNETIF* rows, int max);
// The number of interfaces (0 when none can be read).
int netif_count();
// Reads /proc and /sys below `root` instead of "/" (for tests); null or "" restores "/".
void netif_setRoot(const char* root);
