// The console keyboard: stdin raw and non-echoing when a terminal (restored at exit and on
// SIGINT/SIGTERM/SIGHUP), plain non-blocking reads when a pipe. Escape sequences are decoded
// once, here, into characters (for _getch), soft-key events (for the display's key thread)
// and media keys (into the key state table).
#pragma once
#include <cstddef>

#if defined(_WIN32)
#include <conio.h>  // _kbhit and _getch are the C library's own
#else
int _kbhit();
int _getch();
#endif

// Starts the reader (idempotent); called by the first user.
void os_console_start();
// Restores the terminal (also done at exit).
void os_console_restore();
int os_console_is_tty();

// 1 when a press of media key `vk` decoded from the terminal is waiting, which it takes.
// A terminal has no system volume handling behind its keys, so the program does that part.
int os_console_take_media(int vk);

// Soft-key events: bits 1,2,4,8 for soft keys 1-4. Waits up to timeout_ms; 1 with *bits set, else 0.
// Before returning, Shift/Ctrl/Alt of the event are made readable through GetKeyState.
int os_console_next_softkey(int* bits, int timeout_ms);

// One decoded input.
enum { CON_NONE = 0, CON_CHAR = 1, CON_SOFTKEY = 2, CON_MEDIA = 3, CON_INCOMPLETE = 4 };
struct TCONSOLEEVENT {
    int kind;       // CON_*
    int value;      // character, soft-key bits, or media virtual key
    int shift, ctrl, alt;
    int consumed;   // bytes used
};
// Decodes the first input of buf[0..len); CON_INCOMPLETE when more bytes are needed.
TCONSOLEEVENT os_console_decode(const unsigned char* buf, size_t len);
// The help text naming the terminal keys (F-keys, media keys).
const char* os_console_key_help();
