// System info page internals: the figures one drawing shows, and the drawing itself.
#pragma once
#include <cstdint>
#include <vector>

#include "orvix/orvix.h"
#include "os/sysinfo.h"

struct TSYSINFOVIEW {
    double load;  // processor load, per cent
    TSYSMEMSTATUS mem;  // memory, swap and address-space figures
    uint64_t uptimeMs;
    const TSYSDRIVE* drives;
    int driveCount;
    int sysInfoUnit;  // 0 megabytes, else gigabytes
    int sysInfoShowUnit;  // non-zero: the unit follows the figure
    int font;  // bars' texts and the uptime
};

// Processor load since the previous call (0 when the times cannot be read, the interval is
// empty, or the result is negative). Updates the stored previous times.
double sysInfoLoad();
// Weeks (mod 52), days (mod 7), hours, minutes and seconds of an uptime in ms.
void sysInfoUptimeParts(uint64_t ms, int parts[5]);
// Per cent used of a total, 0 when the total is 0.
float sysInfoUsedPercent(uint64_t avail, uint64_t total);
// Where drive number i (0-based) is drawn on a frame of the given height.
void sysInfoDrivePos(int i, int frameHeight, int* x, int* y);
// The short drive name shown: the last part of the mount point ("/" for the root).
void sysInfoDriveName(const char* mountPoint, char* out, int size);
// Left edge of the bars' texts for a font: 46, or further left when a label would reach the
// bar frames at x 68 (a colon drawn into a frame reads as part of it).
int sysInfoTextX(THWD* hw, int font);
// Draws the page from the given figures; drive lines are kept clear of the labels.
void sysInfoDraw(TFRAME* frame, const TSYSINFOVIEW* view);
