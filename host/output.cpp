// ALSA playback for the stand-in player.
#include "host/output.h"

#include <alsa/asoundlib.h>

struct TOUTPUT {
    snd_pcm_t* pcm = nullptr;
    int rate = 0;
    long period = 0;  // frames the device takes at a time
};

// The library prints its own diagnostics to stderr; the player reports failures in one
// line of its own instead.
static void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

TOUTPUT* host_outputOpen(const std::string& device, int rate, int latencyMs, std::string* error) {
    static const int quieted = (snd_lib_error_set_handler(quietAlsa), 1);
    (void)quieted;
    snd_pcm_t* pcm = nullptr;
    // Opened and written without waiting: a busy device must not hang the player, and the
    // frames are written from the frame loop, which a full buffer must not hold up.
    int err = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    // Two periods in the buffer (a sound server's plug-in keeps three): the device asks for
    // frames a few times a buffer, so the player writes seldom.
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_uframes_t period = 0;
    if (err >= 0) err = snd_pcm_hw_params_malloc(&hw);
    if (err >= 0) {
        unsigned r = (unsigned)rate, bufferUs = (unsigned)latencyMs * 1000u, periodUs = bufferUs / 2;
        int dir = 0;
        if ((err = snd_pcm_hw_params_any(pcm, hw)) >= 0 &&
            (err = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1)) >= 0 &&
            (err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) >= 0 &&
            (err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) >= 0 &&
            (err = snd_pcm_hw_params_set_channels(pcm, hw, 2)) >= 0 &&
            (err = snd_pcm_hw_params_set_rate_near(pcm, hw, &r, &dir)) >= 0 &&
            (err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, &dir)) >= 0 &&
            (err = snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, &dir)) >= 0 &&
            (err = snd_pcm_hw_params(pcm, hw)) >= 0) {
            snd_pcm_hw_params_get_period_size(hw, &period, &dir);
            if (r != (unsigned)rate) err = -EINVAL;  // the stage counts frames at the file's rate
        }
        snd_pcm_hw_params_free(hw);
    }
    if (err < 0) {
        if (error) *error = "ALSA " + device + ": " + snd_strerror(err);
        if (pcm) snd_pcm_close(pcm);
        return nullptr;
    }
    TOUTPUT* out = new TOUTPUT;
    out->pcm = pcm;
    out->rate = rate;
    out->period = (long)period;
    return out;
}

void host_outputClose(TOUTPUT* out) {
    if (!out) return;
    snd_pcm_drop(out->pcm);
    snd_pcm_close(out->pcm);
    delete out;
}

int host_outputRate(const TOUTPUT* out) { return out ? out->rate : 0; }
long host_outputPeriod(const TOUTPUT* out) { return out ? out->period : 0; }

// An underrun or a suspend is part of playing; anything else means the device is gone.
static bool recover(TOUTPUT* out, long err) { return snd_pcm_recover(out->pcm, (int)err, 1) >= 0; }

long host_outputWrite(TOUTPUT* out, const int16_t* frames, long count) {
    long done = 0;
    for (int tries = 0; done < count && tries < 4; ++tries) {
        snd_pcm_sframes_t n = snd_pcm_writei(out->pcm, frames + done * 2, (snd_pcm_uframes_t)(count - done));
        if (n == -EAGAIN) break;  // full: the rest waits for the next write
        if (n < 0) {
            if (!recover(out, n)) return -1;
            continue;
        }
        done += n;
    }
    return done;
}

// The state, then room and delay in one library call.
TOUTPUTSTATE host_outputState(TOUTPUT* out) {
    TOUTPUTSTATE s{-1, 0, false};
    snd_pcm_state_t st = snd_pcm_state(out->pcm);
    s.running = st == SND_PCM_STATE_RUNNING;
    if (st != SND_PCM_STATE_RUNNING && st != SND_PCM_STATE_PREPARED && st != SND_PCM_STATE_DRAINING) return s;
    snd_pcm_sframes_t room = 0, delay = 0;
    if (snd_pcm_avail_delay(out->pcm, &room, &delay) < 0) return s;
    s.room = (long)room;
    s.delay = delay > 0 ? (long)delay : 0;
    return s;
}

void host_outputStart(TOUTPUT* out) {
    if (snd_pcm_state(out->pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(out->pcm);
}

void host_outputDrop(TOUTPUT* out) {
    snd_pcm_drop(out->pcm);
    snd_pcm_prepare(out->pcm);
}
