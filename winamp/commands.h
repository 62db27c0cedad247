// Messages to Winamp's main window (wa.hwnd) and the playlist commands.
#pragma once
#include "state/ttwa.h"
#include "player/wamsg.h"

// WM_USER with `code` in lParam; returns Winamp's answer (0 when it does not answer).
LRESULT winampUser(TTWA* ttwa, int code, WPARAM wParam);
// WM_COMMAND with one of the WAC_ commands.
void winampCommand(TTWA* ttwa, int command);

// Asks Winamp to write its playlist to winamp.m3u in its directory; Winamp's answer.
LRESULT winampSavePlaylist(TTWA* ttwa);
// Empties Winamp's playlist; Winamp's answer.
LRESULT winampRemovePlaylist(TTWA* ttwa);
// Appends every entry line of the playlist file at `path` (comment lines skipped, other
// lines sent as they stand). Returns 1, also when the file cannot be read.
int winampEnqueuePlaylist(TTWA* ttwa, const char* path);
// The same for Winamp's own winamp.m3u in wa.directory.
int winampLoadPlaylist(TTWA* ttwa);
// Empties the player's playlist and fills it from the file at `path`, but only when the file
// can be read (a regular file; a missing one counts as empty when missingIsEmpty): else
// "unable to open <path>" and the player keeps its list. 1 when replaced.
int winampReplacePlaylist(TTWA* ttwa, const char* path, int missingIsEmpty);
// The "n" key: the player's list replaced by its own winamp.m3u, which must be readable.
int winampReloadPlaylist(TTWA* ttwa);
