// Hitlist files: plain lists of file paths, one per line, each written as "%s\r\n".
#include "winamp/hitlist.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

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
    // Written beside the old file and renamed over it: a crash or a full disk never
    // leaves a half-written hitlist.
    char tmp[300];
    snprintf(tmp, sizeof tmp, "%s.tmp%ld", name, (long)getpid());
    FILE* f = fopen(tmp, "wb");
    if (!f) {
        printf("unable to open %s\n", name);
        if (lines) freeASCIILINE(lines);
        return 0;
    }
    bool ok = true;
    for (int i = 0; lines && i < lines->total; i++) {
        const char* line = lines->line[i];
        if (!line || (path && strcmp(line, path) == 0)) continue;
        ok = fprintf(f, "%s\r\n", line) >= 0 && ok;
    }
    if (lines) freeASCIILINE(lines);
    // An empty path (no track playing) would only add a blank entry.
    if (add && path && *path) ok = fprintf(f, "%s\r\n", path) >= 0 && ok;
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp, name) != 0) {
        unlink(tmp);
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
