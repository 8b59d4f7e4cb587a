// The split of 8-bit RGB pixels into three planes, written once against the byte primitives of a
// vector level V (simd/simd.h; io/stream.h compiles this file for the levels with the byte
// shuffle, SSSE3 and AVX2, through simd/instantiate.h).
//
// A step takes 16 pixels (48 bytes) per 16-byte lane of a vector, the lanes' pixels following each
// other: V::load_lanes3 loads the step's 48 * V::B / 16 bytes as three vectors whose lane l holds
// bytes 0-15, 16-31 and 32-47 of the lane's 48; the tables hold their 16 bytes once per lane.
//
// In one lane, the 48 bytes are three vectors a, m, c (bytes 0-15, 16-31, 32-47), and byte j of
// the vector at 16 t holds channel (j + 16 t) % 3 = (j + t) % 3 of a pixel. So each channel's 16
// bytes lie at 16 distinct positions of the three vectors: a merge by the three masks (mask[k]
// keeps the bytes j with j % 3 == k) gathers them into one vector, and one byte shuffle puts them
// in pixel order. That is 3 shuffles and 3 merges per 16 pixels, against 9 shuffles when each
// vector is shuffled on its own; most processors run shuffles on fewer units than the logic
// operations or byte blends a merge is made of.
//
// No include guard: meant to be read once per level.

using u = V::u;

// The bytes of x where neither of the masks ky and kz is set, of y where ky is, of z where kz is
// (the three masks cover every byte once).
VEXA_SIMD_INLINE inline u merge_thirds(u x, u y, u ky, u z, u kz) {
    return V::select_bytes(kz, z, V::select_bytes(ky, y, x));
}

// Splits pixels [i, count) of src, in whole steps, into r, g and b; returns where it stopped.
inline std::size_t split_rgb8(level, const unsigned char* src, std::size_t i, std::size_t count, unsigned char* r,
                              unsigned char* g, unsigned char* b) {
    constexpr std::size_t step = V::B;  // pixels: 16 per lane
    const u k0 = V::load_bytes(rgb8_masks[0]), k1 = V::load_bytes(rgb8_masks[1]), k2 = V::load_bytes(rgb8_masks[2]);
    const u o0 = V::load_bytes(rgb8_order[0]), o1 = V::load_bytes(rgb8_order[1]), o2 = V::load_bytes(rgb8_order[2]);
    for (; i + step <= count; i += step) {
        u a, m, c;
        V::load_lanes3(src + 3 * i, a, m, c);
        // Red lies where j % 3 is 0 in a, 2 in m, 1 in c; green and blue one and two further.
        V::store_bytes(r + i, V::shuffle_lanes(merge_thirds(a, m, k2, c, k1), o0));
        V::store_bytes(g + i, V::shuffle_lanes(merge_thirds(a, m, k0, c, k2), o1));
        V::store_bytes(b + i, V::shuffle_lanes(merge_thirds(a, m, k1, c, k0), o2));
    }
    return i;
}
