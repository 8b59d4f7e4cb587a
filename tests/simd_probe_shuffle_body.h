// The byte shuffle within 16-byte lanes (shuffle_lanes), at the levels that have it (SSSE3 and
// AVX2), for tests/test_simd.cpp: out = shuffle_lanes of the bytes `in` by the bytes `order`, in
// steps of V::B, from i to where it stopped.
//
// No include guard: meant to be read once per level.

inline std::size_t shuffles(level, const unsigned char* in, const unsigned char* order, unsigned char* out,
                            std::size_t i, std::size_t n) {
    for (; i + V::B <= n; i += V::B) V::store_bytes(out + i, V::shuffle_lanes(V::load_bytes(in + i), V::load_bytes(order + i)));
    return i;
}
