// The per-frame pipeline of the stand-in player.
#include "host/frame.h"

#include "host/analysis.h"

int host_frame(THOST* host, TVISPLUGIN* plugin, TFRAMEDATA* data) {
    data->audioWaitMs = host_tick(host);
    data->sampleRate = 44100;
    data->channels = 2;
    host_readWindow(host, data->window, &data->sampleRate, &data->channels);
    host_analyse(data->window, data->spectrum, data->waveform);
    return host_visRender(plugin, data->spectrum, data->waveform, data->sampleRate, data->channels);
}
