// The ATI Tray Tools page: graphics card readings from the utility's shared block,
// opened read-only; any program may publish the same layout.
#include "pages/att.h"

#include <cstdint>
#include <string>

#include "os/shm.h"
#include "pages/pages.h"

// The block as far as the page reads it: 18 signed 32-bit fields.
static const size_t kBlockSize = 72;

static TOSSHM* hMapObject = nullptr;
static const volatile int32_t* data = nullptr;
static std::string blockName = "ATITRAY_SMEM";

void attSetBlockName(const char* name) {
    attClose();
    blockName = name ? name : "ATITRAY_SMEM";
}

int attInit() {
    if (hMapObject && data) return 1;
    if (hMapObject) os_shm_close(hMapObject);  // an earlier attempt left a mapping without a view
    data = nullptr;
    hMapObject = os_shm_open(blockName.c_str(), kBlockSize, 0);
    if (hMapObject) data = (const volatile int32_t*)os_shm_view(hMapObject);
    return data != nullptr;
}

void attClose() {
    if (hMapObject) os_shm_close(hMapObject);
    hMapObject = nullptr;
    data = nullptr;
}

int attFahrenheit(int celsius) {
    // The divisor is the single-precision neighbour of 5/9, a little above it, so most
    // results come out one below the rounded conversion (55 gives 130).
    return (int)((double)celsius / (double)0.5555556f + 32.0);
}

// The block as read for one drawing: the utility writes it without a lock, and reading it
// by os_shm_read keeps a block that its publisher shrank from ending the program.
static int32_t snapshot[kBlockSize / 4];
static int field(int offset) { return snapshot[offset / 4]; }

int renderATT(TFRAME* frame, int smallFont, int largeFont, int fahrenheit) {
    if (!frame) return 0;
    lClearFrame(frame);
    if (attInit() && !os_shm_read(hMapObject, 0, snapshot, sizeof snapshot)) attClose();
    if (!data) {
        lPrint(frame, "ATI Tray Tools not found", 0, 0, smallFont, 1);
        return 0;
    }
    int gpuTemp = field(20), envTemp = field(24);
    if (fahrenheit) {
        lPrintf(frame, 0, -2, largeFont, 1, "GPU:%df", attFahrenheit(gpuTemp));
        lPrintf(frame, 0, 15, smallFont, 1, "Env:%df", attFahrenheit(envTemp));
    } else {
        lPrintf(frame, 0, -2, largeFont, 1, "GPU:%dc", gpuTemp);
        lPrintf(frame, 0, 15, smallFont, 1, "Env:%dc", envTemp);
    }
    lPrintf(frame, 0, 25, smallFont, 1, "GPU:%dmhz", field(0));
    lPrintf(frame, 0, 35, smallFont, 1, "Mem:%dmhz", field(4));
    lPrintf(frame, 70, 25, smallFont, 1, "OGL");
    lPrintf(frame, 70, 35, smallFont, 1, "D3D");
    lPrintf(frame, 96, 25, smallFont, 1, "AA:%d", field(56));
    lPrintf(frame, 96, 35, smallFont, 1, "AA:%d", field(48));
    lPrintf(frame, 130, 25, smallFont, 1, "AF:%d", field(60));
    lPrintf(frame, 130, 35, smallFont, 1, "AF:%d", field(52));
    lPrintf(frame, 120, 15, smallFont, 1, "Fan:%d%%", field(28));
    lPrint(frame, (field(12) || field(64)) ? "Mode:3D" : "Mode:2D", 70, 15, smallFont, 1);
    lPrintf(frame, 70, -2, largeFont, 1, "FPS:%d", field(68));
    return 1;
}

void renderATT(TTWA* ttwa, TFRAME* canvas) {
    if (!ttwa) return;
    renderATT(canvas, 1004, 2037, ttwa->ATITemp);
}
