// Reader side of the shared block.
#include "winamp/wa_reader.h"

#include <cstdio>
#include <cstring>

#include "core/ttwa.h"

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

void updateWinampInfo(TTWA* ttwa) {
    if (!ttwa || !ttwa->view) return;
    wa_copySharedBlock(ttwa->hSemaphore, ttwa->view, &ttwa->wa, &ttwa->lastCopiedFrame);
}
