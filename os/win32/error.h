// Internal to os/win32: records the system error code of a failed call for os_last_error(),
// and turns the seam's object names into Windows object names.
#pragma once
#include <string>

void os_set_last_error(unsigned long err);
// Records GetLastError() and returns it.
unsigned long os_record_last_error();
// The seam's names are POSIX-style ("/RUDO2VIZ33e"); a Windows object name carries no slash,
// and "/RUDO2VIZ33e" would be a different object from the player's "RUDO2VIZ33e".
std::string os_object_name(const char* name);
