// The vector primitives the Blobs Editor's kernels are written against, one set per instruction
// set, in the shape of the library's own: a kernel is written once, as a body that names its
// vectors and operations through a set `V`, and the body is compiled once per set (see
// blob_plan.h, blob_scene.h and blob_shading.h), so that the same source gives
// - plain_vectors: one value per "vector" (W = 1), ordinary C++ arithmetic, for processors
//   without vector instructions and for the ends of rows;
// - sse2_vectors: four floats or 32-bit values, eight 16-bit values, sixteen bytes: SSE2, the
//   x86-64 baseline (compiled whenever the compiler targets it);
// - avx2_vectors: twice as many, AVX2, compiled for that instruction set by a target region
//   (BLOB_AVX2_BEGIN/END) whatever -m flags the editor is built with, and only run when the
//   library's vexa::simd_level() says the processor has it and its ceiling allows it.
// The editor chooses the level once per frame (or per call) from vexa::simd_level() and runs the
// highest set it allows; the next set below finishes what is left of a row, and the scalar
// definitions beside each kernel (exact_narrow_term, add_terms_plain, shade_one) the rest.
//
// Every primitive does, lane by lane, what the plain definition does on its one value, with the
// same roundings, so every set gives the same bytes. Only the operations the editor's three
// kernels need are here: the float estimate of a row of terms, byte terms added to 16- or 32-bit
// sums, and the shading of 16-bit lanes of sums.
//
// Integer vectors (V::u) hold W 32-bit lanes, 2 W 16-bit lanes or B bytes, as the kernel reads
// them; a comparison gives lanes of all ones or all zeros.
#ifndef BLOB_EDITOR_BLOB_VECTOR_H
#define BLOB_EDITOR_BLOB_VECTOR_H

#include "blob_build.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Whether the SSE2 and the AVX2 sets are compiled. The AVX2 set needs a compiler that targets AVX2
// per function (GCC and clang on x86); the processor is asked at run time, by the library.
#if defined(__SSE2__)
#define BLOB_SSE2_COMPILED 1
#else
#define BLOB_SSE2_COMPILED 0
#endif
#if BLOB_SSE2_COMPILED && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define BLOB_AVX2_COMPILED 1
#else
#define BLOB_AVX2_COMPILED 0
#endif

#if BLOB_AVX2_COMPILED
#include <immintrin.h>
#elif BLOB_SSE2_COMPILED
#include <emmintrin.h>
#endif

// The region that compiles every function defined inside it, lambdas included, for AVX2.
#if BLOB_AVX2_COMPILED
#if defined(__clang__)
#define BLOB_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define BLOB_AVX2_END _Pragma("clang attribute pop")
#else
#define BLOB_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define BLOB_AVX2_END _Pragma("GCC pop_options")
#endif
#endif

namespace blob_editor {

// The primitives sit in the exact region too: GCC inlines a function only into functions of the
// same optimisation options (see blob_build.h), and a multiply followed by an add must stay two
// roundings.
BLOB_EXACT_BEGIN

namespace detail {

// The mask of the low `lanes` bits of a lane-bit word (lanes <= 32).
constexpr unsigned int low_lanes(std::size_t lanes) { return lanes >= 32 ? ~0U : (1U << lanes) - 1U; }

// ---- plain: one value per vector ------------------------------------------------------------

struct plain_vectors {
    static constexpr std::size_t W = 1;
    using f = float;
    using u = std::uint32_t;
    static BLOB_INLINE f loadf(const float* p) { return *p; }
    static BLOB_INLINE f set1(float v) { return v; }
    static BLOB_INLINE f add(f a, f b) { return a + b; }
    static BLOB_INLINE f sub(f a, f b) { return a - b; }
    static BLOB_INLINE f mul(f a, f b) { return a * b; }
    // Floats truncated toward zero to 32-bit integers (the kernels' values lie well inside int).
    static BLOB_INLINE u trunc(f v) { return (u)(std::int32_t)v; }
    static BLOB_INLINE u set32(std::uint32_t v) { return v; }
    static BLOB_INLINE u bit_and(u a, u b) { return a & b; }
    static BLOB_INLINE u eq32(u a, u b) { return a == b ? ~0U : 0U; }
    // Bit k of the result is the top bit of 32-bit lane k of a comparison's result.
    static BLOB_INLINE unsigned int lane_bits(u mask) { return mask >> 31; }
    // 32-bit lanes holding 0..255 stored as W (or 4 W) bytes.
    static BLOB_INLINE void store_bytes1(unsigned char* p, u a) { *p = (unsigned char)a; }
    static BLOB_INLINE void store_bytes4(unsigned char* p, u a, u b, u c, u d) {
        p[0] = (unsigned char)a;
        p[1] = (unsigned char)b;
        p[2] = (unsigned char)c;
        p[3] = (unsigned char)d;
    }
};

// ---- SSE2: four floats, sixteen bytes ------------------------------------------------------

#if BLOB_SSE2_COMPILED
struct sse2_vectors {
    static constexpr std::size_t W = 4, B = 16;
    using f = __m128;
    using u = __m128i;
    static BLOB_INLINE f loadf(const float* p) { return _mm_loadu_ps(p); }
    static BLOB_INLINE f set1(float v) { return _mm_set1_ps(v); }
    static BLOB_INLINE f add(f a, f b) { return _mm_add_ps(a, b); }
    static BLOB_INLINE f sub(f a, f b) { return _mm_sub_ps(a, b); }
    static BLOB_INLINE f mul(f a, f b) { return _mm_mul_ps(a, b); }
    static BLOB_INLINE u trunc(f v) { return _mm_cvttps_epi32(v); }

    static BLOB_INLINE u load(const void* p) { return _mm_loadu_si128((const __m128i*)p); }
    static BLOB_INLINE void store(void* p, u v) { _mm_storeu_si128((__m128i*)p, v); }
    static BLOB_INLINE u set32(std::uint32_t v) { return _mm_set1_epi32((int)v); }
    static BLOB_INLINE u set16(std::uint16_t v) { return _mm_set1_epi16((short)v); }
    static BLOB_INLINE u bit_and(u a, u b) { return _mm_and_si128(a, b); }
    static BLOB_INLINE u bit_or(u a, u b) { return _mm_or_si128(a, b); }
    // a where the mask is set, b elsewhere.
    static BLOB_INLINE u select(u mask, u a, u b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    static BLOB_INLINE u eq32(u a, u b) { return _mm_cmpeq_epi32(a, b); }
    static BLOB_INLINE unsigned int lane_bits(u mask) { return (unsigned int)_mm_movemask_ps(_mm_castsi128_ps(mask)); }
    // Whether every bit is clear.
    static BLOB_INLINE bool none_set(u v) {
        return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF;
    }
    static BLOB_INLINE u add16(u a, u b) { return _mm_add_epi16(a, b); }
    static BLOB_INLINE u add32(u a, u b) { return _mm_add_epi32(a, b); }

    // Values 0..255 pass the saturating packs unchanged.
    static BLOB_INLINE void store_bytes1(unsigned char* p, u a) {
        const __m128i w = _mm_packs_epi32(a, a);
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
        std::memcpy(p, &bytes, 4);
    }
    static BLOB_INLINE void store_bytes4(unsigned char* p, u a, u b, u c, u d) {
        store(p, _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    }
    // B bytes widened with zeros to 16-bit lanes (two vectors) or to 32-bit lanes (four), in order.
    static BLOB_INLINE void widen_bytes16(const unsigned char* p, u& lo, u& hi) {
        const __m128i zero = _mm_setzero_si128(), v = load(p);
        lo = _mm_unpacklo_epi8(v, zero);
        hi = _mm_unpackhi_epi8(v, zero);
    }
    static BLOB_INLINE void widen_bytes32(const unsigned char* p, u& a, u& b, u& c, u& d) {
        const __m128i zero = _mm_setzero_si128();
        u lo, hi;
        widen_bytes16(p, lo, hi);
        a = _mm_unpacklo_epi16(lo, zero);
        b = _mm_unpackhi_epi16(lo, zero);
        c = _mm_unpacklo_epi16(hi, zero);
        d = _mm_unpackhi_epi16(hi, zero);
    }

    // 16-bit lanes of values below 2^15, where the signed operations are the unsigned ones.
    // Two vectors of 32-bit values below 2^15 as one of 16-bit lanes, in order.
    static BLOB_INLINE u pack16(u a, u b) { return _mm_packs_epi32(a, b); }
    static BLOB_INLINE u min16(u a, u b) { return _mm_min_epi16(a, b); }
    static BLOB_INLINE u half16(u v) { return _mm_srli_epi16(v, 1); }
    // The squared norms R^2 + G^2 + B^2 of 2 W pixels as 32-bit lanes, from the multiply-adds of
    // (R, G) and (B, 0) pairs: exact for values below 2^15, and wrapping as unsigned arithmetic
    // does. They are returned with the sign bit flipped, so that the signed comparison of
    // `below` orders them as unsigned values, and in the lane order that `below` packs back into
    // pixel order.
    static BLOB_INLINE void norms(u R, u G, u B, u& N0, u& N1) {
        const __m128i zero = _mm_setzero_si128(), sign = _mm_set1_epi32((int)0x80000000U);
        const __m128i rg0 = _mm_unpacklo_epi16(R, G), rg1 = _mm_unpackhi_epi16(R, G);
        const __m128i b0 = _mm_unpacklo_epi16(B, zero), b1 = _mm_unpackhi_epi16(B, zero);
        N0 = _mm_xor_si128(_mm_add_epi32(_mm_madd_epi16(rg0, rg0), _mm_madd_epi16(b0, b0)), sign);
        N1 = _mm_xor_si128(_mm_add_epi32(_mm_madd_epi16(rg1, rg1), _mm_madd_epi16(b1, b1)), sign);
    }
    // The 16-bit mask of the pixels whose norm (from `norms`) is below t. The 32-bit masks (all
    // ones or zeros) narrow to 16-bit masks unchanged.
    static BLOB_INLINE u below(u N0, u N1, std::uint32_t t) {
        const __m128i ts = _mm_set1_epi32((int)(t ^ 0x80000000U));
        return _mm_packs_epi32(_mm_cmplt_epi32(N0, ts), _mm_cmplt_epi32(N1, ts));
    }
    // 2 W 16-bit lanes stored as 2 W 32-bit values.
    static BLOB_INLINE void store_widened16(unsigned int* p, u v) {
        const __m128i zero = _mm_setzero_si128();
        store(p, _mm_unpacklo_epi16(v, zero));
        store(p + 4, _mm_unpackhi_epi16(v, zero));
    }
};
#endif

// ---- AVX2: eight floats, 32 bytes ----------------------------------------------------------
//
// AVX2's unpacks and packs work within each 128-bit half; where their results must be in row
// order a permute puts them back.

#if BLOB_AVX2_COMPILED
BLOB_AVX2_BEGIN
struct avx2_vectors {
    static constexpr std::size_t W = 8, B = 32;
    using f = __m256;
    using u = __m256i;
    static BLOB_INLINE f loadf(const float* p) { return _mm256_loadu_ps(p); }
    static BLOB_INLINE f set1(float v) { return _mm256_set1_ps(v); }
    static BLOB_INLINE f add(f a, f b) { return _mm256_add_ps(a, b); }
    static BLOB_INLINE f sub(f a, f b) { return _mm256_sub_ps(a, b); }
    static BLOB_INLINE f mul(f a, f b) { return _mm256_mul_ps(a, b); }
    static BLOB_INLINE u trunc(f v) { return _mm256_cvttps_epi32(v); }

    static BLOB_INLINE u load(const void* p) { return _mm256_loadu_si256((const __m256i*)p); }
    static BLOB_INLINE void store(void* p, u v) { _mm256_storeu_si256((__m256i*)p, v); }
    static BLOB_INLINE u set32(std::uint32_t v) { return _mm256_set1_epi32((int)v); }
    static BLOB_INLINE u set16(std::uint16_t v) { return _mm256_set1_epi16((short)v); }
    static BLOB_INLINE u bit_and(u a, u b) { return _mm256_and_si256(a, b); }
    static BLOB_INLINE u bit_or(u a, u b) { return _mm256_or_si256(a, b); }
    // The masks are whole lanes of ones or zeros, so a byte blend selects them.
    static BLOB_INLINE u select(u mask, u a, u b) { return _mm256_blendv_epi8(b, a, mask); }
    static BLOB_INLINE u eq32(u a, u b) { return _mm256_cmpeq_epi32(a, b); }
    static BLOB_INLINE unsigned int lane_bits(u mask) {
        return (unsigned int)_mm256_movemask_ps(_mm256_castsi256_ps(mask));
    }
    static BLOB_INLINE bool none_set(u v) { return _mm256_testz_si256(v, v) != 0; }
    static BLOB_INLINE u add16(u a, u b) { return _mm256_add_epi16(a, b); }
    static BLOB_INLINE u add32(u a, u b) { return _mm256_add_epi32(a, b); }

    static BLOB_INLINE void store_bytes1(unsigned char* p, u a) {
        const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        _mm_storel_epi64((__m128i*)p, _mm_packus_epi16(w, w));
    }
    // The packs leave a0-3 b0-3 c0-3 d0-3 | a4-7 b4-7 c4-7 d4-7 as groups of four bytes; the
    // permute puts the groups back in order.
    static BLOB_INLINE void store_bytes4(unsigned char* p, u a, u b, u c, u d) {
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        store(p, _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    }
    // Sixteen (or eight) bytes at a time zero-extended by one move each.
    static BLOB_INLINE void widen_bytes16(const unsigned char* p, u& lo, u& hi) {
        lo = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p));
        hi = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(p + 16)));
    }
    static BLOB_INLINE void widen_bytes32(const unsigned char* p, u& a, u& b, u& c, u& d) {
        a = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)p));
        b = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(p + 8)));
        c = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(p + 16)));
        d = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(p + 24)));
    }

    // The pack works within halves (a0-3 b0-3 | a4-7 b4-7); the permute restores the order.
    static BLOB_INLINE u pack16(u a, u b) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8); }
    static BLOB_INLINE u min16(u a, u b) { return _mm256_min_epi16(a, b); }
    static BLOB_INLINE u half16(u v) { return _mm256_srli_epi16(v, 1); }
    // As the SSE2 form, within each half: N0 holds pixels 0-3 and 8-11, N1 4-7 and 12-15, and the
    // pack of `below` undoes that unpack.
    static BLOB_INLINE void norms(u R, u G, u B, u& N0, u& N1) {
        const __m256i zero = _mm256_setzero_si256(), sign = _mm256_set1_epi32((int)0x80000000U);
        const __m256i rg0 = _mm256_unpacklo_epi16(R, G), rg1 = _mm256_unpackhi_epi16(R, G);
        const __m256i b0 = _mm256_unpacklo_epi16(B, zero), b1 = _mm256_unpackhi_epi16(B, zero);
        N0 = _mm256_xor_si256(_mm256_add_epi32(_mm256_madd_epi16(rg0, rg0), _mm256_madd_epi16(b0, b0)), sign);
        N1 = _mm256_xor_si256(_mm256_add_epi32(_mm256_madd_epi16(rg1, rg1), _mm256_madd_epi16(b1, b1)), sign);
    }
    static BLOB_INLINE u below(u N0, u N1, std::uint32_t t) {
        const __m256i ts = _mm256_set1_epi32((int)(t ^ 0x80000000U));
        return _mm256_packs_epi32(_mm256_cmpgt_epi32(ts, N0), _mm256_cmpgt_epi32(ts, N1));
    }
    static BLOB_INLINE void store_widened16(unsigned int* p, u v) {
        store(p, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)));
        store(p + 8, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)));
    }
};
BLOB_AVX2_END
#endif

}  // namespace detail

BLOB_EXACT_END

}  // namespace blob_editor

#endif
