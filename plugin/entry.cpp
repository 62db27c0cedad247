// The library's one export, through which the player loads the relay visualisation.
#include "plugin/relay.h"

#if defined(_WIN32)
#define VIS_EXPORT extern "C" __declspec(dllexport)
#else
#define VIS_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VIS_EXPORT TVISHEADER* winampVisGetHeader();
VIS_EXPORT TVISHEADER* winampVisGetHeader() { return relay_getHeader(); }
