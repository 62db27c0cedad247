// Decoded and generated sound for the stand-in player.
#include "host/source.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <sndfile.h>

struct TSOURCE {
    THOSTENTRY entry;
    SNDFILE* file = nullptr;
    SF_INFO info {};
    std::vector<float> interleaved;
};

TSOURCE* host_sourceOpen(const THOSTENTRY& entry, std::string* error) {
    TSOURCE* src = new TSOURCE;
    src->entry = entry;
    if (entry.decodable) {
        src->file = sf_open(entry.path.c_str(), SFM_READ, &src->info);
        if (!src->file || src->info.channels <= 0) {
            if (error) *error = "cannot decode " + entry.path;
            if (src->file) sf_close(src->file);
            delete src;
            return nullptr;
        }
        src->interleaved.resize((size_t)HOST_WINDOW * (size_t)src->info.channels);
    }
    return src;
}

void host_sourceClose(TSOURCE* src) {
    if (!src) return;
    if (src->file) sf_close(src->file);
    delete src;
}

static const double TWO_PI = 6.283185307179586;

// Adds amp * env * sin(2 pi f n / rate) for n = first .. first+count-1, env starting at
// env0 and multiplied by envStep each sample. A rotation recurrence keeps it cheap; the
// start phase comes from the absolute index, so any window can be made without history.
static void addSine(float* buf, int64_t first, int count, int rate, double f, double amp, double env0 = 1,
                    double envStep = 1) {
    if (f <= 0 || f * 2 >= rate) return;
    double phase = TWO_PI * std::fmod(f * (double)first, (double)rate) / rate;
    double c = std::cos(phase), s = std::sin(phase);
    double dc = std::cos(TWO_PI * f / rate), ds = std::sin(TWO_PI * f / rate);
    double env = env0 * amp;
    for (int i = 0; i < count; ++i) {
        buf[i] += (float)(env * s);
        double nc = c * dc - s * ds;
        s = s * dc + c * ds;
        c = nc;
        env *= envStep;
    }
}

static uint32_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return (uint32_t)x;
}

static unsigned pathHash(const std::string& s) {
    unsigned h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Calls fn(segmentFirst, segmentCount, segmentIndex, offsetInSegment) for the pieces of
// [first, first+count) cut at multiples of `period` samples.
template <class F>
static void forSegments(int64_t first, int count, int64_t period, F fn) {
    int done = 0;
    while (done < count) {
        int64_t n = first + done;
        int64_t seg = n / period, off = n % period;
        int len = (int)std::min<int64_t>(count - done, period - off);
        fn(done, len, seg, off);
        done += len;
    }
}

static void generateChannel(const THOSTENTRY& e, unsigned h, int ch, int64_t first, int count, float* out) {
    int rate = e.sampleRate > 0 ? e.sampleRate : 44100;
    double detune = ch == 1 ? 1.003 : 1.0;  // a touch of width for stereo entries
    double base = e.toneHz > 0 ? e.toneHz : 220.0 * std::pow(2.0, (double)(h % 12) / 12.0);
    memset(out, 0, sizeof(float) * (size_t)count);
    switch (e.sound) {
    case SOUND_SILENCE:
        break;
    case SOUND_TONE:
        addSine(out, first, count, rate, base * (ch == 1 && e.toneHz == 0 ? detune : 1.0), 0.8);
        break;
    case SOUND_CHORD: {
        static const double roots[4] = {1.0, 0.7937, 0.8909, 0.6674};  // I, vi-ish, V-ish, IV-ish
        forSegments(first, count, (int64_t)rate * 2, [&](int at, int len, int64_t seg, int64_t off) {
            double r = base * roots[seg % 4] * detune;
            double env0 = std::exp(-(double)off / rate * 0.8), step = std::exp(-0.8 / rate);
            addSine(out + at, first + at, len, rate, r, 0.3, env0, step);
            addSine(out + at, first + at, len, rate, r * 1.2599, 0.25, env0, step);
            addSine(out + at, first + at, len, rate, r * 1.4983, 0.25, env0, step);
        });
        break;
    }
    case SOUND_NOISE: {
        // White noise shaped by a beat, so the level graphs move.
        int64_t beat = rate / 2;
        for (int i = 0; i < count; ++i) {
            int64_t n = first + i;
            double env = 0.25 + 0.75 * std::exp(-(double)(n % beat) / rate * 10);
            double v = (double)(mix((uint64_t)n * 2 + (uint64_t)ch + ((uint64_t)h << 32)) & 0xFFFF) / 32768.0 - 1.0;
            out[i] = (float)(v * 0.5 * env);
        }
        break;
    }
    case SOUND_ARPEGGIO: {
        static const int steps[8] = {0, 3, 5, 7, 10, 12, 7, 5};  // a minor pentatonic figure
        forSegments(first, count, rate / 8, [&](int at, int len, int64_t seg, int64_t off) {
            double f = base * std::pow(2.0, steps[(seg + h) % 8] / 12.0) * detune;
            double env0 = std::exp(-(double)off / rate * 6), step = std::exp(-6.0 / rate);
            addSine(out + at, first + at, len, rate, f, 0.45, env0, step);
            addSine(out + at, first + at, len, rate, f * 2, 0.15, env0, step);
        });
        forSegments(first, count, rate / 2, [&](int at, int len, int64_t, int64_t off) {
            double env0 = std::exp(-(double)off / rate * 9), step = std::exp(-9.0 / rate);
            addSine(out + at, first + at, len, rate, 55.0, 0.5, env0, step);
        });
        break;
    }
    }
}

void host_generate(const THOSTENTRY& entry, int64_t first, int count, float* ch0, float* ch1) {
    unsigned h = pathHash(entry.path);
    generateChannel(entry, h, 0, first, count, ch0);
    if (entry.channels >= 2)
        generateChannel(entry, h, 1, first, count, ch1);
    else
        memcpy(ch1, ch0, sizeof(float) * (size_t)count);
}

void host_sourceRead(TSOURCE* src, int positionMs, float out[2][HOST_WINDOW]) {
    memset(out, 0, sizeof(float) * 2 * HOST_WINDOW);
    if (!src || positionMs < 0) return;
    const THOSTENTRY& e = src->entry;
    int rate = src->file ? src->info.samplerate : e.sampleRate;
    if (rate <= 0) return;
    int64_t end = (int64_t)positionMs * rate / 1000;
    int64_t first = end - HOST_WINDOW;
    int skip = 0;  // leading samples before the track's start stay zero
    if (first < 0) {
        skip = (int)-first;
        first = 0;
    }
    int count = HOST_WINDOW - skip;
    if (count <= 0) return;
    if (!src->file) {
        if (first >= (int64_t)e.lengthS * rate) return;
        host_generate(e, first, count, out[0] + skip, out[1] + skip);
        return;
    }
    if (first >= src->info.frames || sf_seek(src->file, first, SEEK_SET) < 0) return;
    int nch = src->info.channels;
    sf_count_t got = sf_readf_float(src->file, src->interleaved.data(), count);
    for (sf_count_t i = 0; i < got; ++i) {
        float l = src->interleaved[(size_t)i * nch];
        float r = nch >= 2 ? src->interleaved[(size_t)i * nch + 1] : l;
        out[0][skip + i] = l;
        out[1][skip + i] = r;
    }
}
