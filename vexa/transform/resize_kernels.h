// The vector kernels of the resize methods, compiled once per vector level, and the calls that
// run a row through the level chosen for the resize.
//
// The kernels' one source is detail/kernels/resize.h, written against the primitives of the
// vector system (simd/simd.h). It is compiled here three times (simd/instantiate.h): with the
// plain primitives (one value per vector: the definition, and the ends of every row), with SSE2
// (the x86-64 baseline) and, in a target region, with AVX2 whatever -m flags the program is built
// with. A call such as interpolate_row(level, ...) runs its row through the chosen level's kernel,
// which stops at the last whole vector, then through the lower levels down to the plain one
// (vexa::run_levels). The level is chosen once per resize (detail::choose_level()) and passed
// down, so a lowered ceiling reaches every kernel of the call and the tests compare the levels
// through get_resize itself.
#ifndef VEXA_TRANSFORM_RESIZE_KERNELS_H
#define VEXA_TRANSFORM_RESIZE_KERNELS_H

#include "../detail/begin.h"

#include <cstddef>
#include <type_traits>

#include "../simd/simd.h"
#include "../image/cpu.h"
#include "resize_common.h"

namespace vexa_library {

// No contraction of the float arithmetic below into fused multiply-adds (see simd/exact.h).
VEXA_EXACT_BEGIN
namespace detail {

// The final division of a moving-average sum by S, as a quotient (area_divide); or as a product
// with the reciprocal (area_multiply), used when S is a power of two: the reciprocal is then exact
// and the product the same correctly rounded value as the quotient, and much cheaper. The kernels
// take the kind as a type, so that their inner loops test nothing; the passes above them carry it
// as a value (area_scale) and give it its type at each kernel call and each scalar loop
// (with_scale_kind, one test per row or line), so that the passes are compiled once, not once
// per kind.
struct area_scale {
    float value;    // S, or 1 / S when multiply
    bool multiply;
};
struct area_divide {
    float S;
    float operator()(float acc) const { return acc / S; }
    operator area_scale() const { return area_scale{S, false}; }
};
struct area_multiply {
    float inverse;
    float operator()(float acc) const { return acc * inverse; }
    operator area_scale() const { return area_scale{inverse, true}; }
};

// Returns f(area_multiply) or f(area_divide): the scaling with its kind as a type.
template <typename F> inline auto with_scale_kind(area_scale s, F f) {
    return s.multiply ? f(area_multiply{s.value}) : f(area_divide{s.value});
}

// Stores a moving-average result: saturated, or (Bounded) known to lie in the type's range.
template <bool Bounded, typename T> inline T area_store(float v) {
    return Bounded ? resize_store_bounded<T>(v) : resize_store<T>(v);
}

// Whether the moving average's kernels have vector forms for the pixel type and bound: the vector
// levels serve bounded bytes alone, whose means always lie in the byte range (serves_area in the
// kernels' body; the others go to the plain level, see on_levels).
template <bool Bounded, typename T> constexpr bool area_vectors() {
    return Bounded && std::is_same<T, unsigned char>::value;
}

namespace resize_kernels {
#define VEXA_SIMD_BODY "../detail/kernels/resize.h"
#include "../simd/instantiate.h"
}  // namespace resize_kernels

// Runs step(tag, i) for the chosen level and then every lower one, each from where the one above
// stopped (vexa::run_levels); step calls the kernel of the level whose tag it is given and returns
// where it stopped. Vectors false runs the plain level alone, for kernels whose vector forms do
// nothing in that case: they are then not compiled for it.
template <bool Vectors = true, typename Step> inline void on_levels(simd_level lv, Step step) {
    vexa::run_levels<resize_kernels::levels, Vectors ? simd_level::avx2 : simd_level::plain>(lv, std::size_t(0), step);
}

// ---- The kernels at a level (see the body for what each computes) -----------------------------

template <typename T> inline void duplicate_each(simd_level lv, const T* src, T* out, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return duplicate_each(tag, src, out, i, n); });
}
template <typename T> inline void take_even(simd_level lv, const T* src, T* out, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return take_even(tag, src, out, i, n); });
}
// The byte gather of AVX2 is two of SSE2 and runs no faster: the gather stops at SSE2.
template <typename T, typename Index>
inline void gather(simd_level lv, const T* row, const Index* xs, T* out, std::size_t n) {
    vexa::run_levels<resize_kernels::levels, simd_level::sse2>(
        lv, std::size_t(0), [&](auto tag, std::size_t i) { return gather(tag, row, xs, out, i, n); });
}
inline void halve_pairs(simd_level lv, const unsigned char* src, unsigned char* out, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return halve_pairs(tag, src, out, i, n); });
}
inline void quarter_quads(simd_level lv, const unsigned char* src, unsigned char* out, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return quarter_quads(tag, src, out, i, n); });
}
inline void halve_squares(simd_level lv, const unsigned char* a, const unsigned char* b, unsigned char* out,
                          std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return halve_squares(tag, a, b, out, i, n); });
}
template <typename T> inline void halve_lines(simd_level lv, const T* a, const T* b, T* out, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return halve_lines(tag, a, b, out, i, n); });
}
inline void bytes_to_floats(simd_level lv, const unsigned char* src, float* dst, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return bytes_to_floats(tag, src, dst, i, n); });
}
template <typename T>
inline void interpolate_row(simd_level lv, const float* P, const unsigned int* J, const float* B, const float* A,
                            T* out, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return interpolate_row(tag, P, J, B, A, out, i, n); });
}
// Only AVX2 reads the byte pairs (see linear_row); its tail of fewer than a vector goes to the
// plain form directly, so that no SSE2 form is compiled for a level that never calls it.
inline void interpolate_bytes(simd_level lv, const unsigned char* Q, const unsigned int* J, const float* B,
                              const float* A, unsigned char* out, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) {
        if constexpr (decltype(tag)::value == simd_level::sse2) return i;
        else return interpolate_bytes(tag, Q, J, B, A, out, i, n);
    });
}
template <typename T>
inline void blend_rows(simd_level lv, const T* L, const T* R, T* out, std::size_t n, float a, float b) {
    on_levels(lv, [&](auto tag, std::size_t i) { return blend_rows(tag, L, R, out, i, n, a, b); });
}
// Two samples, the enlarging passes, are the common case: with the count fixed at compile time
// their loop has no inner loop left.
template <bool Bounded, typename T>
inline void weigh_slots(simd_level lv, const float* P, const unsigned int* I, const float* Wt, unsigned int K,
                        std::size_t N, T* out, area_scale scale) {
    constexpr bool vectors = area_vectors<Bounded, T>();
    if (K == 2)
        on_levels<vectors>(lv, [&](auto tag, std::size_t t) {
            return with_scale_kind(scale, [&](auto s) { return weigh_slots<Bounded, 2>(tag, P, I, Wt, K, N, out, t, N, s); });
        });
    else
        on_levels<vectors>(lv, [&](auto tag, std::size_t t) {
            return with_scale_kind(scale, [&](auto s) { return weigh_slots<Bounded, 0>(tag, P, I, Wt, K, N, out, t, N, s); });
        });
}
template <bool Bounded, typename T>
inline void weigh_lines(simd_level lv, const T* a, float d0, const T* b, float d1, T* out, std::size_t n,
                        area_scale scale) {
    on_levels<area_vectors<Bounded, T>()>(lv, [&](auto tag, std::size_t i) {
        return with_scale_kind(scale, [&](auto s) { return weigh_lines<Bounded>(tag, a, d0, b, d1, out, i, n, s); });
    });
}
template <typename T> inline void line_sum_start(simd_level lv, const T* v, float d, float* a, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return line_sum_start(tag, v, d, a, i, n); });
}
template <typename T> inline void line_sum_add(simd_level lv, const T* v, float d, float* a, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return line_sum_add(tag, v, d, a, i, n); });
}
template <bool Bounded, typename T>
inline void line_sum_end(simd_level lv, const float* a, const T* v, float d, T* out, std::size_t n, area_scale scale) {
    on_levels<area_vectors<Bounded, T>()>(lv, [&](auto tag, std::size_t i) {
        return with_scale_kind(scale, [&](auto s) { return line_sum_end<Bounded>(tag, a, v, d, out, i, n, s); });
    });
}
inline void cubic_horizontal(simd_level lv, const float* P, const unsigned int* ix, const float* D, const float* D2,
                             const float* D3, float* H, float* lo, float* hi, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return cubic_horizontal(tag, P, ix, D, D2, D3, H, lo, hi, i, n); });
}
inline void cubic_vertical(simd_level lv, const float* const h[4], const float* const lo[4], const float* const hi[4],
                           float d, float d2, float d3, float* v, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return cubic_vertical(tag, h, lo, hi, d, d2, d3, v, i, n); });
}
template <typename T> inline void store_clamped(simd_level lv, const float* v, T* out, std::size_t n) {
    on_levels(lv, [&](auto tag, std::size_t i) { return store_clamped(tag, v, out, i, n); });
}

}  // namespace detail
VEXA_EXACT_END

}  // namespace vexa_library

#include "../detail/end.h"
#endif
