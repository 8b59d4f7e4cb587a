// The colour conversions' row kernels (unsigned char and float images), written once against a
// set of vector primitives V (simd/simd.h).
//
// No include guard: included by detail/kernels/filter.h, which filter/convolve.h compiles once per
// vector level (simd/instantiate.h); it uses that file's set_of and round_lanes. Each kernel works
// on [i, n) in whole vectors and returns where it stopped; the plain level is the definition and
// finishes every row. Lane by lane the vector steps do the plain operations in the same order, so
// every level gives the same bytes.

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

// The conversions planes3 applies, each on float vectors of the values read (see their
// definitions in filter/colour.h).

// HSV from RGB on the scale F, the hue times hue_scale.
struct hsv_forward {
    float F, hue_scale;
    template <typename Vec>
    VEXA_SIMD_INLINE void apply(typename Vec::f r, typename Vec::f g, typename Vec::f b, typename Vec::f& h,
                                typename Vec::f& s, typename Vec::f& v) const {
        hsv_of<Vec>(r, g, b, Vec::set1(F), Vec::set1(hue_scale), h, s, v);
    }
};

// YCbCr from RGB, full range, chroma offset o.
struct ycbcr_forward {
    float o;
    template <typename Vec>
    VEXA_SIMD_INLINE void apply(typename Vec::f r, typename Vec::f g, typename Vec::f b, typename Vec::f& y,
                                typename Vec::f& cb, typename Vec::f& cr) const {
        using V = Vec;
        const typename V::f off = V::set1(o);
        y = grey_of<V>(r, g, b);
        cb = V::add(V::add(V::sub(V::mul(V::set1((float)ycbcr_cb_r), r), V::mul(V::set1((float)ycbcr_cb_g), g)),
                           V::mul(V::set1(0.5f), b)),
                    off);
        cr = V::add(V::sub(V::sub(V::mul(V::set1(0.5f), r), V::mul(V::set1((float)ycbcr_cr_g), g)),
                           V::mul(V::set1((float)ycbcr_cr_b), b)),
                    off);
    }
};

// RGB from YCbCr.
struct ycbcr_back {
    float o;
    template <typename Vec>
    VEXA_SIMD_INLINE void apply(typename Vec::f y, typename Vec::f cb, typename Vec::f cr, typename Vec::f& r,
                                typename Vec::f& g, typename Vec::f& b) const {
        using V = Vec;
        const typename V::f off = V::set1(o), u = V::sub(cb, off), v = V::sub(cr, off);
        r = V::add(y, V::mul(V::set1((float)ycbcr_r_cr), v));
        g = V::sub(V::sub(y, V::mul(V::set1((float)ycbcr_g_cb), u)), V::mul(V::set1((float)ycbcr_g_cr), v));
        b = V::add(y, V::mul(V::set1((float)ycbcr_b_cb), u));
    }
};

// The largest integer not above x, exactly, for every float (NaN stays NaN): from x's integer
// part (x clamped to +-2^23 first, beyond which every float is an integer and its own floor).
template <typename Vec> VEXA_SIMD_INLINE inline typename Vec::f floor_of_vector(typename Vec::f x) {
    using V = Vec;
    using f = typename V::f;
    const f big = V::set1(8388608.0f), small = V::set1(-8388608.0f);
    const f xc = V::min(V::max(x, small), big);
    const f whole = V::int_to_float(V::trunc32(xc));
    const f fl = V::selectf(V::ltf(xc, whole), V::sub(whole, V::set1(1.0f)), whole);
    return V::selectf(V::bit_and(V::ltf(small, x), V::ltf(x, big)), fl, x);
}

// RGB from HSV on the scale F, hue in units of 1 / hue_scale degrees (hsv_to_rgb in
// filter/colour.h, lane by lane).
struct hsv_back {
    float F, hue_scale;
    template <typename Vec>
    VEXA_SIMD_INLINE void apply(typename Vec::f H, typename Vec::f S, typename Vec::f v, typename Vec::f& R,
                                typename Vec::f& G, typename Vec::f& B) const {
        using V = Vec;
        using f = typename V::f;
        const f zero = V::set1(0.0f), one = V::set1(1.0f), full = V::set1(360.0f);
        const f inf = V::set1(__builtin_inff());
        f h = V::div(H, V::set1(hue_scale));
        // NaN and infinities as 0; outside [0, 360) reduced by h - 360 floor(h / 360), then
        // anything still outside as 0.
        h = V::selectf(V::bit_and(V::ltf(V::set1(-__builtin_inff()), h), V::ltf(h, inf)), h, zero);
        // (Skipped when every lane is inside: the reduction would select nothing.)
        const typename V::u inside = V::bit_and(V::bit_or(V::ltf(zero, h), V::eqf(h, zero)), V::ltf(h, full));
        if (V::lane_bits(inside) != (1U << V::W) - 1U) {
            const f reduced = V::sub(h, V::mul(full, floor_of_vector<V>(V::div(h, full))));
            h = V::selectf(inside, h, reduced);
            h = V::selectf(V::bit_and(V::bit_or(V::ltf(zero, h), V::eqf(h, zero)), V::ltf(h, full)), h, zero);
        }
        const f s = V::div(S, V::set1(F));
        const f sixth = V::div(h, V::set1(60.0f));
        const f i = V::min(V::int_to_float(V::trunc32(sixth)), V::set1(5.0f));
        const f fr = V::sub(sixth, i);
        const f p = V::mul(v, V::sub(one, s)), q = V::mul(v, V::sub(one, V::mul(s, fr))),
                t = V::mul(v, V::sub(one, V::mul(s, V::sub(one, fr))));
        const typename V::u i0 = V::eqf(i, zero), i1 = V::eqf(i, one), i2 = V::eqf(i, V::set1(2.0f)),
                            i3 = V::eqf(i, V::set1(3.0f)), i4 = V::eqf(i, V::set1(4.0f));
        // Sectors 0 to 5: (v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q).
        R = V::selectf(i0, v, V::selectf(i1, q, V::selectf(V::bit_or(i2, i3), p, V::selectf(i4, t, v))));
        G = V::selectf(i0, t, V::selectf(V::bit_or(i1, i2), v, V::selectf(i3, q, p)));
        B = V::selectf(V::bit_or(i0, i1), p, V::selectf(i2, t, V::selectf(V::bit_or(i3, i4), v, q)));
    }
};

// The sRGB decoding of c in float (lab_decode in filter/colour.h): c / 12.92 up to 0.04045, above
// t^2.4 = a g for t = (c + 0.055) / 1.055, a = t^2 and g = a^(1/5): two Newton steps for
// r = a^(-1/5) (r <- 1.2 r - (a / 5) r^6) from a start made from a's bits, then g = a r^4 and one
// Newton step for g.
template <typename Vec> VEXA_SIMD_INLINE inline typename Vec::f lab_decode_of(typename Vec::f c) {
    using V = Vec;
    using f = typename V::f;
    const f fifth = V::set1(0.2f), six_fifths = V::set1(1.2f);
    const f low = V::mul(c, V::set1(lab_low_slope));
    const f t = V::min(V::max(V::mul(V::add(c, V::set1(0.055f)), V::set1(lab_t_scale)), V::set1(lab_low_t)),
                       V::set1(lab_high_t));
    const f a = V::mul(t, t);
    f r = V::as_float(V::trunc32(V::add(V::mul(V::int_to_float(V::as_bits(a)), V::set1(-0.2f)), V::set1(lab_root_start))));
    const f a5 = V::mul(a, fifth);
    f r2 = V::mul(r, r);
    r = V::sub(V::mul(r, six_fifths), V::mul(a5, V::mul(r2, V::mul(r2, r2))));
    r2 = V::mul(r, r);
    r = V::sub(V::mul(r, six_fifths), V::mul(a5, V::mul(r2, V::mul(r2, r2))));
    r2 = V::mul(r, r);
    f g = V::mul(a, V::mul(r2, r2));
    const f g2 = V::mul(g, g);
    g = V::sub(g, V::mul(V::sub(g, V::div(a, V::mul(g2, g2))), fifth));
    return V::selectf(V::ltf(V::set1(0.04045f), c), V::mul(a, g), low);
}

// f(t) of L*a*b* in float (lab_f_float in filter/colour.h): the cube root of t above 216/24389
// (a start from t's bits, one Halley step, one Newton step), (24389/27 t + 16) / 116 below.
template <typename Vec> VEXA_SIMD_INLINE inline typename Vec::f lab_f_of(typename Vec::f t) {
    using V = Vec;
    using f = typename V::f;
    const f eps = V::set1(lab_epsilon_float);
    const f x = V::max(t, eps);
    f g = V::as_float(V::trunc32(V::add(V::mul(V::int_to_float(V::as_bits(x)), V::set1(1.0f / 3.0f)),
                                        V::set1(lab_cbrt_start))));
    const f g3 = V::mul(V::mul(g, g), g);
    g = V::mul(g, V::div(V::add(g3, V::add(x, x)), V::add(V::add(g3, g3), x)));
    g = V::sub(g, V::mul(V::sub(g, V::div(x, V::mul(g, g))), V::set1(1.0f / 3.0f)));
    const f lin = V::add(V::mul(t, V::set1(lab_linear_slope)), V::set1(lab_linear_offset));
    return V::selectf(V::ltf(eps, t), g, lin);
}

// L*a*b* from sRGB-encoded values on the scale 1 (Bytes: on the scale 255, and stored L 255 / 100,
// a + 128, b + 128).
template <bool Bytes> struct lab_forward {
    template <typename Vec>
    VEXA_SIMD_INLINE void apply(typename Vec::f r, typename Vec::f g, typename Vec::f b, typename Vec::f& L,
                                typename Vec::f& A, typename Vec::f& B) const {
        using V = Vec;
        using f = typename V::f;
        if (Bytes) {
            const f full = V::set1(255.0f);
            r = V::div(r, full);
            g = V::div(g, full);
            b = V::div(b, full);
        }
        r = lab_decode_of<V>(r);
        g = lab_decode_of<V>(g);
        b = lab_decode_of<V>(b);
        const f X = V::add(V::add(V::mul(V::set1(lab_xyz[0]), r), V::mul(V::set1(lab_xyz[1]), g)),
                           V::mul(V::set1(lab_xyz[2]), b));
        const f Y = V::add(V::add(V::mul(V::set1(lab_xyz[3]), r), V::mul(V::set1(lab_xyz[4]), g)),
                           V::mul(V::set1(lab_xyz[5]), b));
        const f Z = V::add(V::add(V::mul(V::set1(lab_xyz[6]), r), V::mul(V::set1(lab_xyz[7]), g)),
                           V::mul(V::set1(lab_xyz[8]), b));
        const f fx = lab_f_of<V>(X), fy = lab_f_of<V>(Y), fz = lab_f_of<V>(Z);
        L = V::sub(V::mul(V::set1(116.0f), fy), V::set1(16.0f));
        A = V::mul(V::set1(500.0f), V::sub(fx, fy));
        B = V::mul(V::set1(200.0f), V::sub(fy, fz));
        if (Bytes) {
            const f half_range = V::set1(128.0f);
            L = V::mul(L, V::set1(2.55f));
            A = V::add(A, half_range);
            B = V::add(B, half_range);
        }
    }
};

// The three planes out of a conversion of the three planes in, 4 W pixels a step: Convert's
// apply<V>(x, y, z, a, b, c) maps float vectors of the input values (bytes widened) to the three
// outputs, which are stored as floats or, for bytes, rounded as filter_store does. The plain level
// runs the same apply on one value at a time.
template <typename Vec, typename T, typename Convert>
inline std::size_t planes3_with(const T* __restrict x, const T* __restrict y, const T* __restrict z, T* __restrict a,
                                T* __restrict b, T* __restrict c, const Convert& convert, std::size_t i, std::size_t n) {
    using V = Vec;
    using f = typename V::f;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) {
            f p, q, r;
            convert.template apply<V>((float)x[i], (float)y[i], (float)z[i], p, q, r);
            a[i] = filter_store<T>(p);
            b[i] = filter_store<T>(q);
            c[i] = filter_store<T>(r);
        }
    } else if constexpr (std::is_same<T, unsigned char>::value) {
        for (; i + 4 * V::W <= n; i += 4 * V::W) {
            f x0, x1, x2, x3, y0, y1, y2, y3, z0, z1, z2, z3;
            V::bytes_to4(x + i, x0, x1, x2, x3);
            V::bytes_to4(y + i, y0, y1, y2, y3);
            V::bytes_to4(z + i, z0, z1, z2, z3);
            f a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3;
            convert.template apply<V>(x0, y0, z0, a0, b0, c0);
            convert.template apply<V>(x1, y1, z1, a1, b1, c1);
            convert.template apply<V>(x2, y2, z2, a2, b2, c2);
            convert.template apply<V>(x3, y3, z3, a3, b3, c3);
            V::narrow_bytes4(a + i, round_lanes<V>(a0), round_lanes<V>(a1), round_lanes<V>(a2), round_lanes<V>(a3));
            V::narrow_bytes4(b + i, round_lanes<V>(b0), round_lanes<V>(b1), round_lanes<V>(b2), round_lanes<V>(b3));
            V::narrow_bytes4(c + i, round_lanes<V>(c0), round_lanes<V>(c1), round_lanes<V>(c2), round_lanes<V>(c3));
        }
    } else {
        for (; i + 4 * V::W <= n; i += 4 * V::W) {
            f p0, q0, r0, p1, q1, r1, p2, q2, r2, p3, q3, r3;
            convert.template apply<V>(V::loadf(x + i), V::loadf(y + i), V::loadf(z + i), p0, q0, r0);
            convert.template apply<V>(V::loadf(x + i + V::W), V::loadf(y + i + V::W), V::loadf(z + i + V::W), p1, q1, r1);
            convert.template apply<V>(V::loadf(x + i + 2 * V::W), V::loadf(y + i + 2 * V::W), V::loadf(z + i + 2 * V::W), p2, q2, r2);
            convert.template apply<V>(V::loadf(x + i + 3 * V::W), V::loadf(y + i + 3 * V::W), V::loadf(z + i + 3 * V::W), p3, q3, r3);
            V::storef(a + i, p0);
            V::storef(b + i, q0);
            V::storef(c + i, r0);
            V::storef(a + i + V::W, p1);
            V::storef(b + i + V::W, q1);
            V::storef(c + i + V::W, r1);
            V::storef(a + i + 2 * V::W, p2);
            V::storef(b + i + 2 * V::W, q2);
            V::storef(c + i + 2 * V::W, r2);
            V::storef(a + i + 3 * V::W, p3);
            V::storef(b + i + 3 * V::W, q3);
            V::storef(c + i + 3 * V::W, r3);
        }
        for (; i + V::W <= n; i += V::W) {
            f p, q, r;
            convert.template apply<V>(V::loadf(x + i), V::loadf(y + i), V::loadf(z + i), p, q, r);
            V::storef(a + i, p);
            V::storef(b + i, q);
            V::storef(c + i, r);
        }
    }
    return i;
}
template <typename Level, typename T, typename Convert>
inline std::size_t planes3(Level, const T* x, const T* y, const T* z, T* a, T* b, T* c, const Convert& convert,
                           std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    return planes3_with<V>(x, y, z, a, b, c, convert, i, n);
}

// YCbCr planes from RGB planes (forward) or back, chroma offset o (128 for bytes, 0.5 for floats).
template <typename Level, typename T>
inline std::size_t ycbcr_planes(Level, const T* x, const T* y, const T* z, T* a, T* b, T* c, bool forward, float o,
                                std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    return forward ? planes3_with<V>(x, y, z, a, b, c, ycbcr_forward{o}, i, n)
                   : planes3_with<V>(x, y, z, a, b, c, ycbcr_back{o}, i, n);
}

// L*a*b* planes from sRGB-encoded RGB planes, bytes or floats.
template <typename Level, typename T>
inline std::size_t lab_planes(Level, const T* x, const T* y, const T* z, T* a, T* b, T* c, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    return planes3_with<V>(x, y, z, a, b, c, lab_forward<std::is_same<T, unsigned char>::value>{}, i, n);
}

// HSV planes from RGB planes (forward) or back (F = 255 and hue_scale = 255 / 360 for bytes, 1
// and 1 for floats).
template <typename Level, typename T>
inline std::size_t hsv_planes(Level, const T* x, const T* y, const T* z, T* a, T* b, T* c, bool forward, float F,
                              float hue_scale, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    return forward ? planes3_with<V>(x, y, z, a, b, c, hsv_forward{F, hue_scale}, i, n)
                   : planes3_with<V>(x, y, z, a, b, c, hsv_back{F, hue_scale}, i, n);
}
