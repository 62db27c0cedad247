// Calendar page internals the tests drive with a fixed clock.
#pragma once
#include <ctime>

#include "orvix/orvix.h"

// The clock the page reads (time(nullptr) unless a test sets another).
extern time_t (*calendarNow)();
// Draws the month `offset` months after the clock's month into frame; 1, or 0 when the
// clock's month is out of range (the frame is then left as it was).
int calendarDraw(TFRAME* frame, int offset);
// The lowest offset the keys allow: minus the clock's month index (January of this year).
int calendarLowestOffset();
