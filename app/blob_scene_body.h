// The summing step's vector kernel, written once against a set of vector primitives V
// (the vector system, vexa/simd/simd.h): a row of byte terms added to a row of 16- or 32-bit sums.
//
// No include guard: blob_scene.h compiles this file once per vector level
// (vexa/simd/instantiate.h), inside that level's namespace, where V names the level's primitives
// and `level` is its tag. The plain level of this kernel is
// add_terms_plain, which serves every sum and term type and finishes every row.

using u = V::u;

// Terms [j, n) added to the sums in steps of V::B terms: the bytes widened with zeros to the sum's
// width and added lane by lane, with the wrap-around of the sum type. Returns where it stopped.
template <typename Sum>
inline long long add_terms(level, Sum* __restrict dst, const unsigned char* __restrict terms, long long j, long long n) {
    constexpr long long B = (long long)V::B;
    static_assert(sizeof(Sum) == 2 || sizeof(Sum) == 4, "16- or 32-bit sums");
    for (; j + B <= n; j += B) {
        Sum* const d = dst + j;
        if constexpr (sizeof(Sum) == 2) {
            u lo, hi;
            V::widen_bytes16(terms + j, lo, hi);
            V::storeu(d, V::add16(V::loadu(d), lo));
            V::storeu(d + B / 2, V::add16(V::loadu(d + B / 2), hi));
        } else {
            u a, b, c, e;
            V::widen_bytes32(terms + j, a, b, c, e);
            V::storeu(d, V::add32(V::loadu(d), a));
            V::storeu(d + B / 4, V::add32(V::loadu(d + B / 4), b));
            V::storeu(d + B / 2, V::add32(V::loadu(d + B / 2), c));
            V::storeu(d + 3 * B / 4, V::add32(V::loadu(d + 3 * B / 4), e));
        }
    }
    return j;
}
