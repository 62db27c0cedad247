// Helpers for the visual page tests: frames as text, golden files, fixed local times.
#pragma once
#include "orvix/orvix.h"
#include "tests/support/frame_text.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

// A local time, whatever the machine's time zone.
inline time_t localAt(int year, int month, int day, int hour, int min, int sec) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_isdst = -1;
    return mktime(&t);
}
