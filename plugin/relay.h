// The relay visualisation: copies each frame's data, and at lower rates the track and
// playlist data asked from the player, into the shared block for ampdeck.
#pragma once
#include "plugin/vis_module.h"

// Called on every header fetch: (re)opens the block and the lock, closing handles left
// from an earlier fetch. Returns the library's header.
TVISHEADER* relay_getHeader();
