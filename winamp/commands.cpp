#include "winamp/commands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "os/file.h"
#include "winamp/line_stream.h"

LRESULT winampUser(TTWA* ttwa, int code, WPARAM wParam) { return SendMessage(ttwa->wa.hwnd, WM_USER, wParam, code); }

void winampCommand(TTWA* ttwa, int command) { SendMessage(ttwa->wa.hwnd, WM_COMMAND, (WPARAM)command, 0); }

LRESULT winampSavePlaylist(TTWA* ttwa) { return winampUser(ttwa, WAU_WRITE_PLAYLIST, 0); }

LRESULT winampRemovePlaylist(TTWA* ttwa) { return winampUser(ttwa, WAU_PLAYLIST_CLEAR, 0); }

// A comment line: "#" first, or "#" fourth behind a 3-byte byte order mark.
static bool isComment(const char* line) { return line[0] == '#' || (strlen(line) >= 4 && line[3] == '#'); }

// Sends every entry line of an open playlist file, read piece by piece.
static void enqueueFrom(TTWA* ttwa, TOSREAD* in) {
    TLINESPLIT split;
    auto send = [&](const std::string& line) {
        // A NUL inside a line ends the entry as the player reads it.
        const char* text = line.c_str();
        if (isComment(text)) return;
        COPYDATASTRUCT cds;
        cds.dwData = WACD_ENQUEUE_FILE;
        cds.cbData = (uint32_t)strlen(text) + 1;
        cds.lpData = (void*)text;  // the system's record takes a non-const pointer; nothing writes to it
        SendMessage(ttwa->wa.hwnd, WM_COPYDATA, 0, (LPARAM)&cds);
    };
    static char chunk[65536];  // the state lock serialises callers
    long n;
    while ((n = os_read_chunk(in, chunk, sizeof chunk)) > 0) lineSplitFeed(split, chunk, (size_t)n, send);
    lineSplitEnd(split, send);
}

int winampEnqueuePlaylist(TTWA* ttwa, const char* path) {
    TOSREAD* in = os_read_open(path, nullptr);
    if (!in) return 1;
    enqueueFrom(ttwa, in);
    os_read_close(in);
    return 1;
}

int winampReplacePlaylist(TTWA* ttwa, const char* path, int missingIsEmpty) {
    int status = OS_READ_OK;
    TOSREAD* in = os_read_open(path, &status);
    if (!in && !(missingIsEmpty && status == OS_READ_MISSING)) {
        // Never cleared for a list that cannot be read: the player keeps what it has.
        printf("unable to open %s\n", path ? path : "");
        fflush(stdout);
        return 0;
    }
    winampRemovePlaylist(ttwa);
    if (in) {
        enqueueFrom(ttwa, in);
        os_read_close(in);
    }
    return 1;
}

// The path of the player's own winamp.m3u; 0 when it would not fit.
static int playerListPath(TTWA* ttwa, char (&path)[256]) {
    char dir[sizeof(ttwa->wa.directory) + 1];
    memcpy(dir, ttwa->wa.directory, sizeof(ttwa->wa.directory));
    dir[sizeof(ttwa->wa.directory)] = 0;  // the block's copy need not be terminated
    int n = snprintf(path, sizeof(path), "%s/%s", dir, "winamp.m3u");
    return n >= 0 && n < (int)sizeof(path);  // a cut path would name another file
}

int winampLoadPlaylist(TTWA* ttwa) {
    char path[256];
    if (!playerListPath(ttwa, path)) return 1;
    return winampEnqueuePlaylist(ttwa, path);
}

int winampReloadPlaylist(TTWA* ttwa) {
    char path[256];
    if (!playerListPath(ttwa, path)) return 0;
    return winampReplacePlaylist(ttwa, path, 0);
}
