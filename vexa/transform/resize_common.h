// What the resize methods share: the size rule, the stores of floating results, the step of the
// running positions, the shape of one separable pass, and the row copies (doubling, taking every
// second value) that several methods use as exact shortcuts.
#ifndef VEXA_TRANSFORM_RESIZE_COMMON_H
#define VEXA_TRANSFORM_RESIZE_COMMON_H

#include "../detail/begin.h"

#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "../image/image.h"

// Keeps a kernel's small per-vector lambda inline. GCC's -O3 may leave a lambda that a loop
// calls four times per step out of line (average -> 1500 ran 1.8x slower so), and the call then
// costs more than the work inside it.
#ifndef VEXA_DETAIL_INLINE
#if defined(__GNUC__)
#define VEXA_DETAIL_INLINE __attribute__((always_inline))
#else
#define VEXA_DETAIL_INLINE
#endif
#endif

namespace vexa_library {
namespace detail {

// One axis size after the percentage rule: a negative argument -p means p percent of the current
// size, with the product taken in 32-bit unsigned arithmetic and the division truncating.
// -INT_MIN is formed without signed overflow.
inline unsigned int resize_axis(int argument, unsigned int current) {
    if (argument >= 0) return (unsigned int)argument;
    const unsigned int percent = 0U - (unsigned int)argument;
    return percent * current / 100U;
}

// Stores a floating result into the pixel type: truncation toward zero, saturated at the range
// (NaN gives 0). The unsigned char version is written with comparisons the compiler can turn
// into vector min/max; it gives the same value as saturate_cast for every input.
template <typename T> inline T resize_store(float v) { return saturate_cast<T>(v); }
template <> inline unsigned char resize_store<unsigned char>(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return (unsigned char)(int)v;
}

// Stores a result known to lie in [min, max] of values of the type (a linear combination with
// weights in [0, 1], or a clamped bicubic value). For unsigned char such a value lies in
// [0, 256) even after the float roundings, so the truncation alone gives the saturated value and
// the vector code needs no min/max; other types go through the saturation.
template <typename T> inline T resize_store_bounded(float v) { return resize_store<T>(v); }
template <> inline unsigned char resize_store_bounded<unsigned char>(float v) { return (unsigned char)(int)v; }

// The step of the running positions of linear and bicubic interpolation along one axis: corner
// alignment when a negative border condition enlarges the axis, S/N otherwise.
inline float resize_step(unsigned int S, unsigned int N, int border_condition) {
    if (border_condition < 0 && N > S) return (float)(S - 1) / (float)(N - 1);
    return (float)S / (float)N;
}

// Geometry of one separable pass: the pass runs along `axis`, whose elements are `inner` values
// apart; `outer` blocks of inner * S values are turned into blocks of inner * N values.
struct resize_pass_shape {
    std::size_t inner, outer;
    unsigned int S, N;
    unsigned int dims[4];  // dimensions of the pass's output
};

// The shape of a pass along `axis` from dimensions `in` to size N on that axis.
inline resize_pass_shape resize_pass(const unsigned int in[4], int axis, unsigned int N) {
    resize_pass_shape p;
    p.inner = 1; p.outer = 1;
    for (int a = 0; a < axis; ++a) p.inner *= in[a];
    for (int a = axis + 1; a < 4; ++a) p.outer *= in[a];
    p.S = in[axis]; p.N = N;
    for (int a = 0; a < 4; ++a) p.dims[a] = in[a];
    p.dims[axis] = N;
    return p;
}

// A zero-filled image of the given dimensions (assign rejects counts above 2^32 - 1).
template <typename T> inline Vexa<T> resize_zero_image(const unsigned int dims[4]) {
    Vexa<T> res(dims[0], dims[1], dims[2], dims[3]);
    res.fill(T(0));
    return res;
}

// An owned copy of the image's values (empty for an image without a buffer).
template <typename T> inline Vexa<T> resize_copy(const Vexa<T>& src) {
    Vexa<T> res;
    if (src.data) res.assign(src.data, src.width, src.height, src.depth, src.dim);
    return res;
}

// Writes every value of src[0..n) twice in a row into out[0..2n). The plain form.
template <typename T> inline void duplicate_each_plain(const T* __restrict src, T* __restrict out, std::size_t n) {
    for (std::size_t s = 0; s < n; ++s) { out[2 * s] = src[s]; out[2 * s + 1] = src[s]; }
}
// The same, with an SSE2 form for bytes.
template <typename T> inline void duplicate_each(const T* __restrict src, T* __restrict out, std::size_t n) {
    duplicate_each_plain(src, out, n);
}
template <> inline void duplicate_each<unsigned char>(const unsigned char* __restrict src, unsigned char* __restrict out,
                                                      std::size_t n) {
    std::size_t s = 0;
#ifdef __SSE2__
    // Interleaving sixteen bytes with themselves gives their 32 doubled values; GCC's -O2 leaves
    // the plain loop scalar.
    for (; s + 16 <= n; s += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(src + s));
        _mm_storeu_si128((__m128i*)(out + 2 * s), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128((__m128i*)(out + 2 * s + 16), _mm_unpackhi_epi8(v, v));
    }
#endif
    duplicate_each_plain(src + s, out + 2 * s, n - s);
}

// out[x] = row[xs[x]] for x < n: samples at precomputed offsets. The plain form.
template <typename T, typename Index>
inline void gather_plain(const T* __restrict row, const Index* __restrict xs, T* __restrict out, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) out[x] = row[xs[x]];
}

// The same; for bytes with SSE2 sixteen samples are assembled in a vector, two to a 16-bit lane,
// and stored at once. (GCC's -O3 turns the plain loop into emulated vector gathers that run
// slower than the scalar loop.)
template <typename T, typename Index>
inline void gather(const T* __restrict row, const Index* __restrict xs, T* __restrict out, std::size_t n) {
    std::size_t x = 0;
#ifdef __SSE2__
    if constexpr (std::is_same<T, unsigned char>::value) {
        for (; x + 16 <= n; x += 16) {
            const Index* const o = xs + x;
            auto pair = [&](int k) { return (int)row[o[2 * k]] | ((int)row[o[2 * k + 1]] << 8); };
            __m128i v = _mm_cvtsi32_si128(pair(0));
            v = _mm_insert_epi16(v, pair(1), 1);
            v = _mm_insert_epi16(v, pair(2), 2);
            v = _mm_insert_epi16(v, pair(3), 3);
            v = _mm_insert_epi16(v, pair(4), 4);
            v = _mm_insert_epi16(v, pair(5), 5);
            v = _mm_insert_epi16(v, pair(6), 6);
            v = _mm_insert_epi16(v, pair(7), 7);
            _mm_storeu_si128((__m128i*)(out + x), v);
        }
    }
#endif
    gather_plain(row, xs + x, out + x, n - x);
}

// out[t] = src[2t] for t < n: every second value, starting with the first. For bytes with SSE2
// the even bytes of 32 are kept as 16-bit lanes and packed back.
template <typename T> inline void take_even(const T* __restrict src, T* __restrict out, std::size_t n) {
    for (std::size_t t = 0; t < n; ++t) out[t] = src[2 * t];
}
template <> inline void take_even<unsigned char>(const unsigned char* __restrict src, unsigned char* __restrict out,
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

// Whether every value of T converts to float and back unchanged, so that a weight-1 linear
// sample (1 * v + 0 * w) stores v itself and can be copied.
template <typename T> struct float_exact { static const bool value = false; };
template <> struct float_exact<unsigned char> { static const bool value = true; };

// Byte rows to float rows and back, with SSE2 (the x86-64 baseline): the conversions the float
// methods of resizing do at the start and the end of their inner loops, which GCC's -O2 leaves
// scalar. Every byte converts to float exactly, and a float in [0, 256) truncates to the same
// byte as (unsigned char)(int)v, so the vector forms give the plain values.
inline void bytes_to_floats(const unsigned char* __restrict src, float* __restrict dst, std::size_t n) {
    std::size_t k = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        const __m128i b = _mm_loadu_si128((const __m128i*)(src + k));
        const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
        _mm_storeu_ps(dst + k, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(dst + k + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(dst + k + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(dst + k + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
#endif
    for (; k < n; ++k) dst[k] = (float)src[k];
}

#ifdef __SSE2__
// The sixteen bytes of a byte row as four vectors of four floats. (The kernels below name their
// four vectors by constants, never by a loop index: GCC's -O2 keeps such a loop rolled and its
// array in memory, where every vector then waits on a store.)
inline void load_bytes16(const unsigned char* src, __m128 f[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_loadu_si128((const __m128i*)src);
    const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
    f[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
    f[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
    f[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
    f[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
}

// Stores sixteen floats known to lie in [0, 256) as bytes, each truncated toward zero.
inline void store_bytes16(unsigned char* dst, __m128 f0, __m128 f1, __m128 f2, __m128 f3) {
    const __m128i a = _mm_packs_epi32(_mm_cvttps_epi32(f0), _mm_cvttps_epi32(f1));
    const __m128i b = _mm_packs_epi32(_mm_cvttps_epi32(f2), _mm_cvttps_epi32(f3));
    _mm_storeu_si128((__m128i*)dst, _mm_packus_epi16(a, b));
}
#endif

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
