// The player's window-message interface: every code the plug-in, ampdeck and the stand-in
// player exchange, and typed senders over winmsg's SendMessage. Header-only, because the
// plug-in and the host link winmsg but not the program's library.
#pragma once
#include <cstring>

#include "winmsg/winmsg.h"

// Codes of WM_USER messages, carried in lParam.
enum {
    WAU_VERSION = 0,  // result: player version
    WAU_PLAYLIST_CLEAR = 101,  // empties the playlist
    WAU_IS_PLAYING = 104,  // result: 1 while playing
    WAU_OUTPUT_TIME = 105,  // wParam WAU_TIME_*: position in ms or length in s
    WAU_JUMP_TO_TIME = 106,  // wParam: position in ms
    WAU_WRITE_PLAYLIST = 120,  // writes winamp.m3u into the folder of WAU_INI_DIRECTORY
    WAU_SET_PLAYLIST_POS = 121,  // wParam: entry index to select
    WAU_VOLUME = 122,  // wParam 0-255 sets; WAU_VOLUME_QUERY reads
    WAU_PLAYLIST_LENGTH = 124,
    WAU_PLAYLIST_POS = 125,  // current entry, from 0
    WAU_TRACK_INFO = 126,  // wParam WAU_INFO_*
    WAU_EQ_GET = 127,  // wParam 0-9 bands, 10 preamp, 11 on, 12 auto: value 0-63 or flag
    WAU_EQ_SET = 128,  // wParam: value for the position last read with WAU_EQ_GET
    WAU_PLAYLIST_FILE = 211,  // wParam index: address of the entry's file name (in-process only)
    WAU_PLAYLIST_TITLE = 212,  // wParam index: address of the entry's title (in-process only)
    WAU_INI_DIRECTORY = 337,  // address of the player's settings folder (in-process only)
};

enum { WAU_TIME_POSITION_MS = 0, WAU_TIME_LENGTH_S = 1 };
enum { WAU_INFO_SAMPLERATE = 0, WAU_INFO_BITRATE = 1, WAU_INFO_CHANNELS = 2 };
enum { WAU_EQ_BANDS = 10, WAU_EQ_PREAMP = 10, WAU_EQ_ENABLED = 11, WAU_EQ_AUTOLOAD = 12 };
// wParam of WAU_VOLUME that asks for the volume instead of setting it.
constexpr intptr_t WAU_VOLUME_QUERY = -666;
// Versions above this also answer WAU_INI_DIRECTORY.
enum { WAU_VERSION_WITH_INI_DIRECTORY = 0x5010 };

// WM_COMMAND ids, in wParam.
enum {
    WAC_PREV_TRACK = 40044,
    WAC_PLAY = 40045,
    WAC_PAUSE = 40046,
    WAC_STOP = 40047,
    WAC_NEXT_TRACK = 40048,
};

// dwData of the WM_COPYDATA that appends a file to the playlist.
enum { WACD_ENQUEUE_FILE = 100 };

// Sends WM_USER with `code`; the player's answer, 0 when there is no player.
inline LRESULT wa_user(HWND wnd, int code, WPARAM wParam = 0) {
    return SendMessage(wnd, WM_USER, wParam, (LPARAM)code);
}

// Sends a WM_COMMAND transport command.
inline LRESULT wa_command(HWND wnd, int command) { return SendMessage(wnd, WM_COMMAND, (WPARAM)command, 0); }

// Appends a file to the playlist; the path goes with its terminating NUL. 0 for a null path.
inline LRESULT wa_enqueue_file(HWND wnd, const char* path) {
    if (!path) return 0;
    COPYDATASTRUCT cds{};
    cds.dwData = WACD_ENQUEUE_FILE;
    cds.cbData = (uint32_t)(strlen(path) + 1);
    cds.lpData = (void*)path;  // the system's record takes a non-const pointer; nothing writes to it
    return SendMessage(wnd, WM_COPYDATA, 0, (LPARAM)&cds);
}

inline int wa_version(HWND wnd) { return (int)wa_user(wnd, WAU_VERSION); }
inline int wa_is_playing(HWND wnd) { return (int)wa_user(wnd, WAU_IS_PLAYING); }
inline int wa_position_ms(HWND wnd) { return (int)wa_user(wnd, WAU_OUTPUT_TIME, WAU_TIME_POSITION_MS); }
inline int wa_length_s(HWND wnd) { return (int)wa_user(wnd, WAU_OUTPUT_TIME, WAU_TIME_LENGTH_S); }
inline void wa_jump_to_ms(HWND wnd, int ms) { wa_user(wnd, WAU_JUMP_TO_TIME, (WPARAM)ms); }
inline void wa_clear_playlist(HWND wnd) { wa_user(wnd, WAU_PLAYLIST_CLEAR); }
inline void wa_write_playlist(HWND wnd) { wa_user(wnd, WAU_WRITE_PLAYLIST); }
inline void wa_set_playlist_pos(HWND wnd, int index) { wa_user(wnd, WAU_SET_PLAYLIST_POS, (WPARAM)index); }
inline int wa_playlist_length(HWND wnd) { return (int)wa_user(wnd, WAU_PLAYLIST_LENGTH); }
inline int wa_playlist_pos(HWND wnd) { return (int)wa_user(wnd, WAU_PLAYLIST_POS); }
inline int wa_volume(HWND wnd) { return (int)wa_user(wnd, WAU_VOLUME, (WPARAM)WAU_VOLUME_QUERY); }
inline void wa_set_volume(HWND wnd, int volume) { wa_user(wnd, WAU_VOLUME, (WPARAM)volume); }
// which: WAU_INFO_*.
inline int wa_track_info(HWND wnd, int which) { return (int)wa_user(wnd, WAU_TRACK_INFO, (WPARAM)which); }
inline int wa_eq_get(HWND wnd, int pos) { return (int)wa_user(wnd, WAU_EQ_GET, (WPARAM)pos); }
inline void wa_eq_set(HWND wnd, int value) { wa_user(wnd, WAU_EQ_SET, (WPARAM)value); }
// Addresses in the player's own memory: meaningful only inside the player's process
// (the plug-in); null when absent. Copy the text at once.
inline const char* wa_playlist_file(HWND wnd, int index) {
    return (const char*)wa_user(wnd, WAU_PLAYLIST_FILE, (WPARAM)index);
}
inline const char* wa_playlist_title(HWND wnd, int index) {
    return (const char*)wa_user(wnd, WAU_PLAYLIST_TITLE, (WPARAM)index);
}
inline const char* wa_ini_directory(HWND wnd) { return (const char*)wa_user(wnd, WAU_INI_DIRECTORY); }
