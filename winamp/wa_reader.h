// ampdeck's side of the shared block: copying the plug-in's frames into the state record.
#pragma once
#include "os/sem.h"
#include "player/twashare.h"

struct TTWA;

enum { WA_COPY_TIMEOUT = -1, WA_COPY_UNCHANGED = 0, WA_COPY_DONE = 1 };

// Under the named lock `sem` (waited up to timeoutMs), copies the whole block `view` into
// `dst` when its frame counter differs from *lastCopiedFrame, which then takes the copied
// counter. Prints the time-out line and changes nothing when the lock is not had.
// Returns WA_COPY_*.
int wa_copySharedBlock(TOSSEM* sem, const TWASHARE* view, TWASHARE* dst, int* lastCopiedFrame,
                       int timeoutMs = 3000);

// The main loop's copy step: refreshes ttwa->wa from ttwa->view when the plug-in wrote a
// new frame. Call with the state lock held; does nothing while no view is mapped.
void updateWinampInfo(TTWA* ttwa);

// 1 when the mapped block still has its full size: another process may have shrunk it,
// and reading the view past its end would end this program.
int wa_blockIntact(const TTWA* ttwa);
