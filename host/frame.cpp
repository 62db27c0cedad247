// The per-frame pipeline of the stand-in player.
#include "host/frame.h"

#include "host/analysis.h"

int host_frame(THOST* host, TVISPLUGIN* plugin, TFRAMEDATA* data) {
    data->audioWaitMs = host_tick(host);
    data->sampleRate = 44100;
    data->channels = 2;
    // The window is read where it was decoded, with no copy unless it wraps in the ring.
    const float* window[2];
    host_viewWindow(host, data->window, window, &data->sampleRate, &data->channels);
    host_analyseChannels(window[0], window[1], data->spectrum, data->waveform);
    return host_visRender(plugin, data->spectrum, data->waveform, data->sampleRate, data->channels);
}
