/*
 * Builds the state composition tests run on and replaces the display with a recorder. SetUp gives
 * pages 1 to 13 a distinct picture each and starts on page 1; passes then go through kRecordIO,
 * whose callbacks log into the shared g_rec instead of drawing or waiting.
 */
#include "compose_fixture.h"
#include "tests/support/frame_text.h"

#include <cstring>

#include "core/lock.h"

TRECORD g_rec;

static void recRender(TTWA*, int id) { g_rec.events.push_back(id); }
static int recRefresh(TFRAME* f) {
    g_rec.pushed.push_back(f);
    // Copies the pixels because the pushed pointer may be redrawn or freed before a test looks.
    if (f) g_rec.lastPixels.assign(f->buffer, f->buffer + f->width * f->height);
    return 1;
}
static void recSleep(int ms) {
    // Page ids are positive, so a 10 ms pause, stored as -10, can't be mistaken for one.
    g_rec.events.push_back(-ms);
    g_rec.sleptMs += ms;
    if (g_rec.onSleep) g_rec.onSleep();
}
const TCOMPOSEIO kRecordIO = {recRender, recRefresh, recSleep};

// Each page gets a picture of its own: a frame, its number as bars, and a diagonal.
static void drawPage(TFRAME* f, int id) {
    lDrawRectangle(f, 0, 0, f->width, f->height, 1);
    for (int i = 0; i < id; ++i) lDrawRectangleFilled(f, 6 + i * 8, 6, 5, 12, 1);
    lDrawLine(f, 0, f->height - 1, f->width - 1, 20, 1);
    lPrintf(f, 60, 24, 2036, 1, "page %i", id);
}

void Compose::SetUp() {
    // Static, so the lock is set up once per process, not per test.
    static bool lockReady = lockInit();
    ASSERT_TRUE(lockReady);
    // Also clears onSleep, so no hook outlives its test.
    g_rec = TRECORD{};
    hw = lOpen();
    ASSERT_NE(hw, nullptr);
    ttwa = new TTWA{};
    for (int id = 1; id <= 13; ++id) {
        ttwa->pages[id].canvas = lNewFrame(hw, 160, 43);
        ttwa->pages[id].enabled = 1;
        drawPage(ttwa->pages[id].canvas, id);
    }
    composition = lNewFrame(hw, 160, 43);
    ttwa->mainFrame = ttwa->pages[1].canvas;
    ttwa->pageCount = 13;
    ttwa->currentPage = 1;
    displayFrame(ttwa) = ttwa->pages[1].canvas;
    ttwa->swapStep = 0.4f;
}

void Compose::TearDown() {
    for (int id = 1; id <= 13; ++id) lDeleteFrame(ttwa->pages[id].canvas);
    lDeleteFrame(composition);
    delete ttwa;
    lClose(hw);
}

bool samePixels(const TFRAME* a, const TFRAME* b) {
    return a->width == b->width && a->height == b->height &&
           memcmp(a->buffer, b->buffer, (size_t)a->width * a->height) == 0;
}
