#include "mpris/pacer.h"

// Fragments count as coming every two frames within an eighth of that.
static bool paced(const TPACER* p) { return p->interval > p->period * 7 / 4 && p->interval < p->period * 9 / 4; }

void mpris_pacerStart(TPACER* p, int64_t period, int64_t now) {
    *p = TPACER();
    p->period = period;
    p->grace = period / 5;
    p->next = now;
}

int64_t mpris_pacerDue(const TPACER* p) {
    if (!paced(p)) return p->next;
    int64_t expected = p->arrivedAt + p->interval;
    return expected >= p->next - p->period / 2 && expected <= p->next + p->grace ? p->next + p->grace : p->next;
}

bool mpris_pacerArrived(TPACER* p, int64_t now) {
    if (p->arrivedAt >= 0) {
        int64_t gap = now - p->arrivedAt;
        // A gap of several frames (a stall, a pause of the server) starts the measure anew.
        if (gap > 4 * p->period)
            p->interval = 0;
        else
            p->interval = p->interval ? p->interval + (gap - p->interval) / 8 : gap;
    }
    p->arrivedAt = now;
    if (!paced(p)) return false;
    if (now >= p->next - p->period / 2) {
        p->next = now;  // drawn now, the next frame one period on
        return true;
    }
    // Just after a frame: the next one moves later by as much, so the one after it meets
    // the next fragment.
    p->next = now + p->period;
    return false;
}

void mpris_pacerDrawn(TPACER* p, int64_t now) {
    p->next += p->period;
    if (now - p->next > 1000000000LL) p->next = now;  // after a stall, do not race to catch up
}
