// Hosting a visualisation plug-in library as the player does: load it, fetch its header
// and first module, then Init, Render per frame and Quit.
#pragma once
#include <string>

#include "plugin/vis_module.h"

struct TOSDYNLIB;

struct TVISPLUGIN {
    TOSDYNLIB* library = nullptr;
    TVISHEADER* header = nullptr;
    TVISMODULE* module = nullptr;
    int initialised = 0;
};

// The plug-in beside the running program, vis_relay.so (vis_relay.dll on Windows).
std::string host_defaultPluginPath();

// Loads the library at `path`, fetches the header (which must be of VIS_HEADER_VERSION) and
// module 0, fills the module's window and instance and calls Init. False with *error set
// when any step fails; the plug-in is then unloaded.
bool host_visLoad(TVISPLUGIN* plugin, const std::string& path, HWND parent, int sampleRate, int channels,
                  std::string* error);
// Hands one frame of data to the module and calls Render; its result.
int host_visRender(TVISPLUGIN* plugin, const unsigned char spectrum[2][VIS_SAMPLES],
                   const unsigned char waveform[2][VIS_SAMPLES], int sampleRate, int channels);
// Calls Quit (once) and unloads the library.
void host_visUnload(TVISPLUGIN* plugin);
