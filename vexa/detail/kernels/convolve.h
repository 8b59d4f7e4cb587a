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

// p[x] = the pair (e[x], e[x + 1]) and q[x] = (e[x + 1], e[x]) of the bytes e, each as one
// 32-bit value of two 16-bit halves, the first in the low half: the rows the x pass of the
// fixed-point Gaussian multiplies by pairs of weights (q for the mirrored taps).
template <typename Level>
inline std::size_t pairs16(Level, std::uint32_t* __restrict p, std::uint32_t* __restrict q, const unsigned char* __restrict e,
                           std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) {
            const std::uint32_t a = e[i], b = e[i + 1];
            p[i] = a | b << 16;
            q[i] = b | a << 16;
        }
    } else {
        constexpr std::size_t L = V::B / 2;
        for (; i + V::B <= n; i += V::B) {
            typename V::u a0, a1, b0, b1;
            V::widen_bytes16(e + i, a0, a1);
            V::widen_bytes16(e + i + 1, b0, b1);
            V::store_zip16(p + i, a0, b0);
            V::store_zip16(p + i + L, a1, b1);
            V::store_zip16(q + i, b0, a0);
            V::store_zip16(q + i + L, b1, a1);
        }
    }
    return i;
}

// The signed 16-bit halves of a pair.
inline int pair_low(std::uint32_t v) { return (int)(std::int16_t)(std::uint16_t)(v & 0xFFFFu); }
inline int pair_high(std::uint32_t v) { return (int)(std::int16_t)(std::uint16_t)(v >> 16); }

// The x pass of the fixed-point Gaussian: out[x] = (bias + X) >> gaussian_mid_shift (rounding
// down), X = the sum over the taps t of w[t] e[x + t] taken as the folded and the middle pairs of
// gauss_taps (an exact integer sum, whatever its order), in 32-bit integers.
// Four vectors of those sums, x = i, i + W, i + 2W, i + 3W (W 32-bit lanes a vector), the taps
// outside, so that each tap's weights are loaded once for the four.
template <typename Vec>
VEXA_SIMD_INLINE inline void gauss_x_sums4(const std::uint32_t* p, const std::uint32_t* q, const gauss_taps& k,
                                           std::int32_t bias, std::size_t i, typename Vec::u* s) {
    using V = Vec;
    constexpr std::size_t W = V::W;
    s[0] = s[1] = s[2] = s[3] = V::set32((std::uint32_t)bias);
    for (std::size_t m = 0; m < k.folded; ++m) {
        const typename V::u wm = V::set32(k.fold[m]);
        const std::uint32_t* const a = p + i + 2 * m;
        const std::uint32_t* const b = q + i + k.kw - 2 - 2 * m;
        for (std::size_t c = 0; c < 4; ++c)
            s[c] = V::add32(s[c], V::madd16(V::add16(V::load32(a + c * W), V::load32(b + c * W)), wm));
    }
    for (std::size_t m = 0; m < k.middles; ++m) {
        const typename V::u wm = V::set32(k.middle[m]);
        const std::uint32_t* const a = p + i + 2 * k.folded + 2 * m;
        for (std::size_t c = 0; c < 4; ++c) s[c] = V::add32(s[c], V::madd16(V::load32(a + c * W), wm));
    }
    for (std::size_t c = 0; c < 4; ++c) s[c] = V::template sra32<gaussian_mid_shift>(s[c]);
}
template <typename Level>
inline std::size_t gauss_x(Level, std::int16_t* __restrict out, const std::uint32_t* __restrict p, const std::uint32_t* __restrict q,
                           const gauss_taps& k, std::int32_t bias, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) {
            std::int32_t s = bias;
            for (std::size_t m = 0; m < k.folded; ++m) {
                const std::uint32_t a = p[i + 2 * m], b = q[i + k.kw - 2 - 2 * m];
                s += pair_low(k.fold[m]) * (pair_low(a) + pair_low(b)) + pair_high(k.fold[m]) * (pair_high(a) + pair_high(b));
            }
            for (std::size_t m = 0; m < k.middles; ++m) {
                const std::uint32_t a = p[i + 2 * k.folded + 2 * m];
                s += pair_low(k.middle[m]) * pair_low(a) + pair_high(k.middle[m]) * pair_high(a);
            }
            out[i] = (std::int16_t)(s >> gaussian_mid_shift);
        }
    } else {
        typename V::u s[4];
        for (; i + 4 * V::W <= n; i += 4 * V::W) {
            gauss_x_sums4<V>(p, q, k, bias, i, s);
            V::storeu(out + i, V::pack16(s[0], s[1]));
            V::storeu(out + i + 2 * V::W, V::pack16(s[2], s[3]));
        }
    }
    return i;
}

// The y pass of the fixed-point Gaussian on four vectors of 16-bit lanes, x = i, i + L, i + 2L,
// i + 3L (L 16-bit lanes a vector): the sources s_j = a[j][x] + b[j][x] (each sum within 16 bits,
// as the caller keeps them: a row and its mirror, or a row and a row of zeros), S = bias + the sum
// over m < pairs of low(v[m]) s_2m + high(v[m]) s_2m+1, then S >> gaussian_out_shift, as 16-bit
// lanes.
template <typename Vec>
VEXA_SIMD_INLINE inline void gauss_y_sums4(const std::int16_t* const* a, const std::int16_t* const* b, const std::uint32_t* v,
                                           std::size_t pairs, std::int32_t bias, std::size_t i, typename Vec::u* out) {
    using V = Vec;
    constexpr std::size_t L = V::B / 2;
    typename V::u lo[4], hi[4];
    for (std::size_t c = 0; c < 4; ++c) lo[c] = hi[c] = V::set32((std::uint32_t)bias);
    for (std::size_t m = 0; m < pairs; ++m) {
        const typename V::u vm = V::set32(v[m]);
        const std::int16_t *const a0 = a[2 * m] + i, *const b0 = b[2 * m] + i, *const a1 = a[2 * m + 1] + i,
                                  *const b1 = b[2 * m + 1] + i;
        for (std::size_t c = 0; c < 4; ++c) {
            typename V::u za, zb;
            V::zip16(V::add16(V::loadu(a0 + c * L), V::loadu(b0 + c * L)), V::add16(V::loadu(a1 + c * L), V::loadu(b1 + c * L)),
                     za, zb);
            lo[c] = V::add32(lo[c], V::madd16(za, vm));
            hi[c] = V::add32(hi[c], V::madd16(zb, vm));
        }
    }
    for (std::size_t c = 0; c < 4; ++c)
        out[c] = V::pack_zipped16(V::template sra32<gaussian_out_shift>(lo[c]), V::template sra32<gaussian_out_shift>(hi[c]));
}
template <typename Level>
inline std::size_t gauss_y(Level, unsigned char* __restrict out, const std::int16_t* const* a, const std::int16_t* const* b,
                           const std::uint32_t* v, std::size_t pairs, std::int32_t bias, std::size_t i, std::size_t n) {
    using V = typename set_of<Level>::type;
    if constexpr (V::W == 1) {
        for (; i < n; ++i) {
            std::int32_t s = bias;
            auto source = [&](std::size_t j) { return (int)(std::int16_t)(a[j][i] + b[j][i]); };
            for (std::size_t m = 0; m < pairs; ++m) s += pair_low(v[m]) * source(2 * m) + pair_high(v[m]) * source(2 * m + 1);
            out[i] = (unsigned char)(s >> gaussian_out_shift);
        }
    } else {
        typename V::u s[4];
        for (; i + 2 * V::B <= n; i += 2 * V::B) {
            gauss_y_sums4<V>(a, b, v, pairs, bias, i, s);
            V::storeu(out + i, V::pack_bytes16(s[0], s[1]));
            V::storeu(out + i + V::B, V::pack_bytes16(s[2], s[3]));
        }
    }
    return i;
}
