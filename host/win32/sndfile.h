// The stand-in player's decoder on Windows, where libsndfile is not at hand: the part of
// libsndfile's interface the player uses, over uncompressed WAV files (8, 16, 24 and 32-bit
// integer and 32-bit float samples). Other files fail to open, as libsndfile's would.
#pragma once
#include <cstdint>
#include <cstdio>

typedef int64_t sf_count_t;

struct SF_INFO {
    sf_count_t frames;
    int samplerate;
    int channels;
    int format;
    int sections;
    int seekable;
};

enum { SFM_READ = 0x10 };

struct SNDFILE;

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info);
int sf_close(SNDFILE* f);
// whence: SEEK_SET only. The new frame position, or -1.
sf_count_t sf_seek(SNDFILE* f, sf_count_t frame, int whence);
// Reads up to `frames` frames as interleaved floats in -1..1; the number read.
sf_count_t sf_readf_float(SNDFILE* f, float* out, sf_count_t frames);
// Why the last sf_open failed (null: of any file).
const char* sf_strerror(SNDFILE* f);
