// The console keyboard: stdin raw and non-echoing when a terminal (restored at every ending,
// and around Ctrl-Z), plain non-blocking reads when a pipe. Escape sequences are decoded
// once, here, into characters (for _getch), soft-key events (for the display's key thread)
// and media keys (into the key state table).
#pragma once
#include <cstddef>

// The console's own names. On Windows too they are served by the reader here rather than
// the C library, so keys that come on a pipe reach the program as a console's keys do.
int _kbhit();
int _getch();

// Starts the reader (idempotent); called by the first user.
void os_console_start();
// Restores the terminal (also done at exit).
void os_console_restore();
int os_console_is_tty();

// 1 when a press of media key `vk` decoded from the terminal is waiting, which it takes.
// A terminal has no system volume handling behind its keys, so the program does that part.
int os_console_take_media(int vk);

// Soft-key events: bits 1,2,4,8 for soft keys 1-4. Waits up to timeout_ms (without a limit
// when negative); 1 with *bits set, else 0.
// Before returning, Shift/Ctrl/Alt of the event are made readable through GetKeyState.
int os_console_next_softkey(int* bits, int timeout_ms);
// Ends a wait in os_console_next_softkey at once (returning 0), or the next one if none runs:
// for the display's key thread, which waits without a limit when the console is its only
// device, when it stops or gets another device to poll.
void os_console_interrupt_softkey_wait();

// One decoded input.
enum { CON_NONE = 0, CON_CHAR = 1, CON_SOFTKEY = 2, CON_MEDIA = 3, CON_INCOMPLETE = 4 };
struct TCONSOLEEVENT {
    int kind;  // CON_*
    int value;  // character, soft-key bits, or media virtual key
    int shift, ctrl, alt;
    int consumed;  // bytes used
};
// Decodes the first input of buf[0..len); CON_INCOMPLETE when more bytes are needed.
TCONSOLEEVENT os_console_decode(const unsigned char* buf, size_t len);
// The help text naming the terminal keys (F-keys, media keys).
const char* os_console_key_help();

// Ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) ask the program to stop: the
// first one is kept for os_stop_signal() and the program ends in its own time, putting back
// what it changed (the terminal, the keyboard's lights). A second one, or no end within 3 s,
// restores the terminal and ends the process by that signal at once. Ctrl-Z (SIGTSTP)
// restores the terminal before the stop; on SIGCONT raw mode comes back and the terminal
// display is asked to redraw. Without this call the console restores the terminal and the
// signal ends the process as before.
void os_signals_install();
// The ending signal received, 0 while none came.
int os_stop_signal();
// Ends the process by `sig` as its default action does (after an orderly stop, so the parent
// sees how it ended); returns only when that action does not end the process.
void os_signals_reraise(int sig);
// The terminal display's own restore (cursor shown below the picture) and redraw request,
// called from signal handlers: both must be async-signal-safe. Null clears them.
void os_console_set_terminal_hooks(void (*restore)(), void (*resume)());
