// Interleaved samples and planes, both ways, written once against the byte primitives of a
// vector level V (simd/simd.h; io/samples.h compiles this file for the levels with the byte
// shuffle, SSSE3 and AVX2, through simd/instantiate.h): the split of 8-bit RGB pixels into three
// planes (loads), and the join of two, three or four planes of bytes into interleaved pixels
// (saves).
//
// The split. A step takes 16 pixels (48 bytes) per 16-byte lane of a vector, the lanes' pixels
// following each other: V::load_lanes3 loads the step's 48 * V::B / 16 bytes as three vectors whose
// lane l holds bytes 0-15, 16-31 and 32-47 of the lane's 48; the tables hold their 16 bytes once
// per lane.
//
// In one lane, the 48 bytes are three vectors a, m, c (bytes 0-15, 16-31, 32-47), and byte j of
// the vector at 16 t holds channel (j + 16 t) % 3 = (j + t) % 3 of a pixel. So each channel's 16
// bytes lie at 16 distinct positions of the three vectors: a merge by the three masks (mask[k]
// keeps the bytes j with j % 3 == k) gathers them into one vector, and one byte shuffle puts them
// in pixel order. That is 3 shuffles and 3 merges per 16 pixels, against 9 shuffles when each
// vector is shuffled on its own; most processors run shuffles on fewer units than the logic
// operations or byte blends a merge is made of.
//
// The join of RGB is the split run backwards: one byte shuffle per channel puts pixel p's value at
// the lane byte (3 p + ch) % 16 (rgb8_spread), where the merges by the same masks take it into a,
// m or c; V::store_lanes3 stores the three vectors as the step's bytes. Two and four planes go
// through V::store_zip2 and V::store_zip4.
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

// Joins pixels [i, count) of the planes r, g and b, in whole steps, into interleaved RGB bytes
// dst; returns where it stopped.
inline std::size_t join_rgb8(level, const unsigned char* r, const unsigned char* g, const unsigned char* b,
                             unsigned char* dst, std::size_t i, std::size_t count) {
    constexpr std::size_t step = V::B;  // pixels: 16 per lane
    const u k1 = V::load_bytes(rgb8_masks[1]), k2 = V::load_bytes(rgb8_masks[2]);
    const u s0 = V::load_bytes(rgb8_spread[0]), s1 = V::load_bytes(rgb8_spread[1]), s2 = V::load_bytes(rgb8_spread[2]);
    for (; i + step <= count; i += step) {
        const u R = V::shuffle_lanes(V::load_bytes(r + i), s0);
        const u G = V::shuffle_lanes(V::load_bytes(g + i), s1);
        const u B = V::shuffle_lanes(V::load_bytes(b + i), s2);
        // a holds red where j % 3 is 0, green where 1, blue where 2; m and c one and two further.
        V::store_lanes3(dst + 3 * i, merge_thirds(R, G, k1, B, k2), merge_thirds(G, B, k1, R, k2),
                        merge_thirds(B, R, k1, G, k2));
    }
    return i;
}

// Joins pixels [i, count) of the planes a and b into interleaved pairs, in whole steps; returns
// where it stopped.
inline std::size_t join_bytes2(level, const unsigned char* a, const unsigned char* b, unsigned char* dst,
                               std::size_t i, std::size_t count) {
    for (; i + V::B <= count; i += V::B) V::store_zip2(dst + 2 * i, V::load_bytes(a + i), V::load_bytes(b + i));
    return i;
}

// Joins pixels [i, count) of the planes a, b, c and d into interleaved quadruples, in whole steps;
// returns where it stopped.
inline std::size_t join_bytes4(level, const unsigned char* a, const unsigned char* b, const unsigned char* c,
                               const unsigned char* d, unsigned char* dst, std::size_t i, std::size_t count) {
    for (; i + V::B <= count; i += V::B)
        V::store_zip4(dst + 4 * i, V::load_bytes(a + i), V::load_bytes(b + i), V::load_bytes(c + i),
                      V::load_bytes(d + i));
    return i;
}
