// Pacing of the visualisation frames: a steady rate, each deadline following the last so slow
// frames do not drift. The frames' thread also wakes when the capture hands over a fragment;
// while fragments come every two frames, a frame due soon after one arrives is drawn as it
// arrives, one due long after it is moved that much later, and a frame due just before the
// next one is expected waits a little for it. The frames then lock to the fragments, so a
// fragment costs no wake-up of its own and each drawn spectrum is as fresh as it can be;
// locking moves one frame by at most half a period.
#pragma once
#include <cstdint>

struct TPACER {
    int64_t period = 0;  // ns between frames
    int64_t grace = 0;  // how long a frame may wait for an expected fragment
    int64_t next = 0;  // deadline of the next frame
    int64_t arrivedAt = -1;  // the last fragment's arrival, -1 none
    int64_t interval = 0;  // between fragments, smoothed; 0 until two have come in a row
};

// Times are CLOCK_MONOTONIC ns; the first frame is due at `now`.
void mpris_pacerStart(TPACER* pacer, int64_t period, int64_t now);
// Until when the thread may sleep: the next frame's deadline, or a little later when a
// fragment is expected just after it.
int64_t mpris_pacerDue(const TPACER* pacer);
// A fragment arrived at `now`; true when the frame is to be drawn now.
bool mpris_pacerArrived(TPACER* pacer, int64_t now);
// A frame was drawn at `now`.
void mpris_pacerDrawn(TPACER* pacer, int64_t now);
