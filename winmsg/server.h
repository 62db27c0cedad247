// Internal to winmsg: the receiving side. One thread per process accepts connections on the
// process's socket and runs the handlers of cross-process messages, one at a time.
#pragma once
#include "winmsg/winmsg.h"

// Starts the thread and the socket once per process; 1 when running.
int winmsg_server_start();
// Runs the handler of a window of this process; 0 when the window does not exist.
int winmsg_deliver_local(HWND hwnd, unsigned msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Whether a window of this process exists.
int winmsg_is_window(HWND hwnd);
// Reads one request from the connection fd and writes its reply; false when the
// connection is to be closed (end, a bad record, a payload over the limit).
bool winmsg_serve_one(int fd);
