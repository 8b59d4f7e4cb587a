// The masked draw's shortcuts for 32-bit unsigned images, written once against a set of vector
// primitives V (simd/simd.h).
//
// No include guard: draw/sprite.h compiles this file once per vector level (simd/instantiate.h),
// inside that level's namespace, where V names the level's primitives and `level` is its tag. The plain level of this kernel is the masked
// draw's own per-pixel loop, which serves every pixel type; the vector levels take V::W pixels
// at once and make, lane by lane, the decision that loop makes for each pixel.

using u = V::u;

// Pixels i..n-1 of a row, in whole steps of V::W: a pixel whose mask value is 0 (or any value,
// with opacity 0) over a destination value below 2^29 is kept; one whose mask value is the full
// weight over a sprite value below 2^29 is copied. A step where some pixel is neither goes pixel
// by pixel through `one`, which applies the formula. Returns where it stopped.
template <typename T, typename S, typename M, typename One>
inline unsigned int keep_or_copy32(level, T* d, const S* s, const M* m, unsigned int i, unsigned int n,
                                   std::uint32_t full_value, bool has_full, bool zero_opacity, One& one) {
    const u zero = V::set32(0), high = V::set32(0xE0000000U), full = V::set32(full_value);
    const u any_mask = V::set32(zero_opacity ? 0xFFFFFFFFU : 0U);
    const u full_ok = V::set32(has_full ? 0xFFFFFFFFU : 0U);
    for (; i + V::W <= n; i += V::W) {
        const u mv = V::load32(m + i), dv = V::load32(d + i), sv = V::load32(s + i);
        const u keep =
            V::bit_and(V::bit_or(V::eq32(mv, zero), any_mask), V::eq32(V::bit_and(dv, high), zero));
        const u copy =
            V::bit_and(V::bit_and(V::eq32(mv, full), full_ok), V::eq32(V::bit_and(sv, high), zero));
        if (!V::all_set(V::bit_or(keep, copy))) {
            for (unsigned int k = 0; k < V::W; ++k) one(i + k);
            continue;
        }
        V::store32(d + i, V::select(keep, dv, sv));
    }
    return i;
}
