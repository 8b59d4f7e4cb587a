// The vector kernel of the float sums of the statistics (vexa/image/statistics.h), compiled once
// per level by vexa/simd/instantiate.h (no include guard): V is the level's primitive set.
//
// chunk_sums gives, for the whole chunks [k, chunks) of `chunk` floats from p (chunk a multiple
// of 4), out[k] = (s0 + s1) + (s2 + s3), where s_r is the running sum in double, from 0 and in
// order, of g(p[chunk k + 4 j + r]) over j, with g(v) = v, or (v - m)^2 with squares. Lanes are
// those running sums (four per double vector on AVX2, two on SSE2, one at a time on the plain
// level), so every level gives the plain level's bits. Two chunks run side by side, so that the
// additions of one wait less on the previous. Returns where it stopped.

// g of D values from q, in double.
template <bool Squares> VEXA_SIMD_INLINE inline typename V::d chunk_term(const float* q, typename V::d m) {
    const typename V::d v = V::loadd(q);
    if (!Squares) return v;
    const typename V::d e = V::subd(v, m);
    return V::muld(e, e);
}

template <bool Squares>
inline std::size_t chunk_sums(level, std::integral_constant<bool, Squares>, const float* p, std::size_t chunk,
                              double mean, double* out, std::size_t k, std::size_t chunks) {
    const typename V::d m = V::set1d(mean);
    if constexpr (V::D == 4) {
        double lanes[8];
        for (; k + 2 <= chunks; k += 2) {
            const float* const a = p + k * chunk;
            const float* const b = a + chunk;
            typename V::d sa = V::set1d(0.0), sb = V::set1d(0.0);
            for (std::size_t j = 0; j < chunk; j += 4) {
                sa = V::addd(sa, chunk_term<Squares>(a + j, m));
                sb = V::addd(sb, chunk_term<Squares>(b + j, m));
            }
            V::stored(lanes, sa);
            V::stored(lanes + 4, sb);
            out[k] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            out[k + 1] = (lanes[4] + lanes[5]) + (lanes[6] + lanes[7]);
        }
    } else if constexpr (V::D == 2) {
        double lanes[8];
        for (; k + 2 <= chunks; k += 2) {
            const float* const a = p + k * chunk;
            const float* const b = a + chunk;
            typename V::d a01 = V::set1d(0.0), a23 = V::set1d(0.0), b01 = V::set1d(0.0), b23 = V::set1d(0.0);
            for (std::size_t j = 0; j < chunk; j += 4) {
                a01 = V::addd(a01, chunk_term<Squares>(a + j, m));
                a23 = V::addd(a23, chunk_term<Squares>(a + j + 2, m));
                b01 = V::addd(b01, chunk_term<Squares>(b + j, m));
                b23 = V::addd(b23, chunk_term<Squares>(b + j + 2, m));
            }
            V::stored(lanes, a01);
            V::stored(lanes + 2, a23);
            V::stored(lanes + 4, b01);
            V::stored(lanes + 6, b23);
            out[k] = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
            out[k + 1] = (lanes[4] + lanes[5]) + (lanes[6] + lanes[7]);
        }
    } else {
        for (; k < chunks; ++k) {
            const float* const a = p + k * chunk;
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (std::size_t j = 0; j < chunk; j += 4) {
                s0 = V::addd(s0, chunk_term<Squares>(a + j, m));
                s1 = V::addd(s1, chunk_term<Squares>(a + j + 1, m));
                s2 = V::addd(s2, chunk_term<Squares>(a + j + 2, m));
                s3 = V::addd(s3, chunk_term<Squares>(a + j + 3, m));
            }
            out[k] = (s0 + s1) + (s2 + s3);
        }
    }
    return k;
}
