// The two volume records of the state record.
#pragma once
#include <cstdint>

struct TTWA;

// Sets up ttwa->masterVol (which 0) or ttwa->waveVol (which 1) from masterAudioDevice or
// waveAudioDevice; 1 on success.
int initMixerDevice(TTWA* ttwa, int which);
// Writes the stored master value back (0 when negative) to undo the system's own change when
// a volume key is used for something else.
void mixerRestoreMaster(TTWA* ttwa);
// The once-a-second refresh (tick count `now`): once volumeKeyTime lies more than 1500 ms
// back, clears it and re-reads each available record while neither volume key is held down,
// so changes made elsewhere are followed.
void mixerRefreshVolumes(TTWA* ttwa, uint32_t now);
// Closes both records' mixers (shut-down), also one left open by a failed set-up.
void mixerCloseAll(TTWA* ttwa);
