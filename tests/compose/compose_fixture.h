// A state record with real page canvases and a composition frame, and an IO that records
// what composition draws, pushes and sleeps instead of touching a display.
#pragma once
#include <gtest/gtest.h>
#include "tests/support/frame_text.h"
#include <string>
#include <vector>

#include "core/compose.h"

struct TRECORD {
    std::vector<int> events;  // rendered page ids, and -ms for each sleep
    std::vector<TFRAME*> pushed;  // each refreshed frame, in order
    std::vector<uint8_t> lastPixels;
    int sleptMs = 0;
    void (*onSleep)() = nullptr;  // runs inside a sleep, with the state lock released
};
extern TRECORD g_rec;
extern const TCOMPOSEIO kRecordIO;

struct Compose : testing::Test {
    THWD* hw = nullptr;
    TTWA* ttwa = nullptr;
    TFRAME* composition = nullptr;
    void SetUp() override;
    void TearDown() override;
    // One pass of the display update.
    void pass() { updateDisplayWith(ttwa, composition, &kRecordIO); }
    TFRAME* canvas(int id) { return ttwa->pages[id].canvas; }
};

// The frame as rows of '#' and '.'.
bool samePixels(const TFRAME* a, const TFRAME* b);
