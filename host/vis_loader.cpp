// Loading the visualisation library through the dynamic loader.
#include "host/vis_loader.h"

#include <cstring>
#include <dlfcn.h>

bool host_visLoad(TVISPLUGIN* p, const std::string& path, HWND parent, int sampleRate, int channels,
                  std::string* error) {
    *p = TVISPLUGIN();
    p->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!p->library) {
        if (error) *error = std::string("cannot load plug-in: ") + dlerror();
        return false;
    }
    TVISGETHEADER get = (TVISGETHEADER)dlsym(p->library, VIS_GETHEADER_NAME);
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
    p->initialised = 1;
    return true;
}

int host_visRender(TVISPLUGIN* p, const unsigned char spectrum[2][VIS_SAMPLES],
                   const unsigned char waveform[2][VIS_SAMPLES], int sampleRate, int channels) {
    if (!p->module || !p->initialised) return 1;
    TVISMODULE* m = p->module;
    if (m->spectrumNch > 0) memcpy(m->spectrumData, spectrum, sizeof m->spectrumData);
    if (m->waveformNch > 0) memcpy(m->waveformData, waveform, sizeof m->waveformData);
    m->sRate = sampleRate;
    m->nCh = channels;
    return m->Render(m);
}

void host_visUnload(TVISPLUGIN* p) {
    if (p->module && p->initialised && p->module->Quit) p->module->Quit(p->module);
    if (p->library) dlclose(p->library);
    *p = TVISPLUGIN();
}
