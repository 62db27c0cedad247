// The last error of the platform layer, kept per thread so callers on different threads
// do not see each other's failures.
#include "os/posix/error.h"
#include "os/error.h"

static thread_local int g_lastError = 0;

int os_last_error() { return g_lastError; }

void os_set_last_error(int err) { g_lastError = err; }
