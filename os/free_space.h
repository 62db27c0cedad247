// Free space of a volume whose server may never answer (a network drive or mount).
#pragma once
#include <cstdint>
#include <string>

// Asks `ask(volume, &bytes)` on a thread of its own and waits at most 100 ms for it, so a
// dead server cannot hold the caller. One query per volume is in flight at a time; a late
// answer is kept for the next call. The last answer known: true with *freeBytes set, false
// (and 0) while none came or the volume could not be asked.
bool os_bounded_free_space(const std::string& volume, bool (*ask)(const std::string&, uint64_t*), uint64_t* freeBytes);
