// The row kernels of the separable filters of bytes in 16-bit integers (Sobel and the other
// small integer kernels, the box blur of small windows, the fixed-point Gaussian), written once
// against a set of vector primitives V (simd/simd.h).
//
// No include guard: filter/convolve.h compiles this file once per vector level
// (simd/instantiate.h), inside that level's namespace. Each kernel works on [i, n) in whole
// vectors and returns where it stopped; the plain level is the definition and finishes every row.
// Every kernel is exact integer arithmetic whose sums the callers keep within their lanes, so
// every level gives the same values.

// The level's set as a type that depends on the kernel's tag (see kernels/filter.h).
template <typename Level> struct set_of {
    using type = V;
};

// out[x] = (std::int16_t)src[x]: a row of bytes as 16-bit values.
template <typename Level>
inline std::size_t widen16_bytes(Level, const unsigned char* __restrict src, std::int16_t* __restrict out, std::size_t i,
                                 std::size_t n) {
    using V = typename set_of<Level>::type;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) out[i] = (std::int16_t)src[i];
    } else {
        for (; i + V::B <= n; i += V::B) {
            typename V::u lo, hi;
            V::widen_bytes16(src + i, lo, hi);
            V::storeu(out + i, lo);
            V::storeu(out + i + V::B / 2, hi);
        }
    }
    return i;
}

// s + k * v in 16-bit lanes (wrapping), k = +1 and -1 without the multiplication.
template <typename Vec>
VEXA_SIMD_INLINE inline typename Vec::u add_times16(typename Vec::u s, std::int16_t k, typename Vec::u kv, typename Vec::u v) {
    using V = Vec;
    return k == 1 ? V::add16(s, v) : k == -1 ? V::sub16(s, v) : V::add16(s, V::mullo16(kv, v));
}

// The sums of four vectors of 16-bit lanes, x = i, i + L, i + 2L, i + 3L (L lanes a vector):
// s[q] = sum over t < taps of k[t] * at(t)[x of q], the zero taps skipped.
template <typename Vec, typename At>
VEXA_SIMD_INLINE inline void sums16x4(const At& at, const std::int16_t* k, std::size_t taps, std::size_t i, typename Vec::u* s) {
    using V = Vec;
    constexpr std::size_t L = V::B / 2;
    s[0] = s[1] = s[2] = s[3] = V::set16(0);
    for (std::size_t t = 0; t < taps; ++t) {
        const std::int16_t kt = k[t];
        if (!kt) continue;
        const typename V::u kv = V::set16((std::uint16_t)kt);
        const std::int16_t* const p = at(t) + i;
        s[0] = add_times16<V>(s[0], kt, kv, V::loadu(p));
        s[1] = add_times16<V>(s[1], kt, kv, V::loadu(p + L));
        s[2] = add_times16<V>(s[2], kt, kv, V::loadu(p + 2 * L));
        s[3] = add_times16<V>(s[3], kt, kv, V::loadu(p + 3 * L));
    }
}

// The rows the 16-bit taps read: tap t of output x reads at(t)[x].
struct along16 {
    const std::int16_t* e;
    VEXA_SIMD_INLINE const std::int16_t* operator()(std::size_t t) const { return e + t; }
};
struct across16 {
    const std::int16_t* const* rows;
    VEXA_SIMD_INLINE const std::int16_t* operator()(std::size_t t) const { return rows[t]; }
};

// out[x] = sum over t < taps of k[t] * e[x + t], in 16-bit integers (the caller keeps every
// partial sum within them).
template <typename Level>
inline std::size_t taps16(Level, std::int16_t* __restrict out, const std::int16_t* __restrict e, const std::int16_t* k,
                          std::size_t taps, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) {
            int s = 0;
            for (std::size_t t = 0; t < taps; ++t) s += (int)k[t] * (int)e[i + t];
            out[i] = (std::int16_t)s;
        }
    } else {
        constexpr std::size_t L = V::B / 2;
        typename V::u s[4];
        for (; i + 4 * L <= n; i += 4 * L) {
            sums16x4<V>(along16{e}, k, taps, i, s);
            for (std::size_t q = 0; q < 4; ++q) V::storeu(out + i + q * L, s[q]);
        }
    }
    return i;
}

// out[x] = sum over t < taps of k[t] * rows[t][x] (16-bit integers, kept within them by the
// caller), saturated to 0..255.
template <typename Level>
inline std::size_t rows16_bytes(Level, unsigned char* __restrict out, const std::int16_t* const* rows, const std::int16_t* k,
                                std::size_t taps, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) {
            int s = 0;
            for (std::size_t t = 0; t < taps; ++t) s += (int)k[t] * (int)rows[t][i];
            out[i] = (unsigned char)(s < 0 ? 0 : s > 255 ? 255 : s);
        }
    } else {
        typename V::u s[4];
        for (; i + 2 * V::B <= n; i += 2 * V::B) {
            sums16x4<V>(across16{rows}, k, taps, i, s);
            V::storeu(out + i, V::pack_bytes16(s[0], s[1]));
            V::storeu(out + i + V::B, V::pack_bytes16(s[2], s[3]));
        }
    }
    return i;
}

// The box means of one vector of 16-bit lanes: s = the sum of rows[t][x] (read as unsigned)
// over t < taps plus bias (below 2^16), then floor(floor(s * magic / 2^16) / 2^shift).
template <typename Vec>
VEXA_SIMD_INLINE inline typename Vec::u box16_means(const std::int16_t* const* rows, std::size_t taps, std::uint16_t bias,
                                                     std::uint16_t magic, int shift, std::size_t x) {
    using V = Vec;
    typename V::u s = V::set16(bias);
    for (std::size_t t = 0; t < taps; ++t) s = V::add16(s, V::loadu(rows[t] + x));
    return V::shr16(V::mulhi16u(s, V::set16(magic)), shift);
}

// out[x] = floor(floor((bias + sum over t < taps of rows[t][x]) * magic / 2^16) / 2^shift): the
// rounded means of the box blur, for magic and shift that divide every such sum exactly (the
// caller's) and sums below 2^16.
template <typename Level>
inline std::size_t box16_bytes(Level, unsigned char* __restrict out, const std::int16_t* const* rows, std::size_t taps,
                               std::uint16_t bias, std::uint16_t magic, int shift, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) {
            unsigned int s = bias;
            for (std::size_t t = 0; t < taps; ++t) s += (std::uint16_t)rows[t][i];
            out[i] = (unsigned char)(((s * magic) >> 16) >> shift);
        }
    } else {
        for (; i + V::B <= n; i += V::B)
            V::storeu(out + i, V::pack_bytes16(box16_means<V>(rows, taps, bias, magic, shift, i),
                                               box16_means<V>(rows, taps, bias, magic, shift, i + V::B / 2)));
    }
    return i;
}

// p[x] = the pair (e[x], e[x + 1]) as one 32-bit value, e[x] in its low half: the row the x pass
// of the fixed-point Gaussian multiplies by pairs of weights.
template <typename Level>
inline std::size_t pairs16(Level, std::uint32_t* __restrict p, const std::int16_t* __restrict e, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) p[i] = (std::uint32_t)(std::uint16_t)e[i] | (std::uint32_t)(std::uint16_t)e[i + 1] << 16;
    } else {
        constexpr std::size_t L = V::B / 2;
        for (; i + L <= n; i += L) V::store_zip16(p + i, V::loadu(e + i), V::loadu(e + i + 1));
    }
    return i;
}

// The signed 16-bit halves of a pair.
inline int pair_low(std::uint32_t v) { return (int)(std::int16_t)(std::uint16_t)(v & 0xFFFFu); }
inline int pair_high(std::uint32_t v) { return (int)(std::int16_t)(std::uint16_t)(v >> 16); }

// The x pass of the fixed-point Gaussian: out[x] = (X + 2^(s - 1)) >> s, s = gaussian_mid_shift,
// of X = sum over m < pairs of low(w[m]) low(p[x + 2m]) + high(w[m]) high(p[x + 2m]) (the taps
// 2m and 2m + 1 on e[x + 2m] and e[x + 2m + 1]), in 32-bit integers.
template <typename Vec>
VEXA_SIMD_INLINE inline typename Vec::u gauss_x_sums(const std::uint32_t* p, const std::uint32_t* w, std::size_t pairs,
                                                      std::size_t x) {
    using V = Vec;
    typename V::u s = V::set32(1U << (gaussian_mid_shift - 1));
    for (std::size_t m = 0; m < pairs; ++m) s = V::add32(s, V::madd16(V::load32(p + x + 2 * m), V::set32(w[m])));
    return V::template sra32<gaussian_mid_shift>(s);
}
template <typename Level>
inline std::size_t gauss_x(Level, std::int16_t* __restrict out, const std::uint32_t* __restrict p, const std::uint32_t* w,
                           std::size_t pairs, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) {
            int s = 1 << (gaussian_mid_shift - 1);
            for (std::size_t m = 0; m < pairs; ++m)
                s += pair_low(w[m]) * pair_low(p[i + 2 * m]) + pair_high(w[m]) * pair_high(p[i + 2 * m]);
            out[i] = (std::int16_t)(s >> gaussian_mid_shift);
        }
    } else {
        for (; i + 2 * V::W <= n; i += 2 * V::W)
            V::storeu(out + i, V::pack16(gauss_x_sums<V>(p, w, pairs, i), gauss_x_sums<V>(p, w, pairs, i + V::W)));
    }
    return i;
}

// The y pass of the fixed-point Gaussian on one vector of 16-bit lanes: S = sum over m < pairs
// of low(v[m]) rows[2m][x] + high(v[m]) rows[2m + 1][x], then (S + 2^(s - 1)) >> s with
// s = gaussian_out_shift, as 16-bit lanes.
template <typename Vec>
VEXA_SIMD_INLINE inline typename Vec::u gauss_y_sums(const std::int16_t* const* rows, const std::uint32_t* v, std::size_t pairs,
                                                      std::size_t x) {
    using V = Vec;
    typename V::u lo = V::set32(1U << (gaussian_out_shift - 1)), hi = lo;
    for (std::size_t m = 0; m < pairs; ++m) {
        typename V::u a, b;
        V::zip16(V::loadu(rows[2 * m] + x), V::loadu(rows[2 * m + 1] + x), a, b);
        const typename V::u vm = V::set32(v[m]);
        lo = V::add32(lo, V::madd16(a, vm));
        hi = V::add32(hi, V::madd16(b, vm));
    }
    return V::pack_zipped16(V::template sra32<gaussian_out_shift>(lo), V::template sra32<gaussian_out_shift>(hi));
}
template <typename Level>
inline std::size_t gauss_y(Level, unsigned char* __restrict out, const std::int16_t* const* rows, const std::uint32_t* v,
                           std::size_t pairs, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) {
            int s = 1 << (gaussian_out_shift - 1);
            for (std::size_t m = 0; m < pairs; ++m)
                s += pair_low(v[m]) * (int)rows[2 * m][i] + pair_high(v[m]) * (int)rows[2 * m + 1][i];
            out[i] = (unsigned char)(s >> gaussian_out_shift);
        }
    } else {
        for (; i + V::B <= n; i += V::B)
            V::storeu(out + i, V::pack_bytes16(gauss_y_sums<V>(rows, v, pairs, i), gauss_y_sums<V>(rows, v, pairs, i + V::B / 2)));
    }
    return i;
}
