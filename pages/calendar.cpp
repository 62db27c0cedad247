// Calendar page: a month as a grid of day numbers under weekday columns with today's
// number inverted, and the month, year and time in a side column; the volume keys step
// months, soft key 4 comes back to this month.
#include "pages/calendar.h"
#include "pages/pages.h"

#include "os/clock.h"

static time_t systemNow() { return time(nullptr); }
static time_t (*calendarNow)() = systemNow;

void calendarSetClock(time_t (*now)()) { calendarNow = now ? now : systemNow; }

// Local time of t into out; 0 when the C library cannot convert it.
static int localTime(time_t t, struct tm* out) {
    struct tm* p = localtime(&t);
    if (!p) return 0;
    *out = *p;
    return 1;
}

// The offset split of the month being drawn, into years and months.
static int yearOffset, monOffset;

static const char months[12][10] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};

int calendarLowestOffset() {
    time_t now = calendarNow();
    struct tm lt;
    if (!localTime(now, &lt)) return 0;
    return -lt.tm_mon;
}

int calendarDraw(TFRAME* frame, int offset) {
    if (!frame) return 0;
    time_t now = calendarNow();
    struct tm today;
    if (!localTime(now, &today)) return 0;
    const int cm = today.tm_mon;
    if (cm < 0 || cm > 11) return 0;

    yearOffset = offset / 12;
    monOffset = offset % 12;
    if (cm + monOffset > 11) {
        monOffset -= 12;
        yearOffset += 1;
    }
    // An offset below January of this year (the month moved on since it was set) shows
    // January of this year.
    if (offset < -cm) {
        yearOffset = 0;
        monOffset = -cm;
    }
    const int m = cm + monOffset;
    const int W = frame->width, H = frame->height;
    TLPRINTREGION day = {0, 0, W - 1, H - 1, 0, 0, 0, 0};
    TLPRINTREGION side = {95, -2, W - 1, H - 1, 95, 0, 0, 0};

    lClearFrame(frame);
    int rowY = 0;
    // Each day of the month in turn. Days are made from their date at noon rather than by
    // adding 86400 s, so a daylight-saving change can neither repeat nor skip a day.
    for (int md = 1; md <= 31; md++) {
        struct tm d = {};
        d.tm_mday = md;
        d.tm_mon = m;
        d.tm_year = today.tm_year + yearOffset;
        d.tm_hour = 12;
        d.tm_isdst = -1;
        if (mktime(&d) == (time_t)-1 || d.tm_mon != m) break;
        day.sx = d.tm_wday * 14 + 2;
        day.sy = rowY;
        lPrintEx(frame, &day, 2016, 0, 1, "%i", d.tm_mday);
        if (d.tm_mday == today.tm_mday)
            lInvertArea(frame, day.sx - 1, day.sy - 1, day.ex - day.sx + 1, day.ey - day.sy + 1);
        if (d.tm_wday == 6) rowY += 7;
    }

    char timeText[9];
    if (!strftime(timeText, sizeof timeText, "%H:%M:%S", &today)) timeText[0] = 0;
    // The header row starts at column 2, under the Sunday column.
    day.sx = 2;
    day.left = 2;
    lPrintEx(frame, &day, 1001, PF_NEWLINE, 1, "Su  Mo Tu We  Th  Fr  Sat");
    lPrintEx(frame, &side, 2001, PF_MIDDLEJUSTIFY | PF_WORDWRAP | PF_WRAP | PF_CLIPREGION, 1, "%s", months[m]);
    lPrintEx(frame, &side, 1028, PF_MIDDLEJUSTIFY | PF_NEWLINE | PF_CLIPREGION, 1, "%d",
             today.tm_year + yearOffset + 1900);
    lPrintEx(frame, &side, 2001, PF_MIDDLEJUSTIFY | PF_NEWLINE | PF_CLIPREGION, 1, "%s", timeText);
    return 1;
}

void renderCalendar(TTWA* ttwa, TFRAME* canvas) {
    if (ttwa) calendarDraw(canvas, ttwa->calOffset);
}

int displayInput_Calendar(TTWA* ttwa, int key) {
    switch (key) {
    case 174:
    case '2':
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        ttwa->calOffset = ttwa->calOffset - 1 < calendarLowestOffset() ? calendarLowestOffset() : ttwa->calOffset - 1;
        break;
    case 175:
    case '3':
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        ttwa->calOffset++;
        break;
    case 't': ttwa->calOffset = 0; break;
    default: return handleCommonKeys(ttwa, key);
    }
    renderCalendar(ttwa, ttwa->pages[PAGE_CALENDAR].canvas);
    return 0;
}
