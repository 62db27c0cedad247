// The mixer operations on ALSA's simple mixer. The lines of a device: destination 0 is the
// master playback element ("Master", else the first playback element); its sources are the
// other playback elements, "PCM" first. A line's id is the element's position on the mixer,
// and its volume control's id is that position + 1, so 0 stays "no control".
#include <alsa/asoundlib.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/mixer.h"

// An open mixer device.
struct TMIXHANDLE {
    snd_mixer_t* m;
};

// ALSA's own diagnostics would go to stderr, over the terminal display; the program prints
// its own messages instead.
static void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The ALSA name of mixer device `id`: 0 the default mixer, N above 0 card N - 1.
static bool deviceName(int id, char* out, size_t size) {
    if (id < 0) return false;
    if (id == 0)
        snprintf(out, size, "default");
    else
        snprintf(out, size, "hw:%d", id - 1);
    return true;
}

// Opens and loads a mixer; 0 or a negative errno.
static int openMixer(int mixerId, snd_mixer_t** out) {
    static bool quiet = false;
    if (!quiet) {
        snd_lib_error_set_handler(quietAlsa);
        quiet = true;
    }
    *out = nullptr;
    char name[32];
    if (!deviceName(mixerId, name, sizeof name)) return -ENODEV;
    snd_mixer_t* m = nullptr;
    int err = snd_mixer_open(&m, 0);
    if (err < 0) return err;
    if ((err = snd_mixer_attach(m, name)) < 0 || (err = snd_mixer_selem_register(m, nullptr, nullptr)) < 0 ||
        (err = snd_mixer_load(m)) < 0) {
        snd_mixer_close(m);
        return err;
    }
    *out = m;
    return 0;
}

static bool isPlayback(snd_mixer_elem_t* e) {
    return snd_mixer_selem_is_active(e) && snd_mixer_selem_has_playback_volume(e);
}

static snd_mixer_elem_t* elemAt(snd_mixer_t* m, uint32_t index) {
    uint32_t i = 0;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(m); e; e = snd_mixer_elem_next(e), i++)
        if (i == index) return e;
    return nullptr;
}

// Position of the master line, or -1 when the device has no playback element.
static int masterIndex(snd_mixer_t* m) {
    int first = -1, i = 0;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(m); e; e = snd_mixer_elem_next(e), i++) {
        if (!isPlayback(e)) continue;
        if (!strcmp(snd_mixer_selem_get_name(e), "Master") && snd_mixer_selem_get_index(e) == 0) return i;
        if (first < 0) first = i;
    }
    return first;
}

// Position of the `n`-th source of the master line ("PCM" first, then the other playback
// elements in order), or -1.
static int sourceIndex(snd_mixer_t* m, int n) {
    int master = masterIndex(m);
    if (master < 0) return -1;
    int pcm = -1, i = 0;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(m); e; e = snd_mixer_elem_next(e), i++)
        if (i != master && isPlayback(e) && !strcmp(snd_mixer_selem_get_name(e), "PCM") && pcm < 0) pcm = i;
    if (pcm >= 0 && n-- == 0) return pcm;
    i = 0;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(m); e; e = snd_mixer_elem_next(e), i++)
        if (i != master && i != pcm && isPlayback(e) && n-- == 0) return i;
    return -1;
}

// The wave line: source 0, or the master line itself on a mixer that has only one.
static int waveIndex(snd_mixer_t* m) {
    int s = sourceIndex(m, 0);
    return s >= 0 ? s : masterIndex(m);
}

// Takes in the changes the sound server announced since the last look, without waiting.
static void takeEvents(snd_mixer_t* m) {
    struct pollfd fds[16];
    int n = snd_mixer_poll_descriptors_count(m);
    if (n <= 0) return;
    if (n > 16) n = 16;
    n = snd_mixer_poll_descriptors(m, fds, (unsigned)n);
    if (n > 0 && poll(fds, (nfds_t)n, 0) > 0) snd_mixer_handle_events(m);
}

int mix_Open(void** handle, int mixerId) {
    if (!handle) return 0;
    *handle = nullptr;
    snd_mixer_t* m = nullptr;
    int err = openMixer(mixerId, &m);
    TMIXHANDLE* h = err == 0 ? (TMIXHANDLE*)calloc(1, sizeof(TMIXHANDLE)) : nullptr;
    if (err == 0 && !h) err = -ENOMEM;
    if (err) {
        if (m) snd_mixer_close(m);
        // The system's text, then which device and what it needs.
        char name[32] = "?";
        deviceName(mixerId, name, sizeof name);
        printf(
            "ERROR: Can't open Mixer Device! -- %08X (mixer device %d is ALSA's \"%s\"; "
            "the volume needs a running sound server (PulseAudio or PipeWire) with "
            "libasound2-plugins, or a sound card; the pages run on without it)\n",
            (unsigned)-err, mixerId, name);
        return 0;
    }
    h->m = m;
    *handle = h;
    return 1;
}

void mix_Close(void* handle) {
    TMIXHANDLE* h = (TMIXHANDLE*)handle;
    if (!h) return;
    if (h->m) snd_mixer_close(h->m);
    free(h);
}

int mix_GetMixerDeviceID(int mixerId, int source, uint32_t* lineId) {
    snd_mixer_t* m = nullptr;
    int err = openMixer(mixerId, &m);
    if (err) {
        printf("Error #%d calling mixerGetDevCaps()\n", -err);
        return 0;
    }
    int index = source ? waveIndex(m) : masterIndex(m);
    snd_mixer_close(m);
    if (index < 0) {
        printf("Error #%d calling mixerGetLineInfo()\n", ENOENT);
        return 0;
    }
    if (lineId) *lineId = (uint32_t)index;
    return 1;
}

int mix_GetControlDetails(void* handle, uint32_t lineId, uint32_t* controlId, int* minimum, int* maximum, int* steps,
                          char* name) {
    TMIXHANDLE* h = (TMIXHANDLE*)handle;
    snd_mixer_elem_t* e = h ? elemAt(h->m, lineId) : nullptr;
    long lo = 0, hi = 0;
    int err = !h ? EINVAL : !e || !isPlayback(e) ? ENOENT : -snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
    if (err) {
        printf("Error #%d calling mixerGetLineControls()\n", err);
        if (controlId) *controlId = 0;
        return 0;
    }
    if (controlId) *controlId = lineId + 1;
    if (minimum) *minimum = (int)lo;
    if (maximum) *maximum = (int)hi;
    if (steps) *steps = (int)(hi - lo);
    if (name) snprintf(name, 64, "%s", snd_mixer_selem_get_name(e));
    return 1;
}

int mix_GetControlValue(void* handle, uint32_t controlId, int* value) {
    TMIXHANDLE* h = (TMIXHANDLE*)handle;
    if (!h) return 0;
    takeEvents(h->m);
    snd_mixer_elem_t* e = controlId ? elemAt(h->m, controlId - 1) : nullptr;
    long v = 0;
    int err = !e || !isPlayback(e) ? ENOENT : -snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_MONO, &v);
    if (err) {
        printf("Error #%d calling mixerGetControlDetails()\n", err);
        return 0;
    }
    if (value) *value = (int)v;
    return 1;
}

// True when every channel of the element already holds `value` in the mixer's own copy.
static bool holds(snd_mixer_elem_t* e, long value) {
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; c++) {
        snd_mixer_selem_channel_id_t ch = (snd_mixer_selem_channel_id_t)c;
        long v = 0;
        if (!snd_mixer_selem_has_playback_channel(e, ch)) continue;
        if (snd_mixer_selem_get_playback_volume(e, ch, &v) < 0 || v != value) return false;
    }
    return true;
}

// ALSA skips a write whose value equals its cached copy, but the system may have changed the
// volume since (that is what a restore undoes), so an equal value is written by way of a
// neighbouring one.
static int writeVolume(snd_mixer_elem_t* e, long value) {
    long lo = 0, hi = 0;
    snd_mixer_selem_get_playback_volume_range(e, &lo, &hi);
    if (value < lo) value = lo;
    if (value > hi) value = hi;
    if (holds(e, value) && hi > lo) {
        int err = snd_mixer_selem_set_playback_volume_all(e, value < hi ? value + 1 : value - 1);
        if (err < 0) return err;
    }
    return snd_mixer_selem_set_playback_volume_all(e, value);
}

int mix_SetControlValue(void* handle, uint32_t controlId, int value) {
    TMIXHANDLE* h = (TMIXHANDLE*)handle;
    if (h) takeEvents(h->m);
    snd_mixer_elem_t* e = h && controlId ? elemAt(h->m, controlId - 1) : nullptr;
    if (value < 0) value = 0;
    int err = !h ? EINVAL : !e || !isPlayback(e) ? ENOENT : -writeVolume(e, value);
    if (err) {
        printf("Error #%d calling mixerSetControlDetails()\n", err);
        return 0;
    }
    return 1;
}

int mix_enum(int mixerId) {
    snd_mixer_t* m = nullptr;
    int err = openMixer(mixerId, &m);
    if (err) return -err;
    int master = masterIndex(m);
    if (master >= 0) {
        printf("Destination #%lu = %s\n", 0ul, snd_mixer_selem_get_name(elemAt(m, (uint32_t)master)));
        for (int s = 0, i; (i = sourceIndex(m, s)) >= 0; s++)
            printf("\tSource #%lu %lu = %s\n", 0ul, (unsigned long)s, snd_mixer_selem_get_name(elemAt(m, (uint32_t)i)));
    }
    // Capture elements form the recording destination.
    unsigned long dest = master >= 0 ? 1 : 0, src = 0;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(m); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_capture_volume(e)) continue;
        if (src == 0) printf("Destination #%lu = %s\n", dest, "Recording Control");
        printf("\tSource #%lu %lu = %s\n", dest, src++, snd_mixer_selem_get_name(e));
    }
    snd_mixer_close(m);
    return 0;
}
