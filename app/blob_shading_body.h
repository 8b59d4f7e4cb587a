// The shading step's vector kernel, written once against a set of vector primitives V
// (the vector system, vexa/simd/simd.h): pixels shaded from their sums by the thresholds of shade_one.
//
// No include guard: blob_shading.h compiles this file once per vector level
// (vexa/simd/instantiate.h), inside that level's namespace, where V names the level's primitives
// and `level` is its tag. The plain level of this kernel is shade_one,
// the shading's definition, which serves every sum and finishes every span.

using u = V::u;

// One channel of shaded pixels in 16-bit lanes: the background value q, the halved value on the
// rim, the value clamped to 255 in the body, stored as the frame's 32-bit values.
VEXA_SIMD_INLINE inline void shade_channel(unsigned int* out, u v, u background, u rim, u q, u c255) {
    V::store_widened16(out, V::select(background, q, V::select(rim, V::half16(v), V::min16(v, c255))));
}

// Pixels [i, end) in steps of 2 V::W, the pixels of a vector of 16-bit lanes, with the background
// values (qr, qg). The selections work on 16-bit lanes of values below 2^15, where the signed
// minimum is the unsigned one and the squares fit the multiply-adds exactly: 16-bit sums always
// are; 32-bit sums are narrowed to 16 bits when a step's values all are, and the other steps go
// pixel by pixel through shade_one. Returns where it stopped.
template <typename Sum>
inline std::size_t shade_span(level, const Sum* const src[3], unsigned int* const dst[3], std::size_t i, std::size_t end,
                              unsigned int qr, unsigned int qg) {
    constexpr std::size_t P = 2 * V::W;
    const u vqr = V::set16((std::uint16_t)qr), vqg = V::set16((std::uint16_t)qg), c255 = V::set16(255);
    for (; i + P <= end; i += P) {
        u R, G, B;
        if constexpr (sizeof(Sum) == 2) {
            R = V::loadu(src[0] + i);
            G = V::loadu(src[1] + i);
            B = V::loadu(src[2] + i);
        } else {
            const u high = V::set32(0xFFFF8000U);  // The bits of 2^15 and above.
            const u r0 = V::loadu(src[0] + i), r1 = V::loadu(src[0] + i + V::W);
            const u g0 = V::loadu(src[1] + i), g1 = V::loadu(src[1] + i + V::W);
            const u b0 = V::loadu(src[2] + i), b1 = V::loadu(src[2] + i + V::W);
            const u any = V::bit_or(V::bit_or(V::bit_or(r0, r1), V::bit_or(g0, g1)), V::bit_or(b0, b1));
            if (!V::none_set(V::bit_and(any, high))) {
                for (std::size_t j = i; j < i + P; ++j) shade_one(src, dst, j, qr, qg);
                continue;
            }
            R = V::pack16(r0, r1);
            G = V::pack16(g0, g1);
            B = V::pack16(b0, b1);
        }
        u N0, N1;
        V::norms(R, G, B, N0, N1);
        const u background = V::below(N0, N1, background_norm), rim = V::below(N0, N1, rim_norm);
        shade_channel(dst[0] + i, R, background, rim, vqr, c255);
        shade_channel(dst[1] + i, G, background, rim, vqg, c255);
        shade_channel(dst[2] + i, B, background, rim, vqr, c255);
    }
    return i;
}
