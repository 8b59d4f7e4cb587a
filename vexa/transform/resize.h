// Resizing and interpolation: get_resize, resize and cubic_pix2d of Vexa<T>.
//
// Every method works on the planar layout (x fastest, then y, z, channel). The floating methods
// (moving average, linear, bicubic) compute in single precision and store by truncation toward
// zero, saturated at the type's range so that no conversion is ever out of range. The separable
// methods run one pass per axis that changes, in the order x, y, z, channel; an unchanged axis
// reuses the previous stage as it is.
//
// The fast paths below give bit-identical results to a plain element-by-element evaluation of
// the same formulas: every float operation is done in the same order on the same operands. They
// only reorganise the work (precomputed index and weight tables, whole rows at a time, cached
// horizontal interpolations, reuse of identical output rows and slices).
#ifndef VEXA_TRANSFORM_RESIZE_H
#define VEXA_TRANSFORM_RESIZE_H

#include "../detail/begin.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "../image/image.h"

namespace vexa_library {
namespace vexa {

// One axis size after the percentage rule: a negative argument -p means p percent of the current
// size, with the product taken in 32-bit unsigned arithmetic and the division truncating.
// -INT_MIN is formed without signed overflow.
inline unsigned int _resize_axis(int argument, unsigned int current) {
    if (argument >= 0) return (unsigned int)argument;
    const unsigned int percent = 0U - (unsigned int)argument;
    return percent * current / 100U;
}

// Stores a floating result into the pixel type: truncation toward zero, saturated at the range
// (NaN gives 0). The unsigned char version is written with comparisons the compiler can turn
// into vector min/max; it gives the same value as saturate_cast for every input.
template <typename T> inline T _resize_store(float v) { return saturate_cast<T>(v); }
template <> inline unsigned char _resize_store<unsigned char>(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return (unsigned char)(int)v;
}

// Stores a result known to lie in [min, max] of values of the type (a linear combination with
// weights in [0, 1], or a clamped bicubic value). For unsigned char such a value lies in
// [0, 256) even after the float roundings, so the truncation alone gives the saturated value and
// the vector code needs no min/max; other types go through the saturation.
template <typename T> inline T _resize_store_bounded(float v) { return _resize_store<T>(v); }
template <> inline unsigned char _resize_store_bounded<unsigned char>(float v) { return (unsigned char)(int)v; }

// The step of the running positions of linear and bicubic interpolation along one axis: corner
// alignment when a negative border condition enlarges the axis, S/N otherwise.
inline float _resize_step(unsigned int S, unsigned int N, int border_condition) {
    if (border_condition < 0 && N > S) return (float)(S - 1) / (float)(N - 1);
    return (float)S / (float)N;
}

// The one-dimensional cubic through I1 (at d = 0) and I2 (at d = 1) with end slopes I1 - I0 and
// I3 - I2, evaluated with d, d^2 and d^3 given. The operation order is fixed: it defines the
// exact results of the bicubic method.
inline float _cubic_blend(float I0, float I1, float I2, float I3, float d, float d2, float d3) {
    const float u0 = I1 - I0, u1 = I3 - I2;
    const float a = 2.0f * (I1 - I2) + u0 + u1;
    const float b = 3.0f * (I2 - I1) - 2.0f * u0 - u1;
    return a * d3 + b * d2 + u0 * d + I1;
}

// The four neighbour indices and the fraction of one coordinate of a bicubic read.
struct _cubic_taps {
    long long i0, i1, i2, i3;
    float d;
};

// Taps of the clamped read: the coordinate is clamped to [0, size - 1] (NaN reads as 0) and every
// neighbour stays inside the axis. The integer part is bounded again after the truncation because
// size - 1 may round up to size in float for sizes above 2^24.
inline _cubic_taps _cubic_taps_clamped(float f, unsigned int size) {
    const float top = (float)(size - 1);
    const float nf = f != f ? 0.0f : (f < 0.0f ? 0.0f : (f < top ? f : top));
    long long i = (long long)nf;
    if (i > (long long)size - 1) i = (long long)size - 1;
    _cubic_taps t;
    t.d = nf - (float)i;
    t.i1 = i;
    t.i0 = i > 0 ? i - 1 : 0;
    t.i2 = t.d > 0.0f ? (i + 1 < (long long)size ? i + 1 : (long long)size - 1) : i;
    t.i3 = i + 2 < (long long)size ? i + 2 : (long long)size - 1;
    return t;
}

// Taps of the read with an outside value: the integer part is the truncation, one less for
// negative coordinates, and the neighbours are not clamped. Returns false when all four
// neighbours lie outside [0, size), in which case every read is the outside value (this also
// covers NaN and coordinates too large for an integer).
inline bool _cubic_taps_outside(float f, unsigned int size, _cubic_taps& t) {
    if (!((double)f > -8.0 && (double)f < (double)size + 8.0)) return false;
    const long long i = (long long)f - (f < 0.0f ? 1 : 0);
    t.d = f - (float)i;
    t.i0 = i - 1; t.i1 = i; t.i2 = i + 1; t.i3 = i + 2;
    return t.i3 >= 0 && t.i0 < (long long)size;
}

// The value at a tap of the outside-value read: out when the tap lies outside the axis.
template <typename T>
inline float _cubic_read(const T* row, long long i, unsigned int size, float out) {
    return (i < 0 || i >= (long long)size) ? out : (float)row[i];
}

// Bicubic combination of a 4x4 neighbourhood read through `read(i, j)`, rows first along x, then
// the four row results along y, and the result clamped into [min, max] of the 16 values.
template <typename Read>
inline float _cubic_combine(const _cubic_taps& tx, const _cubic_taps& ty, Read read) {
    const long long cols[4] = {tx.i0, tx.i1, tx.i2, tx.i3}, rows[4] = {ty.i0, ty.i1, ty.i2, ty.i3};
    const float dx2 = tx.d * tx.d, dx3 = dx2 * tx.d, dy2 = ty.d * ty.d, dy3 = dy2 * ty.d;
    float r[4], lo = 0.0f, hi = 0.0f;
    for (int j = 0; j < 4; ++j) {
        float I[4];
        for (int i = 0; i < 4; ++i) {
            I[i] = read(cols[i], rows[j]);
            if (!i && !j) lo = hi = I[0];
            lo = I[i] < lo ? I[i] : lo;
            hi = I[i] > hi ? I[i] : hi;
        }
        r[j] = _cubic_blend(I[0], I[1], I[2], I[3], tx.d, dx2, dx3);
    }
    float v = _cubic_blend(r[0], r[1], r[2], r[3], ty.d, dy2, dy3);
    v = v < lo ? lo : v;
    return v > hi ? hi : v;
}

// Geometry of one separable pass: the pass runs along `axis`, whose elements are `inner` values
// apart; `outer` blocks of inner * S values are turned into blocks of inner * N values.
struct _resize_pass_shape {
    std::size_t inner, outer;
    unsigned int S, N;
    unsigned int dims[4];  // dimensions of the pass's output
};

// The shape of a pass along `axis` from dimensions `in` to size N on that axis.
inline _resize_pass_shape _resize_pass(const unsigned int in[4], int axis, unsigned int N) {
    _resize_pass_shape p;
    p.inner = 1; p.outer = 1;
    for (int a = 0; a < axis; ++a) p.inner *= in[a];
    for (int a = axis + 1; a < 4; ++a) p.outer *= in[a];
    p.S = in[axis]; p.N = N;
    for (int a = 0; a < 4; ++a) p.dims[a] = in[a];
    p.dims[axis] = N;
    return p;
}

// A zero-filled image of the given dimensions (assign rejects counts above 2^32 - 1).
template <typename T> inline Vexa<T> _resize_zero_image(const unsigned int dims[4]) {
    Vexa<T> res(dims[0], dims[1], dims[2], dims[3]);
    res.fill(T(0));
    return res;
}

// An owned copy of the image's values (empty for an image without a buffer).
template <typename T> inline Vexa<T> _resize_copy(const Vexa<T>& src) {
    Vexa<T> res;
    if (src.data) res.assign(src.data, src.width, src.height, src.depth, src.dim);
    return res;
}

// Method -1: the first values of the buffer, in storage order, re-wrapped into the new shape.
template <typename T> Vexa<T> _resize_raw(const Vexa<T>& src, const unsigned int N[4]) {
    Vexa<T> res = _resize_zero_image<T>(N);
    const std::size_t n = res.size() < src.size() ? res.size() : src.size();
    std::memcpy((void*)res.data, (const void*)src.data, n * sizeof(T));
    return res;
}

// Method 0: the source pasted unscaled at an offset, the rest filled by the border condition.
// Each axis gets a table from output index to source index (-1 for zero fill); the three cases
// are: edge replication around the pasted box, periodic tiles anchored at the centred offset,
// and zero outside the pasted box.
template <typename T>
Vexa<T> _resize_paste(const Vexa<T>& src, const unsigned int N[4], int border_condition, bool center) {
    Vexa<T> res = _resize_zero_image<T>(N);
    const unsigned int S[4] = {src.width, src.height, src.depth, src.dim};
    std::vector<long long> map[4];
    for (int a = 0; a < 4; ++a) {
        // The difference is a signed 32-bit value and the halving truncates toward zero.
        const long long centred = (long long)((int)(N[a] - S[a]) / 2);
        long long o = center ? centred : 0;
        if (border_condition == 2) {
            o = centred;
            if (o > 0) o -= (o / (long long)S[a] + 1) * (long long)S[a];
        }
        map[a].resize(N[a]);
        for (unsigned int i = 0; i < N[a]; ++i) {
            const long long p = (long long)i - o;
            long long s;
            if (border_condition == 1) s = p < 0 ? 0 : (p >= (long long)S[a] ? (long long)S[a] - 1 : p);
            else if (border_condition == 2) s = p % (long long)S[a];  // p >= 0 since o <= 0
            else s = (p < 0 || p >= (long long)S[a]) ? -1 : p;
            map[a][i] = s;
        }
    }
    T* out = res.data;
    for (unsigned int c = 0; c < N[3]; ++c)
        for (unsigned int z = 0; z < N[2]; ++z)
            for (unsigned int y = 0; y < N[1]; ++y, out += N[0]) {
                const long long sy = map[1][y], sz = map[2][z], sc = map[3][c];
                if (sy < 0 || sz < 0 || sc < 0) continue;
                const T* row = src.data + src.offset(0, (unsigned int)sy, (unsigned int)sz, (unsigned int)sc);
                for (unsigned int x = 0; x < N[0]; ++x) {
                    const long long sx = map[0][x];
                    if (sx >= 0) out[x] = row[sx];
                }
            }
    return res;
}

// Source index of output index i along an axis for nearest sampling, floor(i * S / N) with the
// 32-bit unsigned product. The result is always below S: without wrap-around it is at most
// floor((N - 1) * S / N), and a wrapped product is below 2^32 <= S * N.
inline unsigned int _nearest_index(unsigned int i, unsigned int S, unsigned int N) { return i * S / N; }

// Writes every value of src[0..n) twice in a row into out[0..2n). For bytes the pairs are
// formed as 16-bit values v * 257, which the compiler vectorises, and copied out as bytes.
template <typename T> inline void _duplicate_each(const T* __restrict src, T* __restrict out, std::size_t n) {
    for (std::size_t s = 0; s < n; ++s) { out[2 * s] = src[s]; out[2 * s + 1] = src[s]; }
}
template <> inline void _duplicate_each<unsigned char>(const unsigned char* __restrict src, unsigned char* __restrict out,
                                                       std::size_t n) {
    std::uint16_t pairs[256];
    for (std::size_t base = 0; base < n; base += 256) {
        const std::size_t m = n - base < 256 ? n - base : 256;
        for (std::size_t s = 0; s < m; ++s) pairs[s] = (std::uint16_t)(src[base + s] * 257U);
        std::memcpy(out + 2 * base, pairs, 2 * m);
    }
}

// out[t] = (src[2t] + src[2t+1]) / 2, truncated, for bytes. The compiler does not vectorise the
// strided byte loads, so with SSE2 (the x86-64 baseline) 32 bytes are split into their even and
// odd bytes as 16-bit lanes, added, halved and packed back.
inline void _halve_pairs(const unsigned char* __restrict src, unsigned char* __restrict out, std::size_t n) {
    std::size_t t = 0;
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; t + 16 <= n; t += 16) {
        const __m128i a = _mm_loadu_si128((const __m128i*)(src + 2 * t));
        const __m128i b = _mm_loadu_si128((const __m128i*)(src + 2 * t + 16));
        const __m128i sa = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8)), 1);
        const __m128i sb = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8)), 1);
        _mm_storeu_si128((__m128i*)(out + t), _mm_packus_epi16(sa, sb));
    }
#endif
    for (; t < n; ++t) out[t] = (unsigned char)(((unsigned int)src[2 * t] + src[2 * t + 1]) >> 1);
}

// out[t] = src[2t] for t < n: every second value, starting with the first. For bytes with SSE2
// the even bytes of 32 are kept as 16-bit lanes and packed back.
template <typename T> inline void _take_even(const T* __restrict src, T* __restrict out, std::size_t n) {
    for (std::size_t t = 0; t < n; ++t) out[t] = src[2 * t];
}
template <> inline void _take_even<unsigned char>(const unsigned char* __restrict src, unsigned char* __restrict out,
                                                  std::size_t n) {
    std::size_t t = 0;
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; t + 16 <= n; t += 16) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)(src + 2 * t)), low);
        const __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i*)(src + 2 * t + 16)), low);
        _mm_storeu_si128((__m128i*)(out + t), _mm_packus_epi16(a, b));
    }
#endif
    for (; t < n; ++t) out[t] = src[2 * t];
}

// Copies N values of a row sampled at the precomputed source offsets. Unchanged, doubled and
// halved widths are special-cased: the same sampling, written so that it runs vectorised.
template <typename T>
inline void _nearest_row(T* out, const T* row, const std::size_t* xs, unsigned int S, unsigned int N) {
    if (N == S) {
        std::memcpy((void*)out, (const void*)row, (std::size_t)N * sizeof(T));
    } else if ((unsigned long long)N == 2ULL * S && (unsigned long long)N * S <= 0xFFFFFFFFULL) {
        // Exact halving of the index only while i * S does not wrap around.
        _duplicate_each(row, out, S);
    } else if ((unsigned long long)S == 2ULL * N && (unsigned long long)N * S <= 0xFFFFFFFFULL) {
        // Index 2i exactly while i * S does not wrap around.
        _take_even(row, out, N);
    } else {
        for (unsigned int x = 0; x < N; ++x) out[x] = row[xs[x]];
    }
}

// Method 1: nearest neighbour on all four axes at once. Output rows that read the same source row
// as the row before them are copies of it.
template <typename T> Vexa<T> _resize_nearest(const Vexa<T>& src, const unsigned int N[4]) {
    Vexa<T> res(N[0], N[1], N[2], N[3]);
    const unsigned int S[4] = {src.width, src.height, src.depth, src.dim};
    const std::size_t stride[4] = {1, (std::size_t)S[0], (std::size_t)S[0] * S[1], (std::size_t)S[0] * S[1] * S[2]};
    std::vector<std::size_t> off[4];
    for (int a = 0; a < 4; ++a) {
        off[a].resize(N[a]);
        for (unsigned int i = 0; i < N[a]; ++i) off[a][i] = (std::size_t)_nearest_index(i, S[a], N[a]) * stride[a];
    }
    T* out = res.data;
    const T* previous_row = nullptr;
    const T* previous_out = nullptr;
    for (unsigned int c = 0; c < N[3]; ++c)
        for (unsigned int z = 0; z < N[2]; ++z)
            for (unsigned int y = 0; y < N[1]; ++y, out += N[0]) {
                const T* row = src.data + off[3][c] + off[2][z] + off[1][y];
                if (row == previous_row) std::memcpy((void*)out, (const void*)previous_out, (std::size_t)N[0] * sizeof(T));
                else _nearest_row(out, row, off[0].data(), S[0], N[0]);
                previous_row = row;
                previous_out = out;
            }
    return res;
}

// One contribution of the moving average: source cell s adds weight d (in units) to output t.
struct _area_term {
    unsigned int s, t;
    float d;
};

// The walk of the moving average along one axis of S cells resized to N: S * N units, source
// cells of N units and output cells of S units, visited together. Counters are 64-bit since
// S * N may exceed 32 bits.
inline std::vector<_area_term> _area_terms(unsigned int S, unsigned int N) {
    std::vector<_area_term> terms;
    terms.reserve((std::size_t)S + N);
    unsigned long long total = (unsigned long long)S * N, out_left = S, src_left = N;
    unsigned int s = 0, t = 0;
    while (total) {
        const unsigned long long d = out_left < src_left ? out_left : src_left;
        total -= d; out_left -= d; src_left -= d;
        terms.push_back(_area_term{s, t, (float)d});
        if (!out_left) { ++t; out_left = S; }
        if (!src_left) { ++s; src_left = N; }
    }
    return terms;
}

// Whether every value of T converts to float and back unchanged, so that a weight-1 linear
// sample (1 * v + 0 * w) stores v itself and can be copied.
template <typename T> struct _float_exact { static const bool value = false; };
template <> struct _float_exact<unsigned char> { static const bool value = true; };

// The final division of a moving-average sum by S, as a quotient; and as a product with the
// reciprocal, used when S is a power of two: the reciprocal is then exact and the product the
// same correctly rounded value as the quotient, and much cheaper. The passes are instantiated
// for each, so that the inner loops carry no branch.
struct _area_divide {
    float S;
    float operator()(float acc) const { return acc / S; }
};
struct _area_multiply {
    float inverse;
    float operator()(float acc) const { return acc * inverse; }
};

// Stores a moving-average result: saturated, or (Bounded) known to lie in the type's range.
template <bool Bounded, typename T> inline T _area_store(float v) {
    return Bounded ? _resize_store_bounded<T>(v) : _resize_store<T>(v);
}

// Calls f(scale, bounded) with the scaling of a pass over cells of S units and whether its
// sums are exact. For unsigned char with S and N below 2^16 every product of a value and a
// weight and every partial sum is an integer below 2^24, so the float sums are exact integers,
// the mean of values up to 255 cannot exceed 255 (no saturation needed), and outputs made of one
// whole source cell or of two equal halves have closed integer forms.
template <typename T, typename F> inline void _with_area_policies(unsigned int S, unsigned int N, F f) {
    const bool power_of_two = S && !(S & (S - 1));
    if constexpr (std::is_same<T, unsigned char>::value) {
        if (S < 65536U && N < 65536U) {
            if (power_of_two) f(_area_multiply{1.0f / (float)S}, std::true_type());
            else f(_area_divide{(float)S}, std::true_type());
            return;
        }
    }
    if (power_of_two) f(_area_multiply{1.0f / (float)S}, std::false_type());
    else f(_area_divide{(float)S}, std::false_type());
}

// The moving average of single rows along x, prepared once for a pass. For integer types each
// output's terms are laid out in slots (slot q holds the q-th term of every output), so that one
// loop over the outputs adds one term to all of them; outputs with fewer terms are padded with
// weight 0, which adds +0 to a sum that is never -0 and leaves it unchanged. Halving and
// doubling get contiguous loops. Float rows, whose values may be infinite, follow the walk.
template <typename T> class _average_x_plan {
  public:
    _average_x_plan(unsigned int S, unsigned int N, const std::vector<_area_term>& terms)
        : S_(S), N_(N), K_(0), terms_(terms), acc_(N) {
        if (!std::is_integral<T>::value) { kind_ = kWalk; return; }
        row_.resize(S);
        half_.resize(S);
        if ((unsigned long long)S == 2ULL * N || (unsigned long long)N == 2ULL * S) {
            kind_ = S > N ? kHalve : kDouble;
            d_ = terms[0].d;  // every term has weight N (halving) or S (doubling)
            return;
        }
        kind_ = kSlots;
        std::vector<unsigned int> count(N, 0);
        for (const _area_term& e : terms) ++count[e.t];
        for (unsigned int t = 0; t < N; ++t) K_ = count[t] > K_ ? count[t] : K_;
        idx_.assign((std::size_t)K_ * N, 0);
        w_.assign((std::size_t)K_ * N, 0.0f);
        std::fill(count.begin(), count.end(), 0U);
        for (const _area_term& e : terms) {
            const std::size_t slot = (std::size_t)count[e.t]++ * N + e.t;
            idx_[slot] = e.s;
            w_[slot] = e.d;
        }
    }

    // Averages the S values of src into the N values of out. The integer kinds first convert the
    // row to float, which keeps the loops below free of narrow strided loads and vectorisable.
    template <bool Bounded, typename Scale> void row(const T* __restrict src, T* __restrict out, Scale scale) {
        const unsigned int N = N_;
        if (kind_ == kWalk) {
            float acc = 0.0f;
            unsigned int t = 0;
            for (const _area_term& e : terms_) {
                if (e.t != t) { out[t] = _area_store<Bounded, T>(scale(acc)); acc = 0.0f; t = e.t; }
                acc += (float)src[e.s] * e.d;
            }
            out[t] = _area_store<Bounded, T>(scale(acc));
            return;
        }
        if constexpr (Bounded) {
            if (kind_ == kHalve) {
                // Exact sums: (a*N + b*N) / 2N is (a + b) / 2, a half-integer, truncated.
                _halve_pairs(src, out, N);
                return;
            }
            if (kind_ == kDouble) {
                // Exact sums: a*S / S is a.
                _duplicate_each(src, out, S_);
                return;
            }
        }
        float* __restrict P = row_.data();
        for (unsigned int s = 0; s < S_; ++s) P[s] = (float)src[s];
        if (kind_ == kHalve) {
            const float d = d_;
            for (unsigned int t = 0; t < N; ++t) {
                float a = 0.0f + P[2 * t] * d;
                a += P[2 * t + 1] * d;
                out[t] = _area_store<Bounded, T>(scale(a));
            }
        } else if (kind_ == kDouble) {
            const float d = d_;
            T* __restrict v = half_.data();
            for (unsigned int s = 0; s < S_; ++s) v[s] = _area_store<Bounded, T>(scale(0.0f + P[s] * d));
            _duplicate_each(v, out, S_);
        } else {
            float* __restrict a = acc_.data();
            const unsigned int* __restrict I = idx_.data();
            const float* __restrict W = w_.data();
            if (K_ == 2) {
                const unsigned int* __restrict I1 = I + N;
                const float* __restrict W1 = W + N;
                for (unsigned int t = 0; t < N; ++t)
                    out[t] = _area_store<Bounded, T>(scale((0.0f + P[I[t]] * W[t]) + P[I1[t]] * W1[t]));
                return;
            }
            for (unsigned int t = 0; t < N; ++t) a[t] = 0.0f + P[I[t]] * W[t];
            for (unsigned int q = 1; q < K_; ++q) {
                const unsigned int* __restrict Iq = I + (std::size_t)q * N;
                const float* __restrict Wq = W + (std::size_t)q * N;
                for (unsigned int t = 0; t < N; ++t) a[t] += P[Iq[t]] * Wq[t];
            }
            for (unsigned int t = 0; t < N; ++t) out[t] = _area_store<Bounded, T>(scale(a[t]));
        }
    }

  private:
    enum Kind { kWalk, kHalve, kDouble, kSlots };
    unsigned int S_, N_, K_;
    Kind kind_;
    float d_ = 0.0f;
    const std::vector<_area_term>& terms_;
    std::vector<unsigned int> idx_;
    std::vector<float> w_, acc_, row_;
    std::vector<T> half_;
};

// The moving average across whole lines of `inner` values: output line t is the sum of the
// source lines get(s) of its terms, weighted, starting from 0, divided by S. The first term
// initialises the sum and the last is fused with the division and the store. `get` is called
// with non-decreasing s.
template <bool Bounded, typename T, typename Scale, typename Get>
void _average_lines(Get get, T* out, std::size_t inner, unsigned int N, const std::vector<_area_term>& terms,
                    Scale scale, float* __restrict a) {
    const std::size_t n_terms = terms.size();
    std::size_t k = 0;
    for (unsigned int t = 0; t < N; ++t) {
        std::size_t end = k;
        while (end < n_terms && terms[end].t == t) ++end;
        T* __restrict orow = out + (std::size_t)t * inner;
        const T* __restrict first = get(terms[k].s);
        const float d0 = terms[k].d;
        bool done = false;
        if constexpr (Bounded) {
            if (end - k == 1) {
                // Exact sums: one term covers the whole output cell, a*S / S is a.
                std::memcpy((void*)orow, (const void*)first, inner * sizeof(T));
                done = true;
            } else if (end - k == 2 && terms[k + 1].d == d0) {
                // Exact sums: two halves, (a*d + b*d) / 2d is (a + b) / 2 truncated.
                const T* __restrict second = get(terms[k + 1].s);
                for (std::size_t i = 0; i < inner; ++i) orow[i] = (T)(((unsigned int)first[i] + second[i]) >> 1);
                done = true;
            }
        }
        if (done) {
        } else if (end - k == 2) {
            const T* __restrict last = get(terms[k + 1].s);
            const float dl = terms[k + 1].d;
            for (std::size_t i = 0; i < inner; ++i)
                orow[i] = _area_store<Bounded, T>(scale((0.0f + (float)first[i] * d0) + (float)last[i] * dl));
        } else if (end - k == 1) {
            for (std::size_t i = 0; i < inner; ++i) orow[i] = _area_store<Bounded, T>(scale(0.0f + (float)first[i] * d0));
        } else {
            for (std::size_t i = 0; i < inner; ++i) a[i] = 0.0f + (float)first[i] * d0;
            for (std::size_t m = k + 1; m + 1 < end; ++m) {
                const T* __restrict row = get(terms[m].s);
                const float d = terms[m].d;
                for (std::size_t i = 0; i < inner; ++i) a[i] += (float)row[i] * d;
            }
            const T* __restrict last = get(terms[end - 1].s);
            const float dl = terms[end - 1].d;
            for (std::size_t i = 0; i < inner; ++i) orow[i] = _area_store<Bounded, T>(scale(a[i] + (float)last[i] * dl));
        }
        k = end;
    }
}

// One moving-average pass into a new image: row by row along x, whole lines otherwise.
template <typename T>
Vexa<T> _resize_average_pass(const Vexa<T>& in, const _resize_pass_shape& p) {
    Vexa<T> res(p.dims[0], p.dims[1], p.dims[2], p.dims[3]);
    const std::vector<_area_term> terms = _area_terms(p.S, p.N);
    _with_area_policies<T>(p.S, p.N, [&](auto scale, auto bounded) {
        constexpr bool B = decltype(bounded)::value;
        if (p.inner == 1) {
            _average_x_plan<T> plan(p.S, p.N, terms);
            for (std::size_t o = 0; o < p.outer; ++o) plan.template row<B>(in.data + o * p.S, res.data + o * p.N, scale);
            return;
        }
        std::vector<float> acc(p.inner);
        for (std::size_t o = 0; o < p.outer; ++o) {
            const T* src = in.data + o * p.inner * p.S;
            const std::size_t inner = p.inner;
            _average_lines<B>([src, inner](unsigned int s) { return src + (std::size_t)s * inner; },
                              res.data + o * p.inner * p.N, p.inner, p.N, terms, scale, acc.data());
        }
    });
    return res;
}

// The x and y passes of the moving average in one sweep, when both axes change. The y pass reads
// the rows of the x pass in non-decreasing order, so each is computed once, when first needed,
// into a two-row buffer; the intermediate image never exists. The values are those of the two
// passes run one after the other.
template <typename T> Vexa<T> _resize_average_xy(const Vexa<T>& in, unsigned int Nx, unsigned int Ny) {
    const unsigned int Sx = in.width, Sy = in.height;
    Vexa<T> res(Nx, Ny, in.depth, in.dim);
    const std::vector<_area_term> tx = _area_terms(Sx, Nx), ty = _area_terms(Sy, Ny);
    _average_x_plan<T> plan(Sx, Nx, tx);
    std::vector<T> xrow(2 * (std::size_t)Nx);
    std::vector<float> acc(Nx);
    const std::size_t slices = (std::size_t)in.depth * in.dim;
    _with_area_policies<T>(Sx, Nx, [&](auto xscale, auto xbounded) {
        constexpr bool BX = decltype(xbounded)::value;
        _with_area_policies<T>(Sy, Ny, [&](auto yscale, auto ybounded) {
            constexpr bool BY = decltype(ybounded)::value;
            for (std::size_t sl = 0; sl < slices; ++sl) {
                const T* slice = in.data + sl * (std::size_t)Sx * Sy;
                // Two rows are kept: the line sums may hold the previous one while reading the next.
                long long tag[2] = {-1, -1};
                int recent = 0;
                auto get = [&](unsigned int s) -> const T* {
                    for (int k = 0; k < 2; ++k)
                        if (tag[k] == (long long)s) { recent = k; return xrow.data() + (std::size_t)k * Nx; }
                    recent ^= 1;
                    plan.template row<BX>(slice + (std::size_t)s * Sx, xrow.data() + (std::size_t)recent * Nx, xscale);
                    tag[recent] = s;
                    return xrow.data() + (std::size_t)recent * Nx;
                };
                _average_lines<BY>(get, res.data + sl * (std::size_t)Nx * Ny, Nx, Ny, ty, yscale, acc.data());
            }
        });
    });
    return res;
}

// Sample positions of a linear pass: source index j and fraction a (with 1 - a) of every output
// index. Positions are accumulated by repeated float addition. The accumulated sum may drift past
// the last sample for long axes; such a position reads the value outside the image (0 for border
// condition 0, the last sample otherwise) instead of reading beyond the buffer.
struct _linear_table {
    std::vector<unsigned int> j;
    std::vector<float> a, b;  // b = 1 - a
    bool whole = false;       // every fraction is 0
    bool even = false;        // every fraction is 0 and output i samples 2i
};

// Builds the sample table of a linear pass from S to N samples.
inline _linear_table _linear_positions(unsigned int S, unsigned int N, int border_condition) {
    _linear_table tab;
    tab.j.resize(N); tab.a.resize(N); tab.b.resize(N);
    tab.whole = true;
    tab.even = N > 0;
    const float step = _resize_step(S, N, border_condition);
    float pos = 0.0f;
    for (unsigned int i = 0; i < N; ++i, pos += step) {
        long long j = (long long)pos;
        float a = pos - (float)j;
        if (j > (long long)S - 1) { j = (long long)S - 1; a = border_condition == 0 ? 1.0f : 0.0f; }
        tab.j[i] = (unsigned int)j;
        tab.a[i] = a;
        tab.b[i] = 1.0f - a;
        tab.whole = tab.whole && a == 0.0f;
        tab.even = (i ? tab.even : true) && a == 0.0f && j == 2LL * i;
    }
    return tab;
}

// Linear interpolation of one row of S values (S > 1) into N values. A float copy of the row,
// padded with the right neighbour of the last sample (0 or the sample itself), lets every output
// read two floats. When every fraction is 0 and values survive the float round trip, the samples
// are copied.
template <typename T>
inline void _linear_row(const T* __restrict src, T* __restrict out, float* __restrict P, unsigned int S,
                        unsigned int N, const _linear_table& tab, int border_condition) {
    const unsigned int* __restrict J = tab.j.data();
    if (_float_exact<T>::value && tab.even) {
        _take_even(src, out, N);
        return;
    }
    if (_float_exact<T>::value && tab.whole) {
        for (unsigned int i = 0; i < N; ++i) out[i] = src[J[i]];
        return;
    }
    const float *__restrict A = tab.a.data(), *__restrict B = tab.b.data();
    for (unsigned int s = 0; s < S; ++s) P[s] = (float)src[s];
    P[S] = border_condition == 0 ? 0.0f : P[S - 1];
    for (unsigned int i = 0; i < N; ++i) out[i] = _resize_store_bounded<T>(B[i] * P[J[i]] + A[i] * P[J[i] + 1]);
}

// Combines two rows L and R (R null: the outside row, 0 for border condition 0, L otherwise)
// with weights b = 1 - a and a into one output row of n values.
template <typename T>
inline void _linear_combine(const T* __restrict L, const T* __restrict R, T* __restrict out, std::size_t n, float a,
                            float b, int border_condition) {
    if (_float_exact<T>::value && a == 0.0f) {
        std::memcpy((void*)out, (const void*)L, n * sizeof(T));
    } else if (R) {
        for (std::size_t k = 0; k < n; ++k) out[k] = _resize_store_bounded<T>(b * (float)L[k] + a * (float)R[k]);
    } else if (border_condition == 0) {
        for (std::size_t k = 0; k < n; ++k) out[k] = _resize_store_bounded<T>(b * (float)L[k] + a * 0.0f);
    } else {
        for (std::size_t k = 0; k < n; ++k) out[k] = _resize_store_bounded<T>(b * (float)L[k] + a * (float)L[k]);
    }
}

// One linear pass (S > 1, N != S), row by row along x or as whole-row combinations otherwise.
template <typename T>
Vexa<T> _resize_linear_pass(const Vexa<T>& in, const _resize_pass_shape& p, int border_condition) {
    Vexa<T> res(p.dims[0], p.dims[1], p.dims[2], p.dims[3]);
    const _linear_table tab = _linear_positions(p.S, p.N, border_condition);
    if (p.inner == 1) {
        std::vector<float> padded((std::size_t)p.S + 1);
        for (std::size_t o = 0; o < p.outer; ++o)
            _linear_row(in.data + o * p.S, res.data + o * p.N, padded.data(), p.S, p.N, tab, border_condition);
        return res;
    }
    const std::size_t inner = p.inner;
    for (std::size_t o = 0; o < p.outer; ++o) {
        const T* src = in.data + o * inner * p.S;
        T* out = res.data + o * inner * p.N;
        for (unsigned int i = 0; i < p.N; ++i) {
            const T* L = src + (std::size_t)tab.j[i] * inner;
            const T* R = tab.j[i] + 1 < p.S ? L + inner : nullptr;
            _linear_combine(L, R, out + (std::size_t)i * inner, inner, tab.a[i], tab.b[i], border_condition);
        }
    }
    return res;
}

// The x and y passes of linear interpolation in one sweep, when both axes change and the height
// is above 1. Rows of the x pass are computed only when the y pass reads them (two are kept), so
// the intermediate image never exists and rows that no output reads are never computed. The
// values are those of the two passes run one after the other.
template <typename T>
Vexa<T> _resize_linear_xy(const Vexa<T>& in, unsigned int Nx, unsigned int Ny, int border_condition) {
    const unsigned int Sx = in.width, Sy = in.height;
    Vexa<T> res(Nx, Ny, in.depth, in.dim);
    // A width of 1 is replicated; the others are interpolated with this table.
    const _linear_table tx = Sx > 1 ? _linear_positions(Sx, Nx, border_condition) : _linear_table();
    const _linear_table ty = _linear_positions(Sy, Ny, border_condition);
    std::vector<float> padded((std::size_t)Sx + 1);
    std::vector<T> rows(2 * (std::size_t)Nx);
    long long tag[2];
    const std::size_t slices = (std::size_t)in.depth * in.dim;
    // The x-pass row r of the current slice, computed into a slot not holding row `keep`.
    auto x_row = [&](const T* slice, long long r, long long keep) -> const T* {
        for (int s = 0; s < 2; ++s)
            if (tag[s] == r) return rows.data() + (std::size_t)s * Nx;
        const int s = tag[0] == keep ? 1 : 0;
        T* dst = rows.data() + (std::size_t)s * Nx;
        const T* src = slice + (std::size_t)r * Sx;
        if (Sx == 1) for (unsigned int i = 0; i < Nx; ++i) dst[i] = src[0];
        else _linear_row(src, dst, padded.data(), Sx, Nx, tx, border_condition);
        tag[s] = r;
        return dst;
    };
    for (std::size_t sl = 0; sl < slices; ++sl) {
        const T* slice = in.data + sl * (std::size_t)Sx * Sy;
        T* out = res.data + sl * (std::size_t)Nx * Ny;
        tag[0] = tag[1] = -1;
        for (unsigned int i = 0; i < Ny; ++i) {
            const unsigned int j = ty.j[i];
            T* const orow = out + (std::size_t)i * Nx;
            if (_float_exact<T>::value && ty.a[i] == 0.0f && tag[0] != j && tag[1] != j && Sx > 1) {
                // A row of weight 1 that is not cached: the x pass writes it in place.
                _linear_row(slice + (std::size_t)j * Sx, orow, padded.data(), Sx, Nx, tx, border_condition);
                continue;
            }
            const T* L = x_row(slice, j, -1);
            const T* R = nullptr;
            if (j + 1 < Sy && !(_float_exact<T>::value && ty.a[i] == 0.0f)) R = x_row(slice, j + 1, j);
            else if (j + 1 < Sy) R = L;  // weight 0: copied, never read
            _linear_combine(L, R, orow, Nx, ty.a[i], ty.b[i], border_condition);
        }
    }
    return res;
}

// Stretches an axis of size 1 to N by replication (the nearest-neighbour result of that axis).
template <typename T> Vexa<T> _resize_replicate_pass(const Vexa<T>& in, const _resize_pass_shape& p) {
    Vexa<T> res(p.dims[0], p.dims[1], p.dims[2], p.dims[3]);
    const std::size_t inner = p.inner;
    for (std::size_t o = 0; o < p.outer; ++o) {
        const T* src = in.data + o * inner;
        T* out = res.data + o * inner * p.N;
        if (inner == 1) {
            const T v = *src;
            for (unsigned int i = 0; i < p.N; ++i) out[i] = v;
        } else {
            for (unsigned int i = 0; i < p.N; ++i)
                std::memcpy((void*)(out + (std::size_t)i * inner), (const void*)src, inner * sizeof(T));
        }
    }
    return res;
}

// Runs the separable passes of methods 2 (average) and 3 (linear) over the axes x, y, z, channel
// that change size. A skipped axis leaves the current stage as it is; the first pass reads the
// instance itself. At least one axis changes when this is called.
template <typename T>
Vexa<T> _resize_separable(const Vexa<T>& src, const unsigned int N[4], int interpolation, int border_condition) {
    Vexa<T> stage;
    const Vexa<T>* current = &src;
    int axis = 0;
    if (src.width != N[0] && src.height != N[1]) {
        if (interpolation == 2) {
            stage = _resize_average_xy(src, N[0], N[1]);
            current = &stage;
            axis = 2;
        } else if (src.height > 1) {
            stage = _resize_linear_xy(src, N[0], N[1], border_condition);
            current = &stage;
            axis = 2;
        }
    }
    for (; axis < 4; ++axis) {
        const unsigned int dims[4] = {current->width, current->height, current->depth, current->dim};
        if (dims[axis] == N[axis]) continue;
        const _resize_pass_shape p = _resize_pass(dims, axis, N[axis]);
        Vexa<T> next = interpolation == 2 ? _resize_average_pass(*current, p)
                       : p.S == 1         ? _resize_replicate_pass(*current, p)
                                          : _resize_linear_pass(*current, p, border_condition);
        stage = std::move(next);
        current = &stage;
    }
    if (current == &src) return _resize_copy(src);
    return stage;
}

// Method 4: every source value written at its scaled position in a zero image, in storage order,
// so that the last of several sources landing on one output stays. The 32-bit products keep
// every index below N by the argument given for _nearest_index.
template <typename T> Vexa<T> _resize_grid(const Vexa<T>& src, const unsigned int N[4]) {
    Vexa<T> res = _resize_zero_image<T>(N);
    const unsigned int S[4] = {src.width, src.height, src.depth, src.dim};
    std::vector<std::size_t> off[4];
    const std::size_t stride[4] = {1, (std::size_t)N[0], (std::size_t)N[0] * N[1], (std::size_t)N[0] * N[1] * N[2]};
    for (int a = 0; a < 4; ++a) {
        off[a].resize(S[a]);
        for (unsigned int i = 0; i < S[a]; ++i) off[a][i] = (std::size_t)(i * N[a] / S[a]) * stride[a];
    }
    const T* in = src.data;
    for (unsigned int c = 0; c < S[3]; ++c)
        for (unsigned int z = 0; z < S[2]; ++z)
            for (unsigned int y = 0; y < S[1]; ++y, in += S[0]) {
                T* row = res.data + off[3][c] + off[2][z] + off[1][y];
                for (unsigned int x = 0; x < S[0]; ++x) row[off[0][x]] = in[x];
            }
    return res;
}

// Truncated running positions of the bicubic method along z or the channel axis, accumulated by
// repeated float addition; a position that drifts past the last index samples the last index.
inline std::vector<unsigned int> _cubic_slices(unsigned int S, unsigned int N, int border_condition) {
    std::vector<unsigned int> idx(N);
    const float step = _resize_step(S, N, border_condition);
    float pos = 0.0f;
    for (unsigned int i = 0; i < N; ++i, pos += step) {
        const long long j = (long long)pos;
        idx[i] = (unsigned int)(j > (long long)S - 1 ? (long long)S - 1 : j);
    }
    return idx;
}

// The taps of every output index along x or y of the bicubic method: positions accumulated by
// repeated float addition, then the clamped taps (border condition other than 0) or the taps
// with an outside value of 0. Outside taps are mapped to index -1.
struct _cubic_axis_table {
    std::vector<_cubic_taps> taps;
    std::vector<float> d2, d3;
};

// Builds the bicubic tap table of one of the two interpolated axes.
inline _cubic_axis_table _cubic_axis(unsigned int S, unsigned int N, int border_condition) {
    _cubic_axis_table tab;
    tab.taps.resize(N); tab.d2.resize(N); tab.d3.resize(N);
    const float step = _resize_step(S, N, border_condition);
    float pos = 0.0f;
    for (unsigned int i = 0; i < N; ++i, pos += step) {
        _cubic_taps t;
        if (border_condition != 0) {
            t = _cubic_taps_clamped(pos, S);
        } else if (!_cubic_taps_outside(pos, S, t)) {
            t.i0 = t.i1 = t.i2 = t.i3 = -1;
            t.d = 0.0f;
        } else {
            long long* const k[4] = {&t.i0, &t.i1, &t.i2, &t.i3};
            for (int q = 0; q < 4; ++q)
                if (*k[q] < 0 || *k[q] >= (long long)S) *k[q] = -1;
        }
        tab.taps[i] = t;
        tab.d2[i] = t.d * t.d;
        tab.d3[i] = tab.d2[i] * t.d;
    }
    return tab;
}

// Horizontal bicubic interpolations of source rows for every output column, with the min and max
// of the four values each one read. A few rows are cached: consecutive output rows read
// overlapping windows of four source rows. Row -1 (outside, border 0) is a row of zeros.
template <typename T> class _cubic_row_cache {
  public:
    _cubic_row_cache(const _cubic_axis_table& xt, unsigned int width)
        : xt_(xt), width_(width), N_(xt.taps.size()), padded_((std::size_t)width + 2),
          store_(kSlots * 3 * N_), zeros_(N_, 0.0f) {
        ix_.resize(4 * N_);
        d_.resize(N_);
        for (std::size_t i = 0; i < N_; ++i) d_[i] = xt.taps[i].d;
        for (std::size_t i = 0; i < N_; ++i) {
            const _cubic_taps& t = xt.taps[i];
            // Padded positions: 0 and width + 1 hold the outside value, source column k is k + 1.
            const long long k[4] = {t.i0, t.i1, t.i2, t.i3};
            for (int q = 0; q < 4; ++q) ix_[4 * i + q] = k[q] < 0 ? 0 : (unsigned int)(k[q] + 1);
        }
        reset(nullptr);
    }

    // Starts a new slice whose rows begin at `slice` (rows are `width` values apart).
    void reset(const T* slice) {
        slice_ = slice;
        for (int s = 0; s < kSlots; ++s) tag_[s] = -2;
    }

    // The interpolated row r (or the outside row) as three arrays: value, min, max. Slots used
    // by the rows in `keep` are not evicted.
    const float* row(long long r, const long long keep[4]) {
        if (r < 0) return nullptr;
        for (int s = 0; s < kSlots; ++s)
            if (tag_[s] == r) return slot(s);
        int victim = 0;
        for (int s = 0; s < kSlots; ++s) {
            bool needed = false;
            for (int q = 0; q < 4; ++q) needed = needed || tag_[s] == keep[q];
            if (!needed) { victim = s; break; }
        }
        compute(r, slot(victim));
        tag_[victim] = r;
        return slot(victim);
    }

    const float* zeros() const { return zeros_.data(); }
    std::size_t columns() const { return N_; }

  private:
    static const int kSlots = 5;

    float* slot(int s) { return store_.data() + (std::size_t)s * 3 * N_; }

    // Interpolates source row r along x at every output column.
    void compute(long long r, float* dst) {
        const T* src = slice_ + (std::size_t)r * width_;
        float* P = padded_.data();
        P[0] = 0.0f;
        for (unsigned int k = 0; k < width_; ++k) P[k + 1] = (float)src[k];
        P[width_ + 1] = 0.0f;
        float *__restrict H = dst, *__restrict lo = dst + N_, *__restrict hi = dst + 2 * N_;
        const unsigned int* __restrict ix = ix_.data();
        const float *__restrict D2 = xt_.d2.data(), *__restrict D3 = xt_.d3.data(), *__restrict D = d_.data();
        for (std::size_t i = 0; i < N_; ++i) {
            const float I0 = P[ix[4 * i]], I1 = P[ix[4 * i + 1]], I2 = P[ix[4 * i + 2]], I3 = P[ix[4 * i + 3]];
            H[i] = _cubic_blend(I0, I1, I2, I3, D[i], D2[i], D3[i]);
            float m = I0, M = I0;
            m = I1 < m ? I1 : m; M = I1 > M ? I1 : M;
            m = I2 < m ? I2 : m; M = I2 > M ? I2 : M;
            m = I3 < m ? I3 : m; M = I3 > M ? I3 : M;
            lo[i] = m; hi[i] = M;
        }
    }

    const _cubic_axis_table& xt_;
    unsigned int width_;
    std::size_t N_;
    std::vector<float> padded_, store_, zeros_, d_;
    std::vector<unsigned int> ix_;
    long long tag_[kSlots];
    const T* slice_;
};

// Combines four horizontally interpolated rows (values h, minima lo, maxima hi) along y into n
// float results, each clamped into the range of its 16 source values.
inline void _cubic_vertical(const float* const h[4], const float* const lo[4], const float* const hi[4], float d,
                            float d2, float d3, float* __restrict v, std::size_t n) {
    const float *__restrict h0 = h[0], *__restrict h1 = h[1], *__restrict h2 = h[2], *__restrict h3 = h[3];
    const float *__restrict l0 = lo[0], *__restrict l1 = lo[1], *__restrict l2 = lo[2], *__restrict l3 = lo[3];
    const float *__restrict u0 = hi[0], *__restrict u1 = hi[1], *__restrict u2 = hi[2], *__restrict u3 = hi[3];
    for (std::size_t i = 0; i < n; ++i) {
        float r = _cubic_blend(h0[i], h1[i], h2[i], h3[i], d, d2, d3);
        float m = l0[i], M = u0[i];
        m = l1[i] < m ? l1[i] : m; M = u1[i] > M ? u1[i] : M;
        m = l2[i] < m ? l2[i] : m; M = u2[i] > M ? u2[i] : M;
        m = l3[i] < m ? l3[i] : m; M = u3[i] > M ? u3[i] : M;
        r = r < m ? m : r;
        v[i] = r > M ? M : r;
    }
}

// Method 5: bicubic in x and y at running positions, z and channel sampled at their truncated
// running positions. The result equals cubic_pix2d at every output position: the horizontal
// interpolation of a source row at an output column does not depend on the output row, so it is
// computed once per source row and combined vertically for every output row that needs it.
// Output slices that sample the same source slice as the one before are copies of it.
template <typename T> Vexa<T> _resize_cubic(const Vexa<T>& src, const unsigned int N[4], int border_condition) {
    Vexa<T> res(N[0], N[1], N[2], N[3]);
    const _cubic_axis_table xt = _cubic_axis(src.width, N[0], border_condition);
    const _cubic_axis_table yt = _cubic_axis(src.height, N[1], border_condition);
    const std::vector<unsigned int> zs = _cubic_slices(src.depth, N[2], border_condition);
    const std::vector<unsigned int> cs = _cubic_slices(src.dim, N[3], border_condition);
    _cubic_row_cache<T> cache(xt, src.width);
    const std::size_t nx = N[0], slice_size = (std::size_t)N[0] * N[1];
    const float* const zero = cache.zeros();
    std::vector<float> values(N[0]);
    T* out = res.data;
    const T* previous_slice = nullptr;
    for (unsigned int c = 0; c < N[3]; ++c)
        for (unsigned int z = 0; z < N[2]; ++z, out += slice_size) {
            const T* slice = src.data + src.offset(0, 0, zs[z], cs[c]);
            if (slice == previous_slice) {
                std::memcpy((void*)out, (const void*)(out - slice_size), slice_size * sizeof(T));
                continue;
            }
            previous_slice = slice;
            cache.reset(slice);
            for (unsigned int y = 0; y < N[1]; ++y) {
                const _cubic_taps& t = yt.taps[y];
                const long long rows[4] = {t.i0, t.i1, t.i2, t.i3};
                const float* H[4];
                for (int q = 0; q < 4; ++q) H[q] = cache.row(rows[q], rows);
                const float *h[4], *lo[4], *hi[4];
                for (int q = 0; q < 4; ++q) {
                    h[q] = H[q] ? H[q] : zero;
                    lo[q] = H[q] ? H[q] + nx : zero;
                    hi[q] = H[q] ? H[q] + 2 * nx : zero;
                }
                _cubic_vertical(h, lo, hi, t.d, yt.d2[y], yt.d3[y], values.data(), nx);
                T* __restrict orow = out + (std::size_t)y * nx;
                const float* __restrict vals = values.data();
                for (std::size_t i = 0; i < nx; ++i) orow[i] = _resize_store_bounded<T>(vals[i]);
            }
        }
    return res;
}

}  // namespace vexa

namespace vexa {

// The element count of a shape, exact up to 2^32 - 1 and saturated at 2^32 above: a wrapped
// product could falsely equal an existing count.
inline unsigned long long _resize_count(const unsigned int N[4]) {
    unsigned long long n = 1;
    for (int a = 0; a < 4; ++a) {
        n *= N[a];
        if (n > 0xFFFFFFFFULL) return 0x100000000ULL;
    }
    return n;
}

// get_resize from sizes already converted (all at least 1): an unchanged size gives a copy, an
// empty instance a zero image; only then is the method read.
template <typename T>
Vexa<T> _resize_to(const Vexa<T>& src, const unsigned int N[4], int interpolation, int border_condition, bool center) {
    if (N[0] == src.width && N[1] == src.height && N[2] == src.depth && N[3] == src.dim) return _resize_copy(src);
    if (src.is_empty()) return _resize_zero_image<T>(N);
    switch (interpolation) {
    case -1: return _resize_raw(src, N);
    case 0: return _resize_paste(src, N, border_condition, center);
    case 1: return _resize_nearest(src, N);
    case 2:
    case 3: return _resize_separable(src, N, interpolation, border_condition);
    case 4: return _resize_grid(src, N);
    case 5: return _resize_cubic(src, N, border_condition);
    default:
        throw VexaArgumentException("Vexa<%s>::resize() : Invalid interpolation method : %d specified.",
                                    type<T>::string(), interpolation);
    }
}

}  // namespace vexa

// Resizes into a new image. A zero size argument gives an empty image; sizes that come out 0
// after the percentage rule are raised to 1.
template <typename T>
Vexa<T> Vexa<T>::get_resize(int new_width, int new_height, int new_depth, int new_dim, int interpolation,
                            int border_condition, bool center) const {
    if (!new_width || !new_height || !new_depth || !new_dim) return Vexa<T>();
    const int args[4] = {new_width, new_height, new_depth, new_dim};
    const unsigned int current[4] = {width, height, depth, dim};
    unsigned int N[4];
    for (int a = 0; a < 4; ++a) {
        N[a] = vexa::_resize_axis(args[a], current[a]);
        if (!N[a]) N[a] = 1;
    }
    return vexa::_resize_to(*this, N, interpolation, border_condition, center);
}

// Resizes in place. A zero size empties the instance; a raw resize to the same element count only
// relabels the dimensions; otherwise the new values are computed first and then adopted (or, for
// a shared instance, copied into the viewed memory), so a failure leaves the instance unchanged.
template <typename T>
Vexa<T>& Vexa<T>::resize(int new_width, int new_height, int new_depth, int new_dim, int interpolation,
                         int border_condition, bool center) {
    if (!new_width || !new_height || !new_depth || !new_dim) return assign();
    const int args[4] = {new_width, new_height, new_depth, new_dim};
    const unsigned int current[4] = {width, height, depth, dim};
    unsigned int N[4];
    for (int a = 0; a < 4; ++a) N[a] = vexa::_resize_axis(args[a], current[a]);
    if (N[0] == width && N[1] == height && N[2] == depth && N[3] == dim) return *this;
    const bool any_zero = !N[0] || !N[1] || !N[2] || !N[3];
    if (interpolation == -1 && !any_zero && !is_empty() && vexa::_resize_count(N) == (unsigned long long)size()) {
        width = N[0]; height = N[1]; depth = N[2]; dim = N[3];
        return *this;
    }
    // A size that came out 0 makes the result empty, whatever the method.
    Vexa<T> res = !any_zero ? vexa::_resize_to(*this, N, interpolation, border_condition, center) : Vexa<T>();
    if (is_shared) return assign(res.data, res.width, res.height, res.depth, res.dim);
    return *this = std::move(res);
}

// Bicubic read with clamped coordinates: every neighbour lies inside the image.
template <typename T> float Vexa<T>::cubic_pix2d(float fx, float fy, int z, int v) const {
    const vexa::_cubic_taps tx = vexa::_cubic_taps_clamped(fx, width), ty = vexa::_cubic_taps_clamped(fy, height);
    const T* const slice = data + offset(0, 0, (unsigned int)z, (unsigned int)v);
    const std::size_t w = width;
    return vexa::_cubic_combine(tx, ty, [slice, w](long long i, long long j) { return (float)slice[(std::size_t)j * w + (std::size_t)i]; });
}

// Bicubic read in which neighbours outside the image in x or y read out_value.
template <typename T> float Vexa<T>::cubic_pix2d(float fx, float fy, int z, int v, T out_value) const {
    const float out = (float)out_value;
    vexa::_cubic_taps tx, ty;
    if (!vexa::_cubic_taps_outside(fx, width, tx) || !vexa::_cubic_taps_outside(fy, height, ty)) return out;
    const T* const slice = data + offset(0, 0, (unsigned int)z, (unsigned int)v);
    const unsigned int w = width, h = height;
    return vexa::_cubic_combine(tx, ty, [slice, w, h, out](long long i, long long j) {
        if (j < 0 || j >= (long long)h) return out;
        return vexa::_cubic_read(slice + (std::size_t)j * w, i, w, out);
    });
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
