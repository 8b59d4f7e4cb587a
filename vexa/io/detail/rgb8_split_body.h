// The split of 8-bit RGB pixels into three planes, written once against the byte primitives of a
// vector level V (see stream.h, which includes this file once per level, inside that level's
// namespace and target region).
//
// V::lanes vectors of 16 bytes each; a step takes 16 pixels (48 bytes) per lane, the lanes' pixels
// following each other: V::load3(p, a, m, c) loads the step's 48 * V::lanes bytes at p as three
// vectors whose lane l holds bytes 0-15, 16-31 and 32-47 of the lane's 48; V::table(t) loads a
// table that holds its 16 bytes once per lane; merge(x, kx, y, ky, z, kz) takes each byte from
// x, y or z where the mask kx, ky or kz has it (the three masks cover every byte once); shuffle is
// a byte shuffle within each lane, as pshufb; store(p, v) stores the V::lanes * 16 bytes at p.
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

// Splits the first pixels of src, in whole steps, into r, g and b; returns how many it split.
inline std::size_t split_rgb8(const unsigned char* src, std::size_t count, unsigned char* r, unsigned char* g,
                              unsigned char* b) {
    constexpr std::size_t step = 16 * V::lanes;
    const V::v k0 = V::table(rgb8_masks[0]), k1 = V::table(rgb8_masks[1]), k2 = V::table(rgb8_masks[2]);
    const V::v o0 = V::table(rgb8_order[0]), o1 = V::table(rgb8_order[1]), o2 = V::table(rgb8_order[2]);
    std::size_t i = 0;
    for (; i + step <= count; i += step, src += 3 * step) {
        V::v a, m, c;
        V::load3(src, a, m, c);
        // Red lies where j % 3 is 0 in a, 2 in m, 1 in c; green and blue one and two further.
        V::store(r + i, V::shuffle(V::merge(a, k0, m, k2, c, k1), o0));
        V::store(g + i, V::shuffle(V::merge(a, k1, m, k0, c, k2), o1));
        V::store(b + i, V::shuffle(V::merge(a, k2, m, k1, c, k0), o2));
    }
    return i;
}
