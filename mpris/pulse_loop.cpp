// libpulse's main loop interface on poll(): lists of descriptors, timers and deferred work,
// owned by one thread. Freed sources are only marked while the loop dispatches and are
// removed between dispatches, so a callback may free any source, its own included.
#include "mpris/pulse_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "os/clock.h"

// The tag libpulse's header leaves for the main loop to define; the library only passes pointers
// to it back. The object stays in place on the heap from ioNew until a sweep deletes it, while the
// list holds just its pointer.
struct pa_io_event {
    TPULSELOOP* loop = nullptr;
    int fd = -1;
    pa_io_event_flags_t events = PA_IO_EVENT_NULL;
    pa_io_event_cb_t cb = nullptr;
    void* user = nullptr;
    pa_io_event_destroy_cb_t destroy = nullptr;
    // Set by ioFree. Dispatch skips a marked source, and the next sweep calls its destroy callback
    // and deletes it.
    bool dead = false;
};

struct pa_time_event {
    TPULSELOOP* loop = nullptr;
    bool enabled = false;
    int64_t atNs = 0;  // CLOCK_MONOTONIC
    struct timeval tv {};  // as the library gave it, handed back to its callback
    pa_time_event_cb_t cb = nullptr;
    void* user = nullptr;
    pa_time_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

struct pa_defer_event {
    TPULSELOOP* loop = nullptr;
    // Deferred work starts enabled and stays so after it has run, until its callback or the
    // library disables or frees it; a timer, by contrast, is disabled each time it fires.
    bool enabled = true;
    pa_defer_event_cb_t cb = nullptr;
    void* user = nullptr;
    pa_defer_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

// The api table lies inside the loop and its userdata points back at it, so the loop must stay at
// one address while the library holds the table.
struct TPULSELOOP {
    pa_mainloop_api api{};
    int wake = -1;  // eventfd: a wake-up from another thread
    std::vector<pa_io_event*> ios;
    std::vector<pa_time_event*> times;
    std::vector<pa_defer_event*> defers;
    // Spares sweepDead the walk over three lists when nothing was freed since the last one.
    bool anyDead = false;
    std::vector<struct pollfd> fds;  // the last wait's, the wake-up first
    std::vector<pa_io_event*> polled;  // the source of each of fds[1...]
};

static TPULSELOOP* loopOf(pa_mainloop_api* a) { return (TPULSELOOP*)a->userdata; }

// A library time on the wall clock (a foreign loop gets no monotonic times) as a
// monotonic deadline.
static int64_t deadlineOf(const struct timeval* tv) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Signed arithmetic carries the microseconds: now 10.900000 s and a time of 12.100000 s give
    // 2000000000 - 800000000 = 1200000000 ns. A time already past gives a negative delta, thus a
    // deadline that is due at once. The wall clock is read only here, so a later change of it does
    // not move the timer.
    int64_t delta = ((int64_t)tv->tv_sec - now.tv_sec) * 1000000000LL + ((int64_t)tv->tv_usec - now.tv_usec) * 1000;
    return os_monotonic_ns() + delta;
}

// ---- descriptors ----

static pa_io_event* ioNew(pa_mainloop_api* a, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb, void* user) {
    auto* e = new pa_io_event();
    e->loop = loopOf(a);
    e->fd = fd;
    e->events = events;
    e->cb = cb;
    e->user = user;
    e->loop->ios.push_back(e);
    return e;
}

static void ioEnable(pa_io_event* e, pa_io_event_flags_t events) { e->events = events; }

static void ioFree(pa_io_event* e) {
    e->dead = true;
    e->loop->anyDead = true;
}

static void ioSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb) { e->destroy = cb; }

// ---- timers ----

static void timeRestart(pa_time_event* e, const struct timeval* tv) {
    // A null time disables the timer but keeps it in the list, ready for a later restart.
    e->enabled = tv != nullptr;
    if (tv) {
        e->tv = *tv;
        e->atNs = deadlineOf(tv);
    }
}

static pa_time_event* timeNew(pa_mainloop_api* a, const struct timeval* tv, pa_time_event_cb_t cb, void* user) {
    auto* e = new pa_time_event();
    e->loop = loopOf(a);
    e->cb = cb;
    e->user = user;
    timeRestart(e, tv);
    e->loop->times.push_back(e);
    return e;
}

static void timeFree(pa_time_event* e) {
    e->dead = true;
    e->loop->anyDead = true;
}

static void timeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb) { e->destroy = cb; }

// ---- deferred work ----

static pa_defer_event* deferNew(pa_mainloop_api* a, pa_defer_event_cb_t cb, void* user) {
    auto* e = new pa_defer_event();
    e->loop = loopOf(a);
    e->cb = cb;
    e->user = user;
    e->loop->defers.push_back(e);
    return e;
}

static void deferEnable(pa_defer_event* e, int b) { e->enabled = b != 0; }

static void deferFree(pa_defer_event* e) {
    e->dead = true;
    e->loop->anyDead = true;
}

static void deferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb) { e->destroy = cb; }

static void quit(pa_mainloop_api*, int) {}  // the owner decides when its loop ends

// ---- the loop ----

template <class E>
static void sweep(TPULSELOOP* l, std::vector<E*>& list) {
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        E* e = list[i];
        if (!e->dead) {
            list[kept++] = e;
            continue;
        }
        if (e->destroy) e->destroy(&l->api, e, e->user);
        delete e;
    }
    list.resize(kept);
}

static void sweepDead(TPULSELOOP* l) {
    if (!l->anyDead) return;
    // Cleared before the sweep, so a source freed by a destroy callback raises it again and is
    // collected by the next sweep at the latest.
    l->anyDead = false;
    sweep(l, l->ios);
    sweep(l, l->times);
    sweep(l, l->defers);
}

// Runs the enabled deferred work once; true when some is still enabled afterwards.
static bool runDefers(TPULSELOOP* l) {
    // By index with the size read anew each round: a callback may create a source, and the push
    // may move the vector's storage. Work added this way runs in the same pass.
    for (size_t i = 0; i < l->defers.size(); ++i) {
        pa_defer_event* e = l->defers[i];
        if (e->enabled && !e->dead) e->cb(&l->api, e, e->user);
    }
    sweepDead(l);
    for (pa_defer_event* e : l->defers)
        if (e->enabled) return true;
    return false;
}

// Runs the timers due by `now`; each is disabled before its callback, which may restart it.
static void runTimers(TPULSELOOP* l, int64_t now) {
    for (size_t i = 0; i < l->times.size(); ++i) {
        pa_time_event* e = l->times[i];
        // `now` is fixed for the whole pass and the index only moves on, so a timer that restarts
        // itself for a time already past waits for the next pass instead of looping here.
        if (!e->enabled || e->dead || e->atNs > now) continue;
        e->enabled = false;
        e->cb(&l->api, e, &e->tv, e->user);
    }
    sweepDead(l);
}

TPULSELOOP* mpris_pulseLoopNew() {
    auto* l = new TPULSELOOP();
    // Non-blocking, so draining it in the loop can't stall the thread.
    l->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (l->wake < 0) {
        delete l;
        return nullptr;
    }
    pa_mainloop_api& a = l->api;
    a.userdata = l;
    a.io_new = ioNew;
    a.io_enable = ioEnable;
    a.io_free = ioFree;
    a.io_set_destroy = ioSetDestroy;
    a.time_new = timeNew;
    a.time_restart = timeRestart;
    a.time_free = timeFree;
    a.time_set_destroy = timeSetDestroy;
    a.defer_new = deferNew;
    a.defer_enable = deferEnable;
    a.defer_free = deferFree;
    a.defer_set_destroy = deferSetDestroy;
    a.quit = quit;
    return l;
}

void mpris_pulseLoopFree(TPULSELOOP* l) {
    if (!l) return;
    // Gives sources freed since the last sweep their destroy callbacks; the deletes below call
    // none.
    sweepDead(l);
    for (pa_io_event* e : l->ios) delete e;
    for (pa_time_event* e : l->times) delete e;
    for (pa_defer_event* e : l->defers) delete e;
    close(l->wake);
    delete l;
}

pa_mainloop_api* mpris_pulseLoopApi(TPULSELOOP* l) { return &l->api; }

// The eventfd adds up what is written, so several wake-ups before a wait end just that one, and
// one sent while the loop is not waiting is kept for the next.
void mpris_pulseLoopWakeup(TPULSELOOP* l) {
    uint64_t one = 1;
    (void)!write(l->wake, &one, sizeof one);
}

bool mpris_pulseLoopIterate(TPULSELOOP* l, int64_t deadlineNs) {
    // Work queued since the last wait (replies, releases of read memory) goes out before it.
    bool busy = runDefers(l);
    runTimers(l, os_monotonic_ns());
    // Deferred work still enabled turns the wait into a mere poll, so descriptors get their turn
    // between its runs. Otherwise the earliest of the caller's deadline and the enabled timers
    // counts, a negative value meaning none yet.
    int64_t until = busy ? 0 : deadlineNs;
    for (pa_time_event* e : l->times)
        if (e->enabled && (until < 0 || e->atNs < until)) until = e->atNs;

    l->fds.clear();
    l->polled.clear();
    l->fds.push_back({l->wake, POLLIN, 0});
    for (pa_io_event* e : l->ios) {
        if (e->dead) continue;
        short want =
            (short)(((e->events & PA_IO_EVENT_INPUT) ? POLLIN : 0) | ((e->events & PA_IO_EVENT_OUTPUT) ? POLLOUT : 0));
        // Entered even when no events are wanted, since poll reports hang-ups and errors
        // regardless. Both vectors grow together, which keeps fds[i] matched to polled[i - 1].
        l->fds.push_back({e->fd, want, 0});
        l->polled.push_back(e);
    }
    struct timespec wait {};
    struct timespec* timeout = nullptr;
    if (until >= 0) {
        int64_t left = busy ? 0 : until - os_monotonic_ns();
        // A deadline that passed while the work above ran polls without waiting; ppoll rejects a
        // negative time.
        if (left < 0) left = 0;
        wait.tv_sec = (time_t)(left / 1000000000LL);
        wait.tv_nsec = (long)(left % 1000000000LL);
        timeout = &wait;
    }
    int n = ppoll(l->fds.data(), (nfds_t)l->fds.size(), timeout, nullptr);
    // A signal ends the wait without dispatching; the caller simply iterates again.
    if (n < 0) return errno == EINTR;
    if (n > 0 && (l->fds[0].revents & POLLIN)) {
        // One read resets the counter to zero, however many wake-ups were added; left unread, it
        // would end every later wait at once.
        uint64_t v;
        (void)!read(l->wake, &v, sizeof v);
    }
    for (size_t i = 1; n > 0 && i < l->fds.size(); ++i) {
        short r = l->fds[i].revents;
        pa_io_event* e = l->polled[i - 1];
        // A callback earlier in this pass may have freed this source. Its pointer still holds
        // because the sweep comes after the loop. Sources created meanwhile are in neither vector
        // and wait for the next call.
        if (!r || e->dead) continue;
        int flags = ((r & POLLIN) ? PA_IO_EVENT_INPUT : 0) | ((r & POLLOUT) ? PA_IO_EVENT_OUTPUT : 0) |
                    ((r & POLLHUP) ? PA_IO_EVENT_HANGUP : 0) | ((r & (POLLERR | POLLNVAL)) ? PA_IO_EVENT_ERROR : 0);
        e->cb(&l->api, e, e->fd, (pa_io_event_flags_t)flags, e->user);
    }
    sweepDead(l);
    // The clock is read again, as the wait and the callbacks took time.
    runTimers(l, os_monotonic_ns());
    // Runs what the callbacks above queued. The result can be dropped: the next call starts with
    // runDefers and finds any work still enabled.
    runDefers(l);
    return true;
}
