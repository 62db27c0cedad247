// The Bandwidth page: one interface's traffic as two line graphs, newest sample at the left.
#include "pages/bandwidth.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "os/clock.h"
#include "pages/pages.h"

TNETSPEED* netSpeed = nullptr;

// Graph geometry and drawing state of the page.
static double top = 2.0, btm = 33.0, left = 0.0, right = 160.0;
static int width = 0;
static TLPOINT* Up = nullptr;
static TLPOINT* Dn = nullptr;
static int movPosition = 0;
static int nameTimeOut = 0;
static char clockstr[32];
// Rows filled by the last successful table fetch.
static int tableRows = 0;

// The local time as "%H:%M".
static void update_time(char* buf, size_t size) {
    time_t now = time(nullptr);
    struct tm tmv;
    if (os_localtime(now, &tmv))
        strftime(buf, size, "%H:%M", &tmv);
    else if (size)
        buf[0] = 0;
}

void bandwidthCleanup() {
    free(Up);
    free(Dn);
    Up = Dn = nullptr;
    width = 0;
    if (netSpeed) {
        free(netSpeed->inHistory);
        free(netSpeed->outHistory);
        free(netSpeed->ifTable);
        free(netSpeed);
        netSpeed = nullptr;
    }
    tableRows = 0;
}

// Fetches the interface table into netSpeed's buffer; on failure the old contents stay.
static void fetchTable() {
    int cap = (int)(netSpeed->ifTableSize / sizeof(TNETIF));
    int n = netif_table(netSpeed->ifTable, cap);
    if (n >= 0) tableRows = n < cap ? n : cap;
}

int bandwidthInit(TFRAME* canvas, int interfaceIndex) {
    bandwidthCleanup();  // a second set-up never leaks the first
    if (!canvas || canvas->width <= 0 || canvas->height <= 0) return 0;
    netSpeed = (TNETSPEED*)calloc(1, sizeof(TNETSPEED));
    if (!netSpeed) return 0;
    netSpeed->historyLength = canvas->width + 1;
    netSpeed->inHistory = (uint64_t*)calloc((size_t)netSpeed->historyLength, sizeof(uint64_t));
    netSpeed->outHistory = (uint64_t*)calloc((size_t)netSpeed->historyLength, sizeof(uint64_t));

    int count = netif_table(nullptr, 0);
    if (count < 0) count = 0;
    int cap = count > 0 ? count : 1;
    netSpeed->ifTable = (TNETIF*)calloc((size_t)cap, sizeof(TNETIF));
    netSpeed->ifTableSize = (uint32_t)(cap * sizeof(TNETIF));
    if (!netSpeed->inHistory || !netSpeed->outHistory || !netSpeed->ifTable) {
        bandwidthCleanup();
        return 0;
    }
    fetchTable();
    netSpeed->ifCount = count;
    // An index out of range watches row 1, as the settings have always done.
    if ((unsigned)interfaceIndex < (unsigned)count)
        netSpeed->ifRow = interfaceIndex;
    else
        netSpeed->ifRow = count ? 1 : 0;

    top = 2.0;
    btm = canvas->height - 10;
    left = 0.0;
    right = canvas->width;
    width = (int)right + 1;
    Up = (TLPOINT*)calloc((size_t)width, sizeof(TLPOINT));
    Dn = (TLPOINT*)calloc((size_t)width, sizeof(TLPOINT));
    if (!Up || !Dn) {
        bandwidthCleanup();
        return 0;
    }
    for (int i = (int)left; i < width; i++) Up[i].x = Dn[i].x = i;
    movPosition = 0;
    nameTimeOut = 3;
    return count;
}

// The watched row, or null when the table has no such row.
static const TNETIF* watchedRow() {
    if (netSpeed->ifRow < 0 || netSpeed->ifRow >= tableRows) return nullptr;
    return &netSpeed->ifTable[netSpeed->ifRow];
}

// Shifts one history towards its end, returning the largest value moved (at least 1).
static uint64_t pushHistory(uint64_t* h, int len, uint64_t sample) {
    uint64_t max = 1;
    for (int i = len - 1; i >= 1; i--) {
        h[i] = h[i - 1];
        if (h[i] > max) max = h[i];
    }
    if (len > 0) h[0] = sample;
    return max;
}

// The bytes since the last sample. A counter below the previous one was restarted (the
// interface was reset or re-created): what it holds now is what came since.
static uint64_t counterDelta(uint64_t now, uint64_t before) { return now >= before ? now - before : now; }

static void sample() {
    TNETSPEED* ns = netSpeed;
    if (ns->inOctets == 0 || ns->outOctets == 0) {
        const TNETIF* row = watchedRow();
        ns->inOctets = row ? row->inOctets : 0;
        ns->outOctets = row ? row->outOctets : 0;
        ns->inMax = ns->outMax = 1;
        return;
    }
    fetchTable();
    const TNETIF* row = watchedRow();
    if (row) {
        ns->inDelta = counterDelta(row->inOctets, ns->inOctets);
        ns->outDelta = counterDelta(row->outOctets, ns->outOctets);
        ns->inOctets = row->inOctets;
        ns->outOctets = row->outOctets;
        ns->inTotal = ns->inTotal == 0 ? row->inOctets : ns->inTotal + ns->inDelta;
        ns->outTotal = ns->outTotal == 0 ? row->outOctets : ns->outTotal + ns->outDelta;
    } else {
        ns->inDelta = ns->outDelta = 0;  // the interface has gone: nothing moved
    }
    ns->inMax = pushHistory(ns->inHistory, ns->historyLength, ns->inDelta);
    ns->outMax = pushHistory(ns->outHistory, ns->historyLength, ns->outDelta);
    ns->scaleMax = ns->outMax > ns->inMax ? ns->outMax : ns->inMax;
}

double bandwidthScale() {
    if (!netSpeed) return 1.0;
    double s = (double)netSpeed->scaleMax * 1.1 / 1024.0;
    return s > 1.0 ? s : 1.0;
}

const TLPOINT* bandwidthGraphIn() { return Dn; }
const TLPOINT* bandwidthGraphOut() { return Up; }
int bandwidthPoints() { return width; }

static int graphY(uint64_t value, double s) {
    double h = btm - top;
    double y = btm - ((double)value / 1024.0) * h / s;
    if (y < top) y = top;
    if (y > btm) y = btm;
    return (int)y;
}

void bandwidthDraw(TFRAME* frame, int valueFont, int clockFont, int clockOn, const char* clockText) {
    if (!frame || !netSpeed) return;
    lClearFrame(frame);
    sample();
    TNETSPEED* ns = netSpeed;

    double s = bandwidthScale();
    lPrintf(frame, 1, 0, valueFont, 1, "%.0fk", s);
    lPrintf(frame, 45, 0, valueFont, 1, "&dArr;%.1fmb", (double)ns->inTotal / 1024.0 / 1024.0);
    lPrintf(frame, frame->width - 55, 0, valueFont, 1, "&uArr;%.1fmb", (double)ns->outTotal / 1024.0 / 1024.0);

    int y = frame->height - 8;
    if (nameTimeOut > 0) {
        nameTimeOut--;
        const TNETIF* row = watchedRow();
        lPrint(frame, row ? row->descr : "", 0, y, valueFont, 1);
    } else {
        lPrintf(frame, 1, y, valueFont, 1, "&#9661;%.1fk", (double)ns->inDelta / 1024.0);
        lPrintf(frame, frame->width - 60, y, valueFont, 1, "&#9651;%.1fk", (double)ns->outDelta / 1024.0);
    }

    if (clockOn) {
        lPrint(frame, clockText ? clockText : "", 14, 13, clockFont, 1);
        lMoveAreaLeft(frame, 0, 13, frame->width - 1, 31, movPosition, 2);
        if (++movPosition >= width) movPosition = 0;
    }

    int n = width < ns->historyLength ? width : ns->historyLength;
    for (int i = 0; i < n; i++) {
        Dn[i].y = graphY(ns->inHistory[i], s);
        Up[i].y = graphY(ns->outHistory[i], s);
    }
    lDrawPolyLineTo(frame, Up, n, 1);
    lDrawPolyLineTo(frame, Dn, n, 1);
}

void renderBandwidth(TTWA* ttwa, TFRAME* canvas) {
    if (!ttwa) return;
    update_time(clockstr, sizeof clockstr);
    bandwidthDraw(canvas, ttwa->fonts.font_bwvalue, ttwa->fonts.font_bwclock, ttwa->displayFlags.bwclock, clockstr);
}

int displayInput_Bandwidth(TTWA* ttwa, int key) {
    switch (key) {
    case 49:  // next interface: the graph starts again and shows the new name
        ttwa->interfaceIndex++;
        if (ttwa->interfaceIndex < 0 || ttwa->interfaceIndex >= netif_count()) ttwa->interfaceIndex = 0;
        bandwidthCleanup();
        bandwidthInit(ttwa->pages[PAGE_BANDWIDTH].canvas, ttwa->interfaceIndex);
        return 0;
    case 116: ttwa->displayFlags.bwclock ^= 1; return 0;
    default: return handleCommonKeys(ttwa, key);
    }
}
