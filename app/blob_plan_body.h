// The planning step's vector kernel, written once against a set of vector primitives V
// (the vector system, vexa/simd/simd.h): the float estimate of a row of byte terms (see fill_row_factored).
//
// No include guard: blob_plan.h compiles this file once per vector level
// (vexa/simd/instantiate.h), inside that level's namespace, where V names the level's primitives
// and `level` is its tag. The plain level (one value per vector) is the
// one-entry-at-a-time form and finishes every row; the vector levels do, lane by lane, the same
// float operations in the same order.

using f = V::f;
using u = V::u;

// The term trunc(v - M) of a vector of entries, clearing the lanes of `sure` where trunc(v + M)
// differs.
VEXA_SIMD_INLINE inline u narrow_terms1(f v, f margin, u& sure) {
    const u lo = V::trunc32(V::sub(v, margin));
    sure = V::bit_and(sure, V::eq32(lo, V::trunc32(V::add(v, margin))));
    return lo;
}

// Entries [i, n) of a narrow row in steps of whole vectors, four vectors at a time and then one:
// entry e gets trunc(cf[c] * (gy * gs[e]) - M) for each channel c, and where that is not sure, the
// definition's term (exact_narrow_term). Returns where it stopped. The four vectors of a step are
// named, not indexed by a loop: GCC's -O2 would keep such arrays in memory.
inline std::size_t narrow_terms(level, unsigned char* out, std::size_t n, std::size_t i, const float* gs, float gy,
                                const float cf[3], long long reach, long long dy2, const BlobPlan& p) {
    constexpr std::size_t W = V::W;
    const f vgy = V::set1(gy), margin = V::set1(term_margin);
    const u ones = V::set32(~0U);
    for (; i + 4 * W <= n; i += 4 * W) {
        const f w0 = V::mul(vgy, V::loadf(gs + i)), w1 = V::mul(vgy, V::loadf(gs + i + W));
        const f w2 = V::mul(vgy, V::loadf(gs + i + 2 * W)), w3 = V::mul(vgy, V::loadf(gs + i + 3 * W));
        u s0 = ones, s1 = ones, s2 = ones, s3 = ones;
        // Channel by channel, each channel's factor read where it is used: with the three
        // factors held at once, the four products, their sure masks and the terms outnumber the
        // sixteen SSE2 registers and GCC spills them.
        for (std::size_t c = 0; c < 3; ++c) {
            const f cc = V::set1(cf[c]);
            V::narrow_bytes4(out + c * n + i, narrow_terms1(V::mul(cc, w0), margin, s0),
                            narrow_terms1(V::mul(cc, w1), margin, s1), narrow_terms1(V::mul(cc, w2), margin, s2),
                            narrow_terms1(V::mul(cc, w3), margin, s3));
        }
        const unsigned int known =
            V::lane_bits(s0) | (V::lane_bits(s1) << W) | (V::lane_bits(s2) << 2 * W) | (V::lane_bits(s3) << 3 * W);
        if (known != low_lanes(4 * W)) fix_narrow_terms(out, n, i, ~known & low_lanes(4 * W), reach, dy2, p);
    }
    for (; i + W <= n; i += W) {
        const f w = V::mul(vgy, V::loadf(gs + i));
        u s = ones;
        for (std::size_t c = 0; c < 3; ++c)
            V::narrow_bytes1(out + c * n + i, narrow_terms1(V::mul(V::set1(cf[c]), w), margin, s));
        const unsigned int known = V::lane_bits(s);
        if (known != low_lanes(W)) fix_narrow_terms(out, n, i, ~known & low_lanes(W), reach, dy2, p);
    }
    return i;
}
