// Version, sleep and the text-file line reader.
#include "orvix/orvix.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

const char* lVersion() { return "1.0"; }

void lSleep(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Files larger than this are read only this far: the lists are settings and playlists.
static const size_t kMaxFile = 64u * 1024 * 1024;

// Reads a text file as lines without their line ends (CR LF, LF or a lone CR). A last line
// without a line end is kept; an empty file gives an empty list; an unreadable file null.
// A NUL byte inside a line ends that line's text as C code sees it, nothing worse.
TASCIILINE* readFileA(const char* path) {
    if (!path) return nullptr;
    FILE* fp = fopen(path, "rb");
    if (!fp) return nullptr;
    std::string data;
    char buf[65536];
    size_t n;
    while (data.size() < kMaxFile && (n = fread(buf, 1, sizeof buf, fp)) > 0) data.append(buf, n);
    int err = ferror(fp);
    fclose(fp);
    if (err) return nullptr;  // e.g. a folder
    std::vector<std::pair<size_t, size_t>> spans;
    size_t start = 0, i = 0;
    while (i < data.size()) {
        char c = data[i];
        if (c == '\n' || c == '\r') {
            spans.push_back({start, i - start});
            i += (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            i++;
        }
    }
    if (start < data.size()) spans.push_back({start, data.size() - start});

    TASCIILINE* list = (TASCIILINE*)calloc(1, sizeof(TASCIILINE));
    if (!list) return nullptr;
    list->line = (char**)calloc(spans.size() + 1, sizeof(char*));
    if (!list->line) {
        free(list);
        return nullptr;
    }
    for (const auto& s : spans) {
        char* l = (char*)malloc(s.second + 1);
        if (!l) {
            freeASCIILINE(list);
            return nullptr;
        }
        memcpy(l, data.data() + s.first, s.second);
        l[s.second] = 0;
        list->line[list->total++] = l;
    }
    return list;
}

void freeASCIILINE(TASCIILINE* lines) {
    if (!lines) return;
    if (lines->line)
        for (int i = 0; i < lines->total; i++) free(lines->line[i]);
    free(lines->line);
    free(lines);
}
