// The filters' row kernels for float work (unsigned char and float images), written once against
// a set of vector primitives V (simd/simd.h).
//
// No include guard: filter/convolve.h compiles this file once per vector level
// (simd/instantiate.h), inside that level's namespace, where V names the level's primitives and
// `level` is its tag. Each kernel works on [i, n) in whole vectors and returns where it stopped;
// the plain level is the definition and finishes every row. Lane by lane the vector steps do the
// plain operations in the same order, so every level gives the same bytes.

// The level's set as a type that depends on the kernel's tag, so that every unit that includes
// the library parses the kernels but compiles each one only where it is called.
template <typename Level> struct set_of {
    using type = V;
};

// acc[x] = acc[x] + c * src[x].
template <typename Level>
inline std::size_t axpy(Level, float* __restrict acc, float c, const float* __restrict src, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    const typename V::f cv = V::set1(c);
    for (; i + V::W <= n; i += V::W) V::storef(acc + i, V::add(V::loadf(acc + i), V::mul(cv, V::loadf(src + i))));
    return i;
}

// W values rounded to bytes as filter_store does (nearest, halves away from zero, saturated, NaN
// as 0): with v clamped to [0, 255] (NaN to 0 by the min/max rule), trunc(max(v, 0.5) + 0.5) is
// that rounding for v >= 0.5 (the sum is exact enough: it never crosses an integer it should
// not), and for v < 0.5, where it gives 1, trunc(2 min(v, 0.5)) = 0 takes the 1 back.
// round_lanes_within is the same rounding for v already in [0, 255.5) (no clamp: the bytes are the
// same, 255 included).
template <typename Vec> VEXA_SIMD_INLINE inline typename Vec::u round_lanes_within(typename Vec::f c) {
    const typename Vec::f half = Vec::set1(0.5f);
    const typename Vec::u up = Vec::trunc32(Vec::add(Vec::max(c, half), half));
    const typename Vec::u low = Vec::trunc32(Vec::mul(Vec::min(c, half), Vec::set1(2.0f)));
    return Vec::add32(Vec::add32(up, low), Vec::set32(0xFFFFFFFFU));
}
template <typename Vec> VEXA_SIMD_INLINE inline typename Vec::u round_lanes(typename Vec::f v) {
    return round_lanes_within<Vec>(Vec::min(Vec::max(v, Vec::set1(0.0f)), Vec::set1(255.0f)));
}

// out[x] = the byte of row[x] (filter_store). (The bodies of the byte kernels are templates on
// the set, so that the vector steps are not compiled for the plain one.)
template <typename Vec>
inline std::size_t store_bytes_with(const float* __restrict row, unsigned char* __restrict out, std::size_t i, std::size_t n) {
    using V = Vec;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) out[i] = filter_store<unsigned char>(row[i]);
    } else {
        for (; i + 4 * V::W <= n; i += 4 * V::W)
            V::narrow_bytes4(out + i, round_lanes<V>(V::loadf(row + i)), round_lanes<V>(V::loadf(row + i + V::W)),
                             round_lanes<V>(V::loadf(row + i + 2 * V::W)), round_lanes<V>(V::loadf(row + i + 3 * V::W)));
    }
    return i;
}
template <typename Level>
inline std::size_t store_bytes(Level, const float* __restrict row, unsigned char* __restrict out, std::size_t i,
                               std::size_t n) {
    using V = typename set_of<Level>::type;
    return store_bytes_with<V>(row, out, i, n);
}

// out[x] = (float)src[x] for bytes, as the rows the passes read.
template <typename Vec>
inline std::size_t widen_bytes_with(const unsigned char* __restrict src, float* __restrict out, std::size_t i, std::size_t n) {
    using V = Vec;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) out[i] = (float)src[i];
    } else {
        for (; i + 4 * V::W <= n; i += 4 * V::W) {
            typename V::f a, b, c, d;
            V::bytes_to4(src + i, a, b, c, d);
            V::storef(out + i, a);
            V::storef(out + i + V::W, b);
            V::storef(out + i + 2 * V::W, c);
            V::storef(out + i + 3 * V::W, d);
        }
    }
    return i;
}
template <typename Level>
inline std::size_t widen_bytes(Level, const unsigned char* __restrict src, float* __restrict out, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    return widen_bytes_with<V>(src, out, i, n);
}

// s[x] = (s[x] + in[x]) - gone[x]: one step of the running column sums of the box blur.
template <typename Level>
inline std::size_t slide_rows(Level, float* __restrict s, const float* __restrict in, const float* __restrict gone,
                              std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    for (; i + V::W <= n; i += V::W)
        V::storef(s + i, V::sub(V::add(V::loadf(s + i), V::loadf(in + i)), V::loadf(gone + i)));
    return i;
}

// out[x] = the byte of s[x] / area (filter_store).
template <typename Vec>
inline std::size_t mean_bytes_with(const float* __restrict s, float area, unsigned char* __restrict out, std::size_t i,
                                   std::size_t n) {
    using V = Vec;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) out[i] = filter_store<unsigned char>(s[i] / area);
    } else {
        const typename V::f a = V::set1(area);
        for (; i + 4 * V::W <= n; i += 4 * V::W)
            V::narrow_bytes4(out + i, round_lanes<V>(V::div(V::loadf(s + i), a)),
                             round_lanes<V>(V::div(V::loadf(s + i + V::W), a)),
                             round_lanes<V>(V::div(V::loadf(s + i + 2 * V::W), a)),
                             round_lanes<V>(V::div(V::loadf(s + i + 3 * V::W), a)));
    }
    return i;
}
template <typename Level>
inline std::size_t mean_bytes(Level, const float* __restrict s, float area, unsigned char* __restrict out, std::size_t i,
                              std::size_t n) {
    using V = typename set_of<Level>::type;
    return mean_bytes_with<V>(s, area, out, i, n);
}

// The rows the taps read: tap t of output x reads at(t)[x].
struct taps_along_row {
    const float* src;
    VEXA_SIMD_INLINE const float* operator()(std::size_t t) const { return src + t; }
};
struct taps_across_rows {
    const float* const* rows;
    VEXA_SIMD_INLINE const float* operator()(std::size_t t) const { return rows[t]; }
};

// out[x] = sum over t < taps of k[t] * at(t)[x], the sum from 0 (or, with onto, from out[x]) in
// ascending t: the sequence of axpy calls, kept in registers, four vectors at a time (four
// independent sums; each lane's sum keeps its order).
template <typename Vec, typename At>
inline std::size_t taps_with(float* __restrict out, const At& at, const float* __restrict k, std::size_t taps, bool onto,
                             std::size_t i, std::size_t n) {
    using V = Vec;
    const typename V::f zero = V::set1(0.0f);
    for (; i + 4 * V::W <= n; i += 4 * V::W) {
        typename V::f a = onto ? V::loadf(out + i) : zero, b = onto ? V::loadf(out + i + V::W) : zero,
                      c = onto ? V::loadf(out + i + 2 * V::W) : zero, d = onto ? V::loadf(out + i + 3 * V::W) : zero;
        for (std::size_t t = 0; t < taps; ++t) {
            const typename V::f kt = V::set1(k[t]);
            const float* const p = at(t) + i;
            a = V::add(a, V::mul(kt, V::loadf(p)));
            b = V::add(b, V::mul(kt, V::loadf(p + V::W)));
            c = V::add(c, V::mul(kt, V::loadf(p + 2 * V::W)));
            d = V::add(d, V::mul(kt, V::loadf(p + 3 * V::W)));
        }
        V::storef(out + i, a);
        V::storef(out + i + V::W, b);
        V::storef(out + i + 2 * V::W, c);
        V::storef(out + i + 3 * V::W, d);
    }
    for (; i + V::W <= n; i += V::W) {
        typename V::f a = onto ? V::loadf(out + i) : zero;
        for (std::size_t t = 0; t < taps; ++t) a = V::add(a, V::mul(V::set1(k[t]), V::loadf(at(t) + i)));
        V::storef(out + i, a);
    }
    return i;
}

// The taps along a row: out[x] = sum over t of k[t] * src[x + t] (onto: added to out[x]).
template <typename Level>
inline std::size_t taps_row(Level, float* __restrict out, const float* __restrict src, const float* __restrict k,
                            std::size_t taps, bool onto, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    return taps_with<V>(out, taps_along_row{src}, k, taps, onto, i, n);
}

// The taps across rows: out[x] = sum over t of k[t] * rows[t][x], from 0.
template <typename Level>
inline std::size_t taps_rows(Level, float* __restrict out, const float* const* rows, const float* __restrict k,
                             std::size_t taps, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    return taps_with<V>(out, taps_across_rows{rows}, k, taps, false, i, n);
}

// The colour conversions' kernels.
#include "colour.h"
