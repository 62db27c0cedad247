// The console's decoded keys waiting for the program, shared by the platforms' readers:
// characters for _getch, soft-key events for the display's key thread, media-key presses.
#pragma once
#include <string>
#include <vector>

#include "os/console.h"

struct TCONSOLESOFTKEY {
    int bits, shift, ctrl, alt;
};

// Queues a decoded event and wakes the program. A media key is counted at once and 1 is
// returned (the reader then taps the key state table) unless characters typed before it
// still wait: the key is then released when they are taken, 0 returned.
int console_queue_put(const TCONSOLEEVENT& e);
// Decodes what is complete of `pending` and hands each event to `deliver`; with `flush`,
// an unfinished sequence yields its Esc as a key.
void console_queue_drain(std::string& pending, bool flush, void (*deliver)(const TCONSOLEEVENT&));
// Input has ended: a waiting _getch gets -1 once nothing is left.
void console_queue_end();

int console_queue_has_char();
// Waits for a character; -1 once input has ended and nothing is left. *due gets the media
// keys that waited for it, now counted.
int console_queue_take_char(std::vector<int>* due);
// 1 when a press of media key `vk` waits, which it takes (one press per key and poll).
int console_queue_take_media(int vk);
// Waits up to timeout_ms (without a limit when negative) for a soft-key event, or until
// an interrupt; 1 with *key filled, else 0.
int console_queue_next_softkey(TCONSOLESOFTKEY* key, int timeout_ms);
