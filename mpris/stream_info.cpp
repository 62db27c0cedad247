// Looking up the followed player's playback stream through libpulse's introspection on a
// thread of its own, so the bus and the frames never wait. One connection is kept and told
// of every playback stream that comes, changes or goes, and the bridge tells the thread when
// the followed player changes, so a stream is looked up again only when something changed:
// the thread sleeps until then, with a timer only while a stream is still to be found.
#include "mpris/stream_info.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "mpris/pulse_loop.h"
#include "os/clock.h"

static const int RECHECK_MS = 3000;  // between look-ups while the stream is not found
static const int RECONNECT_MS = 3000;
static const int LOOKUP_MS = 1000;  // a server that answers no look-up in this is dropped

struct TLOOKUP {
    uint32_t pid = 0;
    bool done = false, found = false;
    int rate = 0, channels = 0;
};

struct TSTREAMINFO {
    TBRIDGE* bridge = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    TPULSELOOP* loop = nullptr;  // its wake-up is kept until the wait it ends, so none is lost

    // The thread's own.
    pa_context* ctx = nullptr;
    bool subscribed = false;
    bool streamsChanged = false;  // the server told of a playback stream's change
    TLOOKUP lookup;
    pa_operation* op = nullptr;  // the look-up in flight
    uint32_t opAt = 0;  // ms clock of its start
};

static void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* user) {
    TLOOKUP* l = (TLOOKUP*)user;
    if (eol) {
        l->done = true;
        return;
    }
    if (!info || l->found) return;
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid && strtoul(pid, nullptr, 10) == l->pid) {
        l->found = true;
        l->rate = (int)info->sample_spec.rate;
        l->channels = info->sample_spec.channels;
    }
}

static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t, void* user) {
    TSTREAMINFO* s = (TSTREAMINFO*)user;
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT) s->streamsChanged = true;
}

static void closeServer(TSTREAMINFO* s) {
    if (s->op) {
        pa_operation_cancel(s->op);
        pa_operation_unref(s->op);
        s->op = nullptr;
    }
    if (s->ctx) {
        pa_context_set_subscribe_callback(s->ctx, nullptr, nullptr);
        pa_context_disconnect(s->ctx);
        pa_context_unref(s->ctx);
        s->ctx = nullptr;
    }
    s->subscribed = false;
}

// The connection, made or moved on; true while it is ready for questions.
static bool serverReady(TSTREAMINFO* s, uint32_t* reconnectAt) {
    if (!s->ctx) {
        if ((int32_t)(GetTickCount() - *reconnectAt) < 0) return false;
        *reconnectAt = GetTickCount() + RECONNECT_MS;
        s->ctx = pa_context_new(mpris_pulseLoopApi(s->loop), "ampdeck-mpris");
        if (!s->ctx) return false;
        if (pa_context_connect(s->ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            closeServer(s);
            return false;
        }
    }
    pa_context_state_t st = pa_context_get_state(s->ctx);
    if (!PA_CONTEXT_IS_GOOD(st)) {
        closeServer(s);
        return false;
    }
    if (st != PA_CONTEXT_READY) return false;
    if (!s->subscribed) {
        pa_context_set_subscribe_callback(s->ctx, onEvent, s);
        pa_operation* op = pa_context_subscribe(s->ctx, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr);
        if (op) pa_operation_unref(op);
        s->subscribed = true;
        s->streamsChanged = true;  // what came before the subscription is not known
    }
    return true;
}

static void infoThread(TSTREAMINFO* s) {
    uint32_t lastPid = 0;
    std::string lastTrack;
    int lastStatus = -1;
    bool again = false;  // the followed player changed since its last look-up
    uint32_t lastAt = GetTickCount() - RECHECK_MS, reconnectAt = GetTickCount();
    while (!s->stop) {
        if (s->op && s->lookup.done) {
            pa_operation_unref(s->op);
            s->op = nullptr;
            std::lock_guard<std::mutex> hold(s->bridge->lock);
            TMPRISSTATE& st = s->bridge->state;
            if (st.present && st.pid == s->lookup.pid) {
                st.sampleRate = s->lookup.found ? s->lookup.rate : 0;
                st.channels = s->lookup.found ? s->lookup.channels : 0;
            }
        } else if (s->op && (uint32_t)(GetTickCount() - s->opAt) >= (uint32_t)LOOKUP_MS) {
            closeServer(s);
            again = true;
        }
        uint32_t pid;
        std::string track;
        int status;
        bool known;
        {
            std::lock_guard<std::mutex> hold(s->bridge->lock);
            const TMPRISSTATE& st = s->bridge->state;
            pid = st.present ? st.pid : 0;
            track = st.current.url + "\n" + st.current.id;
            status = st.status;
            known = st.sampleRate != 0;
        }
        if (pid != lastPid || track != lastTrack || status != lastStatus) again = true;
        lastPid = pid;
        lastTrack = track;
        lastStatus = status;
        // The server is reached only while there is a player to look up.
        bool ready = (pid || s->ctx) && serverReady(s, &reconnectAt);
        bool due = !known && (uint32_t)(GetTickCount() - lastAt) >= (uint32_t)RECHECK_MS;
        if (ready && !s->op && pid && (again || s->streamsChanged || due)) {
            s->lookup = TLOOKUP();
            s->lookup.pid = pid;
            s->op = pa_context_get_sink_input_info_list(s->ctx, onSinkInput, &s->lookup);
            again = s->streamsChanged = s->op == nullptr;  // a question not sent is asked again
            lastAt = s->opAt = GetTickCount();
        }
        // Asleep until the server or the bridge says something, or a look-up times out, or a
        // stream not found yet or a lost connection is due another try.
        int waitMs = -1;
        auto until = [&](uint32_t at) {
            int32_t left = (int32_t)(at - GetTickCount());
            left = left < 1 ? 1 : left;
            if (waitMs < 0 || left < waitMs) waitMs = left;
        };
        if (s->op) until(s->opAt + LOOKUP_MS);
        if (pid && !known) until(lastAt + RECHECK_MS);
        if (pid && !s->ctx) until(reconnectAt);
        if (again && ready && !s->op) waitMs = 1;  // a question that could not be sent
        if (!mpris_pulseLoopIterate(s->loop, waitMs < 0 ? -1 : os_monotonic_ns() + waitMs * 1000000LL)) break;
    }
    closeServer(s);
}

TSTREAMINFO* mpris_streamInfoStart(TBRIDGE* bridge) {
    TSTREAMINFO* s = new TSTREAMINFO();
    s->bridge = bridge;
    s->loop = mpris_pulseLoopNew();
    if (!s->loop) {
        delete s;
        return nullptr;
    }
    {
        // Before the thread's first look at the record, so no change after it goes unheard.
        std::lock_guard<std::mutex> hold(bridge->lock);
        bridge->changed = [](void* user) { mpris_pulseLoopWakeup(((TSTREAMINFO*)user)->loop); };
        bridge->changedUser = s;
    }
    s->thread = std::thread(infoThread, s);
    return s;
}

void mpris_streamInfoStop(TSTREAMINFO* s) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> hold(s->bridge->lock);
        s->bridge->changed = nullptr;
        s->bridge->changedUser = nullptr;
    }
    s->stop = true;
    mpris_pulseLoopWakeup(s->loop);
    if (s->thread.joinable()) s->thread.join();
    mpris_pulseLoopFree(s->loop);
    delete s;
}
