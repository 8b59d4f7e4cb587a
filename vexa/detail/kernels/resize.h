// The resize kernels, written once against a set of vector primitives V (simd/simd.h).
//
// No include guard: transform/resize_kernels.h compiles this file once per vector level
// (simd/instantiate.h), inside that level's namespace, where V names the level's primitives and
// `level` is the level's tag, the first argument of every kernel. Each kernel works on the
// elements [i, n) of its row in steps of whole vectors and returns where it stopped; the caller
// hands what is left to a lower level, and the plain level (one value per vector) finishes every
// row. The vector levels are used for bytes only: the other pixel types run the plain level,
// whose stores saturate as the methods define.
//
// Every kernel performs, lane by lane, the plain level's operations in its order, so every level
// gives the same bytes. Kernels name their four vectors of a step by constants, never by a loop
// index (GCC's -O2 keeps a rolled loop's array of vectors in memory).

using f = V::f;

// Whether this level serves pixels of type T.
template <typename T> constexpr bool serves() { return V::W == 1 || std::is_same<T, unsigned char>::value; }

// A vector's worth of values as floats, and floats known to lie in T's range stored into T
// (for bytes: truncated; the plain level saturates other types, see resize_store_bounded).
template <typename T> VEXA_SIMD_INLINE inline f load1(const T* p) { return V::to_float(p); }
template <typename T> VEXA_SIMD_INLINE inline void load4(const T* p, f& a, f& b, f& c, f& d) {
    if constexpr (V::W == 1) {
        a = V::to_float(p); b = V::to_float(p + 1); c = V::to_float(p + 2); d = V::to_float(p + 3);
    } else {
        V::bytes_to4(p, a, b, c, d);
    }
}
template <typename T> VEXA_SIMD_INLINE inline void store1(T* p, f v) {
    if constexpr (V::W == 1) *p = resize_store_bounded<T>(v);
    else V::trunc_bytes1(p, v);
}
template <typename T> VEXA_SIMD_INLINE inline void store4(T* p, f a, f b, f c, f d) {
    if constexpr (V::W == 1) {
        p[0] = resize_store_bounded<T>(a); p[1] = resize_store_bounded<T>(b);
        p[2] = resize_store_bounded<T>(c); p[3] = resize_store_bounded<T>(d);
    } else {
        V::trunc_bytes4(p, a, b, c, d);
    }
}

// ---- Row copies ------------------------------------------------------------------------------

// out[2s] = out[2s + 1] = src[s].
template <typename T> inline std::size_t duplicate_each(level, const T* __restrict src, T* __restrict out, std::size_t s, std::size_t n) {
    if constexpr (serves<T>())
        for (; s + V::B <= n; s += V::B) V::double_each(src + s, out + 2 * s);
    return s;
}

// out[t] = src[2t].
template <typename T> inline std::size_t take_even(level, const T* __restrict src, T* __restrict out, std::size_t t, std::size_t n) {
    if constexpr (serves<T>())
        for (; t + V::B <= n; t += V::B) V::take_even(src + 2 * t, out + t);
    return t;
}

// out[x] = row[xs[x]].
template <typename T, typename Index>
inline std::size_t gather(level, const T* __restrict row, const Index* __restrict xs, T* __restrict out, std::size_t x,
                          std::size_t n) {
    if constexpr (serves<T>())
        for (; x + V::B <= n; x += V::B) V::gather_values(row, xs + x, out + x);
    return x;
}

// out[t] = (src[2t] + src[2t + 1]) >> 1, for bytes.
inline std::size_t halve_pairs(level, const unsigned char* __restrict src, unsigned char* __restrict out, std::size_t t,
                               std::size_t n) {
    for (; t + V::B <= n; t += V::B) V::halve_pairs(src + 2 * t, out + t);
    return t;
}

// out[t] = (src[4t] + src[4t + 1] + src[4t + 2] + src[4t + 3]) >> 2, for bytes.
inline std::size_t quarter_quads(level, const unsigned char* __restrict src, unsigned char* __restrict out, std::size_t t,
                                 std::size_t n) {
    for (; t + V::B <= n; t += V::B) V::quarter_quads(src + 4 * t, out + t);
    return t;
}

// out[t] = (((a[2t] + a[2t + 1]) >> 1) + ((b[2t] + b[2t + 1]) >> 1)) >> 1, for bytes: the pair
// means of two rows and their mean, in one step.
inline std::size_t halve_squares(level, const unsigned char* __restrict a, const unsigned char* __restrict b,
                                 unsigned char* __restrict out, std::size_t t, std::size_t n) {
    for (; t + V::B <= n; t += V::B) V::halve_squares(a + 2 * t, b + 2 * t, out + t);
    return t;
}

// out[i] = (a[i] + b[i]) >> 1, for unsigned integers narrower than int.
template <typename T>
inline std::size_t halve_lines(level, const T* __restrict a, const T* __restrict b, T* __restrict out, std::size_t i,
                               std::size_t n) {
    if constexpr (serves<T>())
        for (; i + V::B <= n; i += V::B) V::halve_lines(a + i, b + i, out + i);
    return i;
}

// ---- Linear interpolation ----------------------------------------------------------------------

// dst[k] = (float)src[k], for bytes.
inline std::size_t bytes_to_floats(level, const unsigned char* __restrict src, float* __restrict dst, std::size_t k,
                                   std::size_t n) {
    for (; k + 4 * V::W <= n; k += 4 * V::W) {
        f a, b, c, d;
        V::bytes_to4(src + k, a, b, c, d);
        V::storef(dst + k, a);
        V::storef(dst + k + V::W, b);
        V::storef(dst + k + 2 * V::W, c);
        V::storef(dst + k + 3 * V::W, d);
    }
    for (; k + V::W <= n; k += V::W) V::storef(dst + k, load1(src + k));
    return k;
}

// out[i] = (1 - a_i) * P[j_i] + a_i * P[j_i + 1], with B holding 1 - a: the samples of a linear
// pass along a padded float row.
template <typename T>
inline std::size_t interpolate_row(level, const float* __restrict P, const unsigned int* __restrict J,
                                   const float* __restrict B, const float* __restrict A, T* __restrict out,
                                   std::size_t i, std::size_t n) {
    if constexpr (serves<T>()) {
        auto lerp = [&](std::size_t k) VEXA_SIMD_INLINE {
            f left, right;
            V::gather_pairs(P, J + k, left, right);
            return V::add(V::mul(V::loadf(B + k), left), V::mul(V::loadf(A + k), right));
        };
        for (; i + 4 * V::W <= n; i += 4 * V::W)
            store4(out + i, lerp(i), lerp(i + V::W), lerp(i + 2 * V::W), lerp(i + 3 * V::W));
        for (; i + V::W <= n; i += V::W) store1(out + i, lerp(i));
    }
    return i;
}

// The same samples read straight from a byte row Q, padded past its end as P is and readable 16
// bytes beyond every J[i], when every V::W consecutive outputs read within 16 bytes (see
// V::gather_byte_pairs): the row is never converted to floats, and the vector sets read the
// pairs of a whole vector as one run.
inline std::size_t interpolate_bytes(level, const unsigned char* __restrict Q, const unsigned int* __restrict J,
                                     const float* __restrict B, const float* __restrict A,
                                     unsigned char* __restrict out, std::size_t i, std::size_t n) {
    auto lerp = [&](std::size_t k) VEXA_SIMD_INLINE {
        f left, right;
        V::gather_byte_pairs(Q, J + k, left, right);
        return V::add(V::mul(V::loadf(B + k), left), V::mul(V::loadf(A + k), right));
    };
    for (; i + 4 * V::W <= n; i += 4 * V::W)
        store4(out + i, lerp(i), lerp(i + V::W), lerp(i + 2 * V::W), lerp(i + 3 * V::W));
    for (; i + V::W <= n; i += V::W) store1(out + i, lerp(i));
    return i;
}

// out[k] = b * L[k] + a * R[k]: two rows blended. L and R may be the same row.
template <typename T>
inline std::size_t blend_rows(level, const T* L, const T* R, T* __restrict out, std::size_t k, std::size_t n, float a,
                              float b) {
    if constexpr (serves<T>()) {
        const f va = V::set1(a), vb = V::set1(b);
        auto blend = [&](f x, f y) VEXA_SIMD_INLINE { return V::add(V::mul(vb, x), V::mul(va, y)); };
        for (; k + 4 * V::W <= n; k += 4 * V::W) {
            f l0, l1, l2, l3, r0, r1, r2, r3;
            load4(L + k, l0, l1, l2, l3);
            load4(R + k, r0, r1, r2, r3);
            store4(out + k, blend(l0, r0), blend(l1, r1), blend(l2, r2), blend(l3, r3));
        }
        for (; k + V::W <= n; k += V::W) store1(out + k, blend(load1(L + k), load1(R + k)));
    }
    return k;
}

// ---- Moving average ----------------------------------------------------------------------------

// The final division of a moving-average sum, as a quotient or a product with the reciprocal.
VEXA_SIMD_INLINE inline f scaled(const area_divide& s, f acc) { return V::div(acc, V::set1(s.S)); }
VEXA_SIMD_INLINE inline f scaled(const area_multiply& s, f acc) { return V::mul(acc, V::set1(s.inverse)); }

// A moving-average result stored (Bounded: known to lie in the type's range).
template <bool Bounded, typename T> VEXA_SIMD_INLINE inline void area_put1(T* p, f v) {
    if constexpr (V::W == 1) *p = area_store<Bounded, T>(v);
    else V::trunc_bytes1(p, v);
}

// The levels that serve a moving average: the plain one always, the vector ones for bytes whose
// sums are exact (every mean then lies in the byte range).
template <bool Bounded, typename T> constexpr bool serves_area() {
    return V::W == 1 || area_vectors<Bounded, T>();
}

// Outputs of K weighted samples laid out in slots (the q-th sample of output t at q * N + t):
// scale(((0 + P[i_0] w_0) + P[i_1] w_1) + ...), stored, for the outputs t in [t, end). Slots is
// the count when it is known at compile time (0: K at run time). With two slots the second
// sample of every output is the one after its first (i_1 = i_0 + 1, which the caller's layout
// guarantees), so both are read as one adjacent pair: half the loads of two gathers.
template <bool Bounded, unsigned int Slots, typename T, typename Scale>
inline std::size_t weigh_slots(level, const float* __restrict P, const unsigned int* __restrict I,
                               const float* __restrict Wt, unsigned int K, std::size_t N, T* __restrict out,
                               std::size_t t, std::size_t end, Scale scale) {
    if constexpr (serves_area<Bounded, T>()) {
        const unsigned int slots = Slots ? Slots : K;
        const f zero = V::set1(0.0f);
        auto one = [&](std::size_t k) VEXA_SIMD_INLINE {
            if constexpr (Slots == 2) {
                f first, second;
                V::gather_pairs(P, I + k, first, second);
                const f a = V::add(zero, V::mul(first, V::loadf(Wt + k)));
                return scaled(scale, V::add(a, V::mul(second, V::loadf(Wt + N + k))));
            }
            f a = V::add(zero, V::mul(V::gather(P, I + k), V::loadf(Wt + k)));
            for (unsigned int q = 1; q < slots; ++q) a = V::add(a, V::mul(V::gather(P, I + q * N + k), V::loadf(Wt + q * N + k)));
            return scaled(scale, a);
        };
        if constexpr (V::W > 1) {
            for (; t + 4 * V::W <= end; t += 4 * V::W)
                V::trunc_bytes4(out + t, one(t), one(t + V::W), one(t + 2 * V::W), one(t + 3 * V::W));
        }
        for (; t + V::W <= end; t += V::W) area_put1<Bounded>(out + t, one(t));
    }
    return t;
}

// An output line made of two weighted source lines: scale((0 + a[i] d0) + b[i] d1), stored.
template <bool Bounded, typename T, typename Scale>
inline std::size_t weigh_lines(level, const T* __restrict a, float d0, const T* __restrict b, float d1, T* __restrict out,
                               std::size_t i, std::size_t n, Scale scale) {
    if constexpr (serves_area<Bounded, T>()) {
        const f v0 = V::set1(d0), v1 = V::set1(d1), zero = V::set1(0.0f);
        auto weigh = [&](f p, f q) VEXA_SIMD_INLINE {
            return scaled(scale, V::add(V::add(zero, V::mul(p, v0)), V::mul(q, v1)));
        };
        if constexpr (V::W > 1) {
            for (; i + 4 * V::W <= n; i += 4 * V::W) {
                f x0, x1, x2, x3, y0, y1, y2, y3;
                load4(a + i, x0, x1, x2, x3);
                load4(b + i, y0, y1, y2, y3);
                V::trunc_bytes4(out + i, weigh(x0, y0), weigh(x1, y1), weigh(x2, y2), weigh(x3, y3));
            }
        }
        for (; i + V::W <= n; i += V::W) area_put1<Bounded>(out + i, weigh(load1(a + i), load1(b + i)));
    }
    return i;
}

// Sums of three or more weighted lines, term by term: a[i] = 0 + v[i] d for the first term,
// a[i] += v[i] d for the middle ones, and out[i] = scale(a[i] + v[i] d), stored, for the last.
template <typename T>
inline std::size_t line_sum_start(level, const T* __restrict v, float d, float* __restrict a, std::size_t i,
                                  std::size_t n) {
    if constexpr (serves<T>()) {
        const f vd = V::set1(d), zero = V::set1(0.0f);
        if constexpr (V::W > 1) {
            for (; i + 4 * V::W <= n; i += 4 * V::W) {
                f x0, x1, x2, x3;
                load4(v + i, x0, x1, x2, x3);
                V::storef(a + i, V::add(zero, V::mul(x0, vd)));
                V::storef(a + i + V::W, V::add(zero, V::mul(x1, vd)));
                V::storef(a + i + 2 * V::W, V::add(zero, V::mul(x2, vd)));
                V::storef(a + i + 3 * V::W, V::add(zero, V::mul(x3, vd)));
            }
        }
        for (; i + V::W <= n; i += V::W) V::storef(a + i, V::add(zero, V::mul(load1(v + i), vd)));
    }
    return i;
}
template <typename T>
inline std::size_t line_sum_add(level, const T* __restrict v, float d, float* __restrict a, std::size_t i,
                                std::size_t n) {
    if constexpr (serves<T>()) {
        const f vd = V::set1(d);
        if constexpr (V::W > 1) {
            for (; i + 4 * V::W <= n; i += 4 * V::W) {
                f x0, x1, x2, x3;
                load4(v + i, x0, x1, x2, x3);
                V::storef(a + i, V::add(V::loadf(a + i), V::mul(x0, vd)));
                V::storef(a + i + V::W, V::add(V::loadf(a + i + V::W), V::mul(x1, vd)));
                V::storef(a + i + 2 * V::W, V::add(V::loadf(a + i + 2 * V::W), V::mul(x2, vd)));
                V::storef(a + i + 3 * V::W, V::add(V::loadf(a + i + 3 * V::W), V::mul(x3, vd)));
            }
        }
        for (; i + V::W <= n; i += V::W) V::storef(a + i, V::add(V::loadf(a + i), V::mul(load1(v + i), vd)));
    }
    return i;
}
template <bool Bounded, typename T, typename Scale>
inline std::size_t line_sum_end(level, const float* __restrict a, const T* __restrict v, float d, T* __restrict out,
                                std::size_t i, std::size_t n, Scale scale) {
    if constexpr (serves_area<Bounded, T>()) {
        const f vd = V::set1(d);
        auto last = [&](std::size_t k, f x) VEXA_SIMD_INLINE {
            return scaled(scale, V::add(V::loadf(a + k), V::mul(x, vd)));
        };
        if constexpr (V::W > 1) {
            for (; i + 4 * V::W <= n; i += 4 * V::W) {
                f x0, x1, x2, x3;
                load4(v + i, x0, x1, x2, x3);
                V::trunc_bytes4(out + i, last(i, x0), last(i + V::W, x1), last(i + 2 * V::W, x2),
                                last(i + 3 * V::W, x3));
            }
        }
        for (; i + V::W <= n; i += V::W) area_put1<Bounded>(out + i, last(i, load1(v + i)));
    }
    return i;
}

// ---- Bicubic interpolation ---------------------------------------------------------------------

// The one-dimensional cubic through I1 (at d = 0) and I2 (at d = 1) with end slopes I1 - I0 and
// I3 - I2, evaluated with d, d^2 and d^3 given, in the order of cubic_blend (resize_cubic.h).
VEXA_SIMD_INLINE inline f cubic_blend(f I0, f I1, f I2, f I3, f d, f d2, f d3) {
    const f two = V::set1(2.0f), three = V::set1(3.0f);
    const f u0 = V::sub(I1, I0), u1 = V::sub(I3, I2);
    const f a = V::add(V::add(V::mul(two, V::sub(I1, I2)), u0), u1);
    const f b = V::sub(V::sub(V::mul(three, V::sub(I2, I1)), V::mul(two, u0)), u1);
    return V::add(V::add(V::add(V::mul(a, d3), V::mul(b, d2)), V::mul(u0, d)), I1);
}

// Horizontal bicubic interpolations of a padded row P at outputs [i, n): output i reads the four
// taps P[ix[4i]] .. P[ix[4i + 3]] and stores its blend in H[i] and the min and max of its taps
// (x < m ? x : m, x > M ? x : M, in tap order) in lo[i] and hi[i].
inline std::size_t cubic_horizontal(level, const float* __restrict P, const unsigned int* __restrict ix,
                                    const float* __restrict D, const float* __restrict D2,
                                    const float* __restrict D3, float* __restrict H, float* __restrict lo,
                                    float* __restrict hi, std::size_t i, std::size_t n) {
    for (; i + V::W <= n; i += V::W) {
        f I0, I1, I2, I3;
        V::gather_taps(P, ix + 4 * i, I0, I1, I2, I3);
        V::storef(H + i, cubic_blend(I0, I1, I2, I3, V::loadf(D + i), V::loadf(D2 + i), V::loadf(D3 + i)));
        f m = I0, M = I0;
        m = V::min(I1, m); M = V::max(I1, M);
        m = V::min(I2, m); M = V::max(I2, M);
        m = V::min(I3, m); M = V::max(I3, M);
        V::storef(lo + i, m);
        V::storef(hi + i, M);
    }
    return i;
}

// Four horizontally interpolated rows (values h, minima lo, maxima hi) combined along y into
// results v[i], each clamped into the range of its 16 source values: r < m ? m : r is max(m, r)
// and r > M ? M : r is min(M, r), NaN included.
inline std::size_t cubic_vertical(level, const float* const h[4], const float* const lo[4], const float* const hi[4],
                                  float d, float d2, float d3, float* __restrict v, std::size_t i, std::size_t n) {
    const f vd = V::set1(d), vd2 = V::set1(d2), vd3 = V::set1(d3);
    for (; i + V::W <= n; i += V::W) {
        const f r = cubic_blend(V::loadf(h[0] + i), V::loadf(h[1] + i), V::loadf(h[2] + i), V::loadf(h[3] + i), vd,
                                vd2, vd3);
        f m = V::loadf(lo[0] + i), M = V::loadf(hi[0] + i);
        m = V::min(V::loadf(lo[1] + i), m); M = V::max(V::loadf(hi[1] + i), M);
        m = V::min(V::loadf(lo[2] + i), m); M = V::max(V::loadf(hi[2] + i), M);
        m = V::min(V::loadf(lo[3] + i), m); M = V::max(V::loadf(hi[3] + i), M);
        V::storef(v + i, V::min(M, V::max(m, r)));
    }
    return i;
}

// Clamped bicubic results stored into the pixel type (for bytes they lie in [0, 255]).
template <typename T>
inline std::size_t store_clamped(level, const float* __restrict v, T* __restrict out, std::size_t i, std::size_t n) {
    if constexpr (serves<T>()) {
        for (; i + 4 * V::W <= n; i += 4 * V::W)
            store4(out + i, V::loadf(v + i), V::loadf(v + i + V::W), V::loadf(v + i + 2 * V::W),
                   V::loadf(v + i + 3 * V::W));
        for (; i + V::W <= n; i += V::W) store1(out + i, V::loadf(v + i));
    }
    return i;
}
