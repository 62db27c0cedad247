// The Process list page: running processes, newest first, with a movable selection, two
// detail views of the selected one, and ending it.
#include "pages/proclist.h"

#include <cstring>
#include <vector>

#include "os/clock.h"
#include "pages/pages.h"

// How long a process gets to end after the polite request before it is killed.
static const int kEndWaitMs = 250;

// The lower bound is applied first and the upper bound last, so an empty table wins over the
// minimum of 1: n = 0 gives 0, whatever was selected.
int procListClamp(int n, int selected) {
    if (selected < 1) selected = 1;
    if (selected > n) selected = n;
    return selected;
}

// Gives the index drawing starts from, counting down to 0. With n = 10, selection 1 is record 9
// and starts at 9; selection 5 is record 5 and starts at 7, so rows 7, 6, 5 put it third;
// selection 10 starts at 2.
int procListFirstRow(int n, int selected) {
    // The selected row (record n - selected) stays third from the top once it has moved
    // two rows down.
    int below = n - selected + 2;
    // Near the newest end there are not two records above the selected one, so drawing starts at
    // the last index; n = 0 gives -1 and the drawing loop does not run.
    if (n - 1 < below) return n - 1;
    return below > 2 ? below : 2;
}

int procDetailUp(int detailStart) { return detailStart - 1 > 1 ? detailStart - 1 : 1; }

// Stops three short of the count: 9 memory lines allow a last start of 6. A short list gives zero
// or less (count 2 gives -1), which both detail views raise to 1 before using it.
int procDetailDown(int detailStart, int detailCount) {
    return detailStart + 1 < detailCount - 3 ? detailStart + 1 : detailCount - 3;
}

// The print region of the page: the whole frame.
static TLPRINTREGION pageRegion(const TFRAME* frame) {
    TLPRINTREGION r{};
    r.right = frame->width - 1;
    r.bottom = frame->height - 1;
    return r;
}

// Takes the region by pointer so that the print position carries over and the detail lines
// continue below the heading, even when a long name wraps.
static void printHeading(TFRAME* frame, TLPRINTREGION* r, int font, const TPROCENTRY* rec, int index) {
    lPrintEx(frame, r, font, PF_WRAP | PF_WORDWRAP, 3, "%i: %i %i %s", index, (int)rec->pid, (int)rec->threads,
             rec->name);
}

// The heading is printed before the figures are read, so on a failed read it stays on the page, 0
// is returned and *lineCount keeps its old value.
int PrintMemoryInfo(TFRAME* frame, int font, const TPROCENTRY* rec, int index, int firstLine, int* lineCount) {
    if (!frame || !rec) return 0;
    TLPRINTREGION r = pageRegion(frame);
    printHeading(frame, &r, font, rec, index);
    TPROCMEM m;
    if (!procs_memory(rec->pid, &m)) return 0;
    const float mb = 1024.0f * 1024.0f;
    // The line number selects the figure in the switch, so starting at firstLine skips the earlier
    // figures without printing them.
    for (int l = firstLine < 1 ? 1 : firstLine; l <= 9; l++) {
        int ok = 1;
        switch (l) {
        case 1:
            ok = lPrintEx(frame, &r, font, PF_NEWLINE, 3, "Mem usage: %.2fmb", (double)((float)m.workingSetSize / mb));
            break;
        case 2:
            ok = lPrintEx(frame, &r, font, PF_NEWLINE, 3, "Peak mem usage: %.2fmb",
                          (double)((float)m.peakWorkingSetSize / mb));
            break;
        case 3: ok = lPrintEx(frame, &r, font, PF_NEWLINE, 3, "Page faults: %i", (int)m.pageFaultCount); break;
        case 4:
            ok = lPrintEx(frame, &r, font, PF_NEWLINE, 3, "PagedPoolUsage: %.2fk", (double)m.pagedPool / 1024.0);
            break;
        case 5:
            ok =
                lPrintEx(frame, &r, font, PF_NEWLINE, 3, "PeakPagedPoolUsage: %.2fk", (double)m.peakPagedPool / 1024.0);
            break;
        case 6:
            ok = lPrintEx(frame, &r, font, PF_NEWLINE, 3, "NonPagedPoolUsage: %.2fk", (double)m.nonPagedPool / 1024.0);
            break;
        case 7:
            ok = lPrintEx(frame, &r, font, PF_NEWLINE, 3, "PeakNonPagedPoolUsage: %.2fk",
                          (double)m.peakNonPagedPool / 1024.0);
            break;
        case 8:
            ok = lPrintEx(frame, &r, font, PF_NEWLINE, 3, "PagefileUsage: %.0fk", (double)m.pagefileUsage / 1024.0);
            break;
        case 9:
            ok = lPrintEx(frame, &r, font, PF_NEWLINE, 3, "PeakPagefileUsage: %.0fk",
                          (double)m.peakPagefileUsage / 1024.0);
            break;
        }
        if (!ok || r.ey >= frame->height - 1) break;
    }
    // Reports the full number of lines, not how many fitted, because procDetailDown derives its
    // lower limit from it.
    if (lineCount) *lineCount = 9;
    return 1;
}

int ListProcessModules(TFRAME* frame, int font, const TPROCENTRY* rec, int index, int firstModule, int* lineCount) {
    if (!frame || !rec) return 0;
    TLPRINTREGION r = pageRegion(frame);
    printHeading(frame, &r, font, rec, index);
    std::vector<std::string> mods;
    // This return has to come before the spacing change below, which would otherwise stay in force
    // for the font.
    if (!procs_modules(rec->pid, mods) || mods.empty()) return 0;
    int spacing = lGetFontLineSpacing(font);
    lSetFontLineSpacing(font, spacing - 2);  // a denser listing
    int first = firstModule < 1 ? 1 : firstModule;
    // Module numbers count from 1, hence the num - 1 when indexing. A failed print leaves the loop
    // with break, not return, so the spacing is still restored afterwards.
    for (int num = first; num <= (int)mods.size() && r.ey < frame->height - 1; num++) {
        // Paths are shown as they are: no character references decoded.
        if (!lPrintEx(frame, &r, font, PF_NEWLINE | PF_CLIPREGION | PF_BREAKWORD | PF_LITERAL, 3, "%s",
                      mods[(size_t)num - 1].c_str()))
            break;
    }
    lSetFontLineSpacing(font, spacing);
    // One more than the number of modules, so that procDetailDown stops with three still in view:
    // 10 modules give 11, and a last start of 8 shows modules 8, 9 and 10.
    if (lineCount) *lineCount = (int)mods.size() + 1;
    return 1;
}

// Name and thread count of one process; a process that has just gone keeps its id only.
static TPROCENTRY entryOf(uint32_t pid) {
    TPROCENTRY e{};
    if (!procs_entry(pid, &e)) e.pid = pid;
    return e;
}

// How far the columns after the process id move right so that the widest id (the largest)
// leaves a gap before the thread count: ids here often have five or more digits.
static int columnShift(TFRAME* frame, int font, uint32_t widestPid) {
    int shift = 0;
    if (TFRAME* t = lNewString(frame->hw, PF_LITERAL, font, "%u", widestPid)) {
        // 22 is the unshifted x of the thread count. An id 25 pixels wide needs 27, so the shift
        // is 5; one of 20 pixels or less needs none. If the measuring string cannot be made, the
        // shift stays 0.
        if (t->width + 2 > 22) shift = t->width + 2 - 22;
        lDeleteFrame(t);
    }
    return shift;
}

int renderProcList(TFRAME* frame, int font, int* selected, int detailStart, int* detailCount, int endProcess,
                   int scrollMode, int view) {
    std::vector<uint32_t> pids;
    if (!frame || !selected || !procs_snapshot(pids)) return 0;
    lClearFrame(frame);
    const int n = (int)pids.size();
    *selected = procListClamp(n, *selected);
    // The selection counts back from the end of the table, 1 being the last record. It is a
    // position, not a process id, so the same value can mean another process once the table
    // changes.
    const int sel = n - *selected;  // the selected record
    TLPRINTREGION r = pageRegion(frame);
    // The last id is taken as the widest, which relies on the snapshot being in ascending order;
    // the n > 0 test keeps back() off an empty vector.
    const int shift = view == 0 && n > 0 ? columnShift(frame, font, pids.back()) : 0;

    if (view == 0 && scrollMode) {
        // The columns of a row share one region: PF_NEWLINE on the first print moves to a new row,
        // then setting sx places the following prints on that same row.
        r.sx = 1;
        lPrintEx(frame, &r, font, PF_NEWLINE, 1, "PID");
        r.sx = 21 + shift;
        lPrintEx(frame, &r, font, 0, 1, "Ths");
        r.sx = 38 + shift;
        lPrintEx(frame, &r, font, 0, 1, "Mem");
        r.sx = 67 + shift;
        lPrintEx(frame, &r, font, 0, 1, "Process");
    }

    for (int i = procListFirstRow(n, *selected); i >= 0; i--) {
        bool isSel = i == sel;
        if (!isSel && view != 0) continue;  // the detail views show the selected process only
        TPROCENTRY rec = entryOf(pids[(size_t)i]);
        // In the list view the ended process still gets its row in this pass, without the
        // inversion; in a detail view nothing is drawn for it. The caller draws again to show the
        // new table.
        if (isSel && endProcess) {
            procs_end(rec.pid, kEndWaitMs);
            if (view != 0) continue;
        } else if (isSel && (view == 1 || view == 2)) {
            // The marker at the top right depends on whether the up and down keys scroll the
            // details or move the selection.
            if (scrollMode)
                lPrintf(frame, frame->width - 11, -1, 2001, 3, "&#8681;");
            else
                lPrintf(frame, frame->width - 12, -3, 2001, 3, "&#8678;");
            if (view == 1)
                ListProcessModules(frame, font, &rec, i, detailStart, detailCount);
            else
                PrintMemoryInfo(frame, font, &rec, i, detailStart, detailCount);
            return *selected;
        }
        if (view != 0) continue;

        uint64_t rss = 0;
        // A process whose memory cannot be read is listed with 0.00 rather than left out; 3145728
        // bytes show as 3.00.
        float mem = procs_residentBytes(rec.pid, &rss) ? (float)rss / 1024.0f / 1024.0f : 0.0f;
        r.sx = 0;
        int ok = lPrintEx(frame, &r, font, PF_NEWLINE, 1, "%i", (int)rec.pid);
        r.sx = 22 + shift;
        lPrintEx(frame, &r, font, 0, 1, "%i", (int)rec.threads);
        r.sx = 37 + shift;
        lPrintEx(frame, &r, font, 0, 1, "%.2f", (double)mem);
        r.sx = 66 + shift;
        lPrintEx(frame, &r, font, (isSel && !endProcess ? PF_INVERTED : 0) | PF_LITERAL, 1, "%s", rec.name);
        if (!ok || r.ey >= frame->height - 1) break;
    }
    return *selected;
}

static void drawPage(TTWA* ttwa, int endProcess) {
    // renderProcList stores the clamped selection itself, and leaves it alone on failure.
    renderProcList(ttwa->pages[PAGE_PROCLIST].canvas, ttwa->fonts.font_proclist, &ttwa->procSelected,
                   ttwa->procDetailStart, &ttwa->procDetailCount, endProcess, ttwa->procScrollMode, ttwa->procView);
}

// Passes 0 for endProcess, so an ordinary redraw cannot end a process; that happens only through
// the key handler.
void renderProcList(TTWA* ttwa, TFRAME* canvas) {
    if (!ttwa) return;
    renderProcList(canvas, ttwa->fonts.font_proclist, &ttwa->procSelected, ttwa->procDetailStart,
                   &ttwa->procDetailCount, 0, ttwa->procScrollMode, ttwa->procView);
}

int displayInput_Proclist(TTWA* ttwa, int key) {
    // Scroll mode changes what up and down do only in a detail view; in the list they move the
    // selection in either mode.
    const bool scrollDetails = ttwa->procScrollMode && ttwa->procView != 0;
    switch (key) {
    case 174:
    case 50:
        // These keys also change the master volume, so that change is undone before the key is
        // used for moving.
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        if (scrollDetails)
            ttwa->procDetailStart = procDetailUp(ttwa->procDetailStart);
        else
            ttwa->procSelected--;
        // The selection may have just stepped to 0, or to n + 1 in the opposite case; drawing
        // clamps it and stores it back, so no check is needed here.
        drawPage(ttwa, 0);
        return 0;
    case 175:
    case 51:
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        if (scrollDetails)
            ttwa->procDetailStart = procDetailDown(ttwa->procDetailStart, ttwa->procDetailCount);
        else
            ttwa->procSelected++;
        drawPage(ttwa, 0);
        return 0;
    case 49:
        // Cycles through list, modules and memory, then back to the list. The detail start is
        // reset with it, since a position in one view means nothing in the next.
        ttwa->procView = ttwa->procView >= 2 ? 0 : ttwa->procView + 1;
        ttwa->procDetailStart = 1;
        drawPage(ttwa, 0);
        return 0;
    case 107:
        // The selection number is kept, so it passes to the next row down: with 10 processes and
        // selection 3, record 7 ends, and among the 9 left selection 3 is record 6.
        drawPage(ttwa, 1);
        drawPage(ttwa, 0);  // the ended process is gone from the new table
        return 0;
    case 116:
        ttwa->procScrollMode = !ttwa->procScrollMode;
        // Without scroll mode the keys can no longer move the details, so they return to their
        // first line.
        if (!ttwa->procScrollMode) ttwa->procDetailStart = 1;
        drawPage(ttwa, 0);
        return 0;
    default: return handleCommonKeys(ttwa, key);
    }
}
