// Fuzzes the line-based playlist files: a hitlist file of any bytes, rated tracks added to
// and removed from it, and its entries (and the raw input as a playlist) enqueued to a
// player window of this process that checks every entry it receives.
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "winamp/commands.h"
#include "winamp/hitlist.h"
#include "winmsg/winmsg.h"

static int g_entries;

// The player's side of an enqueue: every entry is one terminated, non-comment line.
static LRESULT playerWindow(void*, HWND, unsigned msg, WPARAM, LPARAM lParam) {
    if (msg != WM_COPYDATA) return 0;
    const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lParam;
    const char* line = (const char*)cds->lpData;
    if (!line || cds->cbData == 0 || line[cds->cbData - 1] != 0) abort();
    if (strlen(line) + 1 != cds->cbData || line[0] == '#') abort();
    if (strchr(line, '\n') || strchr(line, '\r')) abort();
    g_entries++;
    return 1;
}

// The lines of a hitlist file as the writer leaves them (each closed by CR LF).
static bool readLines(const char* name, std::vector<std::string>* out) {
    FILE* f = fopen(name, "rb");
    if (!f) return false;
    std::string data;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    fclose(f);
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find("\r\n", at);
        if (end == std::string::npos) abort();  // a line not closed by CR LF
        out->push_back(data.substr(at, end - at));
        at = end + 2;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzh::InScratch in;
    static TTWA* ttwa = [] {
        fuzzh::scratch();
        TTWA* t = new TTWA{};
        t->wa.hwnd = winmsg_create_window(playerWindow, nullptr);
        return t;
    }();
    if (size < 1) return 0;
    // Byte 0: the rating; byte 1: the length of the track's path that follows (any bytes,
    // line ends too, up to a NUL as the block's field holds it); the rest is the hitlist
    // file as found on disk.
    int rating = 1 + data[0] % 9;
    size_t plen = size > 1 ? data[1] : 0;
    size_t at = size > 1 ? 2 : 1;
    if (plen > size - at) plen = size - at;
    std::string path((const char*)data + at, plen);
    path = path.substr(0, strlen(path.c_str()));
    std::string file((const char*)data + at + plen, size - at - plen);
    char name[32];
    snprintf(name, sizeof name, "hitlist%d.m3u", rating);
    fuzzh::writeFile(name, (const uint8_t*)file.data(), file.size());

    if (path.find_first_of("\r\n") != std::string::npos) {
        // Not listed, and the file stays exactly as it was.
        if (hitlistTrackAdd(ttwa, rating, path.c_str())) abort();
        FILE* f = fopen(name, "rb");
        std::string now;
        char buf[4096];
        size_t n;
        while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) now.append(buf, n);
        if (f) fclose(f);
        if (now != file) abort();
        remove(name);
        return 0;
    }
    if (!hitlistTrackAdd(ttwa, rating, path.c_str())) abort();
    std::vector<std::string> lines;
    if (!readLines(name, &lines)) abort();
    if (!path.empty()) {
        // The rated track is the last entry and is there once.
        if (lines.empty() || lines.back() != path) abort();
        // Lines are compared whole: one with a NUL after the path's bytes is another line.
        for (size_t i = 0; i + 1 < lines.size(); i++)
            if (lines[i] == path) abort();
    }
    g_entries = 0;
    hitlistEnqueue(ttwa, rating);
    if (!hitlistTrackRemove(ttwa, rating, path.c_str())) abort();
    lines.clear();
    if (!readLines(name, &lines)) abort();
    for (const std::string& l : lines)
        if (!path.empty() && l == path) abort();

    fuzzh::writeFile("list.m3u", data, size);
    winampEnqueuePlaylist(ttwa, "list.m3u");
    remove(name);
    return 0;
}
