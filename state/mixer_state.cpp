// The two volume records of the state record: set-up, the master re-assert, the periodic
// re-read and shut-down.
#include "state/ttwa.h"
#include "devices/mixer.h"
#include "os/keys.h"
#include "state/mixer_state.h"

int initMixerDevice(TTWA* ttwa, int which) {
    if (!ttwa) return 0;
    TMIXERVOL* r = which ? &ttwa->waveVol : &ttwa->masterVol;
    r->device = which ? ttwa->waveAudioDevice : ttwa->masterAudioDevice;
    return mixerVolInit(r, which);
}

void mixerRestoreMaster(TTWA* ttwa) {
    if (!ttwa) return;
    mixerVolWrite(&ttwa->masterVol, ttwa->masterVol.value);
}

void mixerRefreshVolumes(TTWA* ttwa, uint32_t now) {
    if (!ttwa || (uint32_t)(now - ttwa->volumeKeyTime) <= 1500) return;
    ttwa->volumeKeyTime = 0;
    // A held volume key means the system is changing the volume right now.
    bool held = (GetKeyState(VK_VOLUME_DOWN) & 0x8000) || (GetKeyState(VK_VOLUME_UP) & 0x8000);
    if (held) return;
    mixerVolRead(&ttwa->masterVol);
    mixerVolRead(&ttwa->waveVol);
}

void mixerCloseAll(TTWA* ttwa) {
    if (!ttwa) return;
    // A record whose set-up failed after its open still holds the mixer: close it as well.
    mixerVolClose(&ttwa->masterVol);
    mixerVolClose(&ttwa->waveVol);
}
