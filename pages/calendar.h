// Calendar page internals the tests drive with a fixed clock.
#pragma once
#include <ctime>

#include "orvix/orvix.h"

// Sets the clock the page reads; null puts back the system clock (time(nullptr)).
void calendarSetClock(time_t (*now)());
// Draws the month `offset` months after the clock's month into frame; 1, or 0 when the
// clock's month is out of range (the frame is then left as it was).
int calendarDraw(TFRAME* frame, int offset);
// The lowest offset the keys allow: minus the clock's month index (January of this year).
int calendarLowestOffset();
