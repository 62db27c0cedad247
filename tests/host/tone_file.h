// Audio files made by the tests themselves, so no sound file is shipped.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include <sndfile.h>

// Writes `frames` frames of fn(frame, channel) (-1..1) in `format`.
template <class F>
inline bool writeSamples(const std::string& path, int rate, int channels, long frames, F fn, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> buf((size_t)frames * (size_t)channels);
    for (long i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) buf[(size_t)i * (size_t)channels + (size_t)c] = fn(i, c);
    bool ok = sf_writef_float(f, buf.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

// Writes `seconds` of a sine of `hz` at half scale (the second channel inverted) in
// `format` (SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ...).
inline bool writeTone(const std::string& path, int rate, int channels, double seconds, double hz, int format) {
    return writeSamples(
        path, rate, channels, (long)(rate * seconds),
        [&](long i, int c) {
            return (float)(0.5 * std::sin(6.283185307179586 * hz * (double)i / rate)) * (c ? -1.0f : 1.0f);
        },
        format);
}
