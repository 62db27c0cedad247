// Internal to os/posix: records the errno of a failed call for os_last_error().
#pragma once

void os_set_last_error(int err);
