// The vector kernel of the float sums of the statistics (vexa/image/statistics.h), compiled once
// per level by vexa/simd/instantiate.h (no include guard): V is the level's primitive set.
//
// chunk_moments gives, for the whole chunks [k, chunks) of `chunk` floats from p (chunk a
// multiple of 4), the chunk sums of the statistics: out[k] = (s0 + s1) + (s2 + s3), where s_r is
// the running sum in double, from 0 and in order, of g(p[chunk k + 4 j + r]) over j. With
// Deviations false g(v) = v; with Deviations true g(v) = v - m into out and, into squares,
// (v - m)^2 (the same e = v - m squared). The running sums are lanes: one double vector holds
// them all on AVX2, two on SSE2, the plain level takes them one at a time; so every level gives
// the plain level's bits. Four (AVX2) or two (SSE2) chunks run side by side, so that an addition
// does not wait on the one before it. Returns where it stopped; lower levels finish the chunks.

// One step of a running sum: v = D floats from q widened; s += v, or s += e and t += e^2 with
// e = v - m.
template <bool Deviations>
VEXA_SIMD_INLINE inline void moment_step(const float* q, typename V::d m, typename V::d& s, typename V::d& t) {
    const typename V::d v = V::loadd(q);
    if constexpr (Deviations) {
        const typename V::d e = V::subd(v, m);
        s = V::addd(s, e);
        t = V::addd(t, V::muld(e, e));
    } else {
        s = V::addd(s, v);
    }
}

// A chunk's total from its four running sums r[0..4) held in 4 / D vectors: (r0 + r1) + (r2 + r3).
VEXA_SIMD_INLINE inline double chunk_total(typename V::d a, typename V::d b) {
    double r[4];
    V::stored(r, a);
    if constexpr (V::D == 2) V::stored(r + 2, b);
    return (r[0] + r[1]) + (r[2] + r[3]);
}

// (r0 + r1) + (r2 + r3) of the first lanes r0..r3 of four vectors (the plain level's running
// sums; written through the primitives so that every level's compiler accepts the branch).
VEXA_SIMD_INLINE inline double first_lanes_total(typename V::d a, typename V::d b, typename V::d c, typename V::d e) {
    double r[4 * V::D];
    V::stored(r, a);
    V::stored(r + V::D, b);
    V::stored(r + 2 * V::D, c);
    V::stored(r + 3 * V::D, e);
    return (r[0] + r[V::D]) + (r[2 * V::D] + r[3 * V::D]);
}

// The loops are written out per level (named running sums, no arrays of vectors), so that GCC
// and clang at -O2 keep every sum in a register.
template <bool Deviations>
inline std::size_t chunk_moments(level, std::integral_constant<bool, Deviations>, const float* p, std::size_t chunk,
                                 double mean, double* out, double* squares, std::size_t k, std::size_t chunks) {
    using d = typename V::d;
    const d m = V::set1d(mean), zero = V::set1d(0.0);
    if constexpr (V::D == 4) {
        // A chunk's four running sums are one vector; four chunks side by side.
        for (; k + 4 <= chunks; k += 4) {
            const float* const a = p + k * chunk;
            const float* const b = a + chunk;
            const float* const c = b + chunk;
            const float* const e = c + chunk;
            d sa = zero, sb = zero, sc = zero, se = zero, ta = zero, tb = zero, tc = zero, te = zero;
            for (std::size_t j = 0; j < chunk; j += 4) {
                moment_step<Deviations>(a + j, m, sa, ta);
                moment_step<Deviations>(b + j, m, sb, tb);
                moment_step<Deviations>(c + j, m, sc, tc);
                moment_step<Deviations>(e + j, m, se, te);
            }
            out[k] = chunk_total(sa, zero);
            out[k + 1] = chunk_total(sb, zero);
            out[k + 2] = chunk_total(sc, zero);
            out[k + 3] = chunk_total(se, zero);
            if constexpr (Deviations) {
                squares[k] = chunk_total(ta, zero);
                squares[k + 1] = chunk_total(tb, zero);
                squares[k + 2] = chunk_total(tc, zero);
                squares[k + 3] = chunk_total(te, zero);
            }
        }
    } else if constexpr (V::D == 2) {
        // A chunk's running sums 0, 1 and 2, 3 are two vectors; two chunks side by side.
        for (; k + 2 <= chunks; k += 2) {
            const float* const a = p + k * chunk;
            const float* const b = a + chunk;
            d sa = zero, sa2 = zero, sb = zero, sb2 = zero, ta = zero, ta2 = zero, tb = zero, tb2 = zero;
            for (std::size_t j = 0; j < chunk; j += 4) {
                moment_step<Deviations>(a + j, m, sa, ta);
                moment_step<Deviations>(a + j + 2, m, sa2, ta2);
                moment_step<Deviations>(b + j, m, sb, tb);
                moment_step<Deviations>(b + j + 2, m, sb2, tb2);
            }
            out[k] = chunk_total(sa, sa2);
            out[k + 1] = chunk_total(sb, sb2);
            if constexpr (Deviations) {
                squares[k] = chunk_total(ta, ta2);
                squares[k + 1] = chunk_total(tb, tb2);
            }
        }
    } else {
        // One running sum at a time: the definition.
        for (; k < chunks; ++k) {
            const float* const a = p + k * chunk;
            d s0 = zero, s1 = zero, s2 = zero, s3 = zero, t0 = zero, t1 = zero, t2 = zero, t3 = zero;
            for (std::size_t j = 0; j < chunk; j += 4) {
                moment_step<Deviations>(a + j, m, s0, t0);
                moment_step<Deviations>(a + j + 1, m, s1, t1);
                moment_step<Deviations>(a + j + 2, m, s2, t2);
                moment_step<Deviations>(a + j + 3, m, s3, t3);
            }
            out[k] = first_lanes_total(s0, s1, s2, s3);
            if constexpr (Deviations) squares[k] = first_lanes_total(t0, t1, t2, t3);
        }
    }
    return k;
}
