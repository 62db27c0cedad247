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
