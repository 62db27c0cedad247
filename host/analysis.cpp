// FFT and byte scaling of the stand-in player's visualisation data.
#include "host/analysis.h"

#include <cmath>
#include <vector>

static_assert(HOST_WINDOW == 2 * VIS_SAMPLES, "one bin per visualisation point");

// Twiddle factors for one transform length, made once per length.
static const std::vector<std::complex<double>>& twiddles(int n) {
    static thread_local int madeFor = 0;
    static thread_local std::vector<std::complex<double>> w;
    if (madeFor != n) {
        w.resize((size_t)n);
        for (int k = 0; k < n; ++k) w[(size_t)k] = std::polar(1.0, -6.283185307179586 * k / n);
        madeFor = n;
    }
    return w;
}

// Recursive mixed-radix decimation in time: `in` read with `stride`, result into `out`.
static void fftRec(const std::complex<double>* in, std::complex<double>* out, int n, int stride,
                   const std::vector<std::complex<double>>& w, int total, std::complex<double>* scratch) {
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    int r = n % 2 == 0 ? 2 : n % 3 == 0 ? 3 : n;
    int m = n / r;
    if (r == n) {  // a prime length: plain DFT
        for (int k = 0; k < n; ++k) {
            std::complex<double> sum = 0;
            for (int j = 0; j < n; ++j) sum += in[(size_t)j * stride] * w[(size_t)((int64_t)j * k % n * (total / n))];
            out[k] = sum;
        }
        return;
    }
    for (int j = 0; j < r; ++j) fftRec(in + (size_t)j * stride, out + (size_t)j * m, m, stride * r, w, total, scratch + n);
    int step = total / n;
    for (int k = 0; k < m; ++k) {
        for (int q = 0; q < r; ++q) {
            int kk = k + q * m;
            std::complex<double> sum = out[k];
            for (int j = 1; j < r; ++j) sum += out[(size_t)j * m + k] * w[(size_t)((int64_t)j * kk % n * step)];
            scratch[kk] = sum;
        }
    }
    for (int k = 0; k < n; ++k) out[k] = scratch[k];
}

void host_fft(std::complex<double>* data, int n) {
    if (n <= 1) return;
    const std::vector<std::complex<double>>& w = twiddles(n);
    std::vector<std::complex<double>> in(data, data + n), scratch((size_t)n * 8 + 8);
    fftRec(in.data(), data, n, 1, w, n, scratch.data());
}

static const std::vector<double>& hann() {
    static const std::vector<double> w = [] {
        std::vector<double> v(HOST_WINDOW);
        for (int i = 0; i < HOST_WINDOW; ++i) v[(size_t)i] = 0.5 - 0.5 * std::cos(6.283185307179586 * i / HOST_WINDOW);
        return v;
    }();
    return w;
}

void host_analyse(const float in[2][HOST_WINDOW], unsigned char spectrum[2][VIS_SAMPLES],
                  unsigned char waveform[2][VIS_SAMPLES]) {
    const std::vector<double>& w = hann();
    // A full-scale sine under the Hann window peaks at amplitude * N / 4.
    const double fullScale = HOST_WINDOW / 4.0;
    std::complex<double> buf[HOST_WINDOW];
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < HOST_WINDOW; ++i) buf[i] = in[ch][i] * w[(size_t)i];
        host_fft(buf, HOST_WINDOW);
        for (int k = 0; k < VIS_SAMPLES; ++k) {
            double amp = std::abs(buf[k]) / fullScale;
            double db = amp > 1e-9 ? 20 * std::log10(amp) : -200;
            double v = (db + 72) / 72 * 255;
            spectrum[ch][k] = (unsigned char)(v <= 0 ? 0 : v >= 255 ? 255 : (int)(v + 0.5));
        }
        for (int i = 0; i < VIS_SAMPLES; ++i) {
            double s = in[ch][HOST_WINDOW - VIS_SAMPLES + i] * 127.0;
            int v = (int)std::lround(s < -128 ? -128 : s > 127 ? 127 : s);
            waveform[ch][i] = (unsigned char)(signed char)v;
        }
    }
}
