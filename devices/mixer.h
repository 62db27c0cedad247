// The system volume controls (master and wave) on the system mixer: ALSA's simple mixer on Linux.
// Mixer device 0 is ALSA's "default" (the sound server's mixer on a desktop); device N above 0
// is card N - 1. Master is the playback element "Master"; Wave is "PCM", else the next playback
// element. On Windows (devices/win32/mixer.cpp, winmm) device N is the system's mixer N, Master
// the speakers line and Wave its wave-out source. Every failure prints one line and leaves the
// record unavailable; nothing throws. The records (mixerVol*) are in devices/mixer_records.cpp.
#pragma once
#include <cstdint>

// One system volume control (master or wave) on the mixer.
struct TMIXERVOL {
    int unavailable;  // 1 until set up, or when set-up failed
    int device;  // mixer device number from the settings
    void* mixer;  // the open mixer (owned by devices/mixer.cpp), null before opening
    uint32_t controlId;  // the line's volume control, 0 when none was found
    uint32_t lineId;
    int value;  // last known volume value
    int minimum, maximum;
    int steps;  // at most 64
    uint32_t changedAt;  // tick count of the last change seen; the overlay shows after it
    char lineName[64];
};

// Opens mixer device `mixerId` into *handle; 1 on success, else prints the open message, 0.
int mix_Open(void** handle, int mixerId);
// Closes a mixer opened by mix_Open; null is ignored.
void mix_Close(void* handle);
// Finds the line of device `mixerId`: master when `source` is 0, wave otherwise; stores its id.
// 1 on success, 0 after printing the failing step's message.
int mix_GetMixerDeviceID(int mixerId, int source, uint32_t* lineId);
// Finds the volume control of line `lineId` and copies its id, bounds, step count and name
// (64 bytes). 0 and *controlId = 0 on failure, with the message printed.
int mix_GetControlDetails(void* handle, uint32_t lineId, uint32_t* controlId, int* minimum, int* maximum, int* steps,
                          char* name);
// Reads the control's current value into *value; 0 without a call when handle is null.
int mix_GetControlValue(void* handle, uint32_t controlId, int* value);
// Writes `value` to every channel of the control (negative becomes 0); 1 on success.
int mix_SetControlValue(void* handle, uint32_t controlId, int value);
// Lists the playback (destination) and capture (source) elements of a device on stdout;
// returns the last result code (0 when all went well).
int mix_enum(int mixerId);

// Sets up one record (which 0 master, 1 wave) from its `device`; 1 on success, else the
// record is unavailable. A mixer opened before a later failure stays open in r->mixer.
int mixerVolInit(TMIXERVOL* r, int which);
// Re-reads r->value when the record is available; 1 when read.
int mixerVolRead(TMIXERVOL* r);
// Writes `value` (negative becomes 0) when the record is available; 1 when written.
int mixerVolWrite(TMIXERVOL* r, int value);
// Closes the record's mixer and marks it unavailable.
void mixerVolClose(TMIXERVOL* r);
