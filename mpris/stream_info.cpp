// Looking up a process's playback stream through libpulse's introspection, one short
// connection per look-up, on a thread of its own so the bus and the frames never wait.
#include "mpris/stream_info.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "os/clock.h"

static const int LOOKUP_MS = 1000;  // bound on one look-up
static const int RECHECK_MS = 3000;

struct TLOOKUP {
    uint32_t pid;
    bool done = false, found = false;
    int rate = 0, channels = 0;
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

bool mpris_findStream(uint32_t pid, int* sampleRate, int* channels) {
    if (!pid) return false;
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "ampdeck-mpris");
    TLOOKUP l;
    l.pid = pid;
    bool asked = false;
    if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        uint32_t until = GetTickCount() + LOOKUP_MS;
        while (!l.done && (int32_t)(until - GetTickCount()) > 0) {
            pa_context_state_t st = pa_context_get_state(ctx);
            if (!PA_CONTEXT_IS_GOOD(st)) break;
            if (st == PA_CONTEXT_READY && !asked) {
                pa_operation* op = pa_context_get_sink_input_info_list(ctx, onSinkInput, &l);
                if (!op) break;
                pa_operation_unref(op);
                asked = true;
            }
            // Bounded waits, so a silent server cannot hold the look-up past its limit.
            if (pa_mainloop_prepare(loop, 50 * 1000) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa_context_disconnect(ctx);
    }
    if (ctx) pa_context_unref(ctx);
    pa_mainloop_free(loop);
    if (!l.found) return false;
    *sampleRate = l.rate;
    *channels = l.channels;
    return true;
}

struct TSTREAMINFO {
    TBRIDGE* bridge;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable wake;
};

static void infoThread(TSTREAMINFO* s) {
    uint32_t lastPid = 0;
    std::string lastTrack;
    int lastStatus = -1;
    uint32_t lastAt = GetTickCount() - RECHECK_MS;
    while (!s->stop) {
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
        bool changed = pid != lastPid || track != lastTrack || status != lastStatus;
        bool due = (uint32_t)(GetTickCount() - lastAt) >= (uint32_t)RECHECK_MS;
        if (pid && (changed || (due && (status == MPRIS_PLAYING || !known)))) {
            int rate = 0, channels = 0;
            bool found = mpris_findStream(pid, &rate, &channels);
            lastAt = GetTickCount();
            std::lock_guard<std::mutex> hold(s->bridge->lock);
            TMPRISSTATE& st = s->bridge->state;
            if (st.present && st.pid == pid) {
                st.sampleRate = found ? rate : 0;
                st.channels = found ? channels : 0;
            }
        }
        lastPid = pid;
        lastTrack = track;
        lastStatus = status;
        std::unique_lock<std::mutex> hold(s->lock);
        s->wake.wait_for(hold, std::chrono::milliseconds(250), [&] { return s->stop.load(); });
    }
}

TSTREAMINFO* mpris_streamInfoStart(TBRIDGE* bridge) {
    TSTREAMINFO* s = new TSTREAMINFO();
    s->bridge = bridge;
    s->thread = std::thread(infoThread, s);
    return s;
}

void mpris_streamInfoStop(TSTREAMINFO* s) {
    if (!s) return;
    {
        std::lock_guard<std::mutex> hold(s->lock);
        s->stop = true;
    }
    s->wake.notify_all();
    if (s->thread.joinable()) s->thread.join();
    delete s;
}
