// Local time conversion into the caller's record; each system names its reentrant form
// differently.
#include "os/clock.h"

int os_localtime(time_t t, struct tm* out) {
    if (!out) return 0;
#if defined(_WIN32)
    return localtime_s(out, &t) == 0 ? 1 : 0;
#else
    return localtime_r(&t, out) ? 1 : 0;
#endif
}
