// The System info page: processor, memory, swap and address-space bars, the uptime, and
// the free space of every mounted volume down the left edge.
#include "pages/sysinfo.h"

#include <cstdio>
#include <cstring>

#include "pages/pages.h"

// The previous processor times; haveTimes is 0 when the first reading failed.
static uint64_t liOldIdleTime, liOldSystemTime;
static int haveTimes = 0;
// The last memory status read successfully (shown again when a read fails).
static TSYSMEMSTATUS stat;

int sysInfoInit() {
    memset(&stat, 0, sizeof stat);
    TSYSCPUTIMES t;
    haveTimes = sys_cpuTimes(&t);
    if (haveTimes) {
        liOldIdleTime = t.idleTime;
        liOldSystemTime = t.systemTime;
    }
    sys_memoryStatus(&stat);
    return haveTimes;
}

double sysInfoLoad() {
    if (!haveTimes) return 0;
    TSYSCPUTIMES t;
    if (!sys_cpuTimes(&t) || t.processors < 1) return 0;
    double idle = (double)(t.idleTime - liOldIdleTime);
    double system = (double)(t.systemTime - liOldSystemTime);
    liOldIdleTime = t.idleTime;
    liOldSystemTime = t.systemTime;
    if (system <= 0) return 0;
    double load = 100.0 - (idle / system) * 100.0 / t.processors;
    return load < 0 ? 0 : load;
}

void sysInfoUptimeParts(uint64_t t, int parts[5]) {
    parts[0] = (int)((t / 604800000ULL) % 52);
    parts[1] = (int)((t / 86400000ULL) % 7);
    parts[2] = (int)((t / 3600000ULL) % 24);
    parts[3] = (int)((t / 60000ULL) % 60);
    parts[4] = (int)((t / 1000ULL) % 60);
}

float sysInfoUsedPercent(uint64_t avail, uint64_t total) {
    // No swap at all is 0 % used, not a division by zero.
    if (total == 0) return 0.0f;
    return 100.0f - (float)avail * 100.0f / (float)total;
}

void sysInfoDrivePos(int i, int frameHeight, int* x, int* y) {
    // Rows of 7 pixels down the left edge; a full column continues at x 112, and once that
    // is full too the drives start again at its top.
    int px = 0, py = 0;
    for (int k = 0; k < i; k++) {
        py += 7;
        if (py >= frameHeight - 1) {
            py = 0;
            px = 112;
        }
    }
    *x = px;
    *y = py;
}

void sysInfoDriveName(const char* mountPoint, char* out, int size) {
    if (size <= 0) return;
    const char* p = mountPoint ? mountPoint : "";
    size_t len = strlen(p);
    while (len > 1 && p[len - 1] == '/') len--;
    size_t start = len;
    while (start > 0 && p[start - 1] != '/') start--;
    if (start == len)
        snprintf(out, (size_t)size, "/");
    else
        snprintf(out, (size_t)size, "%.*s", (int)(len - start), p + start);
    // A column is narrow: six characters leave room for the figure.
    if (strlen(out) > 6) out[6] = 0;
}

int sysInfoTextX(THWD* hw, int font) {
    int x = 46;
    for (const char* label : {"CPU:", "Mem:", "Page:", "Virt:"}) {
        if (TFRAME* t = lNewString(hw, PF_LITERAL, font, "%s", label)) {
            if (67 - t->width < x) x = 67 - t->width;
            lDeleteFrame(t);
        }
    }
    return x < 0 ? 0 : x;
}

// Drops the last character (a whole UTF-8 sequence) of a name; returns false when at most
// one character is left.
static bool shortenName(char* name) {
    size_t len = strlen(name);
    size_t last = len;
    while (last > 0 && ((unsigned char)name[last - 1] & 0xC0) == 0x80) last--;
    if (last > 0) last--;
    if (last == 0) return false;
    name[last] = 0;
    return true;
}

// One drive line at (x, y), at most `room` pixels wide so that it never runs into the bars'
// labels: the name gives way first, so the figure stays whole whenever it can.
static void printDrive(TFRAME* frame, int x, int y, int room, const char* driveName, const char* figure) {
    char name[16];
    snprintf(name, sizeof name, "%s", driveName);
    for (;;) {
        TFRAME* t = lNewString(frame->hw, PF_LITERAL, 1001, "%s %s", name, figure);
        if (!t) return;
        if (t->width <= room || !shortenName(name)) {
            int w = t->width < room ? t->width : room;
            if (w > 0) lCopyAreaEx(t, frame, x, y, 0, 0, w - 1, t->height - 1, LCOPY_OR);
            lDeleteFrame(t);
            return;
        }
        lDeleteFrame(t);
    }
}

void sysInfoDraw(TFRAME* frame, const TSYSINFOVIEW* v) {
    if (!frame || !v) return;
    lClearFrame(frame);
    const int tx = sysInfoTextX(frame->hw, v->font);

    for (int i = 0; i < v->driveCount; i++) {
        const TSYSDRIVE& d = v->drives[i];
        char name[16];
        sysInfoDriveName(d.name, name, sizeof name);
        int x, y;
        sysInfoDrivePos(i, frame->height, &x, &y);
        char figure[32];
        if (v->sysInfoUnit == 0) {
            int mb = (int)(uint32_t)(d.freeBytes >> 20);
            snprintf(figure, sizeof figure, v->sysInfoShowUnit ? "%iMb" : "%i", mb);
        } else {
            double gb = (double)((float)d.freeBytes / (1024.0f * 1024.0f * 1024.0f));
            snprintf(figure, sizeof figure, v->sysInfoShowUnit ? "%.1fGb" : "%.1f", gb);
        }
        // The first column ends one blank column before the labels; the second at the edge.
        int room = x < tx ? tx - 1 - x : frame->width - x;
        printDrive(frame, x, y, room, name, figure);
    }

    // Each figure is drawn after its bar in XOR, so it reads across the bar's filled part.
    lDrawPBar(frame, 68, 0, 42, 8, (float)v->load, PB_HORIZONTAL_FRAMED, 1);
    lPrintf(frame, tx, 1, v->font, 2, "CPU:    %.0f%%", v->load);
    lDrawPBar(frame, 68, 9, 42, 8, (float)v->mem.memoryLoad, PB_HORIZONTAL_FRAMED, 1);
    lPrintf(frame, tx, 10, v->font, 2, "Mem:    %.0f%%", (double)v->mem.memoryLoad);
    float page = sysInfoUsedPercent(v->mem.availPageFile, v->mem.totalPageFile);
    lDrawPBar(frame, 68, 18, 42, 8, page, PB_HORIZONTAL_FRAMED, 1);
    lPrintf(frame, tx, 19, v->font, 2, "Page:   %.0f%%", (double)page);
    float virt = sysInfoUsedPercent(v->mem.availVirtual, v->mem.totalVirtual);
    lDrawPBar(frame, 68, 27, 42, 8, virt, PB_HORIZONTAL_FRAMED, 1);
    lPrintf(frame, tx, 28, v->font, 2, "Virt:    %.0f%%", (double)virt);

    int u[5];
    sysInfoUptimeParts(v->uptimeMs, u);
    char up[64];
    snprintf(up, sizeof up, "Uptime: %dw %dd %dh %dm %ds", u[0], u[1], u[2], u[3], u[4]);
    // A font too wide for the row would cut the seconds off: the drive lines' font fits.
    int font = v->font;
    if (TFRAME* t = lNewString(frame->hw, PF_LITERAL, font, "%s", up)) {
        if (tx + t->width > frame->width) font = 1001;
        lDeleteFrame(t);
    }
    lPrint(frame, up, tx, 36, font, 3);
}

void renderSysInfo(TTWA* ttwa, TFRAME* canvas) {
    if (!ttwa || !canvas) return;
    TSYSINFOVIEW v{};
    v.load = sysInfoLoad();
    sys_memoryStatus(&stat);  // on failure the last figures stay
    v.mem = stat;
    if (!sys_uptimeMs(&v.uptimeMs)) v.uptimeMs = 0;
    std::vector<TSYSDRIVE> drives;
    sys_drives(drives);
    v.drives = drives.data();
    v.driveCount = (int)drives.size();
    v.sysInfoUnit = ttwa->sysInfoUnit;
    v.sysInfoShowUnit = ttwa->sysInfoShowUnit;
    v.font = ttwa->fonts.font_bwvalue;
    sysInfoDraw(canvas, &v);
}
