// Fuzzes the terminal key decoder: any bytes as they arrive from a terminal, decoded one
// input after another as the console reader does.
#include <cstdint>
#include <cstdlib>

#include "os/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        TCONSOLEEVENT e = os_console_decode(data + at, size - at);
        if (e.kind == CON_INCOMPLETE) break;  // the reader waits for more bytes
        // Every other result uses at least one byte and no more than it was given.
        if (e.consumed < 1 || (size_t)e.consumed > size - at) abort();
        switch (e.kind) {
        case CON_NONE: break;
        case CON_CHAR:
            if (e.value < 0 || e.value > 255) abort();
            break;
        case CON_SOFTKEY:
            if (e.value < 1 || e.value > 15) abort();
            break;
        case CON_MEDIA:
            if (e.value < 173 || e.value > 179) abort();
            break;
        default: abort();
        }
        if ((e.shift | e.ctrl | e.alt) & ~1) abort();
        at += (size_t)e.consumed;
    }
    return 0;
}
