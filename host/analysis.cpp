// FFT and byte scaling of the stand-in player's visualisation data.
#include "host/analysis.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
// A path for processors with AVX2 and FMA, chosen at run time: the build itself targets the
// baseline of the architecture.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HOST_WIDE_PATH 1
#include <immintrin.h>
#endif

static_assert(HOST_WINDOW == 2 * VIS_SAMPLES, "one bin per visualisation point");

static const double TWO_PI = 6.283185307179586;

// Plain complex product: the library's operator checks for infinities on every call,
// which costs more than the transform itself.
template <class T>
static inline std::complex<T> mul(std::complex<T> a, std::complex<T> b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The stages of one transform length: radices 4, 2 and 3 first, then any other factors, and
// each stage's twiddle factors, made once per length and thread.
template <class T>
struct TFFTPLAN {
    int n = 0;
    std::vector<int> radix;
    std::vector<std::vector<std::complex<T>>> twiddle;  // per stage: [j % Ns][r - 1]
    // Per stage, for the two-at-a-time path: for each pair of outputs jm, jm + 1 and each
    // k, the two factors side by side {re, im, re', im'}.
    std::vector<std::vector<float>> pairTwiddle;
    // The same for four outputs jm .. jm + 3 at a time: {re, im} of each, side by side.
    std::vector<std::vector<float>> quadTwiddle;
    std::vector<std::complex<T>> scratch, work;
};

template <class T>
static const TFFTPLAN<T>& planFor(int n) {
    static thread_local TFFTPLAN<T> p;
    if (p.n == n) return p;
    p = TFFTPLAN<T>();
    p.n = n;
    int rest = n;
    for (int f : {4, 2, 3})
        while (rest % f == 0) {
            p.radix.push_back(f);
            rest /= f;
        }
    for (int f = 5; rest > 1; f += 2) {
        if ((int64_t)f * f > rest) f = rest;  // what is left is prime
        while (rest % f == 0) {
            p.radix.push_back(f);
            rest /= f;
        }
    }
    int ns = 1;
    for (int r : p.radix) {
        std::vector<std::complex<T>> tw((size_t)ns * (size_t)(r - 1));
        for (int j = 0; j < ns; ++j)
            for (int k = 1; k < r; ++k)
                tw[(size_t)j * (size_t)(r - 1) + (size_t)(k - 1)] = std::polar(1.0, -TWO_PI * j * k / ((double)ns * r));
        std::vector<float> pt;
        if (std::is_same_v<T, float> && ns % 2 == 0) {
            pt.resize((size_t)ns / 2 * (size_t)(r - 1) * 4);
            for (int jp = 0; jp < ns / 2; ++jp)
                for (int k = 1; k < r; ++k) {
                    float* o = &pt[((size_t)jp * (size_t)(r - 1) + (size_t)(k - 1)) * 4];
                    for (int e = 0; e < 2; ++e) {
                        std::complex<T> c = tw[(size_t)(2 * jp + e) * (size_t)(r - 1) + (size_t)(k - 1)];
                        o[2 * e] = (float)c.real();
                        o[2 * e + 1] = (float)c.imag();
                    }
                }
        }
        std::vector<float> qt;
        if (std::is_same_v<T, float> && ns % 4 == 0) {
            qt.resize((size_t)ns / 4 * (size_t)(r - 1) * 8);
            for (int jq = 0; jq < ns / 4; ++jq)
                for (int k = 1; k < r; ++k) {
                    float* o = &qt[((size_t)jq * (size_t)(r - 1) + (size_t)(k - 1)) * 8];
                    for (int e = 0; e < 4; ++e) {
                        std::complex<T> c = tw[(size_t)(4 * jq + e) * (size_t)(r - 1) + (size_t)(k - 1)];
                        o[2 * e] = (float)c.real();
                        o[2 * e + 1] = (float)c.imag();
                    }
                }
        }
        p.quadTwiddle.push_back(std::move(qt));
        p.pairTwiddle.push_back(std::move(pt));
        p.twiddle.push_back(std::move(tw));
        ns *= r;
    }
    p.scratch.resize((size_t)n);
    p.work.resize((size_t)n);
    return p;
}

// One stage of radix R: for each group of `ns` outputs, R inputs `stride` apart, turned by
// their twiddles and transformed.
template <class T, int R>
static void stage(const std::complex<T>* a, std::complex<T>* b, int n, int ns, const std::complex<T>* tw) {
    typedef std::complex<T> cx;
    const int stride = n / R;
    const T s3 = (T)(-0.8660254037844386);  // -sin(60 degrees)
    for (int g = 0; g < stride / ns; ++g) {
        for (int jm = 0; jm < ns; ++jm) {
            const int j = g * ns + jm;
            const cx* w = tw + (size_t)jm * (R - 1);
            cx* out = b + (size_t)g * ns * R + jm;
            if constexpr (R == 2) {
                cx v0 = a[j], v1 = mul(a[j + stride], w[0]);
                out[0] = v0 + v1;
                out[ns] = v0 - v1;
            } else if constexpr (R == 3) {
                cx v0 = a[j], v1 = mul(a[j + stride], w[0]), v2 = mul(a[j + 2 * stride], w[1]);
                cx t1 = v1 + v2, t2 = v0 - t1 * (T)0.5, d = v1 - v2;
                cx t3 = {-d.imag() * s3, d.real() * s3};  // i * s3 * (v1 - v2)
                out[0] = v0 + t1;
                out[ns] = t2 + t3;
                out[2 * ns] = t2 - t3;
            } else {
                cx v0 = a[j], v1 = mul(a[j + stride], w[0]), v2 = mul(a[j + 2 * stride], w[1]),
                   v3 = mul(a[j + 3 * stride], w[2]);
                cx s02 = v0 + v2, d02 = v0 - v2, s13 = v1 + v3, d13 = v1 - v3;
                cx id13 = {-d13.imag(), d13.real()};  // i * (v1 - v3)
                out[0] = s02 + s13;
                out[ns] = d02 - id13;
                out[2 * ns] = s02 - s13;
                out[3 * ns] = d02 + id13;
            }
        }
    }
}

#if defined(__SSE2__) || defined(_M_X64)
// A stage of radix 2, 3 or 4 in single precision, two neighbouring outputs (jm, jm + 1) at a
// time in one register. The operations are those of stage() in the same order, so the
// results are the same to the bit.
namespace {
inline __m128 load2(const std::complex<float>* p) { return _mm_loadu_ps((const float*)p); }
inline void store2(std::complex<float>* p, __m128 v) { _mm_storeu_ps((float*)p, v); }
// {re, im} -> {-im, re}: times i.
inline __m128 timesI(__m128 d) {
    const __m128 negRe = _mm_castsi128_ps(_mm_set_epi32(0, (int)0x80000000u, 0, (int)0x80000000u));
    return _mm_xor_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1)), negRe);
}
// a * w for the two pairs side by side.
inline __m128 mul2(__m128 a, const float* w) {
    __m128 wv = _mm_loadu_ps(w);
    __m128 wr = _mm_shuffle_ps(wv, wv, _MM_SHUFFLE(2, 2, 0, 0)), wi = _mm_shuffle_ps(wv, wv, _MM_SHUFFLE(3, 3, 1, 1));
    // {ar wr - ai wi, ai wr + ar wi}: the swapped product with its real lanes negated.
    __m128 swapped = _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)), wi);
    const __m128 negRe = _mm_castsi128_ps(_mm_set_epi32(0, (int)0x80000000u, 0, (int)0x80000000u));
    return _mm_add_ps(_mm_mul_ps(a, wr), _mm_xor_ps(swapped, negRe));
}
}  // namespace

template <int R>
static void stagePairs(const std::complex<float>* a, std::complex<float>* b, int n, int ns, const float* tw) {
    const int stride = n / R;
    const __m128 s3 = _mm_set1_ps(-0.8660254037844386f), halfv = _mm_set1_ps(0.5f);
    for (int g = 0; g < stride / ns; ++g) {
        for (int jm = 0; jm < ns; jm += 2) {
            const int j = g * ns + jm;
            const float* w = tw + (size_t)(jm / 2) * (R - 1) * 4;
            std::complex<float>* out = b + (size_t)g * ns * R + jm;
            if constexpr (R == 2) {
                __m128 v0 = load2(a + j), v1 = mul2(load2(a + j + stride), w);
                store2(out, _mm_add_ps(v0, v1));
                store2(out + ns, _mm_sub_ps(v0, v1));
            } else if constexpr (R == 3) {
                __m128 v0 = load2(a + j), v1 = mul2(load2(a + j + stride), w),
                       v2 = mul2(load2(a + j + 2 * stride), w + 4);
                __m128 t1 = _mm_add_ps(v1, v2), t2 = _mm_sub_ps(v0, _mm_mul_ps(t1, halfv)), d = _mm_sub_ps(v1, v2);
                __m128 t3 = _mm_mul_ps(timesI(d), s3);
                store2(out, _mm_add_ps(v0, t1));
                store2(out + ns, _mm_add_ps(t2, t3));
                store2(out + 2 * ns, _mm_sub_ps(t2, t3));
            } else {
                __m128 v0 = load2(a + j), v1 = mul2(load2(a + j + stride), w),
                       v2 = mul2(load2(a + j + 2 * stride), w + 4), v3 = mul2(load2(a + j + 3 * stride), w + 8);
                __m128 s02 = _mm_add_ps(v0, v2), d02 = _mm_sub_ps(v0, v2), s13 = _mm_add_ps(v1, v3),
                       d13 = _mm_sub_ps(v1, v3);
                __m128 id13 = timesI(d13);
                store2(out, _mm_add_ps(s02, s13));
                store2(out + ns, _mm_sub_ps(d02, id13));
                store2(out + 2 * ns, _mm_sub_ps(s02, s13));
                store2(out + 3 * ns, _mm_add_ps(d02, id13));
            }
        }
    }
}
#endif

#if HOST_WIDE_PATH
// The stages of radix 2, 3 and 4 once more, four neighbouring outputs (jm .. jm + 3) in one
// 256-bit register, with fused multiply-adds: for processors that have them.
#define HOST_WIDE __attribute__((target("avx2,fma")))
namespace {
// Sign bits of the real lanes.
HOST_WIDE inline __m256 negReal4() { return _mm256_castsi256_ps(_mm256_set1_epi64x((long long)0x80000000u)); }
// {re, im} -> {-im, re}: times i.
HOST_WIDE inline __m256 timesI4(__m256 d) {
    return _mm256_xor_ps(_mm256_permute_ps(d, _MM_SHUFFLE(2, 3, 0, 1)), negReal4());
}
// a * w for four complex numbers side by side.
HOST_WIDE inline __m256 mul4(__m256 a, const float* w) {
    __m256 wv = _mm256_loadu_ps(w);
    __m256 swapped = _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1));
    // Real lanes a.re w.re - a.im w.im, imaginary lanes a.im w.re + a.re w.im.
    return _mm256_fmaddsub_ps(a, _mm256_moveldup_ps(wv), _mm256_mul_ps(swapped, _mm256_movehdup_ps(wv)));
}
HOST_WIDE inline __m256 load4(const std::complex<float>* p) { return _mm256_loadu_ps((const float*)p); }
HOST_WIDE inline void store4(std::complex<float>* p, __m256 v) { _mm256_storeu_ps((float*)p, v); }
}  // namespace

template <int R>
HOST_WIDE static void stageQuads(const std::complex<float>* a, std::complex<float>* b, int n, int ns, const float* tw) {
    const int stride = n / R;
    const __m256 s3 = _mm256_set1_ps(-0.8660254037844386f), halfv = _mm256_set1_ps(0.5f);
    for (int g = 0; g < stride / ns; ++g) {
        for (int jm = 0; jm < ns; jm += 4) {
            const int j = g * ns + jm;
            const float* w = tw + (size_t)(jm / 4) * (R - 1) * 8;
            std::complex<float>* out = b + (size_t)g * ns * R + jm;
            if constexpr (R == 2) {
                __m256 v0 = load4(a + j), v1 = mul4(load4(a + j + stride), w);
                store4(out, _mm256_add_ps(v0, v1));
                store4(out + ns, _mm256_sub_ps(v0, v1));
            } else if constexpr (R == 3) {
                __m256 v0 = load4(a + j), v1 = mul4(load4(a + j + stride), w),
                       v2 = mul4(load4(a + j + 2 * stride), w + 8);
                __m256 t1 = _mm256_add_ps(v1, v2), t2 = _mm256_fnmadd_ps(t1, halfv, v0);
                __m256 t3 = _mm256_mul_ps(timesI4(_mm256_sub_ps(v1, v2)), s3);
                store4(out, _mm256_add_ps(v0, t1));
                store4(out + ns, _mm256_add_ps(t2, t3));
                store4(out + 2 * ns, _mm256_sub_ps(t2, t3));
            } else {
                __m256 v0 = load4(a + j), v1 = mul4(load4(a + j + stride), w),
                       v2 = mul4(load4(a + j + 2 * stride), w + 8), v3 = mul4(load4(a + j + 3 * stride), w + 16);
                __m256 s02 = _mm256_add_ps(v0, v2), d02 = _mm256_sub_ps(v0, v2), s13 = _mm256_add_ps(v1, v3);
                __m256 id13 = timesI4(_mm256_sub_ps(v1, v3));
                store4(out, _mm256_add_ps(s02, s13));
                store4(out + ns, _mm256_sub_ps(d02, id13));
                store4(out + 2 * ns, _mm256_sub_ps(s02, s13));
                store4(out + 3 * ns, _mm256_add_ps(d02, id13));
            }
        }
    }
}
#endif

// Any other factor: its small transform directly.
template <class T>
static void stageAny(const std::complex<T>* a, std::complex<T>* b, int n, int ns, int r, const std::complex<T>* tw,
                     std::complex<T>* v) {
    typedef std::complex<T> cx;
    const int stride = n / r;
    for (int j = 0; j < stride; ++j) {
        const int jm = j % ns;
        const cx* w = tw + (size_t)jm * (size_t)(r - 1);
        cx* out = b + (size_t)((j - jm) * r + jm);
        v[0] = a[j];
        for (int k = 1; k < r; ++k) v[k] = mul(a[j + k * stride], w[k - 1]);
        for (int k = 0; k < r; ++k) {
            cx sum = 0;
            for (int m = 0; m < r; ++m) sum += mul(v[m], cx(std::polar(1.0, -TWO_PI * ((int64_t)m * k % r) / r)));
            out[(size_t)k * (size_t)ns] = sum;
        }
    }
}

// Stockham autosort transform from stage `first` on: every stage reads one buffer and writes
// the other in natural order, so no reordering pass is needed. `a` holds the input of that
// stage and `b` is the other buffer; returns the one that holds the result.
template <class T>
static std::complex<T>* stages(TFFTPLAN<T>& p, std::complex<T>* a, std::complex<T>* b, size_t first,
                               bool wide = false) {
    typedef std::complex<T> cx;
    const int n = p.n;
    int ns = 1;
    for (size_t s = 0; s < first; ++s) ns *= p.radix[s];
    for (size_t s = first; s < p.radix.size(); ++s) {
        const int r = p.radix[s];
        const cx* tw = p.twiddle[s].data();
#if HOST_WIDE_PATH
        if constexpr (std::is_same_v<T, float>) {
            const float* qtw = p.quadTwiddle[s].data();
            bool quads = wide && ns % 4 == 0 && (r == 2 || r == 3 || r == 4);
            if (quads && r == 4) stageQuads<4>(a, b, n, ns, qtw);
            if (quads && r == 2) stageQuads<2>(a, b, n, ns, qtw);
            if (quads && r == 3) stageQuads<3>(a, b, n, ns, qtw);
            if (quads) {
                std::swap(a, b);
                ns *= r;
                continue;
            }
        }
#else
        (void)wide;
#endif
#if defined(__SSE2__) || defined(_M_X64)
        if constexpr (std::is_same_v<T, float>) {
            const float* ptw = p.pairTwiddle[s].data();
            bool pairs = ns % 2 == 0 && (r == 2 || r == 3 || r == 4);
            if (pairs && r == 4) stagePairs<4>(a, b, n, ns, ptw);
            if (pairs && r == 2) stagePairs<2>(a, b, n, ns, ptw);
            if (pairs && r == 3) stagePairs<3>(a, b, n, ns, ptw);
            if (pairs) {
                std::swap(a, b);
                ns *= r;
                continue;
            }
        }
#endif
        if (r == 4)
            stage<T, 4>(a, b, n, ns, tw);
        else if (r == 2)
            stage<T, 2>(a, b, n, ns, tw);
        else if (r == 3)
            stage<T, 3>(a, b, n, ns, tw);
        else
            stageAny(a, b, n, ns, r, tw, p.work.data());
        std::swap(a, b);
        ns *= r;
    }
    return a;
}

template <class T>
static void fft(std::complex<T>* data, int n) {
    if (n <= 1) return;
    TFFTPLAN<T>& p = const_cast<TFFTPLAN<T>&>(planFor<T>(n));
    std::complex<T>* a = stages(p, data, p.scratch.data(), 0);
    if (a != data)
        for (int i = 0; i < n; ++i) data[i] = a[i];
}

void host_fft(std::complex<double>* data, int n) { fft(data, n); }

static const float* hann() {
    static const std::vector<float> w = [] {
        std::vector<float> v(HOST_WINDOW);
        for (int i = 0; i < HOST_WINDOW; ++i) v[(size_t)i] = (float)(0.5 - 0.5 * std::cos(TWO_PI * i / HOST_WINDOW));
        return v;
    }();
    return w.data();
}

// The spectrum byte of each power: the square root of the amplitude against a full-scale
// sine, so quiet partials still show and loud ones stand out, as on a player's own
// analyser. Four at a time where the processor has the instructions; the same arithmetic
// either way (divide, two square roots, scale, round), so the bytes are the same.
static void levels(const float* power, float fullScalePower, unsigned char* out, int n) {
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 full = _mm_set1_ps(fullScalePower), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    for (; i + 4 <= n; i += 4) {
        __m128 v = _mm_mul_ps(scale, _mm_sqrt_ps(_mm_sqrt_ps(_mm_div_ps(_mm_loadu_ps(power + i), full))));
        // At most 255 (the minimum keeps a NaN, which the conversion turns negative and the
        // mask to 0, as in the scalar path).
        __m128i b = _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(scale, v), half));
        b = _mm_and_si128(b, _mm_cmpgt_epi32(b, _mm_setzero_si128()));
        b = _mm_packus_epi16(_mm_packs_epi32(b, b), b);  // the four low bytes
        int32_t four = _mm_cvtsi128_si32(b);
        memcpy(out + i, &four, 4);
    }
#endif
    for (; i < n; ++i) {
        float v = 255.0f * std::sqrt(std::sqrt(power[i] / fullScalePower));
        out[i] = (unsigned char)(v >= 255 ? 255 : v > 0 ? (int)(v + 0.5f) : 0);
    }
}

// The waveform byte of each sample: times 127, clamped to [-128, 127], rounded half away
// from zero. Sixteen at a time where the processor has the instructions: without branches,
// so the sign changes of real sound cost no mispredicted jumps; the same arithmetic either
// way (multiply, clamp, add a half of the sample's sign, truncate), so the bytes are the same.
static void waveBytes(const float* in, unsigned char* out, int n) {
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 scale = _mm_set1_ps(127.0f), lo = _mm_set1_ps(-128.0f), hi = _mm_set1_ps(127.0f),
                 half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
    for (; i + 16 <= n; i += 16) {
        __m128i q[4];
        for (int j = 0; j < 4; ++j) {
            __m128 v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(in + i + 4 * j), scale), lo), hi);
            q[j] = _mm_cvttps_epi32(_mm_add_ps(v, _mm_or_ps(_mm_and_ps(v, sign), half)));
        }
        __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        _mm_storeu_si128((__m128i*)(out + i), bytes);
    }
#endif
    for (; i < n; ++i) {
        float v = in[i] * 127.0f;
        v = v < -128 ? -128 : v > 127 ? 127 : v;
        out[i] = (unsigned char)(signed char)(int)(v + (v >= 0 ? 0.5f : -0.5f));
    }
}

// The analysis on any processor.
static void analysePortable(const float* const in[2], unsigned char spectrum[2][VIS_SAMPLES],
                            unsigned char waveform[2][VIS_SAMPLES]) {
    typedef std::complex<float> cx;
    const float* w = hann();
    // Both channels are real, so one complex transform carries the two: left in the real
    // part, right in the imaginary part, separated by the conjugate symmetry below.
    static thread_local cx z[HOST_WINDOW];
    TFFTPLAN<float>& p = const_cast<TFFTPLAN<float>&>(planFor<float>(HOST_WINDOW));
    static_assert(HOST_WINDOW % 4 == 0, "the plan's first stage is of radix 4");
    // The first stage (radix 4, every twiddle 1) is done as the window is applied, so the
    // samples are read once and the packed input is never stored: the same sums as
    // stage<float, 4> gives them.
    const int stride = HOST_WINDOW / 4;
    cx* first = p.scratch.data();
    for (int j = 0; j < stride; ++j) {
        cx v0(in[0][j] * w[j], in[1][j] * w[j]);
        cx v1(in[0][j + stride] * w[j + stride], in[1][j + stride] * w[j + stride]);
        cx v2(in[0][j + 2 * stride] * w[j + 2 * stride], in[1][j + 2 * stride] * w[j + 2 * stride]);
        cx v3(in[0][j + 3 * stride] * w[j + 3 * stride], in[1][j + 3 * stride] * w[j + 3 * stride]);
        cx s02 = v0 + v2, d02 = v0 - v2, s13 = v1 + v3, d13 = v1 - v3;
        cx id13 = {-d13.imag(), d13.real()};  // i * (v1 - v3)
        first[4 * j] = s02 + s13;
        first[4 * j + 1] = d02 - id13;
        first[4 * j + 2] = s02 - s13;
        first[4 * j + 3] = d02 + id13;
    }
    // The plan takes radix 4 first whenever the length allows it, as the static assertion
    // makes sure here.
    const cx* spectrumOf = stages(p, first, z, 1);
    // left = (z[k] + conj(z[N-k])) / 2, right = -i (z[k] - conj(z[N-k])) / 2; their powers
    // as plain sums of squares.
    static thread_local float power[2][VIS_SAMPLES];
    for (int k = 0; k < VIS_SAMPLES; ++k) {
        cx a = spectrumOf[k], b = spectrumOf[k == 0 ? 0 : HOST_WINDOW - k];
        float lr = 0.5f * (a.real() + b.real()), li = 0.5f * (a.imag() - b.imag());
        float rr = 0.5f * (a.imag() + b.imag()), ri = -0.5f * (a.real() - b.real());
        power[0][k] = lr * lr + li * li;
        power[1][k] = rr * rr + ri * ri;
    }
    // A full-scale sine under the Hann window peaks at N / 4.
    const float full = (HOST_WINDOW / 4.0f) * (HOST_WINDOW / 4.0f);
    levels(power[0], full, spectrum[0], VIS_SAMPLES);
    levels(power[1], full, spectrum[1], VIS_SAMPLES);
    for (int ch = 0; ch < 2; ++ch) waveBytes(in[ch] + HOST_WINDOW - VIS_SAMPLES, waveform[ch], VIS_SAMPLES);
}

#if HOST_WIDE_PATH
// Four channel pairs' first-stage outputs X0..X3 (each four j side by side) as the rows
// j, j + 1, j + 2, j + 3 that the stage writes: a 4 x 4 transpose of complex numbers.
HOST_WIDE static void storeTransposed(std::complex<float>* out, __m256 x0, __m256 x1, __m256 x2, __m256 x3) {
    __m256d a = _mm256_castps_pd(x0), b = _mm256_castps_pd(x1), c = _mm256_castps_pd(x2), d = _mm256_castps_pd(x3);
    __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b), t2 = _mm256_unpacklo_pd(c, d),
            t3 = _mm256_unpackhi_pd(c, d);
    store4(out, _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20)));
    store4(out + 4, _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20)));
    store4(out + 8, _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31)));
    store4(out + 12, _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31)));
}

// Eight spectrum bytes of eight (4 x power) values: the fourth root against a full-scale
// sine as in levels(), the constants folded into one factor.
HOST_WIDE static void levels8(__m256 power4, float factor, unsigned char* out) {
    const __m256 scale = _mm256_set1_ps(255.0f);
    __m256 v = _mm256_sqrt_ps(_mm256_sqrt_ps(_mm256_mul_ps(power4, _mm256_set1_ps(factor))));
    // At most 255; a NaN stays in the minimum, converts negative and is masked to 0.
    __m256i b = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(scale, v), _mm256_set1_ps(0.5f)));
    b = _mm256_and_si256(b, _mm256_cmpgt_epi32(b, _mm256_setzero_si256()));
    __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
    _mm_storel_epi64((__m128i*)out, _mm_packus_epi16(w, w));
}

// The analysis with 256-bit registers: the same steps as analysePortable, four complex
// numbers at a time, in buffers of its own (one past the end holds bin 0 again, so that
// bin N - k is at hand for every k).
HOST_WIDE static void analyseWide(const float* const in[2], unsigned char spectrum[2][VIS_SAMPLES],
                                  unsigned char waveform[2][VIS_SAMPLES]) {
    typedef std::complex<float> cx;
    const float* w = hann();
    TFFTPLAN<float>& p = const_cast<TFFTPLAN<float>&>(planFor<float>(HOST_WINDOW));
    alignas(32) static thread_local cx buffers[2][HOST_WINDOW + 4];
    const int stride = HOST_WINDOW / 4;
    static_assert(stride % 4 == 0, "four outputs of the first stage at a time");
    cx* first = buffers[0];
    for (int j = 0; j < stride; j += 4) {
        __m256 v[4];
        for (int q = 0; q < 4; ++q) {
            const int at = j + q * stride;
            __m128 wq = _mm_loadu_ps(w + at);
            __m128 l = _mm_mul_ps(_mm_loadu_ps(in[0] + at), wq), r = _mm_mul_ps(_mm_loadu_ps(in[1] + at), wq);
            v[q] = _mm256_set_m128(_mm_unpackhi_ps(l, r), _mm_unpacklo_ps(l, r));
        }
        __m256 s02 = _mm256_add_ps(v[0], v[2]), d02 = _mm256_sub_ps(v[0], v[2]), s13 = _mm256_add_ps(v[1], v[3]);
        __m256 id13 = timesI4(_mm256_sub_ps(v[1], v[3]));
        storeTransposed(first + 4 * j, _mm256_add_ps(s02, s13), _mm256_sub_ps(d02, id13), _mm256_sub_ps(s02, s13),
                        _mm256_add_ps(d02, id13));
    }
    cx* z = stages(p, first, buffers[1], 1, true);
    z[HOST_WINDOW] = z[0];
    // 4 x the powers: |z[k] + conj(z[N-k])|^2 for the left channel, |z[k] - conj(z[N-k])|^2
    // for the right, as sums of squares of the sum and the difference of z[k] and z[N-k].
    const double full = (HOST_WINDOW / 4.0) * (HOST_WINDOW / 4.0);
    const float factor = (float)(255.0 * 255.0 * 255.0 * 255.0 / (4.0 * full));
    const __m256i reverse = _mm256_setr_epi32(6, 7, 4, 5, 2, 3, 0, 1);
    for (int k = 0; k < VIS_SAMPLES; k += 8) {
        __m256 u[2];
        for (int h = 0; h < 2; ++h) {
            __m256 a = load4(z + k + 4 * h);
            __m256 b = _mm256_permutevar8x32_ps(load4(z + HOST_WINDOW - k - 4 * h - 3), reverse);
            __m256 sum = _mm256_add_ps(a, b), diff = _mm256_permute_ps(_mm256_sub_ps(a, b), _MM_SHUFFLE(2, 3, 0, 1));
            u[h] = _mm256_fmadd_ps(sum, sum, _mm256_mul_ps(diff, diff));  // {left, right} of four bins
        }
        __m256 lr = _mm256_shuffle_ps(u[0], u[1], _MM_SHUFFLE(2, 0, 2, 0)),
               rr = _mm256_shuffle_ps(u[0], u[1], _MM_SHUFFLE(3, 1, 3, 1));
        levels8(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(lr), _MM_SHUFFLE(3, 1, 2, 0))), factor,
                spectrum[0] + k);
        levels8(_mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(rr), _MM_SHUFFLE(3, 1, 2, 0))), factor,
                spectrum[1] + k);
    }
    for (int ch = 0; ch < 2; ++ch) waveBytes(in[ch] + HOST_WINDOW - VIS_SAMPLES, waveform[ch], VIS_SAMPLES);
}

static bool wideAvailable() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}
#else
static bool wideAvailable() { return false; }
#endif

static std::atomic<int> chosenPath{HOST_ANALYSIS_AUTO};

bool host_analysisUse(int path) {
    if (path == HOST_ANALYSIS_AVX2 && !wideAvailable()) return false;
    if (path != HOST_ANALYSIS_AUTO && path != HOST_ANALYSIS_PORTABLE && path != HOST_ANALYSIS_AVX2) return false;
    chosenPath.store(path, std::memory_order_relaxed);
    return true;
}

void host_analyseChannels(const float* left, const float* right, unsigned char spectrum[2][VIS_SAMPLES],
                          unsigned char waveform[2][VIS_SAMPLES]) {
    const float* const in[2] = {left, right};
#if HOST_WIDE_PATH
    int path = chosenPath.load(std::memory_order_relaxed);
    if (path == HOST_ANALYSIS_AVX2 || (path == HOST_ANALYSIS_AUTO && wideAvailable())) {
        analyseWide(in, spectrum, waveform);
        return;
    }
#endif
    analysePortable(in, spectrum, waveform);
}

void host_analyse(const float in[2][HOST_WINDOW], unsigned char spectrum[2][VIS_SAMPLES],
                  unsigned char waveform[2][VIS_SAMPLES]) {
    host_analyseChannels(in[0], in[1], spectrum, waveform);
}
