// Kernels that apply the vector primitives of a level to whole rows, for tests/test_simd.cpp:
// compiled once per level by vexa/simd/instantiate.h, where V names the level's primitives and
// `level` is its tag. Each kernel works on the elements [i, n) in whole steps and returns where
// it stopped, as the library's kernels do.
//
// No include guard: meant to be read once per level.

using f = V::f;
using u = V::u;

// who[e] = the level that handled element e, in steps of V::W.
inline std::size_t mark(level, int* who, std::size_t i, std::size_t n) {
    for (; i + V::W <= n; i += V::W)
        for (std::size_t k = 0; k < V::W; ++k) who[i + k] = (int)level::value;
    return i;
}

// The float primitives on the rows a and b, one row of n results per operation (probe_float_ops).
inline std::size_t floats(level, const float* a, const float* b, const unsigned int* at, float* out, std::size_t i,
                          std::size_t n) {
    for (; i + V::W <= n; i += V::W) {
        const f x = V::loadf(a + i), y = V::loadf(b + i);
        V::storef(out + 0 * n + i, V::add(x, y));
        V::storef(out + 1 * n + i, V::sub(x, y));
        V::storef(out + 2 * n + i, V::mul(x, y));
        V::storef(out + 3 * n + i, V::div(x, y));
        V::storef(out + 4 * n + i, V::min(x, y));
        V::storef(out + 5 * n + i, V::max(x, y));
        V::storef(out + 6 * n + i, V::add(V::mul(x, y), V::set1(0.375f)));  // two roundings
        V::storef(out + 7 * n + i, V::gather(a, at + i));
        // Comparisons and selection: +0 and -0 equal, NaN neither equal nor less.
        V::storef(out + 8 * n + i, V::selectf(V::eqf(x, y), V::set1(1.0f), y));
        V::storef(out + 9 * n + i, V::selectf(V::ltf(x, y), x, V::set1(-2.0f)));
        V::storef(out + 10 * n + i, V::selectf(V::eqf(x, x), y, V::set1(3.0f)));
        // The bits of a float as an integer (converted), and a float made of bits (x's sign and
        // mantissa with the exponent of 1).
        V::storef(out + 11 * n + i, V::int_to_float(V::as_bits(x)));
        V::storef(out + 12 * n + i, V::as_float(V::bit_or(V::bit_and(V::as_bits(x), V::set32(0x807FFFFFU)),
                                                          V::set32(0x3F800000U))));
    }
    return i;
}

// The double primitives on the floats a and b, widened: one row of n doubles per operation
// (probe_double_ops). Steps of V::D.
inline std::size_t doubles(level, const float* a, const float* b, double* out, std::size_t i, std::size_t n) {
    using d = V::d;
    for (; i + V::D <= n; i += V::D) {
        const d x = V::loadd(a + i), y = V::loadd(b + i);
        V::stored(out + 0 * n + i, x);
        V::stored(out + 1 * n + i, V::addd(x, y));
        V::stored(out + 2 * n + i, V::subd(x, y));
        V::stored(out + 3 * n + i, V::muld(x, y));
        V::stored(out + 4 * n + i, V::addd(V::muld(x, y), V::set1d(0.1)));  // two roundings
        V::stored(out + 5 * n + i, V::muld(V::subd(x, V::set1d(1e-300)), V::set1d(1e300)));
    }
    return i;
}

// The transposition of the W x W blocks of a matrix of rows n long (n a multiple of W, here
// its height W): out row j of block k holds lane j of the block's rows. Steps of V::W columns.
inline std::size_t transposes(level, const float* a, float* out, std::size_t i, std::size_t n) {
    constexpr std::size_t W = V::W;
    for (; i + W <= n; i += W) {
        f r[W];
        for (std::size_t k = 0; k < W; ++k) r[k] = V::loadf(a + k * n + i);
        V::transposef(r);
        for (std::size_t k = 0; k < W; ++k) V::storef(out + k * n + i, r[k]);
    }
    return i;
}

// Bytes to floats and back: out0 = the bytes of a as floats; the floats c (in [0, 256)) truncated
// to bytes. Steps of 4 V::W.
inline std::size_t conversions(level, const unsigned char* a, const float* c, float* out0, unsigned char* out1,
                               std::size_t i, std::size_t n) {
    constexpr std::size_t W = V::W;
    for (; i + 4 * W <= n; i += 4 * W) {
        f p, q, r, s;
        V::bytes_to4(a + i, p, q, r, s);
        V::storef(out0 + i, p);
        V::storef(out0 + i + W, q);
        V::storef(out0 + i + 2 * W, r);
        V::storef(out0 + i + 3 * W, s);
        V::trunc_bytes4(out1 + i, V::loadf(c + i), V::loadf(c + i + W), V::loadf(c + i + 2 * W),
                        V::loadf(c + i + 3 * W));
    }
    return i;
}

// The byte primitives on the rows a and b, one row of n results per operation
// (probe_byte_ops). Steps of V::B.
inline std::size_t bytes(level, const unsigned char* a, const unsigned char* b, unsigned char* out, std::size_t i,
                         std::size_t n) {
    for (; i + V::B <= n; i += V::B) {
        const u x = V::load_bytes(a + i), y = V::load_bytes(b + i);
        V::store_bytes(out + 0 * n + i, V::bit_and(x, y));
        V::store_bytes(out + 1 * n + i, V::bit_or(x, y));
        V::store_bytes(out + 2 * n + i, V::bytes_right<3>(x));
        V::store_bytes(out + 3 * n + i, V::bytes_left<3>(x));
        V::store_bytes(out + 4 * n + i, V::select(V::set8(0xF0), x, y));
        V::halve_lines(a + i, b + i, out + 5 * n + i);
        V::store_bytes(out + 6 * n + i, V::min_bytes(x, y));
        V::store_bytes(out + 7 * n + i, V::max_bytes(x, y));
    }
    return i;
}

// The 32-bit primitives: out0 = 0x12345678 where a equals b, else b; out1 = the floats c
// truncated to integers; lanes[e] = element e's bit of the step's lane_bits; all[e] = all_set of
// the comparison of a2 and b2 over e's step (the tests make a2 and b2 agree or differ in whole
// blocks of eight, so that every level's steps give the same answer). Steps of V::W.
inline std::size_t words(level, const std::uint32_t* a, const std::uint32_t* b, const std::uint32_t* a2,
                         const std::uint32_t* b2, const float* c, std::uint32_t* out0, std::uint32_t* out1,
                         unsigned int* lanes, unsigned char* all, std::size_t i, std::size_t n) {
    for (; i + V::W <= n; i += V::W) {
        const u x = V::load32(a + i), y = V::load32(b + i), same = V::eq32(x, y);
        const bool whole = V::all_set(V::eq32(V::load32(a2 + i), V::load32(b2 + i)));
        V::store32(out0 + i, V::select(same, V::set32(0x12345678U), y));
        V::store32(out1 + i, V::trunc32(V::loadf(c + i)));
        const unsigned int bits = V::lane_bits(same);
        for (std::size_t k = 0; k < V::W; ++k) {
            lanes[i + k] = (bits >> k) & 1U;
            all[i + k] = whole ? 1 : 0;
        }
    }
    return i;
}
