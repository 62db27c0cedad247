// The analysis stage: spectrum and waveform bytes of one audio window, as a player hands
// them to a visualisation.
#pragma once
#include <complex>

#include "host/source.h"
#include "plugin/vis_module.h"

// In-place discrete Fourier transform of any length made of factors 2 and 3 (and others,
// more slowly). Forward sign.
void host_fft(std::complex<double>* data, int n);

// Spectrum: the Hann-windowed HOST_WINDOW samples give 576 bins from 0 to half the sample
// rate (bin k is k * rate / HOST_WINDOW Hz), 255 * sqrt(amplitude) against a full-scale
// sine (so -40 dB gives 25, -60 dB 8). Waveform: the newest 576 samples as
// signed 8-bit values stored as bytes. Runs the widest code this processor has unless
// host_analysisUse chose another.
void host_analyse(const float in[2][HOST_WINDOW], unsigned char spectrum[2][VIS_SAMPLES],
                  unsigned char waveform[2][VIS_SAMPLES]);
// The same with the two channels' HOST_WINDOW samples apart.
void host_analyseChannels(const float* left, const float* right, unsigned char spectrum[2][VIS_SAMPLES],
                          unsigned char waveform[2][VIS_SAMPLES]);

// The code host_analyse runs, for every thread: the widest the processor has, the portable
// one, or the one for AVX2 with FMA (x86-64 only). False, and no change, when this build or
// processor lacks the path asked for.
enum { HOST_ANALYSIS_AUTO, HOST_ANALYSIS_PORTABLE, HOST_ANALYSIS_AVX2 };
bool host_analysisUse(int path);
