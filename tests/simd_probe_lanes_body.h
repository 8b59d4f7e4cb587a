// Kernels that apply the vector-only primitives (the integer-lane group of vexa/simd/sse2.h,
// which the plain set lacks) to whole rows, for tests/test_simd.cpp: compiled once per vector
// level by vexa/simd/instantiate.h, where V names the level's primitives and `level` is its tag.
// Each kernel works on the elements [i, n) in whole steps and returns where it stopped; the test
// compares the rows with references written from the primitives' documented meaning.
//
// No include guard: meant to be read once per level.

using u = V::u;

// 16-bit lanes per vector.
constexpr std::size_t lanes16 = V::B / 2;

// The shifts of sra32 that the probe takes (a template argument each).
template <int S> inline void store_sra32(std::uint32_t* row, std::size_t at, u v) { V::storeu(row + at, V::template sra32<S>(v)); }

// The 16-bit primitives on the rows a and b (n lanes each), in steps of two vectors:
// - rows16, one row of n per result: sub16, mullo16, mulhi16u, shr16 by 0..15 (16 rows),
//   pack_zipped16(zip16(a, sign)) (sign = a's lanes sign-extended, so the pack gives a back),
//   pack_zipped16(zip16(a, b)) (each pair read as the 32-bit value b << 16 | a, saturated),
//   add16(a, b), min16 of a and b below 2^15 (set16(0x7FFF) masks them), half16(a), then
//   pack16 of the 32-bit row w below 2^15 (n / 2 lanes), widen_bytes16 of the bytes `wide`, and
//   below(norms(red, green, blue), t) for t = 2^31, 2^30 and 2^32 - 1 (pixels below 2^15);
// - zipped: store_zip16(a, b), 2 n lanes;
// - rows32, in rows of n / 2: madd16(a, b); sra32 by 0, 1, 15, 16, 31 of the 32-bit row w (n / 2
//   values); zip16(index, b) as stored, lo then hi per vector (two rows); add32(w, 0x80000001);
//   store_widened16(a) (two rows); widen_bytes32 of `wide` (two rows);
// - bytes: pack_bytes16 of a's two vectors and of b's, one row of n each;
// - flags[x]: none_set of a's top bits over the vector of lane x.
inline std::size_t lanes(level, const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* sign,
                         const std::uint16_t* index, const std::uint32_t* w, std::uint16_t* rows16,
                         const unsigned char* wide, const std::uint16_t* red, const std::uint16_t* green,
                         const std::uint16_t* blue, std::uint16_t* zipped, std::uint32_t* rows32,
                         unsigned char* bytes, unsigned char* flags, std::size_t i,
                         std::size_t n) {
    constexpr std::size_t L = lanes16;
    const std::size_t half = n / 2;
    for (; i + 2 * L <= n; i += 2 * L) {
        for (std::size_t j = i; j < i + 2 * L; j += L) {
            const u x = V::loadu(a + j), y = V::loadu(b + j);
            V::storeu(rows16 + 0 * n + j, V::sub16(x, y));
            V::storeu(rows16 + 1 * n + j, V::mullo16(x, y));
            V::storeu(rows16 + 2 * n + j, V::mulhi16u(x, y));
            for (int s = 0; s < 16; ++s) V::storeu(rows16 + (3 + (std::size_t)s) * n + j, V::shr16(x, s));
            u lo, hi;
            V::zip16(x, V::loadu(sign + j), lo, hi);
            V::storeu(rows16 + 19 * n + j, V::pack_zipped16(lo, hi));
            V::zip16(x, y, lo, hi);
            V::storeu(rows16 + 20 * n + j, V::pack_zipped16(lo, hi));
            V::store_zip16(zipped + 2 * j, x, y);
            V::storeu(rows32 + j / 2, V::madd16(x, y));
            const u v = V::loadu(w + j / 2);
            store_sra32<0>(rows32 + 1 * half, j / 2, v);
            store_sra32<1>(rows32 + 2 * half, j / 2, v);
            store_sra32<15>(rows32 + 3 * half, j / 2, v);
            store_sra32<16>(rows32 + 4 * half, j / 2, v);
            store_sra32<31>(rows32 + 5 * half, j / 2, v);
            V::zip16(V::loadu(index + j), y, lo, hi);
            V::storeu(rows32 + 6 * half + j, lo);
            V::storeu(rows32 + 6 * half + j + L / 2, hi);
            V::storeu(rows16 + 21 * n + j, V::add16(x, y));
            const u low15 = V::set16(0x7FFF);
            V::storeu(rows16 + 22 * n + j, V::min16(V::bit_and(x, low15), V::bit_and(y, low15)));
            V::storeu(rows16 + 23 * n + j, V::half16(x));
            V::storeu(rows32 + 8 * half + j / 2, V::add32(v, V::set32(0x80000001U)));
            V::store_widened16(rows32 + 9 * half + j, x);
            const bool none = V::none_set(V::bit_and(x, V::set16(0x8000)));
            for (std::size_t k = j; k < j + L; ++k) flags[k] = none ? 1 : 0;
        }
        for (std::size_t j = i; j < i + 2 * L; j += L) {
            u N0, N1;
            V::norms(V::loadu(red + j), V::loadu(green + j), V::loadu(blue + j), N0, N1);
            V::storeu(rows16 + 26 * n + j, V::below(N0, N1, 0x80000000U));
            V::storeu(rows16 + 27 * n + j, V::below(N0, N1, 0x40000000U));
            V::storeu(rows16 + 28 * n + j, V::below(N0, N1, 0xFFFFFFFFU));
        }
        const u low15 = V::set32(0x7FFF);
        V::storeu(rows16 + 24 * n + i / 2,
                  V::pack16(V::bit_and(V::loadu(w + i / 2), low15), V::bit_and(V::loadu(w + i / 2 + L / 2), low15)));
        u lo, hi, q0, q1, q2, q3;
        V::widen_bytes16(wide + i, lo, hi);
        V::storeu(rows16 + 25 * n + i, lo);
        V::storeu(rows16 + 25 * n + i + L, hi);
        V::widen_bytes32(wide + i, q0, q1, q2, q3);
        V::storeu(rows32 + 11 * half + i, q0);
        V::storeu(rows32 + 11 * half + i + L / 2, q1);
        V::storeu(rows32 + 11 * half + i + L, q2);
        V::storeu(rows32 + 11 * half + i + 3 * L / 2, q3);
        V::storeu(bytes + i, V::pack_bytes16(V::loadu(a + i), V::loadu(a + i + L)));
        V::storeu(bytes + n + i, V::pack_bytes16(V::loadu(b + i), V::loadu(b + i + L)));
    }
    return i;
}

// The three-plane loads and stores on rows of 3 n interleaved bytes: the vectors load_lanes3
// gives, stored to the rows a, m and c (n bytes each), store_lanes3 of the rows pa, pm and pc (n
// bytes each) as 3 n bytes, and select_bytes(mask, pm, pc) (mask bytes all ones or zeros). Steps of
// V::B.
inline std::size_t thirds(level, const unsigned char* in, const unsigned char* pa, const unsigned char* pm,
                          const unsigned char* pc, const unsigned char* mask, unsigned char* a, unsigned char* m,
                          unsigned char* c, unsigned char* out, unsigned char* chosen, std::size_t i, std::size_t n) {
    for (; i + V::B <= n; i += V::B) {
        u x, y, z;
        V::load_lanes3(in + 3 * i, x, y, z);
        V::store_bytes(a + i, x);
        V::store_bytes(m + i, y);
        V::store_bytes(c + i, z);
        V::store_lanes3(out + 3 * i, V::load_bytes(pa + i), V::load_bytes(pm + i), V::load_bytes(pc + i));
        V::store_bytes(chosen + i, V::select_bytes(V::load_bytes(mask + i), V::load_bytes(pm + i), V::load_bytes(pc + i)));
    }
    return i;
}
