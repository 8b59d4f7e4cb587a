// The AVX2 set of vector primitives: eight floats, 32 bytes, compiled for AVX2 by a target region
// (VEXA_SIMD_AVX2_BEGIN/END) whatever -m flags the program is built with, and run only when the
// processor has AVX2. Each primitive does, lane by lane, what the plain one does (simd/plain.h)
// or, for the vector-only ones, what simd/sse2.h says.
//
// It is written without <immintrin.h>: the arithmetic on the compilers' vector types, and for the
// few instructions that have no operator the builtins that GCC and clang both define under the
// same names, with the same operations (the ones <immintrin.h>'s functions are made of).
#ifndef VEXA_SIMD_AVX2_H
#define VEXA_SIMD_AVX2_H

#include "../detail/begin.h"

#include <cstddef>
#include <cstdint>

#include "levels.h"
#include "sse2.h"

#if VEXA_SIMD_AVX2_COMPILED
namespace vexa_library {
namespace detail {

// AVX2's unpacks and packs work within each 128-bit half; the permutes after them put the
// values back in row order.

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
typedef float avx2_f4d __attribute__((vector_size(16)));
typedef unsigned char avx2_u8 __attribute__((vector_size(8)));
typedef unsigned char avx2_u16b __attribute__((vector_size(16)));
typedef char avx2_c16 __attribute__((vector_size(16)));
typedef long long avx2_q2 __attribute__((vector_size(16)));
typedef unsigned short avx2_u16h __attribute__((vector_size(16)));
typedef short avx2_s16h __attribute__((vector_size(16)));

VEXA_SIMD_AVX2_BEGIN
struct avx2_vectors {
    static constexpr vexa::simd level = vexa::simd::avx2;
    static constexpr std::size_t W = 8, B = 32;
    using f = avx2_f8;
    // Unaligned loads and stores of whole vectors.
    template <typename Vec> static VEXA_SIMD_INLINE Vec load(const void* p) {
        Vec v;
        __builtin_memcpy(&v, p, sizeof v);
        return v;
    }
    template <typename Vec> static VEXA_SIMD_INLINE void store(void* p, Vec v) { __builtin_memcpy(p, &v, sizeof v); }
    static VEXA_SIMD_INLINE f loadf(const float* p) { return load<f>(p); }
    static VEXA_SIMD_INLINE void storef(float* p, f v) { store(p, v); }
    static VEXA_SIMD_INLINE f set1(float v) { return f{v, v, v, v, v, v, v, v}; }
    static VEXA_SIMD_INLINE f add(f a, f b) { return a + b; }
    static VEXA_SIMD_INLINE f sub(f a, f b) { return a - b; }
    static VEXA_SIMD_INLINE f mul(f a, f b) { return a * b; }
    static VEXA_SIMD_INLINE f div(f a, f b) { return a / b; }
    static constexpr std::size_t D = 4;
    using d = avx2_d4;
    static VEXA_SIMD_INLINE d loadd(const float* p) { return __builtin_convertvector(load<avx2_f4d>(p), avx2_d4); }
    static VEXA_SIMD_INLINE void stored(double* p, d v) { store(p, v); }
    static VEXA_SIMD_INLINE d set1d(double v) { return d{v, v, v, v}; }
    static VEXA_SIMD_INLINE d addd(d a, d b) { return a + b; }
    static VEXA_SIMD_INLINE d subd(d a, d b) { return a - b; }
    static VEXA_SIMD_INLINE d muld(d a, d b) { return a * b; }
    // Pairs of rows interleaved, then pairs of pairs (both within 128-bit halves), then the halves
    // exchanged between rows i and i + 4.
    static VEXA_SIMD_INLINE void transposef(f* r) {
        f t[8], q[8];
        for (int i = 0; i < 8; i += 2) {
            t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        const int first[4] = {0, 1, 4, 5};
        for (int i : first) {
            q[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            q[i + 2] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
        // q[0] holds columns 0 and 4 of rows 0..3, q[2] columns 1 and 5, q[1] 2 and 6, q[3] 3 and 7.
        const int column[4] = {0, 2, 1, 3};
        for (int k = 0; k < 4; ++k) {
            r[k] = __builtin_shufflevector(q[column[k]], q[column[k] + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            r[k + 4] = __builtin_shufflevector(q[column[k]], q[column[k] + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }
    static VEXA_SIMD_INLINE f min(f a, f b) { return __builtin_ia32_minps256(a, b); }
    static VEXA_SIMD_INLINE f max(f a, f b) { return __builtin_ia32_maxps256(a, b); }
    // Gathers assembled from scalar loads: the hardware gathers are no faster on the processors
    // measured, and slower on some.
    static VEXA_SIMD_INLINE f gather(const float* P, const unsigned int* I) {
        return f{P[I[0]], P[I[1]], P[I[2]], P[I[3]], P[I[4]], P[I[5]], P[I[6]], P[I[7]]};
    }
    // Each adjacent pair is one 64-bit load; the halves hold pairs 0, 1, 4, 5 and 2, 3, 6, 7, and
    // one shuffle per result takes the left and the right values of each.
    static VEXA_SIMD_INLINE double pair(const float* p) {
        double d;
        __builtin_memcpy(&d, p, sizeof d);
        return d;
    }
    static VEXA_SIMD_INLINE void gather_pairs(const float* P, const unsigned int* J, f& left, f& right) {
        const f x = (f)avx2_d4{pair(P + J[0]), pair(P + J[1]), pair(P + J[4]), pair(P + J[5])};
        const f y = (f)avx2_d4{pair(P + J[2]), pair(P + J[3]), pair(P + J[6]), pair(P + J[7])};
        left = __builtin_ia32_shufps256(x, y, 0x88);   // lanes 0, 2 of x, then of y, per half
        right = __builtin_ia32_shufps256(x, y, 0xDD);  // lanes 1, 3
    }
    // Sixteen bytes in both halves: one broadcasting load. (GCC 12 assembles the shuffle of a
    // loaded vector as a load and a permute; its builtin is the broadcast.)
    static VEXA_SIMD_INLINE avx2_c32 broadcast16(const unsigned char* p) {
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
    static VEXA_SIMD_INLINE void gather_byte_pairs(const unsigned char* Q, const unsigned int* J, f& left, f& right) {
        const avx2_c32 both = broadcast16(Q + J[0]);
        const avx2_ui8 control = (load<avx2_ui8>(J) - J[0]) | 0x80808000U;
        left = __builtin_convertvector((avx2_i8)__builtin_ia32_pshufb256(both, (avx2_c32)control), f);
        right = __builtin_convertvector((avx2_i8)__builtin_ia32_pshufb256(both, (avx2_c32)(control + 1U)), f);
    }
    static VEXA_SIMD_INLINE void gather_taps(const float* P, const unsigned int* k, f& I0, f& I1, f& I2, f& I3) {
        I0 = f{P[k[0]], P[k[4]], P[k[8]], P[k[12]], P[k[16]], P[k[20]], P[k[24]], P[k[28]]};
        I1 = f{P[k[1]], P[k[5]], P[k[9]], P[k[13]], P[k[17]], P[k[21]], P[k[25]], P[k[29]]};
        I2 = f{P[k[2]], P[k[6]], P[k[10]], P[k[14]], P[k[18]], P[k[22]], P[k[26]], P[k[30]]};
        I3 = f{P[k[3]], P[k[7]], P[k[11]], P[k[15]], P[k[19]], P[k[23]], P[k[27]], P[k[31]]};
    }
    // Eight bytes widened to 32-bit lanes by one zero-extending move, then converted. (GCC 12
    // assembles the widening conversion of eight bytes lane by lane; its builtin is the move.)
    static VEXA_SIMD_INLINE avx2_i8 widen(const unsigned char* p) {
#if defined(__clang__)
        return __builtin_convertvector(load<avx2_u8>(p), avx2_i8);
#else
        long long q;
        __builtin_memcpy(&q, p, sizeof q);
        return __builtin_ia32_pmovzxbd256((avx2_c16)avx2_q2{q, 0});
#endif
    }
    static VEXA_SIMD_INLINE f to_float(const unsigned char* p) { return __builtin_convertvector(widen(p), f); }
    static VEXA_SIMD_INLINE void bytes_to4(const unsigned char* p, f& a, f& b, f& c, f& d) {
        a = to_float(p); b = to_float(p + 8); c = to_float(p + 16); d = to_float(p + 24);
    }
    // Truncated to 32-bit lanes; values in [0, 256) pass the saturating packs unchanged. The packs
    // work within each 128-bit half; the permute puts the 32-bit groups back in row order.
    static VEXA_SIMD_INLINE avx2_i8 trunc(f v) { return __builtin_convertvector(v, avx2_i8); }
    static VEXA_SIMD_INLINE avx2_i8 pack_bytes(avx2_i8 a, avx2_i8 b, avx2_i8 c, avx2_i8 d) {
        const avx2_s16 x = __builtin_ia32_packssdw256(a, b), y = __builtin_ia32_packssdw256(c, d);
        // Halves hold a0-3 b0-3 c0-3 d0-3 | a4-7 b4-7 c4-7 d4-7 as 32-bit groups.
        const avx2_i8 bytes = (avx2_i8)__builtin_ia32_packuswb256(x, y);
        return __builtin_ia32_permvarsi256(bytes, avx2_i8{0, 4, 1, 5, 2, 6, 3, 7});
    }
    static VEXA_SIMD_INLINE void trunc_bytes1(unsigned char* p, f v) {
        const avx2_i8 i = trunc(v), bytes = pack_bytes(i, i, i, i);  // v's eight bytes first
        __builtin_memcpy(p, &bytes, 8);
    }
    static VEXA_SIMD_INLINE void trunc_bytes4(unsigned char* p, f a, f b, f c, f d) {
        store(p, pack_bytes(trunc(a), trunc(b), trunc(c), trunc(d)));
    }
    // Sixteen bytes widened to 16-bit lanes by one zero-extending move (GCC 12 splits the
    // conversion in two halves; its builtin is the move); times 257 each lane holds its byte twice.
    static VEXA_SIMD_INLINE avx2_u16 widen_bytes(const unsigned char* p) {
#if defined(__clang__)
        return __builtin_convertvector(load<avx2_u16b>(p), avx2_u16);
#else
        return (avx2_u16)__builtin_ia32_pmovzxbw256(load<avx2_c16>(p));
#endif
    }
    static VEXA_SIMD_INLINE void double_each(const unsigned char* s, unsigned char* o) {
        store(o, widen_bytes(s) * (unsigned short)257);
        store(o + 32, widen_bytes(s + 16) * (unsigned short)257);
    }
    // The even bytes of 64 as 16-bit lanes, packed (within halves) and put back in order.
    static VEXA_SIMD_INLINE avx2_q4 pack_words(avx2_u16 a, avx2_u16 b) {
        return __builtin_ia32_permdi256((avx2_q4)__builtin_ia32_packuswb256((avx2_s16)a, (avx2_s16)b), 0xD8);
    }
    static VEXA_SIMD_INLINE void take_even(const unsigned char* s, unsigned char* o) {
        const unsigned short low = 0x00FF;
        store(o, pack_words(load<avx2_u16>(s) & low, load<avx2_u16>(s + 32) & low));
    }
    static VEXA_SIMD_INLINE void halve_pairs(const unsigned char* s, unsigned char* o) {
        const unsigned short low = 0x00FF;
        const avx2_u16 a = load<avx2_u16>(s), b = load<avx2_u16>(s + 32);
        store(o, pack_words(((a & low) + (a >> 8)) >> 1, ((b & low) + (b >> 8)) >> 1));
    }
    // (a & b) + ((a ^ b) >> 1) is (a + b) >> 1 without the carry out of a byte
    // (a + b = 2 (a & b) + (a ^ b)); the shift of 16-bit lanes loses the bit crossing bytes.
    static VEXA_SIMD_INLINE void halve_lines(const unsigned char* a, const unsigned char* b, unsigned char* o) {
        const avx2_u32 x = load<avx2_u32>(a), y = load<avx2_u32>(b);
        const avx2_u32 half = (avx2_u32)((avx2_u16)(x ^ y) >> 1) & (unsigned char)0x7F;
        store(o, (avx2_u32)((x & y) + half));
    }
    // The sums of four consecutive bytes of 32, shifted right by 2: pairs added as 16-bit lanes,
    // adjacent pairs by a multiply-add with ones into 32-bit lanes.
    static VEXA_SIMD_INLINE avx2_i8 quads8(const unsigned char* s) {
        const avx2_u16 v = load<avx2_u16>(s);
        const avx2_s16 pairs = (avx2_s16)((v & (unsigned short)0x00FF) + (v >> 8));
        const avx2_s16 ones = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        return __builtin_ia32_pmaddwd256(pairs, ones) >> 2;
    }
    static VEXA_SIMD_INLINE void quarter_quads(const unsigned char* s, unsigned char* o) {
        store(o, pack_bytes(quads8(s), quads8(s + 32), quads8(s + 64), quads8(s + 96)));
    }
    // As SSE2's: pair means in 16-bit lanes, the rows' means added and halved, packed.
    static VEXA_SIMD_INLINE avx2_u16 pair_means16(const unsigned char* s) {
        const avx2_u16 v = load<avx2_u16>(s);
        return ((v & (unsigned short)0x00FF) + (v >> 8)) >> 1;
    }
    static VEXA_SIMD_INLINE void halve_squares(const unsigned char* a, const unsigned char* b, unsigned char* o) {
        store(o,
              pack_words((pair_means16(a) + pair_means16(b)) >> 1, (pair_means16(a + 32) + pair_means16(b + 32)) >> 1));
    }
    // Bytes have no hardware gather; two SSE2 assemblies.
    template <typename Index>
    static VEXA_SIMD_INLINE void gather_values(const unsigned char* row, const Index* o, unsigned char* out) {
        vexa::sse2_vectors::gather_values(row, o, out);
        vexa::sse2_vectors::gather_values(row, o + 16, out + 16);
    }

    // Integer vectors: 32 bytes or eight 32-bit values.
    using u = avx2_u32;
    static VEXA_SIMD_INLINE u load_bytes(const unsigned char* p) { return load<u>(p); }
    static VEXA_SIMD_INLINE void store_bytes(unsigned char* p, u v) { store(p, v); }
    // The wrapped sum, with the lanes where it wrapped (sum < a) set to 255; the difference, with
    // the lanes where b > a cleared.
    static VEXA_SIMD_INLINE u adds_bytes(u a, u b) {
        const u s = a + b;
        return s | (u)(s < a);
    }
    static VEXA_SIMD_INLINE u subs_bytes(u a, u b) { return (a - b) & (u)(a >= b); }
    template <typename T> static VEXA_SIMD_INLINE u load32(const T* p) {
        static_assert(sizeof(T) == 4, "32-bit lanes");
        return load<u>(p);
    }
    template <typename T> static VEXA_SIMD_INLINE void store32(T* p, u v) {
        static_assert(sizeof(T) == 4, "32-bit lanes");
        store(p, v);
    }
    static VEXA_SIMD_INLINE u set8(unsigned char v) { return u{} + v; }
    static VEXA_SIMD_INLINE u set32(std::uint32_t v) { return (u)(avx2_i8{} + (int)v); }
    static VEXA_SIMD_INLINE u bit_and(u a, u b) { return a & b; }
    static VEXA_SIMD_INLINE u bit_or(u a, u b) { return a | b; }
    static VEXA_SIMD_INLINE u select(u mask, u a, u b) { return (mask & a) | (~mask & b); }
    static VEXA_SIMD_INLINE u eq32(u a, u b) { return (u)((avx2_i8)a == (avx2_i8)b); }
    static VEXA_SIMD_INLINE bool all_set(u mask) { return __builtin_ia32_pmovmskb256((avx2_c32)mask) == -1; }
    // Shifts of 16-bit lanes; the bits that cross from the neighbouring byte are masked off.
    template <int S> static VEXA_SIMD_INLINE u bytes_right(u v) {
        return (u)((avx2_u16)v >> S) & (unsigned char)(0xFF >> S);
    }
    template <int S> static VEXA_SIMD_INLINE u bytes_left(u v) {
        return (u)((avx2_u16)v << S) & (unsigned char)((0xFF << S) & 0xFF);
    }
    template <typename T> static VEXA_SIMD_INLINE u low_bytes32(const T* p) {
        static_assert(sizeof(T) == 4, "32-bit values");
        const int low = 0xFF;
        return (u)pack_bytes(load<avx2_i8>(p) & low, load<avx2_i8>(p + 8) & low, load<avx2_i8>(p + 16) & low,
                             load<avx2_i8>(p + 24) & low);
    }
    // (v * 255) >> 32 without 64-bit products: v * 255 = v * 256 - v, so its high
    // word is v >> 24, less the borrow of the low word, which occurs when (v << 8) mod 2^32 < v.
    static VEXA_SIMD_INLINE avx2_i8 high255(avx2_ui8 v) {
        return (avx2_i8)((v >> 24) + (avx2_ui8)((v << 8) < v));  // a true comparison is -1
    }
    static VEXA_SIMD_INLINE u high_bytes255(const std::uint32_t* p) {
        return (u)pack_bytes(high255(load<avx2_ui8>(p)), high255(load<avx2_ui8>(p + 8)),
                             high255(load<avx2_ui8>(p + 16)), high255(load<avx2_ui8>(p + 24)));
    }
    // Interleaving by widening: bytes zero-extended to 16-bit (or 32-bit) lanes, the others
    // shifted into the higher bytes of each lane.
    static VEXA_SIMD_INLINE avx2_u16 widen16(const unsigned char* p) {
        return __builtin_convertvector(load<avx2_u16b>(p), avx2_u16);
    }
    static VEXA_SIMD_INLINE void store_zip2(unsigned char* o, u a, u b) {
        unsigned char t[2][32];
        store(t[0], a);
        store(t[1], b);
        store(o, widen16(t[0]) | (avx2_u16)(widen16(t[1]) << 8));
        store(o + 32, widen16(t[0] + 16) | (avx2_u16)(widen16(t[1] + 16) << 8));
    }
    // The selection by a comparison of unsigned byte lanes, which GCC and clang assemble as one
    // minimum or maximum (vpminub, vpmaxub; the masks and bit operations took five instructions).
    static VEXA_SIMD_INLINE u min_bytes(u a, u b) { return a < b ? a : b; }
    static VEXA_SIMD_INLINE u max_bytes(u a, u b) { return a > b ? a : b; }
    // Float comparisons give lanes of all ones or zeros; the selection works on the bits.
    static VEXA_SIMD_INLINE u eqf(f a, f b) { return (u)(a == b); }
    static VEXA_SIMD_INLINE u ltf(f a, f b) { return (u)(a < b); }
    static VEXA_SIMD_INLINE f selectf(u mask, f a, f b) { return (f)((mask & (u)a) | (~mask & (u)b)); }
    static VEXA_SIMD_INLINE u as_bits(f v) { return (u)v; }
    static VEXA_SIMD_INLINE f as_float(u v) { return (f)v; }
    static VEXA_SIMD_INLINE f int_to_float(u v) { return __builtin_convertvector((avx2_i8)v, f); }
    static VEXA_SIMD_INLINE void store_zip4(unsigned char* o, u a, u b, u c, u d) {
        unsigned char t[4][32];
        store(t[0], a);
        store(t[1], b);
        store(t[2], c);
        store(t[3], d);
        for (int g = 0; g < 4; ++g)
            store(o + 32 * g, widen(t[0] + 8 * g) | (widen(t[1] + 8 * g) << 8) | (widen(t[2] + 8 * g) << 16) |
                                  (widen(t[3] + 8 * g) << 24));
    }

    // The integer-lane group and the rest of the vector-only primitives (see simd/sse2.h).
    static VEXA_SIMD_INLINE u trunc32(f v) { return (u)trunc(v); }
    static VEXA_SIMD_INLINE unsigned int lane_bits(u mask) {
        return (unsigned int)__builtin_ia32_movmskps256((avx2_f8)mask);
    }
    static VEXA_SIMD_INLINE void narrow_bytes1(unsigned char* p, u a) {
        const avx2_i8 bytes = pack_bytes((avx2_i8)a, (avx2_i8)a, (avx2_i8)a, (avx2_i8)a);  // a's eight bytes first
        __builtin_memcpy(p, &bytes, 8);
    }
    static VEXA_SIMD_INLINE void narrow_bytes4(unsigned char* p, u a, u b, u c, u d) {
        store(p, pack_bytes((avx2_i8)a, (avx2_i8)b, (avx2_i8)c, (avx2_i8)d));
    }
    static VEXA_SIMD_INLINE u loadu(const void* p) { return load<u>(p); }
    static VEXA_SIMD_INLINE void storeu(void* p, u v) { store(p, v); }
    static VEXA_SIMD_INLINE u set16(std::uint16_t v) { return (u)(avx2_u16{} + (unsigned short)v); }
    static VEXA_SIMD_INLINE u add16(u a, u b) { return (u)((avx2_u16)a + (avx2_u16)b); }
    static VEXA_SIMD_INLINE u add32(u a, u b) { return (u)((avx2_ui8)a + (avx2_ui8)b); }
    static VEXA_SIMD_INLINE bool none_set(u v) { return __builtin_ia32_ptestz256((avx2_q4)v, (avx2_q4)v) != 0; }
    static VEXA_SIMD_INLINE void widen_bytes16(const unsigned char* p, u& lo, u& hi) {
        lo = (u)widen_bytes(p);
        hi = (u)widen_bytes(p + 16);
    }
    static VEXA_SIMD_INLINE void widen_bytes32(const unsigned char* p, u& a, u& b, u& c, u& d) {
        a = (u)widen(p); b = (u)widen(p + 8); c = (u)widen(p + 16); d = (u)widen(p + 24);
    }
    // The pack works within halves (a0-3 b0-3 | a4-7 b4-7); the permute restores the order.
    static VEXA_SIMD_INLINE u pack16(u a, u b) {
        return (u)__builtin_ia32_permdi256((avx2_q4)__builtin_ia32_packssdw256((avx2_i8)a, (avx2_i8)b), 0xD8);
    }
    static VEXA_SIMD_INLINE u min16(u a, u b) {
        const avx2_s16 x = (avx2_s16)a, y = (avx2_s16)b;
        return select((u)(x < y), a, b);
    }
    static VEXA_SIMD_INLINE u half16(u v) { return (u)((avx2_u16)v >> 1); }
    // As the SSE2 form, within each half (the unpacks of 16-bit lanes): N0 holds pixels 0-3 and
    // 8-11, N1 4-7 and 12-15, and the pack of `below` undoes that.
    static VEXA_SIMD_INLINE avx2_s16 unpack_low16(avx2_s16 a, avx2_s16 b) {
        return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 8, 24, 9, 25, 10, 26, 11, 27);
    }
    static VEXA_SIMD_INLINE avx2_s16 unpack_high16(avx2_s16 a, avx2_s16 b) {
        return __builtin_shufflevector(a, b, 4, 20, 5, 21, 6, 22, 7, 23, 12, 28, 13, 29, 14, 30, 15, 31);
    }
    static VEXA_SIMD_INLINE void norms(u R, u G, u B, u& N0, u& N1) {
        // The sums wrap as unsigned values (a signed sum that overflows would be undefined).
        const avx2_s16 r = (avx2_s16)R, g = (avx2_s16)G, b = (avx2_s16)B, zero = {};
        const unsigned int sign = 0x80000000U;
        const avx2_s16 rg0 = unpack_low16(r, g), rg1 = unpack_high16(r, g);
        const avx2_s16 b0 = unpack_low16(b, zero), b1 = unpack_high16(b, zero);
        N0 = (u)(((avx2_ui8)__builtin_ia32_pmaddwd256(rg0, rg0) + (avx2_ui8)__builtin_ia32_pmaddwd256(b0, b0)) ^ sign);
        N1 = (u)(((avx2_ui8)__builtin_ia32_pmaddwd256(rg1, rg1) + (avx2_ui8)__builtin_ia32_pmaddwd256(b1, b1)) ^ sign);
    }
    static VEXA_SIMD_INLINE u below(u N0, u N1, std::uint32_t t) {
        const avx2_i8 ts = avx2_i8{} + (int)(t ^ 0x80000000U);
        return (u)__builtin_ia32_packssdw256((avx2_i8)((avx2_i8)N0 < ts), (avx2_i8)((avx2_i8)N1 < ts));
    }
    // Eight 16-bit lanes widened by one zero-extending move each (see widen).
    static VEXA_SIMD_INLINE avx2_ui8 widen_words(avx2_u16h v) {
#if defined(__clang__)
        return __builtin_convertvector(v, avx2_ui8);
#else
        return (avx2_ui8)__builtin_ia32_pmovzxwd256((avx2_s16h)v);
#endif
    }
    static VEXA_SIMD_INLINE void store_widened16(unsigned int* p, u v) {
        const avx2_u16 w = (avx2_u16)v;
        store(p, widen_words(__builtin_shufflevector(w, w, 0, 1, 2, 3, 4, 5, 6, 7)));
        store(p + 8, widen_words(__builtin_shufflevector(w, w, 8, 9, 10, 11, 12, 13, 14, 15)));
    }
    // The masks are whole bytes of ones or zeros, so the byte blend (which reads each mask byte's
    // top bit) selects them.
    static VEXA_SIMD_INLINE u select_bytes(u mask, u a, u b) {
        return (u)__builtin_ia32_pblendvb256((avx2_c32)b, (avx2_c32)a, (avx2_c32)mask);
    }
    // A step's 96 bytes in three whole loads, L0 = a0 m0, L1 = c0 a1, L2 = m1 c1 (16-byte pieces;
    // lane 0 holds the first 48 bytes, lane 1 the next 48), regrouped into a = a0 a1 and
    // c = c0 c1 by two dword blends and into m = m0 m1 by one permute across the halves.
    static VEXA_SIMD_INLINE void load_lanes3(const unsigned char* p, u& a, u& m, u& c) {
        const avx2_i8 l0 = load<avx2_i8>(p), l1 = load<avx2_i8>(p + 32), l2 = load<avx2_i8>(p + 64);
        a = (u)__builtin_ia32_pblendd256(l0, l1, 0xF0);  // low half of l0, high of l1
        c = (u)__builtin_ia32_pblendd256(l1, l2, 0xF0);  // low half of l1, high of l2
        m = (u)__builtin_ia32_permti256((avx2_q4)l0, (avx2_q4)l2, 0x21);  // high half of l0, low of l2
    }
    // The inverse: L0 = a0 m0 and L2 = m1 c1 by permutes across the halves, L1 = c0 a1 by a dword
    // blend, stored as three whole vectors.
    static VEXA_SIMD_INLINE void store_lanes3(unsigned char* p, u a, u m, u c) {
        store(p, (u)__builtin_ia32_permti256((avx2_q4)a, (avx2_q4)m, 0x20));       // low halves of a and m
        store(p + 32, (u)__builtin_ia32_pblendd256((avx2_i8)c, (avx2_i8)a, 0xF0));  // low half of c, high of a
        store(p + 64, (u)__builtin_ia32_permti256((avx2_q4)m, (avx2_q4)c, 0x31));  // high halves of m and c
    }
    static VEXA_SIMD_INLINE u shuffle_lanes(u v, u order) {
        return (u)__builtin_ia32_pshufb256((avx2_c32)v, (avx2_c32)order);
    }
    static VEXA_SIMD_INLINE u sub16(u a, u b) { return (u)((avx2_u16)a - (avx2_u16)b); }
    static VEXA_SIMD_INLINE u mullo16(u a, u b) { return (u)((avx2_u16)a * (avx2_u16)b); }
    static VEXA_SIMD_INLINE u mulhi16u(u a, u b) { return (u)__builtin_ia32_pmulhuw256((avx2_s16)a, (avx2_s16)b); }
    static VEXA_SIMD_INLINE u shr16(u v, int s) {
        return (u)__builtin_ia32_psrlw256((avx2_s16)v, (avx2_s16h)(avx2_q2{(long long)s, 0}));
    }
    static VEXA_SIMD_INLINE u madd16(u a, u b) { return (u)__builtin_ia32_pmaddwd256((avx2_s16)a, (avx2_s16)b); }
    template <int S> static VEXA_SIMD_INLINE u sra32(u v) { return (u)((avx2_i8)v >> S); }
    // The unpacks work within halves: lo holds the pairs of x = 0-3 and 8-11, hi 4-7 and 12-15,
    // which the pack (also within halves) puts back in order.
    static VEXA_SIMD_INLINE void zip16(u a, u b, u& lo, u& hi) {
        lo = (u)unpack_low16((avx2_s16)a, (avx2_s16)b);
        hi = (u)unpack_high16((avx2_s16)a, (avx2_s16)b);
    }
    static VEXA_SIMD_INLINE u pack_zipped16(u lo, u hi) { return (u)__builtin_ia32_packssdw256((avx2_i8)lo, (avx2_i8)hi); }
    static VEXA_SIMD_INLINE void store_zip16(void* p, u a, u b) {
        u lo, hi;
        zip16(a, b, lo, hi);
        store(p, __builtin_ia32_permti256((avx2_q4)lo, (avx2_q4)hi, 0x20));
        store((char*)p + 32, __builtin_ia32_permti256((avx2_q4)lo, (avx2_q4)hi, 0x31));
    }
    static VEXA_SIMD_INLINE u pack_bytes16(u a, u b) {
        return (u)__builtin_ia32_permdi256((avx2_q4)__builtin_ia32_packuswb256((avx2_s16)a, (avx2_s16)b), 0xD8);
    }
};
VEXA_SIMD_AVX2_END

}  // namespace detail

namespace vexa {
/// The AVX2 vector primitives: eight floats, 32 bytes; those of ssse3_vectors (listed in
/// vexa/simd/sse2.h), lane by lane.
using avx2_vectors = detail::avx2_vectors;
}  // namespace vexa
}  // namespace vexa_library
#endif

#include "../detail/end.h"
#endif
