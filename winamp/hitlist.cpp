// Hitlist files: plain lists of file paths, one per line, each written as "%s\r\n".
#include "winamp/hitlist.h"
#include "os/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "orvix/orvix.h"
#include "winamp/commands.h"

static void hitlistName(char (&name)[256], int rating) {
    snprintf(name, sizeof name, "%s%i.%s", "hitlist", rating, "m3u");
}

int hitlistConfigWrite(TTWA* /*ttwa*/, int rating, const char* path, int add) {
    char name[256];
    hitlistName(name, rating);
    TASCIILINE* lines = readFileA(name);
    struct stat st {};
    if (!lines && stat(name, &st) == 0) {
        // There but unreadable: writing now would throw its entries away.
        printf("unable to open %s\n", name);
        return 0;
    }
    std::string text;
    for (int i = 0; lines && i < lines->total; i++) {
        const char* line = lines->line[i];
        if (!line || (path && strcmp(line, path) == 0)) continue;
        text += line;
        text += "\r\n";
    }
    if (lines) freeASCIILINE(lines);
    // An empty path (no track playing) would only add a blank entry.
    if (add && path && *path) {
        text += path;
        text += "\r\n";
    }
    // Replaced whole: a crash or a full disk never leaves a half-written hitlist.
    if (!os_write_file_atomic(name, text.data(), text.size(), 1)) {
        printf("unable to open %s\n", name);
        return 0;
    }
    return 1;
}

int hitlistTrackAdd(TTWA* ttwa, int rating, const char* path) {
    return hitlistConfigWrite(ttwa, rating, path, 1);
}

int hitlistTrackRemove(TTWA* ttwa, int rating, const char* path) {
    return hitlistConfigWrite(ttwa, rating, path, 0);
}

int hitlistEnqueue(TTWA* ttwa, int rating) {
    char name[256];
    hitlistName(name, rating);
    winampEnqueuePlaylist(ttwa, name);
    return 1;
}
