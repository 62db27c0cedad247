// Reader side of the shared block.
//
// The block is another process's memory: it may shrink, vanish or be replaced at any time,
// and touching a mapping past the block's end ends the program. So a mapped block is only
// ever read through os_shm_read, whose guarded copy reports a short block as a failure; a
// test's plain buffer (no mapping handle) is read directly.
#include "winamp/wa_reader.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "os/clock.h"
#include "state/ttwa.h"
#include "winmsg/winmsg.h"

namespace {
struct TBLOCKSRC {
    TOSSHM* shm;  // a mapped block, read by os_shm_read
    const TWASHARE* view;  // else a buffer, read directly
};

// `exact`: a cut within the block's last page fails the read too, for a system call.
int readSrc(const TBLOCKSRC& src, size_t offset, void* dst, size_t len, bool exact = true) {
    if (src.shm) return exact ? os_shm_read(src.shm, offset, dst, len) : os_shm_peek(src.shm, offset, dst, len);
    memcpy(dst, (const char*)src.view + offset, len);
    return 1;
}

enum { WA_COPY_SHORT = -2 };

// The copy under a lock already held: only a moved counter means new data, and the reader
// never assumes it grows (65535 -> 0). The whole block is read into a scratch copy first,
// so a block that shrinks mid-copy leaves dst as it was.
// The playlist's titles are most of the block (32 KB of 35) and rarely change: unless
// `allTitles`, they are copied only when the head shows another list length, list position
// or title than the last copy; else only the head before them is.
int copyHeld(const TBLOCKSRC& src, TWASHARE* dst, int* lastCopiedFrame, bool allTitles = true) {
    static TWASHARE scratch;  // 35 KB, off the stack; the copy runs under the state lock
    // The head with the counter in one read: a pass that looks mostly finds a new frame.
    const size_t head = offsetof(TWASHARE, titles);
    if (!readSrc(src, 0, &scratch, head)) return WA_COPY_SHORT;
    if (scratch.frameCounter == *lastCopiedFrame) return WA_COPY_UNCHANGED;
    bool titles = allTitles || scratch.listLength != dst->listLength || scratch.listPosition != dst->listPosition ||
                  memcmp(scratch.title, dst->title, sizeof scratch.title) != 0;
    if (titles && !readSrc(src, head, (char*)&scratch + head, sizeof scratch - head)) return WA_COPY_SHORT;
    // Without them the block's last word still shows that its pages are there; a cut within
    // its last page spares the head and shows at the next copy of the titles, within a second.
    int32_t tail = 0;
    if (!titles && !readSrc(src, offsetof(TWASHARE, titleCount), &tail, sizeof tail, false)) return WA_COPY_SHORT;
    memcpy(dst, &scratch, titles ? sizeof scratch : head);
    *lastCopiedFrame = dst->frameCounter;
    return WA_COPY_DONE;
}

void sayTimedOut() {
    printf("updateWinampInfo(): WaitForSingleObject(): timed out\n");
    fflush(stdout);
}

// What the main loop's reader remembers between passes.
struct TREADER {
    const TTWA* owner = nullptr;
    uint32_t waitingSince = 0;  // first failed lock attempt of the current run, 0 when none
    uint32_t lastNameCheck = 0;
    int titlesSecond = -1;  // the second of the last copy of the titles, -1 for none yet
    int shortSaid = 0;  // the short-block line was printed for this run of failures
};
TREADER g_reader;

TREADER& readerOf(const TTWA* ttwa) {
    if (g_reader.owner != ttwa) g_reader = TREADER{ttwa};
    return g_reader;
}

// A restarted player removes the block's name and makes a new block under it: the old one
// then only ever shows the last session. Checked once a second; the new block is followed.
void followRenamedBlock(TTWA* ttwa, TREADER& r) {
    uint32_t now = GetTickCount();
    if (!ttwa->hMapping || now - r.lastNameCheck < 1000) return;
    r.lastNameCheck = now;
    if (os_shm_is_current(ttwa->hMapping)) return;
    TOSSHM* fresh = os_shm_open(os_shm_name(ttwa->hMapping), TWASHARE_SIZE, 1);
    if (!fresh) return;  // between removal and re-creation: keep the old one for now
    void* view = os_shm_view(fresh);
    if (!view) {
        os_shm_close(fresh);
        return;
    }
    printf("updateWinampInfo(): the shared block was made anew; following it\n");
    fflush(stdout);
    os_shm_close(ttwa->hMapping);
    ttwa->hMapping = fresh;
    ttwa->view = (TWASHARE*)view;
    ttwa->lastCopiedFrame = -1;
    r.titlesSecond = -1;
    // The new player may have made a new lock too.
    if (ttwa->hSemaphore) os_sem_reopen(ttwa->hSemaphore);
}
}  // namespace

int wa_copySharedBlock(TOSSEM* sem, const TWASHARE* view, TWASHARE* dst, int* lastCopiedFrame, int timeoutMs) {
    if (!view || !dst || !lastCopiedFrame) return WA_COPY_UNCHANGED;
    if (os_sem_wait(sem, timeoutMs) != OS_WAIT_OK) {
        sayTimedOut();
        return WA_COPY_TIMEOUT;
    }
    int result = copyHeld(TBLOCKSRC{nullptr, view}, dst, lastCopiedFrame);
    os_sem_release(sem);
    return result;
}

int wa_blockIntact(const TTWA* ttwa) {
    if (!ttwa || !ttwa->view) return 0;
    // A view that is not a mapping of ours (a test's buffer) cannot shrink.
    return !ttwa->hMapping || os_shm_live_size(ttwa->hMapping) >= sizeof(TWASHARE);
}

int wa_readActive(const TTWA* ttwa, int32_t* active) {
    if (!ttwa || !ttwa->view || !active) return 0;
    return readSrc(TBLOCKSRC{ttwa->hMapping, ttwa->view}, offsetof(TWASHARE, active), active, sizeof *active);
}

int wa_blockHasPlayer(TOSSHM* shm) {
    int32_t active = 0;
    uint32_t wnd = 0;
    if (!shm || !os_shm_read(shm, offsetof(TWASHARE, active), &active, sizeof active) ||
        !os_shm_read(shm, offsetof(TWASHARE, hwnd), &wnd, sizeof wnd))
        return 0;
    return active == 1 && wnd != 0 && winmsg_is_window(winmsg_hwnd_from32(wnd));
}

void updateWinampInfo(TTWA* ttwa) {
    if (!ttwa || !ttwa->view) return;
    TREADER& r = readerOf(ttwa);
    followRenamedBlock(ttwa, r);
    // The lock is only tried, never waited for: a holder that died inside its locked part,
    // or another process that keeps it, must not hold up the drawing. The time-out line and
    // the renewal come after the same three seconds of failed tries as one long wait.
    uint32_t now = GetTickCount();
    if (os_sem_wait(ttwa->hSemaphore, 0) != OS_WAIT_OK) {
        if (!r.waitingSince) r.waitingSince = now ? now : 1;
        if (now - r.waitingSince >= (uint32_t)WA_LOCK_TIMEOUT_MS) {
            sayTimedOut();
            r.waitingSince = 0;
            // The plug-in gives a lock that a dead process kept a fresh one under the same
            // name: reopening the name finds it (or the same lock again, harmlessly).
            os_sem_reopen(ttwa->hSemaphore);
        }
        return;
    }
    r.waitingSince = 0;
    // The titles come with a change of the list or the track, else once a second (the
    // Playlist page draws once a second).
    bool allTitles = r.titlesSecond != ttwa->second;
    int result = copyHeld(TBLOCKSRC{ttwa->hMapping, ttwa->view}, &ttwa->wa, &ttwa->lastCopiedFrame, allTitles);
    if (result == WA_COPY_DONE && allTitles) r.titlesSecond = ttwa->second;
    os_sem_release(ttwa->hSemaphore);
    if (result == WA_COPY_SHORT) {
        if (!r.shortSaid) printf("updateWinampInfo(): the shared block is smaller than expected\n");
        fflush(stdout);
        r.shortSaid = 1;
    } else {
        r.shortSaid = 0;
    }
}
