// The vector primitives the library's kernels are written against, one set per instruction set.
//
// A kernel is written once, as a body that names its vectors and operations through a set `V`:
// V::f (a vector of V::W floats), loads, stores, arithmetic, min/max, byte unpacking and packing,
// and a few gathers. The body is compiled once per set (see transform/resize_kernels.h), so the
// same source gives
// - plain_vectors: one float per "vector" (W = 1), ordinary C++ arithmetic. This is the
//   definition every other set is checked against, the form for processors without vector
//   instructions, and the tail of every row;
// - sse2_vectors: four floats, SSE2, the x86-64 baseline (compiled whenever __SSE2__ is defined);
// - avx2_vectors: eight floats, AVX2, compiled for that instruction set by a target region
//   (VEXA_DETAIL_AVX2_BEGIN/END) whatever -m flags the program is built with, and only run when
//   detail::choose_level() says the processor has it.
// Every primitive does, lane by lane, what the plain one does on its one value, in the same order
// with the same roundings, so every set gives the same bytes. The float min and max follow the
// vector instructions' rule, min(a, b) = a < b ? a : b and max(a, b) = a > b ? a : b, which is also
// how the plain kernels' selections are written, NaN included.
//
// Integer vectors (V::u) serve the byte kernels (V::B bytes per step: masks, shifts within bytes,
// interleaving stores) and the 32-bit ones (V::W lanes: comparisons and selects).
//
// Byte primitives move V::B bytes per step (1 for the plain set); the byte-to-float conversions
// move 4 * V::W bytes as four float vectors, the shape the kernels use to keep four vectors
// named (GCC's -O2 keeps a rolled loop's array of vectors in memory, where every vector then waits
// on a store).
#ifndef VEXA_DETAIL_VECTOR_H
#define VEXA_DETAIL_VECTOR_H

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "simd.h"

// Keeps a kernel's small per-vector helper inline. GCC's -O3 may leave a lambda that a loop
// calls four times per step out of line (average -> 1500 ran 1.8x slower so), and the call then
// costs more than the work inside it.
#ifndef VEXA_DETAIL_INLINE
#if defined(__GNUC__)
#define VEXA_DETAIL_INLINE __attribute__((always_inline))
#else
#define VEXA_DETAIL_INLINE
#endif
#endif

// The AVX2 set is compiled where the compiler can target AVX2 per function (GCC and clang on
// x86); its region gives every function defined inside it, lambdas included, the target.
//
// It is written without <immintrin.h>, whose declarations of every x86 extension cost each unit
// that includes the library about a third of a second to compile: the arithmetic on the
// compilers' vector types, and for the few instructions that have no operator the builtins that
// GCC and clang both define under the same names, with the same operations (the ones
// <immintrin.h>'s functions are made of).
#if VEXA_DETAIL_AVX2_COMPILED
#if defined(__clang__)
#define VEXA_DETAIL_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define VEXA_DETAIL_AVX2_END _Pragma("clang attribute pop")
#else
#define VEXA_DETAIL_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VEXA_DETAIL_AVX2_END _Pragma("GCC pop_options")
#endif
#endif

namespace vexa_library {
namespace detail {

// ---- plain: one value per vector ------------------------------------------------------------

struct plain_vectors {
    static constexpr std::size_t W = 1, B = 1;
    using f = float;
    static VEXA_DETAIL_INLINE f loadf(const float* p) { return *p; }
    static VEXA_DETAIL_INLINE void storef(float* p, f v) { *p = v; }
    static VEXA_DETAIL_INLINE f set1(float v) { return v; }
    static VEXA_DETAIL_INLINE f add(f a, f b) { return a + b; }
    static VEXA_DETAIL_INLINE f sub(f a, f b) { return a - b; }
    static VEXA_DETAIL_INLINE f mul(f a, f b) { return a * b; }
    static VEXA_DETAIL_INLINE f div(f a, f b) { return a / b; }
    static VEXA_DETAIL_INLINE f min(f a, f b) { return a < b ? a : b; }
    static VEXA_DETAIL_INLINE f max(f a, f b) { return a > b ? a : b; }
    // Gathers: P[I[0]]; the pair P[J[0]], P[J[0] + 1]; the four taps P[ix[0..3]] of one output.
    static VEXA_DETAIL_INLINE f gather(const float* P, const unsigned int* I) { return P[I[0]]; }
    static VEXA_DETAIL_INLINE void gather_pairs(const float* P, const unsigned int* J, f& left, f& right) {
        left = P[J[0]];
        right = P[J[0] + 1];
    }
    static VEXA_DETAIL_INLINE void gather_taps(const float* P, const unsigned int* ix, f& I0, f& I1, f& I2, f& I3) {
        I0 = P[ix[0]]; I1 = P[ix[1]]; I2 = P[ix[2]]; I3 = P[ix[3]];
    }
    // The byte pairs Q[J[q]], Q[J[q] + 1] of W outputs as floats, read straight from a byte row.
    // The row must be readable 16 bytes from Q + J[0], and the pairs of W outputs must lie in
    // those bytes (J[W - 1] + 1 - J[0] < 16): the vector sets read them as one run.
    static VEXA_DETAIL_INLINE void gather_byte_pairs(const unsigned char* Q, const unsigned int* J, f& left, f& right) {
        left = (float)Q[J[0]];
        right = (float)Q[J[0] + 1];
    }
    // Values to floats and floats known to lie in a byte's range [0, 256) to bytes, truncated.
    template <typename T> static VEXA_DETAIL_INLINE f to_float(const T* p) { return (float)*p; }
    static VEXA_DETAIL_INLINE void bytes_to4(const unsigned char* p, f& a, f& b, f& c, f& d) {
        a = (float)p[0]; b = (float)p[1]; c = (float)p[2]; d = (float)p[3];
    }
    static VEXA_DETAIL_INLINE void trunc_bytes1(unsigned char* p, f v) { *p = (unsigned char)(int)v; }
    static VEXA_DETAIL_INLINE void trunc_bytes4(unsigned char* p, f a, f b, f c, f d) {
        p[0] = (unsigned char)(int)a; p[1] = (unsigned char)(int)b;
        p[2] = (unsigned char)(int)c; p[3] = (unsigned char)(int)d;
    }
    // Byte rows, B values per step: each value twice; every second value; the truncated mean of
    // each pair; the truncated mean of two rows; values at offsets.
    template <typename T> static VEXA_DETAIL_INLINE void double_each(const T* s, T* o) { o[0] = o[1] = s[0]; }
    template <typename T> static VEXA_DETAIL_INLINE void take_even(const T* s, T* o) { o[0] = s[0]; }
    static VEXA_DETAIL_INLINE void halve_pairs(const unsigned char* s, unsigned char* o) {
        o[0] = (unsigned char)(((unsigned int)s[0] + s[1]) >> 1);
    }
    template <typename T> static VEXA_DETAIL_INLINE void halve_lines(const T* a, const T* b, T* o) {
        o[0] = (T)(((unsigned int)a[0] + b[0]) >> 1);
    }
    static VEXA_DETAIL_INLINE void quarter_quads(const unsigned char* s, unsigned char* o) {
        o[0] = (unsigned char)(((unsigned int)s[0] + s[1] + s[2] + s[3]) >> 2);
    }
    // The truncated mean of the truncated pair means of two rows: a halving along both axes.
    static VEXA_DETAIL_INLINE void halve_squares(const unsigned char* a, const unsigned char* b, unsigned char* o) {
        o[0] = (unsigned char)(((((unsigned int)a[0] + a[1]) >> 1) + (((unsigned int)b[0] + b[1]) >> 1)) >> 1);
    }
    template <typename T, typename Index>
    static VEXA_DETAIL_INLINE void gather_values(const T* row, const Index* xs, T* o) { o[0] = row[xs[0]]; }

    // Integer vectors (u): V::B byte lanes for the byte kernels, or V::W 32-bit lanes for the
    // 32-bit ones; the plain set's u holds one byte (0..255) or one 32-bit value. Bitwise
    // operations work on either; a comparison gives lanes of all ones or all zeros.
    using u = std::uint32_t;
    static VEXA_DETAIL_INLINE u load_bytes(const unsigned char* p) { return p[0]; }
    static VEXA_DETAIL_INLINE void store_bytes(unsigned char* p, u v) { p[0] = (unsigned char)v; }
    template <typename T> static VEXA_DETAIL_INLINE u load32(const T* p) { return (std::uint32_t)p[0]; }
    template <typename T> static VEXA_DETAIL_INLINE void store32(T* p, u v) { p[0] = (T)v; }
    static VEXA_DETAIL_INLINE u set8(unsigned char v) { return v; }
    static VEXA_DETAIL_INLINE u set32(std::uint32_t v) { return v; }
    static VEXA_DETAIL_INLINE u bit_and(u a, u b) { return a & b; }
    static VEXA_DETAIL_INLINE u bit_or(u a, u b) { return a | b; }
    // a where the mask is set, b elsewhere.
    static VEXA_DETAIL_INLINE u select(u mask, u a, u b) { return (mask & a) | (~mask & b); }
    static VEXA_DETAIL_INLINE u eq32(u a, u b) { return a == b ? 0xFFFFFFFFU : 0U; }
    // Whether every lane of a comparison's result is set.
    static VEXA_DETAIL_INLINE bool all_set(u mask) { return mask == 0xFFFFFFFFU; }
    // Each byte shifted within its lane; bits shifted out of a byte are lost.
    template <int S> static VEXA_DETAIL_INLINE u bytes_right(u v) { return v >> S; }
    template <int S> static VEXA_DETAIL_INLINE u bytes_left(u v) { return (v << S) & 0xFFU; }
    // B bytes from B 32-bit values: their low 8 bits; the high 32 bits of their products with
    // 255 (each at most 254).
    template <typename T> static VEXA_DETAIL_INLINE u low_bytes32(const T* p) { return (unsigned char)p[0]; }
    static VEXA_DETAIL_INLINE u high_bytes255(const std::uint32_t* p) {
        return (u)(((std::uint64_t)p[0] * 255U) >> 32);
    }
    // Byte lanes interleaved into 2 B or 4 B bytes: o[2j] = a_j, o[2j + 1] = b_j; o[4j + q] = the
    // j-th byte of the q-th argument.
    static VEXA_DETAIL_INLINE void store_zip2(unsigned char* o, u a, u b) {
        o[0] = (unsigned char)a; o[1] = (unsigned char)b;
    }
    static VEXA_DETAIL_INLINE void store_zip4(unsigned char* o, u a, u b, u c, u d) {
        o[0] = (unsigned char)a; o[1] = (unsigned char)b; o[2] = (unsigned char)c; o[3] = (unsigned char)d;
    }
};

// ---- SSE2: four floats, sixteen bytes ------------------------------------------------------

#if defined(__SSE2__)
struct sse2_vectors {
    static constexpr std::size_t W = 4, B = 16;
    using f = __m128;
    static VEXA_DETAIL_INLINE f loadf(const float* p) { return _mm_loadu_ps(p); }
    static VEXA_DETAIL_INLINE void storef(float* p, f v) { _mm_storeu_ps(p, v); }
    static VEXA_DETAIL_INLINE f set1(float v) { return _mm_set1_ps(v); }
    static VEXA_DETAIL_INLINE f add(f a, f b) { return _mm_add_ps(a, b); }
    static VEXA_DETAIL_INLINE f sub(f a, f b) { return _mm_sub_ps(a, b); }
    static VEXA_DETAIL_INLINE f mul(f a, f b) { return _mm_mul_ps(a, b); }
    static VEXA_DETAIL_INLINE f div(f a, f b) { return _mm_div_ps(a, b); }
    static VEXA_DETAIL_INLINE f min(f a, f b) { return _mm_min_ps(a, b); }
    static VEXA_DETAIL_INLINE f max(f a, f b) { return _mm_max_ps(a, b); }
    static VEXA_DETAIL_INLINE f gather(const float* P, const unsigned int* I) {
        return _mm_setr_ps(P[I[0]], P[I[1]], P[I[2]], P[I[3]]);
    }
    // The two reads of a pair are adjacent: one 64-bit load each, then split.
    static VEXA_DETAIL_INLINE void gather_pairs(const float* P, const unsigned int* J, f& left, f& right) {
        const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64*)(P + J[0])), (const __m64*)(P + J[1]));
        const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64*)(P + J[2])), (const __m64*)(P + J[3]));
        left = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        right = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    }
    // SSE2 has no byte shuffle: each pair is one 16-bit load, two pairs are joined in a 32-bit
    // word (kept in named values: GCC keeps an array of them in memory), and the 16-bit lanes
    // widened to 32 bits hold a pair each, left below right.
    static VEXA_DETAIL_INLINE std::uint32_t pair16(const unsigned char* p) {
        std::uint16_t v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static VEXA_DETAIL_INLINE void gather_byte_pairs(const unsigned char* Q, const unsigned int* J, f& left, f& right) {
        const std::uint32_t lo = pair16(Q + J[0]) | (pair16(Q + J[1]) << 16);
        const std::uint32_t hi = pair16(Q + J[2]) | (pair16(Q + J[3]) << 16);
        const __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)lo), _mm_cvtsi32_si128((int)hi));
        const __m128i w = _mm_unpacklo_epi8(v, _mm_setzero_si128());
        left = _mm_cvtepi32_ps(_mm_and_si128(w, _mm_set1_epi32(0xFF)));
        right = _mm_cvtepi32_ps(_mm_srli_epi32(w, 16));
    }
    // The taps of four outputs, gathered one by one and transposed: I_q holds tap q of each.
    static VEXA_DETAIL_INLINE void gather_taps(const float* P, const unsigned int* k, f& I0, f& I1, f& I2, f& I3) {
        I0 = _mm_setr_ps(P[k[0]], P[k[1]], P[k[2]], P[k[3]]);
        I1 = _mm_setr_ps(P[k[4]], P[k[5]], P[k[6]], P[k[7]]);
        I2 = _mm_setr_ps(P[k[8]], P[k[9]], P[k[10]], P[k[11]]);
        I3 = _mm_setr_ps(P[k[12]], P[k[13]], P[k[14]], P[k[15]]);
        _MM_TRANSPOSE4_PS(I0, I1, I2, I3);
    }
    static VEXA_DETAIL_INLINE f to_float(const unsigned char* p) {
        int v;
        __builtin_memcpy(&v, p, 4);
        const __m128i zero = _mm_setzero_si128();
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
    }
    static VEXA_DETAIL_INLINE void bytes_to4(const unsigned char* p, f& a, f& b, f& c, f& d) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i v = _mm_loadu_si128((const __m128i*)p);
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        a = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
        b = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
        c = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
        d = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
    }
    // Values in [0, 256) pass the saturating packs unchanged.
    static VEXA_DETAIL_INLINE void trunc_bytes1(unsigned char* p, f v) {
        const __m128i w = _mm_packs_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128());
        const int b = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
        __builtin_memcpy(p, &b, 4);
    }
    static VEXA_DETAIL_INLINE void trunc_bytes4(unsigned char* p, f a, f b, f c, f d) {
        const __m128i x = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
        const __m128i y = _mm_packs_epi32(_mm_cvttps_epi32(c), _mm_cvttps_epi32(d));
        _mm_storeu_si128((__m128i*)p, _mm_packus_epi16(x, y));
    }
    // Interleaving sixteen bytes with themselves gives their 32 doubled values.
    static VEXA_DETAIL_INLINE void double_each(const unsigned char* s, unsigned char* o) {
        const __m128i v = _mm_loadu_si128((const __m128i*)s);
        _mm_storeu_si128((__m128i*)o, _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128((__m128i*)(o + 16), _mm_unpackhi_epi8(v, v));
    }
    // The even bytes of 32 as 16-bit lanes, packed back.
    static VEXA_DETAIL_INLINE void take_even(const unsigned char* s, unsigned char* o) {
        const __m128i low = _mm_set1_epi16(0x00FF);
        const __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)s), low);
        const __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i*)(s + 16)), low);
        _mm_storeu_si128((__m128i*)o, _mm_packus_epi16(a, b));
    }
    // Even and odd bytes of 32 as 16-bit lanes, added, halved and packed back.
    static VEXA_DETAIL_INLINE void halve_pairs(const unsigned char* s, unsigned char* o) {
        const __m128i low = _mm_set1_epi16(0x00FF);
        const __m128i a = _mm_loadu_si128((const __m128i*)s), b = _mm_loadu_si128((const __m128i*)(s + 16));
        const __m128i sa = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8)), 1);
        const __m128i sb = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8)), 1);
        _mm_storeu_si128((__m128i*)o, _mm_packus_epi16(sa, sb));
    }
    // The sums of four consecutive bytes of 64, shifted right by 2: pairs added as 16-bit lanes,
    // adjacent pairs by a multiply-add with ones into 32-bit lanes, then packed back.
    static VEXA_DETAIL_INLINE __m128i quads4(const unsigned char* s) {
        const __m128i v = _mm_loadu_si128((const __m128i*)s);
        const __m128i pairs = _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(v, 8));
        return _mm_srli_epi32(_mm_madd_epi16(pairs, _mm_set1_epi16(1)), 2);
    }
    static VEXA_DETAIL_INLINE void quarter_quads(const unsigned char* s, unsigned char* o) {
        const __m128i x = _mm_packs_epi32(quads4(s), quads4(s + 16)), y = _mm_packs_epi32(quads4(s + 32), quads4(s + 48));
        _mm_storeu_si128((__m128i*)o, _mm_packus_epi16(x, y));
    }
    // The pair means of sixteen bytes as 16-bit lanes (each at most 255), then the mean of the
    // two rows' means in the same lanes (their sum at most 510), packed back.
    static VEXA_DETAIL_INLINE __m128i pair_means8(const unsigned char* s) {
        const __m128i v = _mm_loadu_si128((const __m128i*)s);
        return _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(v, 8)), 1);
    }
    static VEXA_DETAIL_INLINE void halve_squares(const unsigned char* a, const unsigned char* b, unsigned char* o) {
        const __m128i x = _mm_srli_epi16(_mm_add_epi16(pair_means8(a), pair_means8(b)), 1);
        const __m128i y = _mm_srli_epi16(_mm_add_epi16(pair_means8(a + 16), pair_means8(b + 16)), 1);
        _mm_storeu_si128((__m128i*)o, _mm_packus_epi16(x, y));
    }
    // (a & b) + ((a ^ b) >> 1) is (a + b) >> 1 without the carry out of a byte
    // (a + b = 2 (a & b) + (a ^ b)); the shift of 16-bit lanes loses the bit crossing bytes.
    static VEXA_DETAIL_INLINE void halve_lines(const unsigned char* a, const unsigned char* b, unsigned char* o) {
        const __m128i x = _mm_loadu_si128((const __m128i*)a), y = _mm_loadu_si128((const __m128i*)b);
        const __m128i half = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(x, y), 1), _mm_set1_epi8(0x7F));
        _mm_storeu_si128((__m128i*)o, _mm_add_epi8(_mm_and_si128(x, y), half));
    }
    // Sixteen samples assembled two to a 16-bit lane and stored at once. (GCC's -O3 turns the
    // plain loop into emulated vector gathers that run slower than the scalar loop.)
    template <typename Index>
    static VEXA_DETAIL_INLINE void gather_values(const unsigned char* row, const Index* o, unsigned char* out) {
        __m128i v = _mm_cvtsi32_si128((int)row[o[0]] | ((int)row[o[1]] << 8));
        v = _mm_insert_epi16(v, (int)row[o[2]] | ((int)row[o[3]] << 8), 1);
        v = _mm_insert_epi16(v, (int)row[o[4]] | ((int)row[o[5]] << 8), 2);
        v = _mm_insert_epi16(v, (int)row[o[6]] | ((int)row[o[7]] << 8), 3);
        v = _mm_insert_epi16(v, (int)row[o[8]] | ((int)row[o[9]] << 8), 4);
        v = _mm_insert_epi16(v, (int)row[o[10]] | ((int)row[o[11]] << 8), 5);
        v = _mm_insert_epi16(v, (int)row[o[12]] | ((int)row[o[13]] << 8), 6);
        v = _mm_insert_epi16(v, (int)row[o[14]] | ((int)row[o[15]] << 8), 7);
        _mm_storeu_si128((__m128i*)out, v);
    }

    // Integer vectors: sixteen bytes or four 32-bit values.
    using u = __m128i;
    static VEXA_DETAIL_INLINE u load_bytes(const unsigned char* p) { return _mm_loadu_si128((const __m128i*)p); }
    static VEXA_DETAIL_INLINE void store_bytes(unsigned char* p, u v) { _mm_storeu_si128((__m128i*)p, v); }
    template <typename T> static VEXA_DETAIL_INLINE u load32(const T* p) {
        static_assert(sizeof(T) == 4, "32-bit lanes");
        return _mm_loadu_si128((const __m128i*)p);
    }
    template <typename T> static VEXA_DETAIL_INLINE void store32(T* p, u v) {
        static_assert(sizeof(T) == 4, "32-bit lanes");
        _mm_storeu_si128((__m128i*)p, v);
    }
    static VEXA_DETAIL_INLINE u set8(unsigned char v) { return _mm_set1_epi8((char)v); }
    static VEXA_DETAIL_INLINE u set32(std::uint32_t v) { return _mm_set1_epi32((int)v); }
    static VEXA_DETAIL_INLINE u bit_and(u a, u b) { return _mm_and_si128(a, b); }
    static VEXA_DETAIL_INLINE u bit_or(u a, u b) { return _mm_or_si128(a, b); }
    static VEXA_DETAIL_INLINE u select(u mask, u a, u b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    static VEXA_DETAIL_INLINE u eq32(u a, u b) { return _mm_cmpeq_epi32(a, b); }
    static VEXA_DETAIL_INLINE bool all_set(u mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
    // SSE2 shifts 16-bit lanes; the bits that cross from the neighbouring byte are masked off.
    template <int S> static VEXA_DETAIL_INLINE u bytes_right(u v) {
        return _mm_and_si128(_mm_srli_epi16(v, S), _mm_set1_epi8((char)(0xFF >> S)));
    }
    template <int S> static VEXA_DETAIL_INLINE u bytes_left(u v) {
        return _mm_and_si128(_mm_slli_epi16(v, S), _mm_set1_epi8((char)((0xFF << S) & 0xFF)));
    }
    // Masked to 8 bits, the values pass the signed saturating packs unchanged.
    template <typename T> static VEXA_DETAIL_INLINE u low_bytes32(const T* p) {
        static_assert(sizeof(T) == 4, "32-bit values");
        const __m128i low = _mm_set1_epi32(0xFF);
        const __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)p), low);
        const __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i*)(p + 4)), low);
        const __m128i c = _mm_and_si128(_mm_loadu_si128((const __m128i*)(p + 8)), low);
        const __m128i d = _mm_and_si128(_mm_loadu_si128((const __m128i*)(p + 12)), low);
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }
    // The high halves of the 64-bit products of the even and of the odd lanes, put back in lane
    // order.
    static VEXA_DETAIL_INLINE __m128i high_products4(__m128i v, __m128i k) {
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(v, k), 32);
        const __m128i odd = _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(v, 32), k), _mm_set_epi32(-1, 0, -1, 0));
        return _mm_or_si128(even, odd);
    }
    static VEXA_DETAIL_INLINE u high_bytes255(const std::uint32_t* p) {
        const __m128i kk = _mm_set1_epi32(255);
        const __m128i a = high_products4(_mm_loadu_si128((const __m128i*)p), kk);
        const __m128i b = high_products4(_mm_loadu_si128((const __m128i*)(p + 4)), kk);
        const __m128i c = high_products4(_mm_loadu_si128((const __m128i*)(p + 8)), kk);
        const __m128i d = high_products4(_mm_loadu_si128((const __m128i*)(p + 12)), kk);
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }
    static VEXA_DETAIL_INLINE void store_zip2(unsigned char* o, u a, u b) {
        _mm_storeu_si128((__m128i*)o, _mm_unpacklo_epi8(a, b));
        _mm_storeu_si128((__m128i*)(o + 16), _mm_unpackhi_epi8(a, b));
    }
    static VEXA_DETAIL_INLINE void store_zip4(unsigned char* o, u a, u b, u c, u d) {
        const __m128i ab1 = _mm_unpacklo_epi8(a, b), ab2 = _mm_unpackhi_epi8(a, b);
        const __m128i cd1 = _mm_unpacklo_epi8(c, d), cd2 = _mm_unpackhi_epi8(c, d);
        _mm_storeu_si128((__m128i*)o, _mm_unpacklo_epi16(ab1, cd1));
        _mm_storeu_si128((__m128i*)(o + 16), _mm_unpackhi_epi16(ab1, cd1));
        _mm_storeu_si128((__m128i*)(o + 32), _mm_unpacklo_epi16(ab2, cd2));
        _mm_storeu_si128((__m128i*)(o + 48), _mm_unpackhi_epi16(ab2, cd2));
    }
};
#endif

// ---- AVX2: eight floats, 32 bytes ----------------------------------------------------------
//
// AVX2's unpacks and packs work within each 128-bit half; the permutes after them put the
// values back in row order.

#if VEXA_DETAIL_AVX2_COMPILED
// The vector types of 32 bytes, by lane type, and the eight bytes of one float vector's worth.
typedef float avx2_f8 __attribute__((vector_size(32)));
typedef int avx2_i8 __attribute__((vector_size(32)));
typedef unsigned int avx2_ui8 __attribute__((vector_size(32)));
typedef short avx2_s16 __attribute__((vector_size(32)));
typedef unsigned short avx2_u16 __attribute__((vector_size(32)));
typedef char avx2_c32 __attribute__((vector_size(32)));
typedef unsigned char avx2_u32 __attribute__((vector_size(32)));
typedef long long avx2_q4 __attribute__((vector_size(32)));
typedef double avx2_d4 __attribute__((vector_size(32)));
typedef unsigned char avx2_u8 __attribute__((vector_size(8)));
typedef unsigned char avx2_u16b __attribute__((vector_size(16)));
typedef char avx2_c16 __attribute__((vector_size(16)));
typedef long long avx2_q2 __attribute__((vector_size(16)));

VEXA_DETAIL_AVX2_BEGIN
struct avx2_vectors {
    static constexpr std::size_t W = 8, B = 32;
    using f = avx2_f8;
    // Unaligned loads and stores of whole vectors.
    template <typename Vec> static VEXA_DETAIL_INLINE Vec load(const void* p) {
        Vec v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    template <typename Vec> static VEXA_DETAIL_INLINE void store(void* p, Vec v) { __builtin_memcpy(p, &v, sizeof v); }
    static VEXA_DETAIL_INLINE f loadf(const float* p) { return load<f>(p); }
    static VEXA_DETAIL_INLINE void storef(float* p, f v) { store(p, v); }
    static VEXA_DETAIL_INLINE f set1(float v) { return f{v, v, v, v, v, v, v, v}; }
    static VEXA_DETAIL_INLINE f add(f a, f b) { return a + b; }
    static VEXA_DETAIL_INLINE f sub(f a, f b) { return a - b; }
    static VEXA_DETAIL_INLINE f mul(f a, f b) { return a * b; }
    static VEXA_DETAIL_INLINE f div(f a, f b) { return a / b; }
    static VEXA_DETAIL_INLINE f min(f a, f b) { return __builtin_ia32_minps256(a, b); }
    static VEXA_DETAIL_INLINE f max(f a, f b) { return __builtin_ia32_maxps256(a, b); }
    // Gathers assembled from scalar loads: the hardware gathers are no faster on the processors
    // measured, and slower on some.
    static VEXA_DETAIL_INLINE f gather(const float* P, const unsigned int* I) {
        return f{P[I[0]], P[I[1]], P[I[2]], P[I[3]], P[I[4]], P[I[5]], P[I[6]], P[I[7]]};
    }
    // Each adjacent pair is one 64-bit load; the halves hold pairs 0, 1, 4, 5 and 2, 3, 6, 7, and
    // one shuffle per result takes the left and the right values of each.
    static VEXA_DETAIL_INLINE double pair(const float* p) {
        double d;
        __builtin_memcpy(&d, p, sizeof d);
        return d;
    }
    static VEXA_DETAIL_INLINE void gather_pairs(const float* P, const unsigned int* J, f& left, f& right) {
        const f x = (f)avx2_d4{pair(P + J[0]), pair(P + J[1]), pair(P + J[4]), pair(P + J[5])};
        const f y = (f)avx2_d4{pair(P + J[2]), pair(P + J[3]), pair(P + J[6]), pair(P + J[7])};
        left = __builtin_ia32_shufps256(x, y, 0x88);   // lanes 0, 2 of x, then of y, per half
        right = __builtin_ia32_shufps256(x, y, 0xDD);  // lanes 1, 3
    }
    // Sixteen bytes in both halves: one broadcasting load. (GCC 12 assembles the shuffle of a
    // loaded vector as a load and a permute; its builtin is the broadcast.)
    static VEXA_DETAIL_INLINE avx2_c32 broadcast16(const unsigned char* p) {
#if defined(__clang__)
        const avx2_c16 run = load<avx2_c16>(p);
        return __builtin_shufflevector(run, run, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5,
                                       6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
#else
        return (avx2_c32)__builtin_ia32_vbroadcastsi256(load<avx2_q2>(p));
#endif
    }
    // The sixteen bytes from Q + J[0] in both halves (the byte shuffle works within halves), and
    // one shuffle per result: each 32-bit lane's control is its pair's offset from J[0] in the
    // low byte (plus one for the right value) and 0x80 in the others, which gives zeros, so the
    // lane holds its byte widened.
    static VEXA_DETAIL_INLINE void gather_byte_pairs(const unsigned char* Q, const unsigned int* J, f& left, f& right) {
        const avx2_c32 both = broadcast16(Q + J[0]);
        const avx2_ui8 control = (load<avx2_ui8>(J) - J[0]) | 0x80808000U;
        left = __builtin_convertvector((avx2_i8)__builtin_ia32_pshufb256(both, (avx2_c32)control), f);
        right = __builtin_convertvector((avx2_i8)__builtin_ia32_pshufb256(both, (avx2_c32)(control + 1U)), f);
    }
    static VEXA_DETAIL_INLINE void gather_taps(const float* P, const unsigned int* k, f& I0, f& I1, f& I2, f& I3) {
        I0 = f{P[k[0]], P[k[4]], P[k[8]], P[k[12]], P[k[16]], P[k[20]], P[k[24]], P[k[28]]};
        I1 = f{P[k[1]], P[k[5]], P[k[9]], P[k[13]], P[k[17]], P[k[21]], P[k[25]], P[k[29]]};
        I2 = f{P[k[2]], P[k[6]], P[k[10]], P[k[14]], P[k[18]], P[k[22]], P[k[26]], P[k[30]]};
        I3 = f{P[k[3]], P[k[7]], P[k[11]], P[k[15]], P[k[19]], P[k[23]], P[k[27]], P[k[31]]};
    }
    // Eight bytes widened to 32-bit lanes by one zero-extending move, then converted. (GCC 12
    // assembles the widening conversion of eight bytes lane by lane; its builtin is the move.)
    static VEXA_DETAIL_INLINE avx2_i8 widen(const unsigned char* p) {
#if defined(__clang__)
        return __builtin_convertvector(load<avx2_u8>(p), avx2_i8);
#else
        long long q;
        __builtin_memcpy(&q, p, sizeof q);
        return __builtin_ia32_pmovzxbd256((avx2_c16)avx2_q2{q, 0});
#endif
    }
    static VEXA_DETAIL_INLINE f to_float(const unsigned char* p) { return __builtin_convertvector(widen(p), f); }
    static VEXA_DETAIL_INLINE void bytes_to4(const unsigned char* p, f& a, f& b, f& c, f& d) {
        a = to_float(p); b = to_float(p + 8); c = to_float(p + 16); d = to_float(p + 24);
    }
    // Truncated to 32-bit lanes; values in [0, 256) pass the saturating packs unchanged. The packs
    // work within each 128-bit half; the permute puts the 32-bit groups back in row order.
    static VEXA_DETAIL_INLINE avx2_i8 trunc(f v) { return __builtin_convertvector(v, avx2_i8); }
    static VEXA_DETAIL_INLINE avx2_i8 pack_bytes(avx2_i8 a, avx2_i8 b, avx2_i8 c, avx2_i8 d) {
        const avx2_s16 x = __builtin_ia32_packssdw256(a, b), y = __builtin_ia32_packssdw256(c, d);
        // Halves hold a0-3 b0-3 c0-3 d0-3 | a4-7 b4-7 c4-7 d4-7 as 32-bit groups.
        const avx2_i8 bytes = (avx2_i8)__builtin_ia32_packuswb256(x, y);
        return __builtin_ia32_permvarsi256(bytes, avx2_i8{0, 4, 1, 5, 2, 6, 3, 7});
    }
    static VEXA_DETAIL_INLINE void trunc_bytes1(unsigned char* p, f v) {
        const avx2_i8 i = trunc(v), bytes = pack_bytes(i, i, i, i);  // v's eight bytes first
        __builtin_memcpy(p, &bytes, 8);
    }
    static VEXA_DETAIL_INLINE void trunc_bytes4(unsigned char* p, f a, f b, f c, f d) {
        store(p, pack_bytes(trunc(a), trunc(b), trunc(c), trunc(d)));
    }
    // Sixteen bytes widened to 16-bit lanes by one zero-extending move (GCC 12 splits the
    // conversion in two halves; its builtin is the move); times 257 each lane holds its byte twice.
    static VEXA_DETAIL_INLINE avx2_u16 widen_bytes(const unsigned char* p) {
#if defined(__clang__)
        return __builtin_convertvector(load<avx2_u16b>(p), avx2_u16);
#else
        return (avx2_u16)__builtin_ia32_pmovzxbw256(load<avx2_c16>(p));
#endif
    }
    static VEXA_DETAIL_INLINE void double_each(const unsigned char* s, unsigned char* o) {
        store(o, widen_bytes(s) * (unsigned short)257);
        store(o + 32, widen_bytes(s + 16) * (unsigned short)257);
    }
    // The even bytes of 64 as 16-bit lanes, packed (within halves) and put back in order.
    static VEXA_DETAIL_INLINE avx2_q4 pack_words(avx2_u16 a, avx2_u16 b) {
        return __builtin_ia32_permdi256((avx2_q4)__builtin_ia32_packuswb256((avx2_s16)a, (avx2_s16)b), 0xD8);
    }
    static VEXA_DETAIL_INLINE void take_even(const unsigned char* s, unsigned char* o) {
        const unsigned short low = 0x00FF;
        store(o, pack_words(load<avx2_u16>(s) & low, load<avx2_u16>(s + 32) & low));
    }
    static VEXA_DETAIL_INLINE void halve_pairs(const unsigned char* s, unsigned char* o) {
        const unsigned short low = 0x00FF;
        const avx2_u16 a = load<avx2_u16>(s), b = load<avx2_u16>(s + 32);
        store(o, pack_words(((a & low) + (a >> 8)) >> 1, ((b & low) + (b >> 8)) >> 1));
    }
    // (a & b) + ((a ^ b) >> 1) is (a + b) >> 1 without the carry out of a byte
    // (a + b = 2 (a & b) + (a ^ b)); the shift of 16-bit lanes loses the bit crossing bytes.
    static VEXA_DETAIL_INLINE void halve_lines(const unsigned char* a, const unsigned char* b, unsigned char* o) {
        const avx2_u32 x = load<avx2_u32>(a), y = load<avx2_u32>(b);
        const avx2_u32 half = (avx2_u32)((avx2_u16)(x ^ y) >> 1) & (unsigned char)0x7F;
        store(o, (avx2_u32)((x & y) + half));
    }
    // The sums of four consecutive bytes of 32, shifted right by 2: pairs added as 16-bit lanes,
    // adjacent pairs by a multiply-add with ones into 32-bit lanes.
    static VEXA_DETAIL_INLINE avx2_i8 quads8(const unsigned char* s) {
        const avx2_u16 v = load<avx2_u16>(s);
        const avx2_s16 pairs = (avx2_s16)((v & (unsigned short)0x00FF) + (v >> 8));
        const avx2_s16 ones = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        return __builtin_ia32_pmaddwd256(pairs, ones) >> 2;
    }
    static VEXA_DETAIL_INLINE void quarter_quads(const unsigned char* s, unsigned char* o) {
        store(o, pack_bytes(quads8(s), quads8(s + 32), quads8(s + 64), quads8(s + 96)));
    }
    // As SSE2's: pair means in 16-bit lanes, the rows' means added and halved, packed.
    static VEXA_DETAIL_INLINE avx2_u16 pair_means16(const unsigned char* s) {
        const avx2_u16 v = load<avx2_u16>(s);
        return ((v & (unsigned short)0x00FF) + (v >> 8)) >> 1;
    }
    static VEXA_DETAIL_INLINE void halve_squares(const unsigned char* a, const unsigned char* b, unsigned char* o) {
        store(o,
              pack_words((pair_means16(a) + pair_means16(b)) >> 1, (pair_means16(a + 32) + pair_means16(b + 32)) >> 1));
    }
    // Bytes have no hardware gather; two SSE2 assemblies.
    template <typename Index>
    static VEXA_DETAIL_INLINE void gather_values(const unsigned char* row, const Index* o, unsigned char* out) {
        sse2_vectors::gather_values(row, o, out);
        sse2_vectors::gather_values(row, o + 16, out + 16);
    }

    // Integer vectors: 32 bytes or eight 32-bit values.
    using u = avx2_u32;
    static VEXA_DETAIL_INLINE u load_bytes(const unsigned char* p) { return load<u>(p); }
    static VEXA_DETAIL_INLINE void store_bytes(unsigned char* p, u v) { store(p, v); }
    template <typename T> static VEXA_DETAIL_INLINE u load32(const T* p) {
        static_assert(sizeof(T) == 4, "32-bit lanes");
        return load<u>(p);
    }
    template <typename T> static VEXA_DETAIL_INLINE void store32(T* p, u v) {
        static_assert(sizeof(T) == 4, "32-bit lanes");
        store(p, v);
    }
    static VEXA_DETAIL_INLINE u set8(unsigned char v) { return u{} + v; }
    static VEXA_DETAIL_INLINE u set32(std::uint32_t v) { return (u)(avx2_i8{} + (int)v); }
    static VEXA_DETAIL_INLINE u bit_and(u a, u b) { return a & b; }
    static VEXA_DETAIL_INLINE u bit_or(u a, u b) { return a | b; }
    static VEXA_DETAIL_INLINE u select(u mask, u a, u b) { return (mask & a) | (~mask & b); }
    static VEXA_DETAIL_INLINE u eq32(u a, u b) { return (u)((avx2_i8)a == (avx2_i8)b); }
    static VEXA_DETAIL_INLINE bool all_set(u mask) { return __builtin_ia32_pmovmskb256((avx2_c32)mask) == -1; }
    // Shifts of 16-bit lanes; the bits that cross from the neighbouring byte are masked off.
    template <int S> static VEXA_DETAIL_INLINE u bytes_right(u v) {
        return (u)((avx2_u16)v >> S) & (unsigned char)(0xFF >> S);
    }
    template <int S> static VEXA_DETAIL_INLINE u bytes_left(u v) {
        return (u)((avx2_u16)v << S) & (unsigned char)((0xFF << S) & 0xFF);
    }
    template <typename T> static VEXA_DETAIL_INLINE u low_bytes32(const T* p) {
        static_assert(sizeof(T) == 4, "32-bit values");
        const int low = 0xFF;
        return (u)pack_bytes(load<avx2_i8>(p) & low, load<avx2_i8>(p + 8) & low, load<avx2_i8>(p + 16) & low,
                             load<avx2_i8>(p + 24) & low);
    }
    // (v * 255) >> 32 without 64-bit products: v * 255 = v * 256 - v, so its high
    // word is v >> 24, less the borrow of the low word, which occurs when (v << 8) mod 2^32 < v.
    static VEXA_DETAIL_INLINE avx2_i8 high255(avx2_ui8 v) {
        return (avx2_i8)((v >> 24) + (avx2_ui8)((v << 8) < v));  // a true comparison is -1
    }
    static VEXA_DETAIL_INLINE u high_bytes255(const std::uint32_t* p) {
        return (u)pack_bytes(high255(load<avx2_ui8>(p)), high255(load<avx2_ui8>(p + 8)),
                             high255(load<avx2_ui8>(p + 16)), high255(load<avx2_ui8>(p + 24)));
    }
    // Interleaving by widening: bytes zero-extended to 16-bit (or 32-bit) lanes, the others
    // shifted into the higher bytes of each lane.
    static VEXA_DETAIL_INLINE avx2_u16 widen16(const unsigned char* p) {
        return __builtin_convertvector(load<avx2_u16b>(p), avx2_u16);
    }
    static VEXA_DETAIL_INLINE void store_zip2(unsigned char* o, u a, u b) {
        unsigned char t[2][32];
        store(t[0], a);
        store(t[1], b);
        store(o, widen16(t[0]) | (avx2_u16)(widen16(t[1]) << 8));
        store(o + 32, widen16(t[0] + 16) | (avx2_u16)(widen16(t[1] + 16) << 8));
    }
    static VEXA_DETAIL_INLINE void store_zip4(unsigned char* o, u a, u b, u c, u d) {
        unsigned char t[4][32];
        store(t[0], a);
        store(t[1], b);
        store(t[2], c);
        store(t[3], d);
        for (int g = 0; g < 4; ++g)
            store(o + 32 * g, widen(t[0] + 8 * g) | (widen(t[1] + 8 * g) << 8) | (widen(t[2] + 8 * g) << 16) |
                                  (widen(t[3] + 8 * g) << 24));
    }
};
VEXA_DETAIL_AVX2_END
#endif

}  // namespace detail
}  // namespace vexa_library

#endif
