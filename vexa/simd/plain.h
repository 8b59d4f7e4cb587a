// The plain set of vector primitives: one value per "vector", ordinary C++ arithmetic.
//
// This set is the definition every other set is checked against: each primitive of sse2_vectors,
// ssse3_vectors and avx2_vectors does, lane by lane, what the plain one does on its one value, in
// the same order with the same roundings, so every level gives the same bytes. It is also the
// form for processors without vector instructions and the tail of every row: a kernel body run
// at a vector level stops at its last whole vector and the plain level finishes the row.
#ifndef VEXA_SIMD_PLAIN_H
#define VEXA_SIMD_PLAIN_H

#include "../detail/begin.h"

#include <cstddef>
#include <cstdint>

#include "levels.h"

namespace vexa_library {
namespace vexa {

/// The plain vector primitives, one value per vector (W = B = 1): the definition of every
/// primitive that the vector sets share, each defined beside its code in vexa/simd/plain.h.
///
/// - `level`, `W` (floats per float vector), `B` (bytes per byte vector), `f`, `u`;
/// - floats: loadf, storef, set1, add, sub, mul, div, min, max; doubles (`D` per vector `d`):
///   loadd, stored, set1d, addd, subd, muld; transposef; gathers: gather, gather_pairs,
///   gather_taps, gather_byte_pairs; conversions: to_float, bytes_to4, trunc_bytes1,
///   trunc_bytes4, trunc32;
/// - byte rows: double_each, take_even, halve_pairs, halve_lines, quarter_quads, halve_squares,
///   gather_values;
/// - integer vectors: load_bytes, store_bytes, load32, store32, set8, set32, bit_and, bit_or,
///   adds_bytes, subs_bytes, select, eq32, all_set, lane_bits, bytes_right, bytes_left, low_bytes32,
///   high_bytes255, narrow_bytes1, narrow_bytes4, store_zip2, store_zip4, min_bytes, max_bytes;
/// - float comparisons and selection: eqf, ltf, selectf;
/// - float bits: as_bits, as_float, int_to_float.
///
/// Float vectors (f) hold W floats. Integer vectors (u) hold B byte lanes for the byte kernels
/// or W 32-bit lanes for the 32-bit ones (here one byte 0..255 or one 32-bit value); bitwise
/// operations work on either, and a comparison gives lanes of all ones or all zeros. The float
/// min and max follow the vector instructions' rule, min(a, b) = a < b ? a : b and
/// max(a, b) = a > b ? a : b, NaN included.
struct plain_vectors {
    /// @cond
    // The level this set is compiled for.
    static constexpr simd level = simd::plain;
    // Floats per float vector.
    static constexpr std::size_t W = 1;
    // Bytes per byte vector.
    static constexpr std::size_t B = 1;
    // A vector of W floats.
    using f = float;
    // An integer vector: B byte lanes or W 32-bit lanes.
    using u = std::uint32_t;

    // W floats loaded from p.
    static VEXA_SIMD_INLINE f loadf(const float* p) { return *p; }
    // v stored as W floats at p.
    static VEXA_SIMD_INLINE void storef(float* p, f v) { *p = v; }
    // v in every lane.
    static VEXA_SIMD_INLINE f set1(float v) { return v; }
    // a + b, lane by lane.
    static VEXA_SIMD_INLINE f add(f a, f b) { return a + b; }
    // a - b, lane by lane.
    static VEXA_SIMD_INLINE f sub(f a, f b) { return a - b; }
    // a * b, lane by lane.
    static VEXA_SIMD_INLINE f mul(f a, f b) { return a * b; }
    // a / b, lane by lane.
    static VEXA_SIMD_INLINE f div(f a, f b) { return a / b; }
    // a < b ? a : b, lane by lane.
    static VEXA_SIMD_INLINE f min(f a, f b) { return a < b ? a : b; }
    // a > b ? a : b, lane by lane.
    static VEXA_SIMD_INLINE f max(f a, f b) { return a > b ? a : b; }
    // Doubles per double vector.
    static constexpr std::size_t D = 1;
    // A vector of D doubles.
    using d = double;
    // D floats loaded from p, each widened to double (exactly).
    static VEXA_SIMD_INLINE d loadd(const float* p) { return (double)*p; }
    // v stored as D doubles at p.
    static VEXA_SIMD_INLINE void stored(double* p, d v) { *p = v; }
    // v in every double lane.
    static VEXA_SIMD_INLINE d set1d(double v) { return v; }
    // a + b, a - b, a * b in double, lane by lane (no fused multiply-add).
    static VEXA_SIMD_INLINE d addd(d a, d b) { return a + b; }
    static VEXA_SIMD_INLINE d subd(d a, d b) { return a - b; }
    static VEXA_SIMD_INLINE d muld(d a, d b) { return a * b; }
    // The W x W matrix of floats r[0..W) (vector i its row i) transposed in place: lane j of r[i]
    // becomes lane i of r[j]. Values are moved, not computed: every bit is kept (NaN payloads too).
    static VEXA_SIMD_INLINE void transposef(f*) {}
    // Lane k holds P[I[k]].
    static VEXA_SIMD_INLINE f gather(const float* P, const unsigned int* I) { return P[I[0]]; }
    // Lane k of left holds P[J[k]] and of right P[J[k] + 1].
    static VEXA_SIMD_INLINE void gather_pairs(const float* P, const unsigned int* J, f& left, f& right) {
        left = P[J[0]];
        right = P[J[0] + 1];
    }
    // The four taps of W outputs: lane k of Iq holds P[ix[4 k + q]].
    static VEXA_SIMD_INLINE void gather_taps(const float* P, const unsigned int* ix, f& I0, f& I1, f& I2, f& I3) {
        I0 = P[ix[0]]; I1 = P[ix[1]]; I2 = P[ix[2]]; I3 = P[ix[3]];
    }
    // The byte pairs Q[J[k]], Q[J[k] + 1] of W outputs as floats (left, right), read straight from
    // a byte row. The row must be readable 16 bytes from Q + J[0], and the pairs must lie in those
    // bytes (J[W - 1] + 1 - J[0] < 16): the vector sets read them as one run.
    static VEXA_SIMD_INLINE void gather_byte_pairs(const unsigned char* Q, const unsigned int* J, f& left, f& right) {
        left = (float)Q[J[0]];
        right = (float)Q[J[0] + 1];
    }
    // W values converted to floats (the vector sets: bytes).
    template <typename T> static VEXA_SIMD_INLINE f to_float(const T* p) { return (float)*p; }
    // 4 W bytes converted to four float vectors, in order.
    static VEXA_SIMD_INLINE void bytes_to4(const unsigned char* p, f& a, f& b, f& c, f& d) {
        a = (float)p[0]; b = (float)p[1]; c = (float)p[2]; d = (float)p[3];
    }
    // Floats known to lie in [0, 256) stored as W bytes, truncated.
    static VEXA_SIMD_INLINE void trunc_bytes1(unsigned char* p, f v) { *p = (unsigned char)(int)v; }
    // Four float vectors of values in [0, 256) stored as 4 W bytes, truncated, in order.
    static VEXA_SIMD_INLINE void trunc_bytes4(unsigned char* p, f a, f b, f c, f d) {
        p[0] = (unsigned char)(int)a; p[1] = (unsigned char)(int)b;
        p[2] = (unsigned char)(int)c; p[3] = (unsigned char)(int)d;
    }
    // Floats truncated toward zero to 32-bit lanes (values that fit an int).
    static VEXA_SIMD_INLINE u trunc32(f v) { return (u)(std::int32_t)v; }

    // B values each written twice: o[2 k] = o[2 k + 1] = s[k].
    template <typename T> static VEXA_SIMD_INLINE void double_each(const T* s, T* o) { o[0] = o[1] = s[0]; }
    // Every second of 2 B values: o[k] = s[2 k].
    template <typename T> static VEXA_SIMD_INLINE void take_even(const T* s, T* o) { o[0] = s[0]; }
    // The truncated mean of each pair of 2 B bytes: o[k] = (s[2 k] + s[2 k + 1]) >> 1.
    static VEXA_SIMD_INLINE void halve_pairs(const unsigned char* s, unsigned char* o) {
        o[0] = (unsigned char)(((unsigned int)s[0] + s[1]) >> 1);
    }
    // The truncated mean of two rows of B values: o[k] = (a[k] + b[k]) >> 1.
    template <typename T> static VEXA_SIMD_INLINE void halve_lines(const T* a, const T* b, T* o) {
        o[0] = (T)(((unsigned int)a[0] + b[0]) >> 1);
    }
    // The truncated mean of each four of 4 B bytes: o[k] = (s[4 k] + ... + s[4 k + 3]) >> 2.
    static VEXA_SIMD_INLINE void quarter_quads(const unsigned char* s, unsigned char* o) {
        o[0] = (unsigned char)(((unsigned int)s[0] + s[1] + s[2] + s[3]) >> 2);
    }
    // The truncated mean of the truncated pair means of two rows of 2 B bytes: a halving along
    // both axes.
    static VEXA_SIMD_INLINE void halve_squares(const unsigned char* a, const unsigned char* b, unsigned char* o) {
        o[0] = (unsigned char)(((((unsigned int)a[0] + a[1]) >> 1) + (((unsigned int)b[0] + b[1]) >> 1)) >> 1);
    }
    // B values at offsets: o[k] = row[xs[k]].
    template <typename T, typename Index>
    static VEXA_SIMD_INLINE void gather_values(const T* row, const Index* xs, T* o) { o[0] = row[xs[0]]; }

    // B bytes loaded from p.
    static VEXA_SIMD_INLINE u load_bytes(const unsigned char* p) { return p[0]; }
    // B bytes stored at p.
    static VEXA_SIMD_INLINE void store_bytes(unsigned char* p, u v) { p[0] = (unsigned char)v; }
    // W 32-bit values loaded from p.
    template <typename T> static VEXA_SIMD_INLINE u load32(const T* p) { return (std::uint32_t)p[0]; }
    // W 32-bit values stored at p.
    template <typename T> static VEXA_SIMD_INLINE void store32(T* p, u v) { p[0] = (T)v; }
    // v in every byte lane.
    static VEXA_SIMD_INLINE u set8(unsigned char v) { return v; }
    // v in every 32-bit lane.
    static VEXA_SIMD_INLINE u set32(std::uint32_t v) { return v; }
    // a + b in each byte lane, saturated at 255.
    static VEXA_SIMD_INLINE u adds_bytes(u a, u b) { return a + b > 255U ? 255U : a + b; }
    // a - b in each byte lane, saturated at 0.
    static VEXA_SIMD_INLINE u subs_bytes(u a, u b) { return a > b ? a - b : 0U; }
    // a & b.
    static VEXA_SIMD_INLINE u bit_and(u a, u b) { return a & b; }
    // a | b.
    static VEXA_SIMD_INLINE u bit_or(u a, u b) { return a | b; }
    // a where the mask's bits are set, b elsewhere.
    static VEXA_SIMD_INLINE u select(u mask, u a, u b) { return (mask & a) | (~mask & b); }
    // All ones in the 32-bit lanes where a equals b, zeros elsewhere.
    static VEXA_SIMD_INLINE u eq32(u a, u b) { return a == b ? 0xFFFFFFFFU : 0U; }
    // Whether every 32-bit lane of a comparison's result is set.
    static VEXA_SIMD_INLINE bool all_set(u mask) { return mask == 0xFFFFFFFFU; }
    // Bit k is the top bit of 32-bit lane k (of a comparison's result).
    static VEXA_SIMD_INLINE unsigned int lane_bits(u mask) { return mask >> 31; }
    // Each byte shifted right by S within its lane.
    template <int S> static VEXA_SIMD_INLINE u bytes_right(u v) { return v >> S; }
    // Each byte shifted left by S within its lane; the bits shifted out of a byte are lost.
    template <int S> static VEXA_SIMD_INLINE u bytes_left(u v) { return (v << S) & 0xFFU; }
    // B bytes: the low 8 bits of B 32-bit values.
    template <typename T> static VEXA_SIMD_INLINE u low_bytes32(const T* p) { return (unsigned char)p[0]; }
    // B bytes: the high 32 bits of the products of B 32-bit values with 255 (each at most 254).
    static VEXA_SIMD_INLINE u high_bytes255(const std::uint32_t* p) {
        return (u)(((std::uint64_t)p[0] * 255U) >> 32);
    }
    // 32-bit lanes holding 0..255 stored as W bytes.
    static VEXA_SIMD_INLINE void narrow_bytes1(unsigned char* p, u a) { *p = (unsigned char)a; }
    // Four vectors of 32-bit lanes holding 0..255 stored as 4 W bytes, in order.
    static VEXA_SIMD_INLINE void narrow_bytes4(unsigned char* p, u a, u b, u c, u d) {
        p[0] = (unsigned char)a; p[1] = (unsigned char)b; p[2] = (unsigned char)c; p[3] = (unsigned char)d;
    }
    // Byte lanes interleaved into 2 B bytes: o[2 k] = a_k, o[2 k + 1] = b_k.
    static VEXA_SIMD_INLINE void store_zip2(unsigned char* o, u a, u b) {
        o[0] = (unsigned char)a; o[1] = (unsigned char)b;
    }
    // Byte lanes interleaved into 4 B bytes: o[4 k + q] = byte k of the q-th argument.
    static VEXA_SIMD_INLINE void store_zip4(unsigned char* o, u a, u b, u c, u d) {
        o[0] = (unsigned char)a; o[1] = (unsigned char)b; o[2] = (unsigned char)c; o[3] = (unsigned char)d;
    }
    // The smaller and the larger of each pair of byte lanes.
    static VEXA_SIMD_INLINE u min_bytes(u a, u b) { return a < b ? a : b; }
    static VEXA_SIMD_INLINE u max_bytes(u a, u b) { return a > b ? a : b; }
    // All ones in the 32-bit lanes where a == b (eqf) or a < b (ltf), floats (false for NaN).
    static VEXA_SIMD_INLINE u eqf(f a, f b) { return a == b ? 0xFFFFFFFFU : 0U; }
    static VEXA_SIMD_INLINE u ltf(f a, f b) { return a < b ? 0xFFFFFFFFU : 0U; }
    // a where the mask's lane is all ones, b where it is zero, floats.
    static VEXA_SIMD_INLINE f selectf(u mask, f a, f b) { return mask ? a : b; }
    // The bits of each float lane as a 32-bit lane, and back (no conversion).
    static VEXA_SIMD_INLINE u as_bits(f v) {
        u b;
        __builtin_memcpy(&b, &v, sizeof b);
        return b;
    }
    static VEXA_SIMD_INLINE f as_float(u v) {
        f x;
        __builtin_memcpy(&x, &v, sizeof x);
        return x;
    }
    // Each 32-bit lane read as a signed integer and converted to float (rounded to nearest).
    static VEXA_SIMD_INLINE f int_to_float(u v) { return (float)(std::int32_t)v; }
    /// @endcond
};

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
