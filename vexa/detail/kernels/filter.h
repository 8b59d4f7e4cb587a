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

// The BT.601 grey of one vector of pixels: (wr r + wg g) + wb b.
template <typename Vec>
VEXA_SIMD_INLINE inline typename Vec::f grey_of(typename Vec::f r, typename Vec::f g, typename Vec::f b) {
    return Vec::add(Vec::add(Vec::mul(Vec::set1((float)luma_r), r), Vec::mul(Vec::set1((float)luma_g), g)),
                    Vec::mul(Vec::set1((float)luma_b), b));
}

// out[x] = the byte of the grey of (r[x], g[x], b[x]).
template <typename Vec>
inline std::size_t grey_bytes_with(const unsigned char* __restrict r, const unsigned char* __restrict g,
                                   const unsigned char* __restrict b, unsigned char* __restrict out, std::size_t i, std::size_t n) {
    using V = Vec;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) out[i] = filter_store<unsigned char>(grey_of<V>((float)r[i], (float)g[i], (float)b[i]));
    } else {
        for (; i + 4 * V::W <= n; i += 4 * V::W) {
            typename V::f r0, r1, r2, r3, g0, g1, g2, g3, b0, b1, b2, b3;
            V::bytes_to4(r + i, r0, r1, r2, r3);
            V::bytes_to4(g + i, g0, g1, g2, g3);
            V::bytes_to4(b + i, b0, b1, b2, b3);
            // The grey of bytes (weights of sum about 1) lies in [0, 255.5): the clamp is not needed.
            V::narrow_bytes4(out + i, round_lanes_within<V>(grey_of<V>(r0, g0, b0)),
                             round_lanes_within<V>(grey_of<V>(r1, g1, b1)), round_lanes_within<V>(grey_of<V>(r2, g2, b2)),
                             round_lanes_within<V>(grey_of<V>(r3, g3, b3)));
        }
    }
    return i;
}
template <typename Level>
inline std::size_t grey_bytes(Level, const unsigned char* __restrict r, const unsigned char* __restrict g,
                              const unsigned char* __restrict b, unsigned char* __restrict out, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    return grey_bytes_with<V>(r, g, b, out, i, n);
}

// out[x] = the grey of (r[x], g[x], b[x]), floats.
template <typename Level>
inline std::size_t grey_floats(Level, const float* __restrict r, const float* __restrict g, const float* __restrict b,
                               float* __restrict out, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    for (; i + V::W <= n; i += V::W) V::storef(out + i, grey_of<V>(V::loadf(r + i), V::loadf(g + i), V::loadf(b + i)));
    return i;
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

// The HSV of one vector of pixels, the operations of rgb_to_hsv lane by lane (every candidate
// hue computed, the one of the largest component selected; a lane of delta 0 divides by 0 and
// is then selected away).
template <typename Vec>
VEXA_SIMD_INLINE inline void hsv_of(typename Vec::f r, typename Vec::f g, typename Vec::f b, typename Vec::f F,
                                    typename Vec::f hue_scale, typename Vec::f& h, typename Vec::f& s, typename Vec::f& v) {
    using V = Vec;
    using f = typename V::f;
    const f zero = V::set1(0.0f), sixty = V::set1(60.0f);
    const f M = V::max(V::max(r, g), b), m = V::min(V::min(r, g), b), delta = V::sub(M, m);
    const f hr = V::div(V::mul(sixty, V::sub(g, b)), delta);
    const f hg = V::add(V::set1(120.0f), V::div(V::mul(sixty, V::sub(b, r)), delta));
    const f hb = V::add(V::set1(240.0f), V::div(V::mul(sixty, V::sub(r, g)), delta));
    f hue = V::selectf(V::eqf(M, r), hr, V::selectf(V::eqf(M, g), hg, hb));
    hue = V::selectf(V::ltf(hue, zero), V::add(hue, V::set1(360.0f)), hue);
    hue = V::selectf(V::ltf(zero, delta), hue, zero);
    h = V::mul(hue, hue_scale);
    s = V::selectf(V::ltf(zero, M), V::mul(V::div(delta, M), F), zero);
    v = M;
}

// The 8-bit HSV of byte pixels: planes h, s, v from planes r, g, b (F = 255, hue_scale =
// 255 / 360 in float). The plain level is rgb_to_hsv itself.
template <typename Vec>
inline std::size_t hsv_bytes_with(const unsigned char* __restrict r, const unsigned char* __restrict g,
                                  const unsigned char* __restrict b, unsigned char* __restrict h, unsigned char* __restrict s,
                                  unsigned char* __restrict v, float hue_scale, std::size_t i, std::size_t n) {
    using V = Vec;
    if constexpr (V::W == 1) {
        const rgb_to_hsv<float> convert{255.0f, hue_scale};
        for (; i < n; ++i) {
            const float in[3] = {(float)r[i], (float)g[i], (float)b[i]};
            float out[3];
            convert(in, out);
            h[i] = filter_store<unsigned char>(out[0]);
            s[i] = filter_store<unsigned char>(out[1]);
            v[i] = filter_store<unsigned char>(out[2]);
        }
    } else {
        const typename V::f F = V::set1(255.0f), hs = V::set1(hue_scale);
        for (; i + 4 * V::W <= n; i += 4 * V::W) {
            typename V::f r0, r1, r2, r3, g0, g1, g2, g3, b0, b1, b2, b3;
            V::bytes_to4(r + i, r0, r1, r2, r3);
            V::bytes_to4(g + i, g0, g1, g2, g3);
            V::bytes_to4(b + i, b0, b1, b2, b3);
            typename V::f h0, h1, h2, h3, s0, s1, s2, s3, v0, v1, v2, v3;
            hsv_of<V>(r0, g0, b0, F, hs, h0, s0, v0);
            hsv_of<V>(r1, g1, b1, F, hs, h1, s1, v1);
            hsv_of<V>(r2, g2, b2, F, hs, h2, s2, v2);
            hsv_of<V>(r3, g3, b3, F, hs, h3, s3, v3);
            V::narrow_bytes4(h + i, round_lanes<V>(h0), round_lanes<V>(h1), round_lanes<V>(h2), round_lanes<V>(h3));
            V::narrow_bytes4(s + i, round_lanes<V>(s0), round_lanes<V>(s1), round_lanes<V>(s2), round_lanes<V>(s3));
            V::narrow_bytes4(v + i, round_lanes<V>(v0), round_lanes<V>(v1), round_lanes<V>(v2), round_lanes<V>(v3));
        }
    }
    return i;
}
template <typename Level>
inline std::size_t hsv_bytes(Level, const unsigned char* r, const unsigned char* g, const unsigned char* b,
                             unsigned char* h, unsigned char* s, unsigned char* v, float hue_scale, std::size_t i,
                             std::size_t n) {
    using V = typename set_of<Level>::type;
    return hsv_bytes_with<V>(r, g, b, h, s, v, hue_scale, i, n);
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
