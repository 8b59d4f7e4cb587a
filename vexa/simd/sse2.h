// The SSE2 set of vector primitives: four floats, sixteen bytes, the x86-64 baseline (compiled
// whenever the compiler targets SSE2). Each primitive does, lane by lane, what the plain one
// does (simd/plain.h); the integer-lane group, which the plain set lacks, is defined here.
#ifndef VEXA_SIMD_SSE2_H
#define VEXA_SIMD_SSE2_H

#include "../detail/begin.h"

#include <cstddef>
#include <cstdint>

#include "levels.h"

#if VEXA_SIMD_SSE2_COMPILED
#include <emmintrin.h>

namespace vexa_library {
namespace vexa {

/// The SSE2 vector primitives: four floats, sixteen bytes, the x86-64 baseline. Every primitive
/// of plain_vectors, lane by lane, and the integer-lane group that only the vector sets have
/// (listed in the header).
struct sse2_vectors {
    /// @cond
    static constexpr simd level = simd::sse2;
    static constexpr std::size_t W = 4, B = 16;
    using f = __m128;
    static VEXA_SIMD_INLINE f loadf(const float* p) { return _mm_loadu_ps(p); }
    static VEXA_SIMD_INLINE void storef(float* p, f v) { _mm_storeu_ps(p, v); }
    static VEXA_SIMD_INLINE f set1(float v) { return _mm_set1_ps(v); }
    static VEXA_SIMD_INLINE f add(f a, f b) { return _mm_add_ps(a, b); }
    static VEXA_SIMD_INLINE f sub(f a, f b) { return _mm_sub_ps(a, b); }
    static VEXA_SIMD_INLINE f mul(f a, f b) { return _mm_mul_ps(a, b); }
    static VEXA_SIMD_INLINE f div(f a, f b) { return _mm_div_ps(a, b); }
    static constexpr std::size_t D = 2;
    using d = __m128d;
    static VEXA_SIMD_INLINE d loadd(const float* p) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)p)));
    }
    static VEXA_SIMD_INLINE void stored(double* p, d v) { _mm_storeu_pd(p, v); }
    static VEXA_SIMD_INLINE d set1d(double v) { return _mm_set1_pd(v); }
    static VEXA_SIMD_INLINE d addd(d a, d b) { return _mm_add_pd(a, b); }
    static VEXA_SIMD_INLINE d subd(d a, d b) { return _mm_sub_pd(a, b); }
    static VEXA_SIMD_INLINE d muld(d a, d b) { return _mm_mul_pd(a, b); }
    static VEXA_SIMD_INLINE void transposef(f* r) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
    static VEXA_SIMD_INLINE f min(f a, f b) { return _mm_min_ps(a, b); }
    static VEXA_SIMD_INLINE f max(f a, f b) { return _mm_max_ps(a, b); }
    static VEXA_SIMD_INLINE f gather(const float* P, const unsigned int* I) {
        return _mm_setr_ps(P[I[0]], P[I[1]], P[I[2]], P[I[3]]);
    }
    // The two reads of a pair are adjacent: one 64-bit load each, then split.
    static VEXA_SIMD_INLINE void gather_pairs(const float* P, const unsigned int* J, f& left, f& right) {
        const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64*)(P + J[0])), (const __m64*)(P + J[1]));
        const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64*)(P + J[2])), (const __m64*)(P + J[3]));
        left = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        right = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    }
    // SSE2 has no byte shuffle: each pair is one 16-bit load, two pairs are joined in a 32-bit
    // word (kept in named values: GCC keeps an array of them in memory), and the 16-bit lanes
    // widened to 32 bits hold a pair each, left below right.
    static VEXA_SIMD_INLINE std::uint32_t pair16(const unsigned char* p) {
        std::uint16_t v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    static VEXA_SIMD_INLINE void gather_byte_pairs(const unsigned char* Q, const unsigned int* J, f& left, f& right) {
        const std::uint32_t lo = pair16(Q + J[0]) | (pair16(Q + J[1]) << 16);
        const std::uint32_t hi = pair16(Q + J[2]) | (pair16(Q + J[3]) << 16);
        const __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)lo), _mm_cvtsi32_si128((int)hi));
        const __m128i w = _mm_unpacklo_epi8(v, _mm_setzero_si128());
        left = _mm_cvtepi32_ps(_mm_and_si128(w, _mm_set1_epi32(0xFF)));
        right = _mm_cvtepi32_ps(_mm_srli_epi32(w, 16));
    }
    // The taps of four outputs, gathered one by one and transposed: I_q holds tap q of each.
    static VEXA_SIMD_INLINE void gather_taps(const float* P, const unsigned int* k, f& I0, f& I1, f& I2, f& I3) {
        I0 = _mm_setr_ps(P[k[0]], P[k[1]], P[k[2]], P[k[3]]);
        I1 = _mm_setr_ps(P[k[4]], P[k[5]], P[k[6]], P[k[7]]);
        I2 = _mm_setr_ps(P[k[8]], P[k[9]], P[k[10]], P[k[11]]);
        I3 = _mm_setr_ps(P[k[12]], P[k[13]], P[k[14]], P[k[15]]);
        _MM_TRANSPOSE4_PS(I0, I1, I2, I3);
    }
    static VEXA_SIMD_INLINE f to_float(const unsigned char* p) {
        int v;
        __builtin_memcpy(&v, p, 4);
        const __m128i zero = _mm_setzero_si128();
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
    }
    static VEXA_SIMD_INLINE void bytes_to4(const unsigned char* p, f& a, f& b, f& c, f& d) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i v = _mm_loadu_si128((const __m128i*)p);
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        a = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
        b = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
        c = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
        d = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
    }
    // Values in [0, 256) pass the saturating packs unchanged.
    static VEXA_SIMD_INLINE void trunc_bytes1(unsigned char* p, f v) {
        const __m128i w = _mm_packs_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128());
        const int b = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
        __builtin_memcpy(p, &b, 4);
    }
    static VEXA_SIMD_INLINE void trunc_bytes4(unsigned char* p, f a, f b, f c, f d) {
        const __m128i x = _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b));
        const __m128i y = _mm_packs_epi32(_mm_cvttps_epi32(c), _mm_cvttps_epi32(d));
        _mm_storeu_si128((__m128i*)p, _mm_packus_epi16(x, y));
    }
    // Interleaving sixteen bytes with themselves gives their 32 doubled values.
    static VEXA_SIMD_INLINE void double_each(const unsigned char* s, unsigned char* o) {
        const __m128i v = _mm_loadu_si128((const __m128i*)s);
        _mm_storeu_si128((__m128i*)o, _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128((__m128i*)(o + 16), _mm_unpackhi_epi8(v, v));
    }
    // The even bytes of 32 as 16-bit lanes, packed back.
    static VEXA_SIMD_INLINE void take_even(const unsigned char* s, unsigned char* o) {
        const __m128i low = _mm_set1_epi16(0x00FF);
        const __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)s), low);
        const __m128i b = _mm_and_si128(_mm_loadu_si128((const __m128i*)(s + 16)), low);
        _mm_storeu_si128((__m128i*)o, _mm_packus_epi16(a, b));
    }
    // Even and odd bytes of 32 as 16-bit lanes, added, halved and packed back.
    static VEXA_SIMD_INLINE void halve_pairs(const unsigned char* s, unsigned char* o) {
        const __m128i low = _mm_set1_epi16(0x00FF);
        const __m128i a = _mm_loadu_si128((const __m128i*)s), b = _mm_loadu_si128((const __m128i*)(s + 16));
        const __m128i sa = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(a, low), _mm_srli_epi16(a, 8)), 1);
        const __m128i sb = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(b, low), _mm_srli_epi16(b, 8)), 1);
        _mm_storeu_si128((__m128i*)o, _mm_packus_epi16(sa, sb));
    }
    // The sums of four consecutive bytes of 64, shifted right by 2: pairs added as 16-bit lanes,
    // adjacent pairs by a multiply-add with ones into 32-bit lanes, then packed back.
    static VEXA_SIMD_INLINE __m128i quads4(const unsigned char* s) {
        const __m128i v = _mm_loadu_si128((const __m128i*)s);
        const __m128i pairs = _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(v, 8));
        return _mm_srli_epi32(_mm_madd_epi16(pairs, _mm_set1_epi16(1)), 2);
    }
    static VEXA_SIMD_INLINE void quarter_quads(const unsigned char* s, unsigned char* o) {
        const __m128i x = _mm_packs_epi32(quads4(s), quads4(s + 16)), y = _mm_packs_epi32(quads4(s + 32), quads4(s + 48));
        _mm_storeu_si128((__m128i*)o, _mm_packus_epi16(x, y));
    }
    // The pair means of sixteen bytes as 16-bit lanes (each at most 255), then the mean of the
    // two rows' means in the same lanes (their sum at most 510), packed back.
    static VEXA_SIMD_INLINE __m128i pair_means8(const unsigned char* s) {
        const __m128i v = _mm_loadu_si128((const __m128i*)s);
        return _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(v, 8)), 1);
    }
    static VEXA_SIMD_INLINE void halve_squares(const unsigned char* a, const unsigned char* b, unsigned char* o) {
        const __m128i x = _mm_srli_epi16(_mm_add_epi16(pair_means8(a), pair_means8(b)), 1);
        const __m128i y = _mm_srli_epi16(_mm_add_epi16(pair_means8(a + 16), pair_means8(b + 16)), 1);
        _mm_storeu_si128((__m128i*)o, _mm_packus_epi16(x, y));
    }
    // (a & b) + ((a ^ b) >> 1) is (a + b) >> 1 without the carry out of a byte
    // (a + b = 2 (a & b) + (a ^ b)); the shift of 16-bit lanes loses the bit crossing bytes.
    static VEXA_SIMD_INLINE void halve_lines(const unsigned char* a, const unsigned char* b, unsigned char* o) {
        const __m128i x = _mm_loadu_si128((const __m128i*)a), y = _mm_loadu_si128((const __m128i*)b);
        const __m128i half = _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(x, y), 1), _mm_set1_epi8(0x7F));
        _mm_storeu_si128((__m128i*)o, _mm_add_epi8(_mm_and_si128(x, y), half));
    }
    // Sixteen samples assembled two to a 16-bit lane and stored at once. (GCC's -O3 turns the
    // plain loop into emulated vector gathers that run slower than the scalar loop.)
    template <typename Index>
    static VEXA_SIMD_INLINE void gather_values(const unsigned char* row, const Index* o, unsigned char* out) {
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
    static VEXA_SIMD_INLINE u load_bytes(const unsigned char* p) { return _mm_loadu_si128((const __m128i*)p); }
    static VEXA_SIMD_INLINE void store_bytes(unsigned char* p, u v) { _mm_storeu_si128((__m128i*)p, v); }
    static VEXA_SIMD_INLINE u adds_bytes(u a, u b) { return _mm_adds_epu8(a, b); }
    static VEXA_SIMD_INLINE u subs_bytes(u a, u b) { return _mm_subs_epu8(a, b); }
    template <typename T> static VEXA_SIMD_INLINE u load32(const T* p) {
        static_assert(sizeof(T) == 4, "32-bit lanes");
        return _mm_loadu_si128((const __m128i*)p);
    }
    template <typename T> static VEXA_SIMD_INLINE void store32(T* p, u v) {
        static_assert(sizeof(T) == 4, "32-bit lanes");
        _mm_storeu_si128((__m128i*)p, v);
    }
    static VEXA_SIMD_INLINE u set8(unsigned char v) { return _mm_set1_epi8((char)v); }
    static VEXA_SIMD_INLINE u set32(std::uint32_t v) { return _mm_set1_epi32((int)v); }
    static VEXA_SIMD_INLINE u bit_and(u a, u b) { return _mm_and_si128(a, b); }
    static VEXA_SIMD_INLINE u bit_or(u a, u b) { return _mm_or_si128(a, b); }
    static VEXA_SIMD_INLINE u select(u mask, u a, u b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    static VEXA_SIMD_INLINE u eq32(u a, u b) { return _mm_cmpeq_epi32(a, b); }
    static VEXA_SIMD_INLINE bool all_set(u mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
    // SSE2 shifts 16-bit lanes; the bits that cross from the neighbouring byte are masked off.
    template <int S> static VEXA_SIMD_INLINE u bytes_right(u v) {
        return _mm_and_si128(_mm_srli_epi16(v, S), _mm_set1_epi8((char)(0xFF >> S)));
    }
    template <int S> static VEXA_SIMD_INLINE u bytes_left(u v) {
        return _mm_and_si128(_mm_slli_epi16(v, S), _mm_set1_epi8((char)((0xFF << S) & 0xFF)));
    }
    // Masked to 8 bits, the values pass the signed saturating packs unchanged.
    template <typename T> static VEXA_SIMD_INLINE u low_bytes32(const T* p) {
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
    static VEXA_SIMD_INLINE __m128i high_products4(__m128i v, __m128i k) {
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(v, k), 32);
        const __m128i odd = _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(v, 32), k), _mm_set_epi32(-1, 0, -1, 0));
        return _mm_or_si128(even, odd);
    }
    static VEXA_SIMD_INLINE u high_bytes255(const std::uint32_t* p) {
        const __m128i kk = _mm_set1_epi32(255);
        const __m128i a = high_products4(_mm_loadu_si128((const __m128i*)p), kk);
        const __m128i b = high_products4(_mm_loadu_si128((const __m128i*)(p + 4)), kk);
        const __m128i c = high_products4(_mm_loadu_si128((const __m128i*)(p + 8)), kk);
        const __m128i d = high_products4(_mm_loadu_si128((const __m128i*)(p + 12)), kk);
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    }
    static VEXA_SIMD_INLINE void store_zip2(unsigned char* o, u a, u b) {
        _mm_storeu_si128((__m128i*)o, _mm_unpacklo_epi8(a, b));
        _mm_storeu_si128((__m128i*)(o + 16), _mm_unpackhi_epi8(a, b));
    }
    static VEXA_SIMD_INLINE u min_bytes(u a, u b) { return _mm_min_epu8(a, b); }
    static VEXA_SIMD_INLINE u max_bytes(u a, u b) { return _mm_max_epu8(a, b); }
    static VEXA_SIMD_INLINE u eqf(f a, f b) { return _mm_castps_si128(_mm_cmpeq_ps(a, b)); }
    static VEXA_SIMD_INLINE u ltf(f a, f b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
    static VEXA_SIMD_INLINE f selectf(u mask, f a, f b) {
        const __m128 m = _mm_castsi128_ps(mask);
        return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
    }
    static VEXA_SIMD_INLINE u as_bits(f v) { return _mm_castps_si128(v); }
    static VEXA_SIMD_INLINE f as_float(u v) { return _mm_castsi128_ps(v); }
    static VEXA_SIMD_INLINE f int_to_float(u v) { return _mm_cvtepi32_ps(v); }
    static VEXA_SIMD_INLINE void store_zip4(unsigned char* o, u a, u b, u c, u d) {
        const __m128i ab1 = _mm_unpacklo_epi8(a, b), ab2 = _mm_unpackhi_epi8(a, b);
        const __m128i cd1 = _mm_unpacklo_epi8(c, d), cd2 = _mm_unpackhi_epi8(c, d);
        _mm_storeu_si128((__m128i*)o, _mm_unpacklo_epi16(ab1, cd1));
        _mm_storeu_si128((__m128i*)(o + 16), _mm_unpackhi_epi16(ab1, cd1));
        _mm_storeu_si128((__m128i*)(o + 32), _mm_unpacklo_epi16(ab2, cd2));
        _mm_storeu_si128((__m128i*)(o + 48), _mm_unpackhi_epi16(ab2, cd2));
    }

    // trunc32, lane_bits, narrow_bytes1 and narrow_bytes4 as in the plain set.
    static VEXA_SIMD_INLINE u trunc32(f v) { return _mm_cvttps_epi32(v); }
    static VEXA_SIMD_INLINE unsigned int lane_bits(u mask) { return (unsigned int)_mm_movemask_ps(_mm_castsi128_ps(mask)); }
    // Values 0..255 pass the saturating packs unchanged.
    static VEXA_SIMD_INLINE void narrow_bytes1(unsigned char* p, u a) {
        const __m128i w = _mm_packs_epi32(a, a);
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
        __builtin_memcpy(p, &bytes, 4);
    }
    static VEXA_SIMD_INLINE void narrow_bytes4(unsigned char* p, u a, u b, u c, u d) {
        _mm_storeu_si128((__m128i*)p, _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
    }
    // The integer-lane group, which only the vector sets have (their plain forms are each kernel's
    // own scalar definition). u then holds W 32-bit lanes, 2 W 16-bit lanes or B bytes, as the
    // kernel reads it; 16-bit lanes hold values below 2^15, where the signed operations are the
    // unsigned ones.
    // - loadu, storeu: a whole vector of any lane type, unaligned;
    // - set16, add16, add32: v in every 16-bit lane; sums with wrap-around per lane;
    // - none_set(v): whether every bit is clear;
    // - widen_bytes16(p, lo, hi), widen_bytes32(p, a, b, c, d): B bytes zero-extended to 16-bit
    //   lanes (two vectors) or 32-bit lanes (four), in order;
    // - pack16(a, b): two vectors of 32-bit values below 2^15 as one of 16-bit lanes, in order;
    // - min16, half16: the minimum of 16-bit lanes; each shifted right by one;
    // - norms(R, G, B, N0, N1): the squared norms R^2 + G^2 + B^2 of 2 W pixels as 32-bit lanes
    //   (exact for values below 2^15, wrapping as unsigned arithmetic does), with the sign bit
    //   flipped so that a signed comparison orders them as unsigned values, and in the lane order
    //   that `below` packs back into pixel order;
    // - below(N0, N1, t): the 16-bit mask of the pixels whose norm is below t;
    // - store_widened16(p, v): 2 W 16-bit lanes stored as 2 W 32-bit values;
    // - select_bytes(mask, a, b): a where the mask's byte is set, b elsewhere, for masks whose
    //   bytes are all ones or all zeros (the AVX2 set uses the byte blend);
    // - load_lanes3(p, a, m, c): 48 bytes per 16-byte lane as three vectors whose lane l holds
    //   bytes 0-15, 16-31 and 32-47 of the lane's 48 (lane l starts at p + 48 l);
    // - store_lanes3(p, a, m, c): the inverse, the three vectors stored as 48 bytes per lane;
    // - shuffle_lanes(v, order) (SSSE3 and AVX2): a byte shuffle within each 16-byte lane, as
    //   pshufb: byte j takes the byte order[j] & 15 of its lane, or 0 where order[j] has bit 7.
    // - sub16, mullo16: differences and products of 16-bit lanes, wrapping (the low 16 bits);
    //   mulhi16u(a, b): the high 16 bits of the products of unsigned 16-bit lanes; shr16(v, s):
    //   unsigned 16-bit lanes shifted right by s (0 to 15);
    // - madd16(a, b): the products of signed 16-bit lanes summed by pairs, a[2i] b[2i] +
    //   a[2i+1] b[2i+1], as 32-bit lanes; sra32<S>(v): signed 32-bit lanes shifted right by S
    //   (rounding down);
    // - zip16(a, b, lo, hi): the 16-bit lanes of a and b as pairs (a[x], b[x]) in 32-bit lanes, two
    //   vectors, in an order of the pairs that pack_zipped16 undoes; pack_zipped16(lo, hi): two
    //   vectors of 32-bit lanes in zip16's order, saturated to signed 16 bits, as one vector of
    //   16-bit lanes in row order; store_zip16(p, a, b): the pairs (a[x], b[x]) stored in row order
    //   at p (two vectors);
    // - pack_bytes16(a, b): two vectors of signed 16-bit lanes saturated to 0..255, as one vector of
    //   bytes in order.
    static VEXA_SIMD_INLINE u loadu(const void* p) { return _mm_loadu_si128((const __m128i*)p); }
    static VEXA_SIMD_INLINE void storeu(void* p, u v) { _mm_storeu_si128((__m128i*)p, v); }
    static VEXA_SIMD_INLINE u set16(std::uint16_t v) { return _mm_set1_epi16((short)v); }
    static VEXA_SIMD_INLINE u add16(u a, u b) { return _mm_add_epi16(a, b); }
    static VEXA_SIMD_INLINE u add32(u a, u b) { return _mm_add_epi32(a, b); }
    static VEXA_SIMD_INLINE bool none_set(u v) {
        return _mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF;
    }
    static VEXA_SIMD_INLINE void widen_bytes16(const unsigned char* p, u& lo, u& hi) {
        const __m128i zero = _mm_setzero_si128(), v = _mm_loadu_si128((const __m128i*)p);
        lo = _mm_unpacklo_epi8(v, zero);
        hi = _mm_unpackhi_epi8(v, zero);
    }
    static VEXA_SIMD_INLINE void widen_bytes32(const unsigned char* p, u& a, u& b, u& c, u& d) {
        const __m128i zero = _mm_setzero_si128();
        u lo, hi;
        widen_bytes16(p, lo, hi);
        a = _mm_unpacklo_epi16(lo, zero);
        b = _mm_unpackhi_epi16(lo, zero);
        c = _mm_unpacklo_epi16(hi, zero);
        d = _mm_unpackhi_epi16(hi, zero);
    }
    static VEXA_SIMD_INLINE u pack16(u a, u b) { return _mm_packs_epi32(a, b); }
    static VEXA_SIMD_INLINE u min16(u a, u b) { return _mm_min_epi16(a, b); }
    static VEXA_SIMD_INLINE u half16(u v) { return _mm_srli_epi16(v, 1); }
    static VEXA_SIMD_INLINE void norms(u R, u G, u B, u& N0, u& N1) {
        const __m128i zero = _mm_setzero_si128(), sign = _mm_set1_epi32((int)0x80000000U);
        const __m128i rg0 = _mm_unpacklo_epi16(R, G), rg1 = _mm_unpackhi_epi16(R, G);
        const __m128i b0 = _mm_unpacklo_epi16(B, zero), b1 = _mm_unpackhi_epi16(B, zero);
        N0 = _mm_xor_si128(_mm_add_epi32(_mm_madd_epi16(rg0, rg0), _mm_madd_epi16(b0, b0)), sign);
        N1 = _mm_xor_si128(_mm_add_epi32(_mm_madd_epi16(rg1, rg1), _mm_madd_epi16(b1, b1)), sign);
    }
    // The 32-bit masks (all ones or zeros) narrow to 16-bit masks unchanged.
    static VEXA_SIMD_INLINE u below(u N0, u N1, std::uint32_t t) {
        const __m128i ts = _mm_set1_epi32((int)(t ^ 0x80000000U));
        return _mm_packs_epi32(_mm_cmplt_epi32(N0, ts), _mm_cmplt_epi32(N1, ts));
    }
    static VEXA_SIMD_INLINE void store_widened16(unsigned int* p, u v) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128((__m128i*)p, _mm_unpacklo_epi16(v, zero));
        _mm_storeu_si128((__m128i*)(p + 4), _mm_unpackhi_epi16(v, zero));
    }
    // SSE2 has no byte blend: the masks pick the bytes.
    static VEXA_SIMD_INLINE u select_bytes(u mask, u a, u b) { return select(mask, a, b); }
    // One 16-byte lane: three loads.
    static VEXA_SIMD_INLINE void load_lanes3(const unsigned char* p, u& a, u& m, u& c) {
        a = load_bytes(p);
        m = load_bytes(p + 16);
        c = load_bytes(p + 32);
    }
    static VEXA_SIMD_INLINE void store_lanes3(unsigned char* p, u a, u m, u c) {
        store_bytes(p, a);
        store_bytes(p + 16, m);
        store_bytes(p + 32, c);
    }
    static VEXA_SIMD_INLINE u sub16(u a, u b) { return _mm_sub_epi16(a, b); }
    static VEXA_SIMD_INLINE u mullo16(u a, u b) { return _mm_mullo_epi16(a, b); }
    static VEXA_SIMD_INLINE u mulhi16u(u a, u b) { return _mm_mulhi_epu16(a, b); }
    static VEXA_SIMD_INLINE u shr16(u v, int s) { return _mm_srl_epi16(v, _mm_cvtsi32_si128(s)); }
    static VEXA_SIMD_INLINE u madd16(u a, u b) { return _mm_madd_epi16(a, b); }
    template <int S> static VEXA_SIMD_INLINE u sra32(u v) { return _mm_srai_epi32(v, S); }
    static VEXA_SIMD_INLINE void zip16(u a, u b, u& lo, u& hi) {
        lo = _mm_unpacklo_epi16(a, b);
        hi = _mm_unpackhi_epi16(a, b);
    }
    static VEXA_SIMD_INLINE u pack_zipped16(u lo, u hi) { return _mm_packs_epi32(lo, hi); }
    static VEXA_SIMD_INLINE void store_zip16(void* p, u a, u b) {
        _mm_storeu_si128((__m128i*)p, _mm_unpacklo_epi16(a, b));
        _mm_storeu_si128((__m128i*)p + 1, _mm_unpackhi_epi16(a, b));
    }
    static VEXA_SIMD_INLINE u pack_bytes16(u a, u b) { return _mm_packus_epi16(a, b); }
    /// @endcond
};

}  // namespace vexa
}  // namespace vexa_library
#endif

#include "../detail/end.h"
#endif
