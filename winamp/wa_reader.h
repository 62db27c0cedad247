// ampdeck's side of the shared block: copying the plug-in's frames into the state record.
#pragma once
#include "os/sem.h"
#include "os/shm.h"
#include "player/twashare.h"

struct TTWA;

enum { WA_COPY_TIMEOUT = -1, WA_COPY_UNCHANGED = 0, WA_COPY_DONE = 1 };

// Under the named lock `sem` (waited up to timeoutMs), copies the whole block `view` into
// `dst` when its frame counter differs from *lastCopiedFrame, which then takes the copied
// counter. Prints the time-out line and changes nothing when the lock is not had.
// Returns WA_COPY_*.
int wa_copySharedBlock(TOSSEM* sem, const TWASHARE* view, TWASHARE* dst, int* lastCopiedFrame, int timeoutMs = 3000);

// How long failed tries for the lock go on before the time-out line and a reopen.
enum { WA_LOCK_TIMEOUT_MS = 3000 };

// The main loop's copy step: refreshes ttwa->wa from the block when the plug-in wrote a
// new frame. Never waits for the lock: while it cannot be had the old copy stays, and after
// WA_LOCK_TIMEOUT_MS of failed tries the time-out line is printed and the lock's name
// reopened. A block that shrank is not copied (one line says so); a block whose name now
// stands for a new block is left for the new one. Call with the state lock held; does
// nothing while no view is mapped.
void updateWinampInfo(TTWA* ttwa);

// Reads the block's active flag without the lock, by os_shm_read; 0 when it cannot be read
// (no block, or one shrunk below the flag).
int wa_readActive(const TTWA* ttwa, int32_t* active);

// 1 when a live player writes the block: it says it is active and its window still
// answers. A block left by a player that quit (or died) has none, and is waited on as if
// there were no block.
int wa_blockHasPlayer(TOSSHM* shm);

// 1 when the mapped block still has its full size (another process may have shrunk it).
int wa_blockIntact(const TTWA* ttwa);
