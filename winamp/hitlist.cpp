// Hitlist files: plain lists of file paths, one per line, each written as "%s\r\n".
#include "winamp/hitlist.h"
#include "os/file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "orvix/orvix.h"
#include "winamp/commands.h"
#include "winamp/line_stream.h"

static void hitlistName(char (&name)[256], int rating) {
    snprintf(name, sizeof name, "%s%i.%s", "hitlist", rating, "m3u");
}

int hitlistConfigWrite(TTWA* /*ttwa*/, int rating, const char* path, int add) {
    char name[256];
    hitlistName(name, rating);
    // One entry per line: a path holding a line end would become two entries.
    if (add && path && strpbrk(path, "\r\n")) {
        printf("%s: a path with a line break is not listed\n", name);
        return 0;
    }
    int status = OS_READ_OK;
    TOSREAD* in = os_read_open(name, &status);
    // There but unreadable, or no regular file: writing now would throw its entries away
    // (or wait on a pipe).
    if (!in && status != OS_READ_MISSING) {
        printf("unable to open %s\n", name);
        return 0;
    }
    TOSREPLACE* out = os_replace_begin(name);
    if (!out) {
        os_read_close(in);
        printf("unable to open %s\n", name);
        return 0;
    }
    // Streamed through: every line that is not the path goes back with its bytes as they
    // are, so a list of any size is rewritten whole and nothing else changes.
    const std::string track = path ? path : "";
    std::string pending;
    auto keep = [&](const std::string& line) {
        if (path && line == track) return;
        pending += line;
        pending += "\r\n";
        if (pending.size() >= 65536) {
            os_replace_write(out, pending.data(), pending.size());
            pending.clear();
        }
    };
    TLINESPLIT split;
    static char chunk[65536];  // the state lock serialises callers
    long n = 0;
    while (in && (n = os_read_chunk(in, chunk, sizeof chunk)) > 0) lineSplitFeed(split, chunk, (size_t)n, keep);
    lineSplitEnd(split, keep);
    os_read_close(in);
    if (n < 0) {  // a read that failed part-way: the old file stays as it was
        os_replace_abort(out);
        printf("unable to open %s\n", name);
        return 0;
    }
    // An empty path (no track playing) would only add a blank entry.
    if (add && path && *path) {
        pending += path;
        pending += "\r\n";
    }
    os_replace_write(out, pending.data(), pending.size());
    // Replaced whole: a crash or a full disk never leaves a half-written hitlist.
    if (!os_replace_commit(out, 1)) {
        printf("unable to open %s\n", name);
        return 0;
    }
    return 1;
}

int hitlistTrackAdd(TTWA* ttwa, int rating, const char* path) { return hitlistConfigWrite(ttwa, rating, path, 1); }

int hitlistTrackRemove(TTWA* ttwa, int rating, const char* path) { return hitlistConfigWrite(ttwa, rating, path, 0); }

int hitlistEnqueue(TTWA* ttwa, int rating) {
    char name[256];
    hitlistName(name, rating);
    winampEnqueuePlaylist(ttwa, name);
    return 1;
}

int hitlistLoad(TTWA* ttwa, int rating) {
    char name[256];
    hitlistName(name, rating);
    // A missing hitlist is an empty one: the player's list is cleared and nothing added.
    return winampReplacePlaylist(ttwa, name, 1);
}
