// Inside of the display: the handle, its devices and the record every port driver fills.
// Only orvix/display.cpp and orvix/drivers/ include this.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvix/orvix.h"

struct TDEVICE;

// One port driver: how a frame reaches one kind of device and how its soft keys come back.
struct TORVIXPORT {
    const char* display;  // display driver name ("g15", "file")
    const char* name;  // port driver name ("tty", "hidraw", ...)
    int skipSame;  // 1: a frame equal to the last one sent is not sent again
    // Opens the device; 1 on success, else 0 after printing one line on stdout.
    int (*open)(TDEVICE* dev);
    void (*close)(TDEVICE* dev);
    // Sends width*height pixels (0/1, row-major) in the device's own size; 1 on success.
    int (*blit)(TDEVICE* dev, const uint8_t* px);
    // Waits up to timeout_ms for soft keys; 1 with *bits set (modifiers already in the key
    // state table), else 0. Null for ports without keys. Runs on the key thread.
    int (*poll)(TDEVICE* dev, int* bits, int timeout_ms);
    // Ends a poll that waits now (it returns 0), or the next one if none waits: for a key
    // thread that stops or has another device to poll. A port that has it may be polled
    // without a time limit (timeout_ms < 0). Null where a poll's wait is short anyway. May
    // run on any thread.
    void (*endPoll)(TDEVICE* dev);
};

struct TDEVICE {
    const TORVIXPORT* port = nullptr;
    THWD* hw = nullptr;
    int width = 0, height = 0, data = 0;
    TLDISPLAYWINDOW window{};
    // The frame in the device's size as last fitted, and the source pixels it was made
    // from: a refresh compares the new source with these and refits only the rows that
    // differ. `shown`: the device shows `fitted` (its last blit succeeded).
    std::vector<uint8_t> fitted;
    std::vector<uint8_t> source;
    int sourceW = 0, sourceH = 0;
    bool shown = false;
    void* priv = nullptr;  // the port's own state
};

// Display driver ids returned by lDriverNameToID.
enum { ORVIX_DRV_G15 = 1, ORVIX_DRV_FILE = 2, ORVIX_DRV_COUNT = 3 };

// State shared between the handle and its key thread; the thread holds it alive, so a
// callback still running when lClose gives up waiting cannot touch freed memory.
struct TKEYCTX {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    bool exited = false;
    bool inCallback = false;
    std::atomic<lKeyCallback> callback{nullptr};
    TDRIVER driver[ORVIX_DRV_COUNT]{};
};

struct THWD {
    std::mutex m;  // guards devices
    std::vector<std::unique_ptr<TDEVICE>> devices;
    std::shared_ptr<TKEYCTX> keys;
    std::thread keyThread;
    bool keyThreadRunning = false;
    int updateMode = LUPDATE_SYNC;
};

// Port records (orvix/drivers/).
extern const TORVIXPORT orvix_port_tty;
extern const TORVIXPORT orvix_port_hidraw;
extern const TORVIXPORT orvix_port_g15daemon;
extern const TORVIXPORT orvix_port_sdl;
extern const TORVIXPORT orvix_port_pbm;
extern const TORVIXPORT orvix_port_png;

// ---- helpers shared by the drivers and their tests ----
// The picture the tty port writes for one frame: cursor home, then rows of half blocks when
// cols >= width, else braille cells; lines are clipped to cols columns and rows lines.
std::string orvix_tty_render(const uint8_t* px, int width, int height, int cols, int rows);
// Packs a 160 x 43 frame into the G15's 992-byte output report 3.
void orvix_g15_pack_report(const uint8_t* px, int width, int height, uint8_t out[992]);
// Encodes a frame as binary PBM (P4) or 1-bit PNG (set pixels black); empty on failure.
std::vector<uint8_t> orvix_encode_pbm(const uint8_t* px, int width, int height);
std::vector<uint8_t> orvix_encode_png(const uint8_t* px, int width, int height, int scale);
// Writes bytes to path through a temporary file in the same folder and a rename; 1 on success.
int orvix_write_atomic(const std::string& path, const std::vector<uint8_t>& bytes);
