// Uncompressed WAV reading for the stand-in player on Windows.
#include "host/win32/sndfile.h"

#include <cstring>
#include <vector>

// Reads WAV files through a small part of libsndfile's interface. sf_open walks the chunks up to
// the sample data and leaves the file at the first sample; sf_seek and sf_readf_float then move
// the file offset and the frame position together. Samples of every accepted format come out as
// interleaved floats.
struct SNDFILE {
    FILE* file;
    long dataStart;  // offset of the first sample
    int bytesPerSample;
    bool isFloat;
    SF_INFO info;
    sf_count_t position;  // frame
};

// Holds the last failure on this thread; a later success does not clear it.
static thread_local const char* g_error = "no error";

// The top byte is made unsigned before its shift, so 0x80 and above cannot run into a sign bit.
static uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }

static SNDFILE* fail(FILE* f, const char* why) {
    g_error = why;
    if (f) fclose(f);
    return nullptr;
}

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info) {
    if (mode != SFM_READ || !path || !info) return fail(nullptr, "only reading is supported");
    FILE* f = fopen(path, "rb");
    if (!f) return fail(nullptr, "cannot open the file");
    unsigned char riff[12];
    if (fread(riff, 1, 12, f) != 12 || memcmp(riff, "RIFF", 4) || memcmp(riff + 8, "WAVE", 4))
        return fail(f, "not a WAV file");
    int format = 0, channels = 0, rate = 0, bits = 0;
    // The format chunk must come before the data: without it format stays 0 and the data chunk is
    // refused.
    for (;;) {
        unsigned char hdr[8];
        if (fread(hdr, 1, 8, f) != 8) return fail(f, "no sample data");
        uint32_t size = le32(hdr + 4);
        if (!memcmp(hdr, "fmt ", 4)) {
            unsigned char fmt[40] = {};
            if (size < 16 || fread(fmt, 1, size < sizeof fmt ? size : sizeof fmt, f) < 16)
                return fail(f, "bad format chunk");
            format = le16(fmt);
            channels = le16(fmt + 2);
            rate = (int)le32(fmt + 4);
            bits = le16(fmt + 14);
            // The sub-format sits at bytes 24 and 25, hence the size of at least 26.
            if (format == 0xFFFE && size >= 26) format = le16(fmt + 24);  // extensible: the sub-format
            if (size > sizeof fmt && fseek(f, (long)(size - sizeof fmt), SEEK_CUR) != 0)
                return fail(f, "bad format chunk");
        } else if (!memcmp(hdr, "data", 4)) {
            bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            bool flt = format == 3 && bits == 32;
            if (!pcm && !flt) return fail(f, "unsupported sample format");
            if (channels <= 0 || rate <= 0) return fail(f, "no audio");
            SNDFILE* s = new SNDFILE{};
            s->file = f;
            s->dataStart = ftell(f);
            s->bytesPerSample = bits / 8;
            s->isFloat = flt;
            s->info.samplerate = rate;
            s->info.channels = channels;
            // Whole frames only: 1002 bytes of 16-bit stereo give 1002 / 4 = 250 frames.
            s->info.frames = size / (uint32_t)(s->bytesPerSample * channels);
            s->info.seekable = 1;
            s->info.sections = 1;
            *info = s->info;
            return s;
        }
        // The format chunk's body has been read already, so it must not be skipped again.
        if (!memcmp(hdr, "fmt ", 4)) continue;
        // Chunks are padded to an even length: a size of 5 skips 6 bytes.
        if (fseek(f, (long)(size + (size & 1)), SEEK_CUR) != 0) return fail(f, "no sample data");
    }
}

int sf_close(SNDFILE* f) {
    if (!f) return 0;
    fclose(f->file);
    delete f;
    return 0;
}

sf_count_t sf_seek(SNDFILE* f, sf_count_t frame, int whence) {
    // The frame just past the last is allowed; a read from there returns 0.
    if (!f || whence != SEEK_SET || frame < 0 || frame > f->info.frames) return -1;
    long off = f->dataStart + (long)(frame * f->bytesPerSample * f->info.channels);
    if (fseek(f->file, off, SEEK_SET) != 0) return -1;
    f->position = frame;
    return frame;
}

static float sample(const unsigned char* p, int bytes, bool isFloat) {
    switch (bytes) {
    // 8-bit samples are unsigned with silence at 128; the wider ones are signed.
    case 1: return (p[0] - 128) / 128.0f;
    case 2: return (int16_t)le16(p) / 32768.0f;
    // The three bytes fill the top of 32 bits, so the sign falls into place: 00 00 80 becomes
    // -2147483648, which gives -1.0.
    case 3: return (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) / 2147483648.0f;
    default:
        if (isFloat) {
            uint32_t u = le32(p);
            float v;
            memcpy(&v, &u, 4);
            return v;
        }
        return (int32_t)le32(p) / 2147483648.0f;
    }
}

sf_count_t sf_readf_float(SNDFILE* f, float* out, sf_count_t frames) {
    if (!f || !out || frames <= 0) return 0;
    // Stops at the end of the data chunk, so chunks after it are not read as sound.
    if (frames > f->info.frames - f->position) frames = f->info.frames - f->position;
    size_t frameBytes = (size_t)f->bytesPerSample * (size_t)f->info.channels;
    std::vector<unsigned char> raw((size_t)frames * frameBytes);
    // A file shorter than its header claims gives fewer frames here, and only those are converted
    // and counted.
    size_t got = raw.empty() ? 0 : fread(raw.data(), frameBytes, (size_t)frames, f->file);
    for (size_t i = 0; i < got * (size_t)f->info.channels; ++i)
        out[i] = sample(raw.data() + i * (size_t)f->bytesPerSample, f->bytesPerSample, f->isFloat);
    f->position += (sf_count_t)got;
    return (sf_count_t)got;
}

const char* sf_strerror(SNDFILE*) { return g_error; }
