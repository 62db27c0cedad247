// The mixer operations on winmm's mixer API. Mixer device N is the system's mixer N (0 is
// the first, the default on a machine with one sound card). The master line is the speakers
// destination (else destination 0); the wave line is its wave-out source, else the master
// line itself, as on a mixer with one line. Line and control ids are the system's own;
// a control id of 0 stays "no control" (winmm does not hand out 0 for a volume control on
// the lines we use, and the records treat 0 as unset).
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/mixer.h"

// An open mixer device.
struct TMIXHANDLE {
    HMIXER h;
};

static HMIXEROBJ objectOf(TMIXHANDLE* h) { return reinterpret_cast<HMIXEROBJ>(h->h); }
static HMIXEROBJ deviceObject(int mixerId) { return reinterpret_cast<HMIXEROBJ>((UINT_PTR)(UINT)mixerId); }

// The volume control of a line (by line id) or the control itself (by control id).
static MMRESULT volumeControl(HMIXEROBJ obj, DWORD flags, uint32_t lineId, uint32_t controlId, MIXERCONTROLA* out) {
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = lineId;
    if (flags == MIXER_GETLINECONTROLSF_ONEBYID)
        lc.dwControlID = controlId;
    else
        lc.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof *out;
    lc.pamxctrl = out;
    memset(out, 0, sizeof *out);
    out->cbStruct = sizeof *out;
    return mixerGetLineControlsA(obj, &lc, MIXER_OBJECTF_HMIXER | flags);
}

// The master line of a device: the speakers destination, else destination 0.
static MMRESULT masterLine(HMIXEROBJ obj, DWORD objectFlag, MIXERLINEA* line) {
    memset(line, 0, sizeof *line);
    line->cbStruct = sizeof *line;
    line->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    MMRESULT r = mixerGetLineInfoA(obj, line, objectFlag | MIXER_GETLINEINFOF_COMPONENTTYPE);
    if (r == MMSYSERR_NOERROR) return r;
    memset(line, 0, sizeof *line);
    line->cbStruct = sizeof *line;
    line->dwDestination = 0;
    MMRESULT d = mixerGetLineInfoA(obj, line, objectFlag | MIXER_GETLINEINFOF_DESTINATION);
    return d == MMSYSERR_NOERROR ? d : r;
}

// The wave line: the master line's wave-out source, else the master line itself.
static MMRESULT waveLine(HMIXEROBJ obj, DWORD objectFlag, MIXERLINEA* line) {
    MIXERLINEA master;
    MMRESULT r = masterLine(obj, objectFlag, &master);
    if (r != MMSYSERR_NOERROR) return r;
    for (DWORD s = 0; s < master.cConnections; s++) {
        memset(line, 0, sizeof *line);
        line->cbStruct = sizeof *line;
        line->dwDestination = master.dwDestination;
        line->dwSource = s;
        if (mixerGetLineInfoA(obj, line, objectFlag | MIXER_GETLINEINFOF_SOURCE) == MMSYSERR_NOERROR &&
            line->dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT)
            return MMSYSERR_NOERROR;
    }
    *line = master;
    return MMSYSERR_NOERROR;
}

int mix_Open(void** handle, int mixerId) {
    if (!handle) return 0;
    *handle = nullptr;
    HMIXER m = nullptr;
    MMRESULT r = mixerId < 0 ? MMSYSERR_BADDEVICEID : mixerOpen(&m, (UINT)mixerId, 0, 0, MIXER_OBJECTF_MIXER);
    TMIXHANDLE* h = r == MMSYSERR_NOERROR ? (TMIXHANDLE*)calloc(1, sizeof(TMIXHANDLE)) : nullptr;
    if (r == MMSYSERR_NOERROR && !h) r = MMSYSERR_NOMEM;
    if (r != MMSYSERR_NOERROR) {
        if (m) mixerClose(m);
        // The system's code, then which device and what it needs.
        printf(
            "ERROR: Can't open Mixer Device! -- %08X (mixer device %d of the %u this system has; "
            "the volume needs a sound device; the pages run on without it)\n",
            (unsigned)r, mixerId, mixerGetNumDevs());
        return 0;
    }
    h->h = m;
    *handle = h;
    return 1;
}

void mix_Close(void* handle) {
    TMIXHANDLE* h = (TMIXHANDLE*)handle;
    if (!h) return;
    if (h->h) mixerClose(h->h);
    free(h);
}

int mix_GetMixerDeviceID(int mixerId, int source, uint32_t* lineId) {
    MIXERCAPSA caps{};
    MMRESULT r = mixerId < 0 ? MMSYSERR_BADDEVICEID : mixerGetDevCapsA((UINT_PTR)mixerId, &caps, sizeof caps);
    if (r != MMSYSERR_NOERROR) {
        printf("Error #%u calling mixerGetDevCaps()\n", (unsigned)r);
        return 0;
    }
    MIXERLINEA line;
    r = source ? waveLine(deviceObject(mixerId), MIXER_OBJECTF_MIXER, &line)
               : masterLine(deviceObject(mixerId), MIXER_OBJECTF_MIXER, &line);
    if (r != MMSYSERR_NOERROR) {
        printf("Error #%u calling mixerGetLineInfo()\n", (unsigned)r);
        return 0;
    }
    if (lineId) *lineId = line.dwLineID;
    return 1;
}

int mix_GetControlDetails(void* handle, uint32_t lineId, uint32_t* controlId, int* minimum, int* maximum, int* steps,
                          char* name) {
    TMIXHANDLE* h = (TMIXHANDLE*)handle;
    MIXERCONTROLA c;
    MMRESULT r =
        !h ? MMSYSERR_INVALHANDLE : volumeControl(objectOf(h), MIXER_GETLINECONTROLSF_ONEBYTYPE, lineId, 0, &c);
    if (r == MMSYSERR_NOERROR && c.dwControlID == 0) r = MIXERR_INVALCONTROL;
    if (r != MMSYSERR_NOERROR) {
        printf("Error #%u calling mixerGetLineControls()\n", (unsigned)r);
        if (controlId) *controlId = 0;
        return 0;
    }
    if (controlId) *controlId = c.dwControlID;
    if (minimum) *minimum = (int)c.Bounds.dwMinimum;
    if (maximum) *maximum = (int)c.Bounds.dwMaximum;
    if (steps) *steps = (int)c.Metrics.cSteps;
    if (name) {
        // The line's name, as the Linux mixer gives the element's ("Master", "PCM").
        MIXERLINEA line{};
        line.cbStruct = sizeof line;
        line.dwLineID = lineId;
        const char* text = c.szName;
        if (mixerGetLineInfoA(objectOf(h), &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_LINEID) == MMSYSERR_NOERROR)
            text = line.szName;
        snprintf(name, 64, "%s", text);
    }
    return 1;
}

// Reads or writes the control's value; one value stands for every channel.
static MMRESULT controlDetails(TMIXHANDLE* h, uint32_t controlId, DWORD* value, bool write) {
    MIXERCONTROLDETAILS_UNSIGNED v{};
    if (write) v.dwValue = *value;
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = controlId;
    d.cChannels = 1;
    d.cbDetails = sizeof v;
    d.paDetails = &v;
    MMRESULT r = write
                     ? mixerSetControlDetails(objectOf(h), &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE)
                     : mixerGetControlDetailsA(objectOf(h), &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
    if (r == MMSYSERR_NOERROR && !write) *value = v.dwValue;
    return r;
}

int mix_GetControlValue(void* handle, uint32_t controlId, int* value) {
    TMIXHANDLE* h = (TMIXHANDLE*)handle;
    if (!h) return 0;
    DWORD v = 0;
    MMRESULT r = controlId ? controlDetails(h, controlId, &v, false) : MIXERR_INVALCONTROL;
    if (r != MMSYSERR_NOERROR) {
        printf("Error #%u calling mixerGetControlDetails()\n", (unsigned)r);
        return 0;
    }
    if (value) *value = (int)v;
    return 1;
}

int mix_SetControlValue(void* handle, uint32_t controlId, int value) {
    TMIXHANDLE* h = (TMIXHANDLE*)handle;
    if (value < 0) value = 0;
    MIXERCONTROLA c;
    MMRESULT r = !h           ? MMSYSERR_INVALHANDLE
                 : !controlId ? MIXERR_INVALCONTROL
                              : volumeControl(objectOf(h), MIXER_GETLINECONTROLSF_ONEBYID, 0, controlId, &c);
    if (r == MMSYSERR_NOERROR) {
        // Within the control's bounds, as the Linux mixer clamps to the element's range.
        DWORD v = (DWORD)value;
        if (v < c.Bounds.dwMinimum) v = c.Bounds.dwMinimum;
        if (v > c.Bounds.dwMaximum) v = c.Bounds.dwMaximum;
        r = controlDetails(h, controlId, &v, true);
    }
    if (r != MMSYSERR_NOERROR) {
        printf("Error #%u calling mixerSetControlDetails()\n", (unsigned)r);
        return 0;
    }
    return 1;
}

int mix_enum(int mixerId) {
    MIXERCAPSA caps{};
    MMRESULT r = mixerId < 0 ? MMSYSERR_BADDEVICEID : mixerGetDevCapsA((UINT_PTR)mixerId, &caps, sizeof caps);
    if (r != MMSYSERR_NOERROR) return (int)r;
    HMIXEROBJ obj = deviceObject(mixerId);
    for (DWORD dest = 0; dest < caps.cDestinations; dest++) {
        MIXERLINEA line{};
        line.cbStruct = sizeof line;
        line.dwDestination = dest;
        if ((r = mixerGetLineInfoA(obj, &line, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_DESTINATION)) !=
            MMSYSERR_NOERROR)
            continue;
        printf("Destination #%lu = %s\n", (unsigned long)dest, line.szName);
        DWORD sources = line.cConnections;
        for (DWORD s = 0; s < sources; s++) {
            MIXERLINEA src{};
            src.cbStruct = sizeof src;
            src.dwDestination = dest;
            src.dwSource = s;
            if ((r = mixerGetLineInfoA(obj, &src, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_SOURCE)) != MMSYSERR_NOERROR)
                continue;
            printf("\tSource #%lu %lu = %s\n", (unsigned long)dest, (unsigned long)s, src.szName);
        }
    }
    return (int)r;
}
