// Reader side of the shared block.
#include "winamp/wa_reader.h"

#include <cstdio>
#include <cstring>

#include "state/ttwa.h"

int wa_copySharedBlock(TOSSEM* sem, const TWASHARE* view, TWASHARE* dst, int* lastCopiedFrame,
                       int timeoutMs) {
    if (!view || !dst || !lastCopiedFrame) return WA_COPY_UNCHANGED;
    if (os_sem_wait(sem, timeoutMs) != OS_WAIT_OK) {
        printf("updateWinampInfo(): WaitForSingleObject(): timed out\n");
        fflush(stdout);
        return WA_COPY_TIMEOUT;
    }
    int result = WA_COPY_UNCHANGED;
    // Only a moved counter means new data; the reader never assumes it grows (65535 -> 0).
    if (view->frameCounter != *lastCopiedFrame) {
        memcpy(dst, view, sizeof(TWASHARE));
        *lastCopiedFrame = dst->frameCounter;
        result = WA_COPY_DONE;
    }
    os_sem_release(sem);
    return result;
}

int wa_blockIntact(const TTWA* ttwa) {
    if (!ttwa || !ttwa->view) return 0;
    // A view that is not a mapping of ours (a test's buffer) cannot shrink.
    return !ttwa->hMapping || os_shm_live_size(ttwa->hMapping) >= sizeof(TWASHARE);
}

void updateWinampInfo(TTWA* ttwa) {
    if (!ttwa || !ttwa->view) return;
    static int shrunk = 0;  // say it once, not every pass
    if (!wa_blockIntact(ttwa)) {
        if (!shrunk) printf("updateWinampInfo(): the shared block is smaller than expected\n");
        shrunk = 1;
        return;
    }
    shrunk = 0;
    if (wa_copySharedBlock(ttwa->hSemaphore, ttwa->view, &ttwa->wa, &ttwa->lastCopiedFrame) == WA_COPY_TIMEOUT) {
        // The plug-in gives a lock that a dead process kept a fresh one under the same name:
        // reopening the name after a time-out finds it (or the same lock again, harmlessly).
        os_sem_reopen(ttwa->hSemaphore);
    }
}
