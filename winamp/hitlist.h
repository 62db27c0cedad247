// The hitlist: one playlist file per rating (hitlist1.m3u to hitlist9.m3u in the working
// directory) that the rating keys add the playing track to, remove it from, or enqueue.
#pragma once

struct TTWA;

// Rewrites the hitlist of `rating` without `path`, then appends `path` when `add` is
// non-zero; lines end in CR LF, every other line keeps its bytes. The file is streamed, so
// one of any size is rewritten whole; the new content replaces the old file by a rename,
// so a failed write leaves the old file whole. A pipe or other non-regular file in its
// place is left alone. Returns 1, or 0 (with "unable to open <name>")
// when the file cannot be read back or written.
int hitlistConfigWrite(TTWA* ttwa, int rating, const char* path, int add);
int hitlistTrackAdd(TTWA* ttwa, int rating, const char* path);
int hitlistTrackRemove(TTWA* ttwa, int rating, const char* path);
// Appends every entry of the hitlist of `rating` to the player's playlist; returns 1.
int hitlistEnqueue(TTWA* ttwa, int rating);
// Replaces the player's playlist by the hitlist of `rating` (the "m" key): cleared, then
// filled, unless the file cannot be read (then nothing changes); a missing file clears.
int hitlistLoad(TTWA* ttwa, int rating);
