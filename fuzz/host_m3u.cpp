// Fuzzes the stand-in player's M3U parser: any bytes as a playlist, in both modes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "host/playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const TM3UMODE mode = data[0] & 1 ? M3U_DEMO : M3U_FILES;
    std::string text((const char*)data + 1, size - 1);
    std::vector<std::string> errors;
    std::vector<THOSTENTRY> list = host_parseM3U(text, fuzzh::scratch(), &errors, mode);
    for (const THOSTENTRY& e : list) {
        // An entry is one line's path: never empty, never spanning lines (a lone CR is
        // no line end to this parser, so it may stand inside a path or title).
        if (e.path.empty() || e.path.find('\n') != std::string::npos) abort();
        if (e.title.find('\n') != std::string::npos) abort();
        if (e.lengthS < 0 || e.channels < 1 || e.sampleRate < 1) abort();
    }
    for (const std::string& line : errors)
        if (line.empty()) abort();
    return 0;
}
