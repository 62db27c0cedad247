// Loading the visualisation library as the player does on Windows: LoadLibrary and the
// library's one export.
#include "host/vis_loader.h"

#include <cstring>
#include <windows.h>

// Takes a visualisation DLL from a path to a started module, feeds that module one frame at a time
// and shuts it down again. host_visLoad fills the TVISPLUGIN record in steps (library, header,
// module, then the initialised flag), and a step that fails after the library is loaded hands the
// half-filled record to host_visUnload. Rendering and unloading work from the same record, so a
// load must have succeeded before a render does anything.
static std::string systemMessage(DWORD err) {
    char buf[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, buf,
                             sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == ' ')) buf[--n] = 0;
    return n ? std::string(buf) : "error " + std::to_string(err);
}

bool host_visLoad(TVISPLUGIN* p, const std::string& path, HWND parent, int sampleRate, int channels,
                  std::string* error) {
    *p = TVISPLUGIN();
    HMODULE lib = LoadLibraryA(path.c_str());
    p->library = (void*)lib;
    if (!lib) {
        if (error) *error = "cannot load plug-in: " + path + ": " + systemMessage(GetLastError());
        return false;
    }
    TVISGETHEADER get = (TVISGETHEADER)(void*)GetProcAddress(lib, VIS_GETHEADER_NAME);
    // A library without the export leaves the header null, so the next check reports it like a
    // wrong version.
    p->header = get ? get() : nullptr;
    if (!p->header || p->header->version != VIS_HEADER_VERSION || !p->header->getModule) {
        if (error) *error = path + " is not a visualisation plug-in of this interface";
        host_visUnload(p);
        return false;
    }
    p->module = p->header->getModule(0);
    if (!p->module || !p->module->Init || !p->module->Render || !p->module->Quit) {
        if (error) *error = path + " has no usable module";
        host_visUnload(p);
        return false;
    }
    p->module->hwndParent = parent;
    p->module->hDllInstance = p->library;
    p->module->sRate = sampleRate;
    p->module->nCh = channels;
    if (p->module->Init(p->module) != 0) {
        if (error) *error = path + ": the module failed to start";
        p->module = nullptr;
        host_visUnload(p);
        return false;
    }
    // Set after Init has succeeded, because host_visUnload calls Quit on the strength of this
    // flag.
    p->initialised = 1;
    return true;
}

int host_visRender(TVISPLUGIN* p, const unsigned char spectrum[2][VIS_SAMPLES],
                   const unsigned char waveform[2][VIS_SAMPLES], int sampleRate, int channels) {
    if (!p->module || !p->initialised) return 1;
    TVISMODULE* m = p->module;
    // The count merely switches the copy on: both channels are copied even when the module asks
    // for one.
    if (m->spectrumNch > 0) memcpy(m->spectrumData, spectrum, sizeof m->spectrumData);
    if (m->waveformNch > 0) memcpy(m->waveformData, waveform, sizeof m->waveformData);
    m->sRate = sampleRate;
    m->nCh = channels;
    return m->Render(m);
}

void host_visUnload(TVISPLUGIN* p) {
    // Quit is code inside the library, so it has to run before FreeLibrary unmaps it.
    if (p->module && p->initialised) p->module->Quit(p->module);
    if (p->library) FreeLibrary((HMODULE)p->library);
    *p = TVISPLUGIN();
}
