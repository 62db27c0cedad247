// Orvix display handle, devices, display options and the soft-key callback.
// Included by orvix/orvix.h; implemented by orvix/display.cpp and orvix/drivers/.
#pragma once
#include <cstdint>

struct THWD;
struct TFRAME;

// Driver record returned by display option 0; userData is the program's word.
struct TDRIVER {
    int id;
    const char* name;
    void* userData;
};

// Window rectangle record passed to lSelectDevice (note the order).
struct TLDISPLAYWINDOW {
    int top, bottom, left, right;
};

// Soft-key callback: runs on the library's key thread; keys: bits 1,2,4,8 = soft keys 1-4.
typedef int (*lKeyCallback)(int unused, int keys, TDRIVER* driver);

// Display options.
enum { LOPT_DRIVER = 0, LOPT_UPDATEMODE = 1, LOPT_KEYCALLBACK = 2 };
enum { LUPDATE_SYNC = (int)0x800000FF, LUPDATE_ASYNC = 255 };
// ---- display and devices ----
THWD* lOpen();
void lClose(THWD* hw);
// Adds a device; returns non-zero on success, 0 (with one line on stdout) on failure.
int lSelectDevice(THWD* hw, const char* displayDriver, const char* portDriver, int width, int height, int zero_or_one,
                  int data, const TLDISPLAYWINDOW* window);
// Sends the frame to every selected device of its display handle.
int lRefresh(TFRAME* frame);
int lDriverNameToID(THWD* hw, const char* name, int type);
int lSetDisplayOption(THWD* hw, int driverId, int option, intptr_t value);
int lGetDisplayOption(THWD* hw, int driverId, int option, intptr_t* value);
