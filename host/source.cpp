// Decoded and generated sound for the stand-in player.
#include "host/source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <sndfile.h>

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The file read in large pieces for the decoder. It asks for a few kilobytes at a time,
// with a position query before each; those system calls cost more than the bytes, so they
// are answered from one buffer filled a quarter megabyte at a time.
struct TREADAHEAD {
    int fd = -1;
    sf_count_t size = 0;
    sf_count_t pos = 0;  // where the decoder reads next
    sf_count_t bufStart = 0;  // file offset of buf[0]
    size_t bufLen = 0;
    std::vector<unsigned char> buf = std::vector<unsigned char>(256 * 1024);
};

static sf_count_t aheadLength(void* user) { return ((TREADAHEAD*)user)->size; }

static sf_count_t aheadSeek(sf_count_t offset, int whence, void* user) {
    TREADAHEAD* r = (TREADAHEAD*)user;
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? r->pos + offset : r->size + offset;
    if (to < 0) return -1;
    r->pos = to;
    return to;
}

static sf_count_t aheadRead(void* dst, sf_count_t count, void* user) {
    TREADAHEAD* r = (TREADAHEAD*)user;
    sf_count_t done = 0;
    while (done < count) {
        if (r->pos >= r->bufStart && r->pos < r->bufStart + (sf_count_t)r->bufLen) {
            size_t at = (size_t)(r->pos - r->bufStart);
            size_t n = std::min<size_t>(r->bufLen - at, (size_t)(count - done));
            memcpy((char*)dst + done, r->buf.data() + at, n);
            done += (sf_count_t)n;
            r->pos += (sf_count_t)n;
            continue;
        }
        ssize_t got = -1;
        do {
            got = pread(r->fd, r->buf.data(), r->buf.size(), (off_t)r->pos);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) break;
        r->bufStart = r->pos;
        r->bufLen = (size_t)got;
    }
    return done;
}

static sf_count_t aheadWrite(const void*, sf_count_t, void*) { return 0; }

static sf_count_t aheadTell(void* user) { return ((TREADAHEAD*)user)->pos; }

static void aheadClose(TREADAHEAD* r) {
    if (!r) return;
    if (r->fd >= 0) close(r->fd);
    delete r;
}

// Opens `path` through the read-ahead buffer; null (nothing kept open) when the file cannot
// be had that way, and the plain open then says why.
static SNDFILE* openAhead(const std::string& path, SF_INFO* info, TREADAHEAD** ahead) {
    *ahead = nullptr;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    TREADAHEAD* r = new TREADAHEAD;
    r->fd = fd;
    r->size = (sf_count_t)st.st_size;
    static SF_VIRTUAL_IO io = {aheadLength, aheadSeek, aheadRead, aheadWrite, aheadTell};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, info, r);
    if (!file) {
        aheadClose(r);
        *info = SF_INFO{};
        return nullptr;
    }
    *ahead = r;
    return file;
}
#endif

struct TSOURCE {
    THOSTENTRY entry;
    SNDFILE* file = nullptr;
#if !defined(_WIN32)
    TREADAHEAD* ahead = nullptr;  // the file's buffer when it was opened through one
#endif
    SF_INFO info{};
    int rate = 44100;
    int64_t frames = 0;  // length
    int64_t at = 0;  // read position
    std::vector<float> interleaved;
};

// Generated sound needs whole samples per beat and per note: lower rates fall back.
static int generatedRate(const THOSTENTRY& e) { return e.sampleRate >= 8000 ? e.sampleRate : 44100; }

TSOURCE* host_sourceOpen(const THOSTENTRY& entry, std::string* error) {
    TSOURCE* src = new TSOURCE;
    src->entry = entry;
    if (entry.decodable) {
#if !defined(_WIN32)
        src->file = openAhead(entry.path, &src->info, &src->ahead);
        if (!src->file) src->file = sf_open(entry.path.c_str(), SFM_READ, &src->info);
#else
        src->file = sf_open(entry.path.c_str(), SFM_READ, &src->info);
#endif
        if (!src->file || src->info.channels <= 0 || src->info.samplerate <= 0) {
            if (error)
                *error = "cannot decode " + entry.path +
                         (src->file ? ": no audio" : std::string(": ") + sf_strerror(nullptr));
            host_sourceClose(src);
            return nullptr;
        }
        src->rate = src->info.samplerate;
        src->frames = src->info.frames;
    } else {
        src->rate = generatedRate(entry);
        src->frames = (int64_t)std::max(entry.lengthS, 0) * src->rate;
    }
    return src;
}

void host_sourceClose(TSOURCE* src) {
    if (!src) return;
    if (src->file) sf_close(src->file);
#if !defined(_WIN32)
    aheadClose(src->ahead);
#endif
    delete src;
}

int host_sourceRate(const TSOURCE* src) { return src ? src->rate : 0; }
int64_t host_sourceFrames(const TSOURCE* src) { return src ? src->frames : 0; }

bool host_sourceSeek(TSOURCE* src, int64_t frame) {
    if (!src) return false;
    frame = std::clamp<int64_t>(frame, 0, src->frames);
    if (src->file && frame < src->frames && sf_seek(src->file, frame, SEEK_SET) < 0) return false;
    src->at = frame;
    return true;
}

int host_sourceRead(TSOURCE* src, float* left, float* right, int frames) {
    if (!src || frames <= 0) return 0;
    int64_t left_ = src->frames - src->at;
    int n = (int)std::min<int64_t>(frames, left_ > 0 ? left_ : 0);
    if (n <= 0) return 0;
    if (!src->file) {
        host_generate(src->entry, src->at, n, left, right);
        src->at += n;
        return n;
    }
    int nch = src->info.channels;
    if (src->interleaved.size() < (size_t)n * (size_t)nch) src->interleaved.resize((size_t)n * (size_t)nch);
    sf_count_t got = sf_readf_float(src->file, src->interleaved.data(), n);
    if (got <= 0) return 0;
    const float* p = src->interleaved.data();
    for (sf_count_t i = 0; i < got; ++i, p += nch) {
        left[i] = p[0];
        right[i] = nch >= 2 ? p[1] : p[0];
    }
    src->at += got;
    return (int)got;
}

static const double TWO_PI = 6.283185307179586;

// Adds amp * env * sin(2 pi f n / rate) for n = first .. first+count-1, env starting at
// env0 and multiplied by envStep each sample. A rotation recurrence keeps it cheap; the
// start phase comes from the absolute index, so any stretch can be made without history.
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

// A bright note: the first harmonics of a sawtooth, those under the band edge only.
static void addNote(float* buf, int64_t first, int count, int rate, double f, double amp, double env0, double envStep,
                    int harmonics) {
    for (int k = 1; k <= harmonics && f * k < 0.45 * rate; ++k)
        addSine(buf, first, count, rate, f * k, amp / k, env0, envStep);
}

static uint32_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return (uint32_t)x;
}

// White noise in -1..1, the same for the same sample, channel and seed.
static inline double noise(int64_t n, int ch, unsigned h) {
    return (double)(mix((uint64_t)n * 2 + (uint64_t)ch + ((uint64_t)h << 32)) & 0xFFFF) / 32768.0 - 1.0;
}

static unsigned pathHash(const std::string& s) {
    unsigned h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Calls fn(offsetInBuffer, length, segmentIndex, offsetInSegment) for the pieces of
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

// Everything a generated piece is made of, for one channel.
struct TGEN {
    const THOSTENTRY& e;
    unsigned h;
    int ch, rate;
    int64_t beat;  // samples per beat
    double root;  // Hz
};

// A kick on every beat: a sine falling from about 135 Hz to 45 Hz, fading in 0.3 s.
static void addKick(const TGEN& g, int64_t first, int count, float* out) {
    forSegments(first, count, g.beat, [&](int at, int len, int64_t, int64_t off) {
        for (int i = 0; i < len; ++i) {
            double t = (double)(off + i) / g.rate;
            if (t > 0.3) break;
            double phase = TWO_PI * (45 * t + 90 * (1 - std::exp(-25 * t)) / 25);
            out[at + i] += (float)(0.45 * std::exp(-9 * t) * std::sin(phase));
        }
    });
}

// Hi-hats on every half beat, louder off the beat, over a soft noise floor: noise reaches
// up to the band edge, so the whole width of a spectrum moves.
static void addHats(const TGEN& g, int64_t first, int count, float* out) {
    forSegments(first, count, g.beat / 2, [&](int at, int len, int64_t seg, int64_t off) {
        double amp = seg % 2 ? 0.22 : 0.1;
        for (int i = 0; i < len; ++i) {
            double t = (double)(off + i) / g.rate;
            double env = 0.04 + (t < 0.15 ? amp * std::exp(-40 * t) : 0);
            out[at + i] += (float)(env * noise(first + at + i, g.ch, g.h));
        }
    });
}

// A bass note on every beat, following the chord of the bar.
static const double PROGRESSION[4] = {1.0, 0.7937, 0.8909, 0.6674};  // I, vi, V-ish, IV-ish
static void addBass(const TGEN& g, int64_t first, int count, float* out) {
    forSegments(first, count, g.beat, [&](int at, int len, int64_t seg, int64_t off) {
        double f = g.root / 2 * PROGRESSION[(seg / 4) % 4];
        double env0 = std::exp(-(double)off / g.rate * 4), step = std::exp(-4.0 / g.rate);
        addNote(out + at, first + at, len, g.rate, f, 0.22, env0, step, 3);
    });
}

// Chords of three bright notes, one per bar.
static void addChords(const TGEN& g, int64_t first, int count, float* out) {
    double detune = g.ch == 1 ? 1.003 : 1.0;  // a touch of width for stereo entries
    forSegments(first, count, g.beat * 4, [&](int at, int len, int64_t seg, int64_t off) {
        double r = g.root * PROGRESSION[seg % 4] * detune;
        double env0 = std::exp(-(double)off / g.rate * 0.6), step = std::exp(-0.6 / g.rate);
        for (double interval : {1.0, 1.2599, 1.4983})
            addNote(out + at, first + at, len, g.rate, r * interval, 0.1, env0, step, 6);
    });
}

// A minor pentatonic figure in eighth notes.
static void addArpeggio(const TGEN& g, int64_t first, int count, float* out) {
    static const int steps[8] = {0, 3, 5, 7, 10, 12, 7, 5};
    double detune = g.ch == 1 ? 1.003 : 1.0;
    forSegments(first, count, g.beat / 2, [&](int at, int len, int64_t seg, int64_t off) {
        double f = g.root * 2 * std::pow(2.0, steps[(seg + g.h) % 8] / 12.0) * detune;
        double env0 = std::exp(-(double)off / g.rate * 6), step = std::exp(-6.0 / g.rate);
        addNote(out + at, first + at, len, g.rate, f, 0.3, env0, step, 5);
    });
}

// An exponential sweep from 40 Hz to near the band edge, every eight seconds.
static void addSweep(const TGEN& g, int64_t first, int count, float* out, double amp) {
    const double f0 = 40, f1 = std::min(16000.0, 0.45 * g.rate), span = 8.0;
    const double k = std::log(f1 / f0) / span;
    forSegments(first, count, (int64_t)(span * g.rate), [&](int at, int len, int64_t, int64_t off) {
        for (int i = 0; i < len; ++i) {
            double t = (double)(off + i) / g.rate;
            double phase = TWO_PI * f0 * (std::exp(k * t) - 1) / k;
            out[at + i] += (float)(amp * std::sin(phase));
        }
    });
}

static void generateChannel(const THOSTENTRY& e, unsigned h, int ch, int64_t first, int count, float* out) {
    int rate = generatedRate(e);
    int bpm = 100 + (int)(h % 31);
    TGEN g{e,
           h,
           ch,
           rate,
           (int64_t)rate * 60 / bpm,
           e.toneHz > 0 ? e.toneHz : 110.0 * std::pow(2.0, (double)(h % 12) / 12.0)};
    memset(out, 0, sizeof(float) * (size_t)count);
    switch (e.sound) {
    case SOUND_SILENCE: return;
    case SOUND_TONE:  // a plain sine: the one sound that is meant to light a single band
        addSine(out, first, count, rate, e.toneHz > 0 ? e.toneHz : g.root * 4, 0.8);
        return;
    case SOUND_CHORD:
        addChords(g, first, count, out);
        addBass(g, first, count, out);
        addKick(g, first, count, out);
        addHats(g, first, count, out);
        break;
    case SOUND_ARPEGGIO:
        addArpeggio(g, first, count, out);
        addBass(g, first, count, out);
        addKick(g, first, count, out);
        addHats(g, first, count, out);
        break;
    case SOUND_NOISE:
        // Noise pumped by the beat, with a sweep through it.
        forSegments(first, count, g.beat, [&](int at, int len, int64_t, int64_t off) {
            for (int i = 0; i < len; ++i) {
                double env = 0.12 + 0.3 * std::exp(-(double)(off + i) / rate * 10);
                out[at + i] += (float)(env * noise(first + at + i, ch, h));
            }
        });
        addKick(g, first, count, out);
        addSweep(g, first, count, out, 0.2);
        break;
    case SOUND_SWEEP:
        addSweep(g, first, count, out, 0.45);
        addKick(g, first, count, out);
        addHats(g, first, count, out);
        break;
    }
    for (int i = 0; i < count; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void host_generate(const THOSTENTRY& entry, int64_t first, int count, float* ch0, float* ch1) {
    unsigned h = pathHash(entry.path);
    generateChannel(entry, h, 0, first, count, ch0);
    if (entry.channels >= 2)
        generateChannel(entry, h, 1, first, count, ch1);
    else
        memcpy(ch1, ch0, sizeof(float) * (size_t)count);
}
