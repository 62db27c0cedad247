#include "winamp/commands.h"

#include <cstdio>
#include <cstring>

LRESULT winampUser(TTWA* ttwa, int code, WPARAM wParam)
{
    return SendMessage(ttwa->wa.hwnd, WM_USER, wParam, code);
}

void winampCommand(TTWA* ttwa, int command)
{
    SendMessage(ttwa->wa.hwnd, WM_COMMAND, (WPARAM)command, 0);
}

LRESULT winampSavePlaylist(TTWA* ttwa)
{
    return winampUser(ttwa, WAU_WRITE_PLAYLIST, 0);
}

LRESULT winampRemovePlaylist(TTWA* ttwa)
{
    return winampUser(ttwa, WAU_PLAYLIST_CLEAR, 0);
}

// A comment line: "#" first, or "#" fourth behind a 3-byte byte order mark.
static bool isComment(const char* line)
{
    return line[0] == '#' || (strlen(line) >= 4 && line[3] == '#');
}

int winampEnqueuePlaylist(TTWA* ttwa, const char* path)
{
    TASCIILINE* lines = path ? readFileA(path) : nullptr;
    if (!lines) return 1;
    for (int i = 0; i < lines->total; i++) {
        const char* line = lines->line[i];
        if (!line || isComment(line)) continue;
        COPYDATASTRUCT cds;
        cds.dwData = WACD_ENQUEUE_FILE;
        cds.cbData = (uint32_t)strlen(line) + 1;
        cds.lpData = line;
        SendMessage(ttwa->wa.hwnd, WM_COPYDATA, 0, (LPARAM)&cds);
    }
    freeASCIILINE(lines);
    return 1;
}

int winampLoadPlaylist(TTWA* ttwa)
{
    char dir[sizeof(ttwa->wa.directory) + 1];
    memcpy(dir, ttwa->wa.directory, sizeof(ttwa->wa.directory));
    dir[sizeof(ttwa->wa.directory)] = 0;   // the block's copy need not be terminated
    char path[256];
    int n = snprintf(path, sizeof(path), "%s/%s", dir, "winamp.m3u");
    if (n < 0 || n >= (int)sizeof(path)) return 1;   // a cut path would name another file
    return winampEnqueuePlaylist(ttwa, path);
}
