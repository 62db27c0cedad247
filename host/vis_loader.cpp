// Loading the visualisation library as the player does: the library's one export, its
// header and first module.
#include "host/vis_loader.h"

#include <cstring>

#include "os/dynlib.h"
#include "os/program.h"

// Loading runs in steps that each need the one before: library, header, module 0, Init. Once the
// library is open, a failure at any step goes through host_visUnload, which leaves the structure
// empty again. The initialised flag is set only after Init has returned 0, and it decides both
// whether host_visRender calls the module and whether Quit is due.
std::string host_defaultPluginPath() { return os_program_dir() + OS_PATH_SEPARATOR + "vis_relay" OS_DYNLIB_SUFFIX; }

// The structure is overwritten first, so a plug-in still loaded in it must be unloaded before this
// call.
bool host_visLoad(TVISPLUGIN* p, const std::string& path, HWND parent, int sampleRate, int channels,
                  std::string* error) {
    *p = TVISPLUGIN();
    std::string why;
    p->library = os_dynlib_open(path, &why);
    if (!p->library) {
        if (error) *error = "cannot load plug-in: " + why;
        return false;
    }
    TVISGETHEADER get = (TVISGETHEADER)os_dynlib_symbol(p->library, VIS_GETHEADER_NAME);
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
    p->module->hDllInstance = os_dynlib_handle(p->library);
    p->module->sRate = sampleRate;
    p->module->nCh = channels;
    if (p->module->Init(p->module) != 0) {
        if (error) *error = path + ": the module failed to start";
        p->module = nullptr;
        host_visUnload(p);
        return false;
    }
    p->initialised = 1;
    return true;
}

int host_visRender(TVISPLUGIN* p, const unsigned char spectrum[2][VIS_SAMPLES],
                   const unsigned char waveform[2][VIS_SAMPLES], int sampleRate, int channels) {
    if (!p->module || !p->initialised) return 1;
    TVISMODULE* m = p->module;
    // The module's channel counts act only as switches here: above zero, the whole array is
    // copied, whatever the count.
    if (m->spectrumNch > 0) memcpy(m->spectrumData, spectrum, sizeof m->spectrumData);
    if (m->waveformNch > 0) memcpy(m->waveformData, waveform, sizeof m->waveformData);
    m->sRate = sampleRate;
    m->nCh = channels;
    return m->Render(m);
}

void host_visUnload(TVISPLUGIN* p) {
    // Quit comes before the close because its code lies in the library.
    if (p->module && p->initialised && p->module->Quit) p->module->Quit(p->module);
    os_dynlib_close(p->library);
    *p = TVISPLUGIN();
}
