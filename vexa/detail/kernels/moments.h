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

template <bool Deviations>
inline std::size_t chunk_moments(level, std::integral_constant<bool, Deviations>, const float* p, std::size_t chunk,
                                 double mean, double* out, double* squares, std::size_t k, std::size_t chunks) {
    using d = typename V::d;
    constexpr std::size_t L = 4 / V::D;    // vectors of running sums per chunk
    constexpr std::size_t Q = 4 / L;       // chunks side by side
    constexpr std::size_t A = Q * L;       // running-sum vectors
    const d m = V::set1d(mean);
    for (; k + Q <= chunks; k += Q) {
        const float* const a = p + k * chunk;
        d s[A], t[A];
        for (std::size_t r = 0; r < A; ++r) s[r] = t[r] = V::set1d(0.0);
        for (std::size_t j = 0; j < chunk; j += 4)
            for (std::size_t q = 0; q < Q; ++q)
                for (std::size_t l = 0; l < L; ++l) {
                    const d v = V::loadd(a + q * chunk + j + l * V::D);
                    if constexpr (Deviations) {
                        const d e = V::subd(v, m);
                        s[q * L + l] = V::addd(s[q * L + l], e);
                        t[q * L + l] = V::addd(t[q * L + l], V::muld(e, e));
                    } else {
                        s[q * L + l] = V::addd(s[q * L + l], v);
                    }
                }
        for (std::size_t q = 0; q < Q; ++q) {
            double lanes[4], lanes2[4];
            for (std::size_t l = 0; l < L; ++l) {
                V::stored(lanes + l * V::D, s[q * L + l]);
                V::stored(lanes2 + l * V::D, t[q * L + l]);
            }
            out[k + q] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            if constexpr (Deviations) squares[k + q] = (lanes2[0] + lanes2[1]) + (lanes2[2] + lanes2[3]);
        }
    }
    return k;
}
