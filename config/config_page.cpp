// Page 13, Config: drawing the table and the keys that move, edit and apply it.
#include "config/config_page.h"

#include <cstdio>

#include "config/config_table.h"
#include "config/profile.h"
#include "os/clock.h"
#include "os/keys.h"
#include "pages/pages.h"

enum { CONFIG_FONT = 2036, VALUE_X = 107 };
enum { FLAGS_HEADER = 0x2610, FLAGS_ITEM = 0x600 };

static TCONFIGITEM* rows(TTWA* ttwa) { return ttwa->configTable ? ttwa->configTable : configopt; }

static bool isHeader(TTWA* ttwa, int row) { return rows(ttwa)[row].optionCount == 0; }
static bool isTerminator(TTWA* ttwa, int row) { return rows(ttwa)[row].optionCount == -1; }
static bool isItem(TTWA* ttwa, int row) { return rows(ttwa)[row].optionCount > 0; }

// Keeps a row index inside the table (the terminator is the last valid index).
static int clampRow(int row) { return row < 0 ? 0 : row >= CONFIG_ROWS ? CONFIG_ROWS - 1 : row; }

void renderConfig(TTWA* ttwa, TFRAME* canvas) {
    if (!canvas) return;
    lClearFrame(canvas);
    TLPRINTREGION box = {1, -1, canvas->width - 1, canvas->height - 1, 0, 0, 0, 0};
    TCONFIGITEM* table = rows(ttwa);
    int row = clampRow(ttwa->configTop);
    while (table[row].optionCount != -1) {
        TCONFIGITEM* r = &table[row];
        bool header = r->optionCount == 0;
        box.sx = box.left;  // each name starts a line at the left edge, not at the value column
        if (!lPrintEx(canvas, &box, CONFIG_FONT, header ? FLAGS_HEADER : FLAGS_ITEM, 3, "%s", r->name)) break;
        box.ey -= 1;
        bool highlighted = row == ttwa->configHighlight;
        // The inversion covers the whole text box (one column of margin on the left), so
        // the highlighted text stays legible.
        if (highlighted && !ttwa->configEditMode)
            lDrawRectangleFilled(canvas, box.sx - 1, box.sy, box.ex - box.sx + 2, box.ey + 1 - box.sy + 1, 2);
        if (!header) {
            // Index range rule: the table keeps the corrected index.
            if (r->current < 0 || r->current > r->optionCount - 1) r->current = r->optionCount - 1;
            box.sx = VALUE_X;
            lPrintEx(canvas, &box, CONFIG_FONT, 0, 1, "%s", r->optionTexts[r->current]);
            if (highlighted && ttwa->configEditMode)
                lDrawRectangleFilled(canvas, box.sx - 1, box.sy, box.ex - box.sx + 2, box.ey - box.sy + 1, 2);
            box.ey += 1;
        }
        ++row;
        if (box.ey >= canvas->height - 8) break;
    }
    ttwa->configEnd = row;
}

void getPrevConfigHL(TTWA* ttwa, int* top, int end, int* highlight) {
    if (*highlight <= 0) {
        *highlight = 1;
        *top = 0;
        return;
    }
    --*highlight;
    if (isHeader(ttwa, *highlight)) getPrevConfigHL(ttwa, top, end, highlight);
    if (*highlight < *top) --*top;
}

void getNextConfigHL(TTWA* ttwa, int* top, int end, int* highlight) {
    ++*highlight;
    if (isTerminator(ttwa, *highlight))
        --*highlight;
    else if (isHeader(ttwa, *highlight))
        getNextConfigHL(ttwa, top, end, highlight);
    if (*highlight >= end) ++*top;
}

static void previous(TTWA* ttwa) {
    int hl = clampRow(ttwa->configHighlight);
    if (ttwa->configEditMode) {
        if (isItem(ttwa, hl) && rows(ttwa)[hl].current > 0) rows(ttwa)[hl].current--;
        return;
    }
    if (hl == 0) {
        ttwa->configHighlight = 1;
        ttwa->configTop = 0;
        return;
    }
    --hl;
    if (isHeader(ttwa, hl)) getPrevConfigHL(ttwa, &ttwa->configTop, ttwa->configEnd, &hl);
    ttwa->configHighlight = hl;
    if (ttwa->configHighlight < ttwa->configTop) ttwa->configTop--;
}

static void next(TTWA* ttwa) {
    int hl = clampRow(ttwa->configHighlight);
    if (ttwa->configEditMode) {
        TCONFIGITEM* r = &rows(ttwa)[hl];
        if (isItem(ttwa, hl) && r->current < r->optionCount - 1) r->current++;
        return;
    }
    ++hl;
    if (isTerminator(ttwa, hl))
        --hl;
    else if (isHeader(ttwa, hl))
        getNextConfigHL(ttwa, &ttwa->configTop, ttwa->configEnd, &hl);
    ttwa->configHighlight = hl;
    if (ttwa->configHighlight >= ttwa->configEnd) ttwa->configTop++;
}

// Redraws the page at once after a key, so the highlight follows the key on this pass.
static void drawConfigPage(TTWA* ttwa) {
    if (ttwa->pages[PAGE_CONFIG].canvas) renderConfig(ttwa, ttwa->pages[PAGE_CONFIG].canvas);
}

int displayInput_Config(TTWA* ttwa, int key) {
    switch (key) {
    case VK_VOLUME_DOWN:
    case '2':
    case VK_VOLUME_UP:
    case '3':
        // A volume key used here must not change the system volume.
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        if (key == VK_VOLUME_DOWN || key == '2')
            previous(ttwa);
        else
            next(ttwa);
        drawConfigPage(ttwa);
        return 0;
    case '1':
        ttwa->configEditMode = 1 - ttwa->configEditMode;
        drawConfigPage(ttwa);
        return 0;
    case 't':
        if (getConfigItemValues(ttwa) == 1) {
            loadProfile(ttwa, "profile.cfg");
            setConfigItemValues(ttwa);
            getConfigItemValues(ttwa);
        }
        return 0;
    }
    return handleCommonKeys(ttwa, key);
}
