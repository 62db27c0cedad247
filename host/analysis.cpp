// FFT and byte scaling of the stand-in player's visualisation data.
#include "host/analysis.h"

#include <cmath>
#include <vector>

static_assert(HOST_WINDOW == 2 * VIS_SAMPLES, "one bin per visualisation point");

typedef std::complex<double> cd;

static const double TWO_PI = 6.283185307179586;

// Plain complex product: the library's operator checks for infinities on every call,
// which costs more than the transform itself.
static inline cd mul(cd a, cd b) {
    return cd(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

// Twiddle factors e^(-2 pi i k / n) for one transform length, made once per length.
static const cd* twiddles(int n) {
    static thread_local int madeFor = 0;
    static thread_local std::vector<cd> w;
    if (madeFor != n) {
        w.resize((size_t)n);
        for (int k = 0; k < n; ++k) w[(size_t)k] = std::polar(1.0, -TWO_PI * k / n);
        madeFor = n;
    }
    return w.data();
}

// Recursive mixed-radix decimation in time from `in` (read with `stride`) into `out`;
// radix 2 and 3 butterflies work in place, other factors fall back to a plain DFT.
static void fftRec(const cd* in, cd* out, int n, int stride, const cd* w, int total) {
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    int step = total / n;
    if (n % 2 == 0) {
        int m = n / 2;
        fftRec(in, out, m, stride * 2, w, total);
        fftRec(in + stride, out + m, m, stride * 2, w, total);
        for (int k = 0; k < m; ++k) {
            cd a = out[k], b = mul(out[k + m], w[(size_t)k * step]);
            out[k] = a + b;
            out[k + m] = a - b;
        }
        return;
    }
    if (n % 3 == 0) {
        int m = n / 3;
        for (int j = 0; j < 3; ++j) fftRec(in + (size_t)j * stride, out + (size_t)j * m, m, stride * 3, w, total);
        const cd rot(0, -std::sqrt(3.0) / 2);
        for (int k = 0; k < m; ++k) {
            cd a = out[k], b = mul(out[k + m], w[(size_t)k * step]), c = mul(out[k + 2 * m], w[(size_t)2 * k * step]);
            cd s = b + c, t = a - 0.5 * s, u = mul(rot, b - c);
            out[k] = a + s;
            out[k + m] = t + u;
            out[k + 2 * m] = t - u;
        }
        return;
    }
    // Any other factor: transform this level directly.
    int r = n;
    for (int f = 5; f * f <= n; f += 2)
        if (n % f == 0) {
            r = f;
            break;
        }
    int m = n / r;
    for (int j = 0; j < r; ++j) fftRec(in + (size_t)j * stride, out + (size_t)j * m, m, stride * r, w, total);
    std::vector<cd> tmp((size_t)n);
    for (int kk = 0; kk < n; ++kk) {
        cd sum = 0;
        for (int j = 0; j < r; ++j) sum += mul(out[(size_t)j * m + kk % m], w[(size_t)((int64_t)j * kk % n) * step]);
        tmp[(size_t)kk] = sum;
    }
    for (int k = 0; k < n; ++k) out[k] = tmp[(size_t)k];
}

void host_fft(cd* data, int n) {
    if (n <= 1) return;
    std::vector<cd> in(data, data + n);
    fftRec(in.data(), data, n, 1, twiddles(n), n);
}

static const float* hann() {
    static const std::vector<float> w = [] {
        std::vector<float> v(HOST_WINDOW);
        for (int i = 0; i < HOST_WINDOW; ++i) v[(size_t)i] = (float)(0.5 - 0.5 * std::cos(TWO_PI * i / HOST_WINDOW));
        return v;
    }();
    return w.data();
}

static unsigned char level(double power, double fullScalePower) {
    // The square root of the amplitude against a full-scale sine: quiet partials still
    // show, loud ones stand out, as on a player's own analyser.
    float v = 255.0f * std::sqrt(std::sqrt((float)(power / fullScalePower)));
    return (unsigned char)(v >= 255 ? 255 : (int)(v + 0.5f));
}

void host_analyse(const float in[2][HOST_WINDOW], unsigned char spectrum[2][VIS_SAMPLES],
                  unsigned char waveform[2][VIS_SAMPLES]) {
    const float* w = hann();
    // Both channels are real, so one complex transform carries the two: left in the real
    // part, right in the imaginary part, separated by the conjugate symmetry below.
    static thread_local cd z[HOST_WINDOW], Z[HOST_WINDOW];
    for (int i = 0; i < HOST_WINDOW; ++i) z[i] = cd(in[0][i] * w[i], in[1][i] * w[i]);
    fftRec(z, Z, HOST_WINDOW, 1, twiddles(HOST_WINDOW), HOST_WINDOW);
    // A full-scale sine under the Hann window peaks at N / 4.
    const double full = (HOST_WINDOW / 4.0) * (HOST_WINDOW / 4.0);
    for (int k = 0; k < VIS_SAMPLES; ++k) {
        cd a = Z[k], b = std::conj(Z[(HOST_WINDOW - k) % HOST_WINDOW]);
        cd left = 0.5 * (a + b), right = mul(cd(0, -0.5), a - b);
        spectrum[0][k] = level(std::norm(left), full);
        spectrum[1][k] = level(std::norm(right), full);
    }
    for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < VIS_SAMPLES; ++i) {
            float s = in[ch][HOST_WINDOW - VIS_SAMPLES + i] * 127.0f;
            s = s < -128 ? -128 : s > 127 ? 127 : s;
            int v = (int)(s + (s >= 0 ? 0.5f : -0.5f));
            waveform[ch][i] = (unsigned char)(signed char)v;
        }
    }
}
