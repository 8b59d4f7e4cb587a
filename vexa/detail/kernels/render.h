// The display's pixel conversion, written once against a set of vector primitives V
// (simd/simd.h).
//
// No include guard: display/render.h compiles this file once per vector level
// (simd/instantiate.h), inside that level's namespace, where V names the level's primitives and
// `level` is its tag. The conversion has two steps: map_values() maps image values to 8-bit
// intensities, convert() packs the intensities of one to three planes into pixels. Each works on
// [i, n) in steps of V::B values and returns where it stopped; the caller hands what is left to
// a lower level, and the plain level (one value per step) finishes every block. The plain level
// of map_values() serves every mapping, the scaled ones included, through the mapping's own
// function; its vector levels serve the mappings that have a vector form (render_vector_map).
//
// The packers do the bit operations of the screen formats on whole bytes: every level stores,
// lane by lane, the bytes the plain level stores, in the server's byte order whatever the host's.

using u = V::u;

// The 8-bit intensities of V::B consecutive values, one per byte lane, in their order.
template <typename T, typename Map> VEXA_SIMD_INLINE inline u map_bytes(const Map& map, const T* p) {
    if constexpr (V::B == 1) {
        return V::set8(map(p[0]));
    } else if constexpr (std::is_same<Map, render_full_range32>::value) {
        // (v * 255) >> 32: each result is at most 254.
        return V::high_bytes255(p);
    } else if constexpr (sizeof(T) == 1) {
        return V::load_bytes(reinterpret_cast<const unsigned char*>(p));
    } else {
        return V::low_bytes32(p);
    }
}

// V::B pixels from the intensities r, g and b, written at pixel i.
VEXA_SIMD_INLINE inline void store_pixels(pack8_grey, unsigned char* out, std::size_t i, u r, u, u) {
    V::store_bytes(out + i, r);
}
// (r & 0xF0) | (g >> 4).
VEXA_SIMD_INLINE inline void store_pixels(pack8_dual, unsigned char* out, std::size_t i, u r, u g, u) {
    V::store_bytes(out + i, V::bit_or(V::bit_and(r, V::set8(0xF0)), V::bytes_right<4>(g)));
}
// (r & 0xE0) | ((g >> 5) << 2) | (b >> 6), where (g >> 5) << 2 is (g >> 3) with its low two
// bits cleared.
VEXA_SIMD_INLINE inline void store_pixels(pack8_rgb, unsigned char* out, std::size_t i, u r, u g, u b) {
    const u gg = V::bit_and(V::bytes_right<3>(g), V::set8(0x1C));
    V::store_bytes(out + i, V::bit_or(V::bit_or(V::bit_and(r, V::set8(0xE0)), gg), V::bytes_right<6>(b)));
}
// 5-6-5 as two bytes, high = (r & 0xF8) | (g >> 5) and low = ((g << 3) & 0xE0) | (b >> 3), the
// high one first when the server stores the most significant byte first.
VEXA_SIMD_INLINE inline void store_pixels(pack16 pack, unsigned char* out, std::size_t i, u r, u g, u b) {
    const u hi = V::bit_or(V::bit_and(r, V::set8(0xF8)), V::bytes_right<5>(g));
    const u lo = V::bit_or(V::bit_and(V::bytes_left<3>(g), V::set8(0xE0)), V::bytes_right<3>(b));
    if (pack.msb_first) V::store_zip2(out + 2 * i, hi, lo);
    else V::store_zip2(out + 2 * i, lo, hi);
}
// 0RGB: the bytes B, G, R, 0 least significant first, or 0, R, G, B.
VEXA_SIMD_INLINE inline void store_pixels(pack32 pack, unsigned char* out, std::size_t i, u r, u g, u b) {
    if (pack.msb_first) V::store_zip4(out + 4 * i, V::set8(0), r, g, b);
    else V::store_zip4(out + 4 * i, b, g, r, V::set8(0));
}

// Pixels i..n-1 of one block, in whole steps: the intensities of the planes r, g and b packed.
// Channels (the second argument) is 1 (r gives red, green and blue), 2 (red and green, blue 0)
// or 3; display/render.h calls the packers of 16- and 32-bit screens with 1 or 3 (a two-channel
// image as three, its blue a plane of zeros).
// The screen's format is a template argument (the packer), its byte order the packer's value.
template <unsigned int Channels, typename Pack>
inline std::size_t convert(level, std::integral_constant<unsigned int, Channels>, const unsigned char* r,
                           const unsigned char* g, const unsigned char* b, std::size_t i, std::size_t n, Pack pack,
                           unsigned char* out) {
    for (; i + V::B <= n; i += V::B) {
        const u red = V::load_bytes(r + i);
        if constexpr (Channels == 1) {
            store_pixels(pack, out, i, red, red, red);
        } else if constexpr (Channels == 2) {
            store_pixels(pack, out, i, red, V::load_bytes(g + i), V::set8(0));
        } else {
            store_pixels(pack, out, i, red, V::load_bytes(g + i), V::load_bytes(b + i));
        }
    }
    return i;
}

// The 8-bit intensities of the values [i, n) of the planes c1, c2 and c3, written to o1, o2
// and o3 at the same index, in whole steps; returns where it stopped. Channels (the second
// argument) is the number of planes mapped (1 to 3), all in one pass, so that the planes are read
// side by side. The vector levels serve only the mappings that have a vector form, and the plain
// level every mapping.
template <unsigned int Channels, typename T, typename Map>
inline std::size_t map_values(level, std::integral_constant<unsigned int, Channels>, const T* c1, const T* c2,
                              const T* c3, std::size_t i, std::size_t n, const Map& mapping, unsigned char* o1,
                              unsigned char* o2, unsigned char* o3) {
    if constexpr (V::B == 1 || render_vector_map<T, Map>::value) {
        // A copy the stores cannot alias: the mapping's fields stay in registers.
        const Map map = mapping;
        for (; i + V::B <= n; i += V::B) {
            V::store_bytes(o1 + i, map_bytes(map, c1 + i));
            if constexpr (Channels >= 2) V::store_bytes(o2 + i, map_bytes(map, c2 + i));
            if constexpr (Channels >= 3) V::store_bytes(o3 + i, map_bytes(map, c3 + i));
        }
    } else {
        (void)c1; (void)c2; (void)c3; (void)n; (void)mapping; (void)o1; (void)o2; (void)o3;
    }
    return i;
}
