// The vector kernels of the arithmetic operators (vexa/image/arithmetic.h), compiled once per
// level by vexa/simd/instantiate.h (no include guard): V is the level's primitive set. Each
// kernel works on [i, n) in whole vectors, may write over one of its inputs (out == a or
// out == b: every step reads its inputs before it stores), and returns where it stopped. The
// plain level is the definition; the vector levels do lane by lane what it does.
//
// Op is the operation as a tag: 0 +, 1 -, 2 *, 3 /.

// Bytes: out = a + b saturated at 255 (Op 0) or a - b saturated at 0 (Op 1).
template <int Op>
inline std::size_t byte_operation(level, std::integral_constant<int, Op>, const unsigned char* a, const unsigned char* b,
                                  unsigned char* out, std::size_t i, std::size_t n) {
    static_assert(Op == 0 || Op == 1, "saturated byte sums and differences");
    for (; i + V::B <= n; i += V::B) {
        const typename V::u x = V::load_bytes(a + i), y = V::load_bytes(b + i);
        V::store_bytes(out + i, Op == 0 ? V::adds_bytes(x, y) : V::subs_bytes(x, y));
    }
    return i;
}

// Floats: out = a op b in float, the IEEE operation.
template <int Op> VEXA_SIMD_INLINE inline typename V::f float_apply(typename V::f x, typename V::f y) {
    return Op == 0 ? V::add(x, y) : Op == 1 ? V::sub(x, y) : Op == 2 ? V::mul(x, y) : V::div(x, y);
}
template <int Op>
inline std::size_t float_operation(level, std::integral_constant<int, Op>, const float* a, const float* b, float* out,
                                   std::size_t i, std::size_t n) {
    for (; i + V::W <= n; i += V::W) V::storef(out + i, float_apply<Op>(V::loadf(a + i), V::loadf(b + i)));
    return i;
}

// Floats with a float value: out = a op value.
template <int Op>
inline std::size_t float_scalar(level, std::integral_constant<int, Op>, const float* a, float value, float* out,
                                std::size_t i, std::size_t n) {
    const typename V::f v = V::set1(value);
    for (; i + V::W <= n; i += V::W) V::storef(out + i, float_apply<Op>(V::loadf(a + i), v));
    return i;
}
