// The vector system: the dispatch (each level takes whole vectors from where the level above
// stopped, lower levels finish the row) and the primitives of every level against the plain
// definition, through kernels compiled once per level as the library's and the editor's are.
#include "support.h"

#include <vexa/simd/simd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace probe {
// No contraction of the float arithmetic below into fused multiply-adds (see vexa/simd/exact.h).
VEXA_EXACT_BEGIN
// Every level.
namespace every_level {
#define VEXA_SIMD_BODY "simd_probe_body.h"
#define VEXA_SIMD_LEVELS (VEXA_SIMD_PLAIN_BIT | VEXA_SIMD_SSE2_BIT | VEXA_SIMD_SSSE3_BIT | VEXA_SIMD_AVX2_BIT)
#include <vexa/simd/instantiate.h>
}  // namespace every_level
// The default set: plain, SSE2 and AVX2.
namespace default_levels {
#define VEXA_SIMD_BODY "simd_probe_body.h"
#include <vexa/simd/instantiate.h>
}  // namespace default_levels
// Vector levels alone: the caller finishes the row.
namespace vectors_only {
#define VEXA_SIMD_BODY "simd_probe_body.h"
#define VEXA_SIMD_LEVELS (VEXA_SIMD_SSE2_BIT | VEXA_SIMD_AVX2_BIT)
#include <vexa/simd/instantiate.h>
}  // namespace vectors_only
// The vector-only primitives, at every vector level.
namespace vector_lanes {
#define VEXA_SIMD_BODY "simd_probe_lanes_body.h"
#define VEXA_SIMD_LEVELS (VEXA_SIMD_SSE2_BIT | VEXA_SIMD_SSSE3_BIT | VEXA_SIMD_AVX2_BIT)
#include <vexa/simd/instantiate.h>
}  // namespace vector_lanes
// The byte shuffle, at the levels that have it.
namespace byte_shuffle {
#define VEXA_SIMD_BODY "simd_probe_shuffle_body.h"
#define VEXA_SIMD_LEVELS (VEXA_SIMD_SSSE3_BIT | VEXA_SIMD_AVX2_BIT)
#include <vexa/simd/instantiate.h>
}  // namespace byte_shuffle
VEXA_EXACT_END
}  // namespace probe

namespace {

using vexa_library::vexa::simd;
namespace vx = vexa_library::vexa;

constexpr int kUntouched = -1;

// The floats of a vector at a level.
std::size_t width_of(simd level) { return level == simd::avx2 ? 8 : level == simd::plain ? 1 : 4; }

// What the dispatch should do: from the chosen level down, each level of the family that is at
// most `highest` takes the whole vectors left from where the one above stopped.
std::vector<int> expected_marks(std::size_t n, simd chosen, const std::vector<simd>& family, simd highest,
                                std::size_t& stop) {
    std::vector<int> who(n, kUntouched);
    std::size_t i = 0;
    for (simd level : {simd::avx2, simd::ssse3, simd::sse2, simd::plain}) {
        bool has = false;
        for (simd l : family) has = has || l == level;
        if (!has || level > chosen || level > highest) continue;
        const std::size_t w = width_of(level);
        for (; i + w <= n; i += w)
            for (std::size_t k = 0; k < w; ++k) who[i + k] = (int)level;
    }
    stop = i;
    return who;
}

// The levels a family of these probes has on this build.
std::vector<simd> compiled(std::vector<simd> wanted) {
    std::vector<simd> out;
    for (simd l : wanted) {
        if (l == simd::sse2 && !VEXA_SIMD_SSE2_COMPILED) continue;
        if ((l == simd::ssse3 || l == simd::avx2) && !VEXA_SIMD_AVX2_COMPILED) continue;
        out.push_back(l);
    }
    return out;
}

template <typename Levels, simd Highest = simd::avx2>
void check_dispatch(const char* family_name, const std::vector<simd>& family) {
    for (simd chosen : simd_levels())
        for (std::size_t n = 0; n <= 40; ++n) {
            std::vector<int> who(n + 2, kUntouched);  // one guard after the row
            const std::size_t stop = vx::run_levels<Levels, Highest>(chosen, std::size_t(0), [&](auto tag, std::size_t i) {
                return mark(tag, who.data(), i, n);
            });
            std::size_t want_stop = 0;
            std::vector<int> want = expected_marks(n, chosen, family, Highest, want_stop);
            want.resize(n + 2, kUntouched);
            ASSERT_EQ(stop, want_stop) << family_name << ", level " << simd_name(chosen) << ", n " << n;
            ASSERT_EQ(who, want) << family_name << ", level " << simd_name(chosen) << ", n " << n;
        }
}

TEST(SimdDispatch, EachLevelTakesWholeVectorsFromWhereTheLevelAboveStopped) {
    check_dispatch<probe::every_level::levels>("every level",
                                               compiled({simd::plain, simd::sse2, simd::ssse3, simd::avx2}));
    check_dispatch<probe::default_levels::levels>("default", compiled({simd::plain, simd::sse2, simd::avx2}));
    // Without a plain level the row stops at the last whole vector of the lowest level run.
    check_dispatch<probe::vectors_only::levels>("vectors only", compiled({simd::sse2, simd::avx2}));
    // Levels above Highest are left out whatever the chosen level.
    check_dispatch<probe::every_level::levels, simd::sse2>("every level up to SSE2",
                                                            compiled({simd::plain, simd::sse2, simd::ssse3, simd::avx2}));
    check_dispatch<probe::every_level::levels, simd::plain>("every level, plain only",
                                                             compiled({simd::plain, simd::sse2, simd::ssse3, simd::avx2}));
}

TEST(SimdDispatch, CeilingBoundsTheChosenLevel) {
    for (simd level : simd_levels()) {
        const SimdLimit limit(level);
        EXPECT_EQ(vx::simd_level(), level);
    }
    const SimdLimit limit(simd::plain);
    EXPECT_EQ(vx::simd_level(), simd::plain);
}

// A row of values with a guard of sentinels before and after it.
template <typename T> struct Guarded {
    static constexpr std::size_t guard = 64;
    std::vector<T> all;
    T fill;
    Guarded(std::size_t n, T sentinel) : all(n + 2 * guard, sentinel), fill(sentinel) {}
    T* data() { return all.data() + guard; }
    bool guards_intact() const {
        std::vector<T> pattern(guard, fill);
        return std::memcmp(all.data(), pattern.data(), guard * sizeof(T)) == 0 &&
               std::memcmp(all.data() + all.size() - guard, pattern.data(), guard * sizeof(T)) == 0;
    }
    // The row alone, as bytes: floats bit for bit, except that every NaN is one NaN (where two
    // NaNs meet, which one a sum or product keeps depends on the operand order the compiler picks
    // for a commutative operation, at any level).
    std::vector<unsigned char> row_bytes() const {
        std::vector<T> row(all.begin() + guard, all.end() - guard);
        if constexpr (std::is_floating_point<T>::value)
            for (T& v : row)
                if (v != v) v = std::numeric_limits<T>::quiet_NaN();
        const unsigned char* p = reinterpret_cast<const unsigned char*>(row.data());
        return std::vector<unsigned char>(p, p + row.size() * sizeof(T));
    }
};

// Runs every probe on the same inputs at one level and returns their outputs, checking the guards.
struct ProbeOutputs {
    std::vector<unsigned char> floats, to_floats, to_bytes, bytes, words_select, words_trunc, lanes, all, doubles;
};

struct ProbeInputs {
    std::size_t n;
    std::vector<float> a, b, c_bytes, c_ints;
    std::vector<unsigned int> at;
    std::vector<unsigned char> p, q;
    std::vector<std::uint32_t> x, y, x2, y2;

    explicit ProbeInputs(std::size_t count, unsigned int seed) : n(count) {
        std::mt19937 rng(seed);
        const float edge[] = {0.0f,
                              -0.0f,
                              1.0f,
                              -1.5f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(),
                              std::numeric_limits<float>::max(),
                              3.0e-39f};
        std::uniform_real_distribution<float> any(-1000.0f, 1000.0f), byte_range(0.0f, 255.99f),
            int_range(-2.0e9f, 2.0e9f);
        for (std::size_t e = 0; e < n; ++e) {
            a.push_back(rng() % 4 == 0 ? edge[rng() % 12] : any(rng));
            b.push_back(rng() % 4 == 0 ? edge[rng() % 12] : any(rng));
            c_bytes.push_back(rng() % 8 == 0 ? (float)(rng() % 256) : byte_range(rng));
            c_ints.push_back(int_range(rng));
            at.push_back((unsigned int)(rng() % n));
            p.push_back((unsigned char)rng());
            q.push_back((unsigned char)rng());
            x.push_back(rng() % 4);
            y.push_back(rng() % 4);
            // Blocks of eight that agree or differ as a whole (see words in the probe body).
            const bool block_same = (e / 8) % 3 != 1;
            x2.push_back((std::uint32_t)rng());
            y2.push_back(block_same ? x2.back() : x2.back() ^ 1U);
        }
    }
};

constexpr std::size_t kFloatOps = 13, kByteOps = 8, kDoubleOps = 6;

ProbeOutputs run_probes(simd level, ProbeInputs& in) {
    const std::size_t n = in.n;
    using levels = probe::every_level::levels;
    Guarded<float> float_out(kFloatOps * n, -7.0f), float_of_bytes(n, -7.0f);
    Guarded<unsigned char> bytes_of_floats(n, 0xA5), byte_out(kByteOps * n, 0xA5), all(n, 0xA5);
    Guarded<std::uint32_t> selected(n, 0xA5A5A5A5U), truncated(n, 0xA5A5A5A5U);
    Guarded<unsigned int> lanes(n, 0xA5A5A5A5U);
    Guarded<double> double_out(kDoubleOps * n, -7.0);
    vx::run_levels<levels>(level, std::size_t(0), [&](auto tag, std::size_t i) {
        return floats(tag, in.a.data(), in.b.data(), in.at.data(), float_out.data(), i, n);
    });
    vx::run_levels<levels>(level, std::size_t(0), [&](auto tag, std::size_t i) {
        return doubles(tag, in.a.data(), in.b.data(), double_out.data(), i, n);
    });
    vx::run_levels<levels>(level, std::size_t(0), [&](auto tag, std::size_t i) {
        return conversions(tag, in.p.data(), in.c_bytes.data(), float_of_bytes.data(), bytes_of_floats.data(), i, n);
    });
    vx::run_levels<levels>(level, std::size_t(0), [&](auto tag, std::size_t i) {
        return bytes(tag, in.p.data(), in.q.data(), byte_out.data(), i, n);
    });
    vx::run_levels<levels>(level, std::size_t(0), [&](auto tag, std::size_t i) {
        return words(tag, in.x.data(), in.y.data(), in.x2.data(), in.y2.data(), in.c_ints.data(), selected.data(),
                     truncated.data(), lanes.data(), all.data(), i, n);
    });
    EXPECT_TRUE(float_out.guards_intact() && float_of_bytes.guards_intact() && bytes_of_floats.guards_intact() &&
                byte_out.guards_intact() && all.guards_intact() && selected.guards_intact() &&
                truncated.guards_intact() && lanes.guards_intact() && double_out.guards_intact())
        << "a write outside a row at level " << simd_name(level) << ", n " << n;
    return {float_out.row_bytes(), float_of_bytes.row_bytes(), bytes_of_floats.row_bytes(), byte_out.row_bytes(),
            selected.row_bytes(), truncated.row_bytes(), lanes.row_bytes(), all.row_bytes(), double_out.row_bytes()};
}

// Where two outputs first differ: the row of `width` elements and the element, or "" if equal.
std::string first_difference(const std::vector<unsigned char>& got, const std::vector<unsigned char>& want,
                             std::size_t n, std::size_t element_bytes) {
    for (std::size_t k = 0; k < got.size() && k < want.size(); ++k)
        if (got[k] != want[k]) {
            const std::size_t e = k / element_bytes;
            return "row " + std::to_string(e / n) + ", element " + std::to_string(e % n);
        }
    return got.size() == want.size() ? "" : "sizes differ";
}

// Every primitive the probes use gives, at every level, the plain level's bits: float and double
// arithmetic (the doubles widened from the floats) with NaN, infinities, signed zeros and
// subnormals, min and max by the vector rule, products and sums kept two roundings, a double
// product that only double range holds, the float comparisons and selection, the bits of floats,
// the conversions, the byte operations (their minimum and maximum among them) and the 32-bit
// ones; for every length up to a few vectors of the widest level (so that every level and the
// plain end run) and one long row, and nothing outside the rows.
TEST(SimdPrimitives, EveryLevelGivesThePlainBits) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 1; n <= 100; ++n) lengths.push_back(n);
    lengths.push_back(1031);
    for (std::size_t n : lengths) {
        ProbeInputs in(n, (unsigned int)(1000 + n));
        const ProbeOutputs plain = run_probes(simd::plain, in);
        for (simd level : simd_levels()) {
            const ProbeOutputs got = run_probes(level, in);
            const char* name = simd_name(level);
            ASSERT_EQ(got.floats, plain.floats) << "float operations, level " << name << ", n " << n << ", "
                                                << first_difference(got.floats, plain.floats, n, sizeof(float));
            ASSERT_EQ(got.to_floats, plain.to_floats) << "bytes to floats, level " << name << ", n " << n;
            ASSERT_EQ(got.to_bytes, plain.to_bytes) << "floats to bytes, level " << name << ", n " << n;
            ASSERT_EQ(got.bytes, plain.bytes) << "byte operations, level " << name << ", n " << n;
            ASSERT_EQ(got.words_select, plain.words_select) << "32-bit select, level " << name << ", n " << n;
            ASSERT_EQ(got.words_trunc, plain.words_trunc) << "truncation, level " << name << ", n " << n;
            ASSERT_EQ(got.lanes, plain.lanes) << "lane bits, level " << name << ", n " << n;
            ASSERT_EQ(got.all, plain.all) << "all set, level " << name << ", n " << n;
            ASSERT_EQ(got.doubles, plain.doubles) << "double operations, level " << name << ", n " << n << ", "
                                                  << first_difference(got.doubles, plain.doubles, n, sizeof(double));
        }
    }
}

// transposef at every level: each W x W block of a matrix of W rows turned into its transpose,
// every bit moved (NaNs with payloads, negative zero, subnormals), nothing written past the
// whole blocks.
TEST(SimdPrimitives, TransposeMovesEveryBitAtEveryLevel) {
    using levels = probe::every_level::levels;
    for (std::size_t n : {8u, 16u, 40u}) {
        std::mt19937 rng((unsigned int)n);
        std::vector<float> a(8 * n);
        const std::uint32_t odd[] = {0x7FA00001U, 0xFFC12345U, 0x80000000U, 0x00000003U};
        for (std::size_t e = 0; e < a.size(); ++e) {
            const std::uint32_t bits = e % 5 == 0 ? odd[e / 5 % 4] : (std::uint32_t)rng();
            std::memcpy(&a[e], &bits, sizeof bits);
        }
        for (simd level : simd_levels()) {
            const std::size_t w = width_of(level);
            Guarded<float> out(8 * n, -7.0f), want(8 * n, -7.0f);
            for (std::size_t i = 0; i < n; i += w)
                for (std::size_t k = 0; k < w; ++k)
                    for (std::size_t j = 0; j < w; ++j) want.data()[k * n + i + j] = a[j * n + i + k];
            vx::run_levels<levels>(level, std::size_t(0), [&](auto tag, std::size_t i) {
                return transposes(tag, a.data(), out.data(), i, n);
            });
            EXPECT_TRUE(out.guards_intact()) << simd_name(level);
            EXPECT_EQ(std::memcmp(out.data(), want.data(), 8 * n * sizeof(float)), 0)
                << "level " << simd_name(level) << ", n " << n;
        }
    }
}

// The plain level is the definition: spot values of it, so that the comparison above does not
// compare every level with a wrong plain one.
TEST(SimdPrimitives, PlainLevelIsTheDefinition) {
    using P = vx::plain_vectors;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(P::min(1.0f, 2.0f), 1.0f);
    EXPECT_TRUE(std::isnan(P::min(1.0f, nan))) << "min takes the second operand when either is NaN";
    EXPECT_EQ(P::min(nan, 1.0f), 1.0f);
    EXPECT_EQ(P::max(nan, 1.0f), 1.0f);
    EXPECT_TRUE(std::signbit(P::min(0.0f, -0.0f))) << "min(+0, -0) is the second operand";
    EXPECT_EQ(P::bytes_right<3>(0xFFU), 0x1FU);
    EXPECT_EQ(P::bytes_left<3>(0xFFU), 0xF8U);
    EXPECT_EQ(P::trunc32(-2.9f), (std::uint32_t)-2);
    EXPECT_EQ(P::lane_bits(P::eq32(5U, 5U)), 1U);
    EXPECT_EQ(P::lane_bits(P::eq32(5U, 6U)), 0U);
    const std::uint32_t top = 0xFFFFFFFFU;
    EXPECT_EQ(P::high_bytes255(&top), 254U);
    unsigned char pair[2] = {200, 255}, half = 0;
    P::halve_pairs(pair, &half);
    EXPECT_EQ(half, 227);
    EXPECT_EQ(P::eqf(0.0f, -0.0f), 0xFFFFFFFFU);
    EXPECT_EQ(P::eqf(nan, nan), 0U);
    EXPECT_EQ(P::ltf(-0.0f, 0.0f), 0U);
    EXPECT_EQ(P::ltf(-1.0f, nan), 0U);
    EXPECT_EQ(P::ltf(-1.0f, 0.0f), 0xFFFFFFFFU);
    EXPECT_EQ(P::selectf(0xFFFFFFFFU, 1.0f, 2.0f), 1.0f);
    EXPECT_EQ(P::selectf(0U, 1.0f, 2.0f), 2.0f);
    EXPECT_EQ(P::min_bytes(3U, 200U), 3U);
    EXPECT_EQ(P::max_bytes(3U, 200U), 200U);
    EXPECT_EQ(P::as_bits(1.0f), 0x3F800000U);
    EXPECT_EQ(P::as_float(0xC0000000U), -2.0f);
    EXPECT_EQ(P::int_to_float(0xFFFFFFFDU), -3.0f);
    EXPECT_EQ(P::int_to_float(0x7FFFFFFFU), 2147483648.0f) << "rounded to nearest";
}

// The vector-only primitives against references written from their documented meaning (the
// comment block of vexa/simd/sse2.h): 16-bit lanes wrap, mulhi16u is the high half of the
// unsigned product, madd16 sums the signed products by pairs (wrapping in the one case that
// overflows, -32768 squared twice), sra32 rounds down, pack_zipped16 undoes zip16's order and
// saturates, store_zip16 stores the pairs in row order, pack_bytes16 saturates to 0..255, and
// load_lanes3 / store_lanes3 split and join 48 bytes per 16-byte lane.
struct LaneInputs {
    static constexpr std::size_t n = 512;  // a multiple of two vectors at every level
    std::vector<std::uint16_t> a, b, sign, index, red, green, blue;
    std::vector<std::uint32_t> w;
    std::vector<unsigned char> interleaved, pa, pm, pc, mask;

    explicit LaneInputs(unsigned int seed) {
        std::mt19937 rng(seed);
        const std::uint16_t edge[] = {0, 1, 0x00FF, 0x0100, 0x7FFF, 0x8000, 0x8001, 0xFF00, 0xFFFF};
        const std::uint32_t edge32[] = {0, 1, 0xFFFFFFFFU, 0xFFFFFFFEU, 0x80000000U, 0x7FFFFFFFU, 0x80000001U,
                                        0xFFFF8000U, 0x00008000U, 0xC0000000U};
        constexpr std::size_t edges = sizeof edge / sizeof edge[0], edges32 = sizeof edge32 / sizeof edge32[0];
        // Every pair of edge values first, each twice (so that madd16 sums two equal products),
        // then edges and random values mixed.
        for (std::size_t e = 0; e < edges * edges; ++e)
            for (int twice = 0; twice < 2; ++twice) {
                a.push_back(edge[e / edges]);
                b.push_back(edge[e % edges]);
            }
        while (a.size() < n) {
            a.push_back(rng() % 4 == 0 ? edge[rng() % edges] : (std::uint16_t)rng());
            b.push_back(rng() % 4 == 0 ? edge[rng() % edges] : (std::uint16_t)rng());
        }
        for (std::size_t x = 0; x < n; ++x) {
            sign.push_back(a[x] & 0x8000 ? 0xFFFF : 0);
            index.push_back((std::uint16_t)x);
            red.push_back(a[x] & 0x7FFF);
            green.push_back(b[x] & 0x7FFF);
            blue.push_back((a[x] + b[x]) & 0x7FFF);
        }
        for (std::size_t k = 0; k < n / 2; ++k) w.push_back(k < edges32 ? edge32[k] : (std::uint32_t)rng());
        for (std::size_t k = 0; k < 3 * n; ++k) interleaved.push_back((unsigned char)rng());
        for (std::size_t k = 0; k < n; ++k) {
            pa.push_back((unsigned char)rng());
            pm.push_back((unsigned char)rng());
            pc.push_back((unsigned char)rng());
            mask.push_back(rng() % 2 ? 0xFF : 0);
        }
    }
};

constexpr std::size_t kRows16 = 29, kShiftRows = 16, kHalfRows32 = 13;  // the 32-bit rows are n / 2 long
constexpr int kSra32Shifts[] = {0, 1, 15, 16, 31};

std::int32_t saturate(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return (std::int32_t)(v < lo ? lo : v > hi ? hi : v);
}

// Rounding down, whatever the compiler does with >> of a negative value.
std::int32_t floor_shift(std::int32_t v, int s) {
    const std::int64_t d = std::int64_t(1) << s, q = (std::int64_t)v / d;
    return (std::int32_t)(q * d > v ? q - 1 : q);
}

TEST(SimdPrimitives, VectorOnlyPrimitivesFollowTheirDefinitions) {
    const LaneInputs in(77);
    const std::size_t n = LaneInputs::n, half = n / 2;
    // The references.
    std::vector<std::uint16_t> rows16(kRows16 * n), zipped(2 * n);
    std::vector<std::uint32_t> rows32(kHalfRows32 * half);
    std::vector<unsigned char> bytes(2 * n);
    for (std::size_t x = 0; x < n; ++x) {
        const unsigned int a = in.a[x], b = in.b[x];
        rows16[0 * n + x] = (std::uint16_t)(a - b);
        rows16[1 * n + x] = (std::uint16_t)(a * b);
        rows16[2 * n + x] = (std::uint16_t)((a * b) >> 16);
        for (std::size_t s = 0; s < kShiftRows; ++s) rows16[(3 + s) * n + x] = (std::uint16_t)(a >> s);
        rows16[19 * n + x] = (std::uint16_t)a;
        const std::int32_t pair = (std::int32_t)((std::uint32_t)b << 16 | a);
        rows16[20 * n + x] = (std::uint16_t)saturate(pair, -32768, 32767);
        zipped[2 * x] = (std::uint16_t)a;
        zipped[2 * x + 1] = (std::uint16_t)b;
        bytes[x] = (unsigned char)saturate((std::int16_t)a, 0, 255);
        bytes[n + x] = (unsigned char)saturate((std::int16_t)b, 0, 255);
        rows16[21 * n + x] = (std::uint16_t)(a + b);
        rows16[22 * n + x] = (std::uint16_t)std::min(a & 0x7FFF, b & 0x7FFF);
        rows16[23 * n + x] = (std::uint16_t)(a >> 1);
        rows16[25 * n + x] = in.interleaved[x];
        rows32[9 * half + x] = a;
        const std::uint32_t norm = (std::uint32_t)in.red[x] * in.red[x] + (std::uint32_t)in.green[x] * in.green[x] +
                                   (std::uint32_t)in.blue[x] * in.blue[x];
        rows16[26 * n + x] = norm < 0x80000000U ? 0xFFFF : 0;
        rows16[27 * n + x] = norm < 0x40000000U ? 0xFFFF : 0;
        rows16[28 * n + x] = norm < 0xFFFFFFFFU ? 0xFFFF : 0;
        rows32[11 * half + x] = in.interleaved[x];
    }
    for (std::size_t k = 0; k < half; ++k) {
        const std::int64_t sum = (std::int64_t)(std::int16_t)in.a[2 * k] * (std::int16_t)in.b[2 * k] +
                                 (std::int64_t)(std::int16_t)in.a[2 * k + 1] * (std::int16_t)in.b[2 * k + 1];
        rows32[k] = (std::uint32_t)sum;
        for (std::size_t s = 0; s < 5; ++s)
            rows32[(1 + s) * half + k] = (std::uint32_t)floor_shift((std::int32_t)in.w[k], kSra32Shifts[s]);
        rows32[8 * half + k] = in.w[k] + 0x80000001U;
        rows16[24 * n + k] = (std::uint16_t)(in.w[k] & 0x7FFF);
    }
    std::vector<unsigned char> split(3 * n), joined(3 * n), chosen(n);
    for (std::size_t x = 0; x < n; ++x) chosen[x] = in.mask[x] ? in.pm[x] : in.pc[x];
    for (std::size_t k = 0; k < 3 * n; ++k) {
        const std::size_t lane = k / 48, piece = k % 48 / 16, at = k % 16;
        split[piece * n + 16 * lane + at] = in.interleaved[k];
        const std::vector<unsigned char>& plane = piece == 0 ? in.pa : piece == 1 ? in.pm : in.pc;
        joined[k] = plane[16 * lane + at];
    }
    // Spot values, so that the references themselves are right: -32768 squared twice wraps to
    // 0x80000000, and the pair (a, b) = (0xFFFF, 0) packs to 32767 (it is 65535).
    ASSERT_EQ(in.a[2 * (5 * 9 + 5)], 0x8000);
    EXPECT_EQ(rows32[5 * 9 + 5], 0x80000000U);
    EXPECT_EQ(rows16[20 * n + 2 * (8 * 9 + 0)], 0x7FFF);
    EXPECT_EQ(rows16[20 * n + 2 * (0 * 9 + 8)], 0x8000) << "the pair (0, 0xFFFF) is -65536, saturated to -32768";
    // The norms of 0x7FFF, 0x7FFF, 0x7FFE (pair 4, 4) exceed 2^31: ordered as unsigned values.
    EXPECT_EQ(rows16[26 * n + 2 * (4 * 9 + 4)], 0);
    EXPECT_EQ(rows16[28 * n + 2 * (4 * 9 + 4)], 0xFFFF);

    bool ran = false;
    for (simd level : simd_levels()) {
        if (level == simd::plain) continue;
        ran = true;
        const char* name = simd_name(level);
        Guarded<std::uint16_t> got16(kRows16 * n, 0xA5A5), got_zipped(2 * n, 0xA5A5);
        Guarded<std::uint32_t> got32(kHalfRows32 * half, 0xA5A5A5A5U);
        Guarded<unsigned char> got_bytes(2 * n, 0xA5), got_split(3 * n, 0xA5), got_joined(3 * n, 0xA5),
            got_chosen(n, 0xA5), got_flags(n, 0xA5);
        using levels = probe::vector_lanes::levels;
        const std::size_t stop = vx::run_levels<levels>(level, std::size_t(0), [&](auto tag, std::size_t i) {
            return lanes(tag, in.a.data(), in.b.data(), in.sign.data(), in.index.data(), in.w.data(),
                         got16.data(), in.interleaved.data(), in.red.data(), in.green.data(), in.blue.data(),
                         got_zipped.data(), got32.data(), got_bytes.data(),
                         got_flags.data(), i, n);
        });
        const std::size_t stop3 = vx::run_levels<levels>(level, std::size_t(0), [&](auto tag, std::size_t i) {
            return thirds(tag, in.interleaved.data(), in.pa.data(), in.pm.data(), in.pc.data(), in.mask.data(),
                          got_split.data(), got_split.data() + n, got_split.data() + 2 * n, got_joined.data(),
                          got_chosen.data(), i, n);
        });
        ASSERT_EQ(stop, n) << name;
        ASSERT_EQ(stop3, n) << name;
        EXPECT_TRUE(got16.guards_intact() && got_zipped.guards_intact() && got32.guards_intact() &&
                    got_bytes.guards_intact() && got_split.guards_intact() && got_joined.guards_intact() &&
                    got_chosen.guards_intact() && got_flags.guards_intact())
            << "a write outside a row at level " << name;
        const std::vector<std::uint16_t> r16(got16.data(), got16.data() + kRows16 * n);
        const char* rows16_names[] = {"sub16", "mullo16", "mulhi16u", "shr16",
                                      "pack_zipped16 of zip16 with the signs", "pack_zipped16 of zip16, saturated",
                                      "add16", "min16", "half16", "pack16", "widen_bytes16",
                                      "below 2^31 of norms", "below 2^30 of norms", "below 2^32 - 1 of norms"};
        for (std::size_t r = 0; r < kRows16; ++r)
            for (std::size_t x = 0; x < (r == 24 ? half : n); ++x)
                ASSERT_EQ(r16[r * n + x], rows16[r * n + x])
                    << rows16_names[r < 3 ? r : r < 19 ? 3 : r - 15]
                    << (r >= 3 && r < 19 ? " by " + std::to_string(r - 3) : std::string()) << ", level " << name
                    << ", x " << x << ", a " << in.a[x] << ", b " << in.b[x];
        for (std::size_t k = 0; k < 2 * n; ++k)
            ASSERT_EQ(got_zipped.data()[k], zipped[k]) << "store_zip16, level " << name << ", lane " << k;
        for (std::size_t k = 0; k < half; ++k) {
            ASSERT_EQ(got32.data()[k], rows32[k]) << "madd16, level " << name << ", pair " << k;
            for (std::size_t s = 0; s < 5; ++s)
                ASSERT_EQ(got32.data()[(1 + s) * half + k], rows32[(1 + s) * half + k])
                    << "sra32<" << kSra32Shifts[s] << ">, level " << name << ", value " << in.w[k];
            ASSERT_EQ(got32.data()[8 * half + k], rows32[8 * half + k]) << "add32, level " << name << ", " << k;
        }
        for (std::size_t x = 0; x < n; ++x) {
            ASSERT_EQ(got32.data()[9 * half + x], rows32[9 * half + x]) << "store_widened16, level " << name << ", " << x;
            ASSERT_EQ(got32.data()[11 * half + x], rows32[11 * half + x]) << "widen_bytes32, level " << name << ", " << x;
        }
        // zip16 as stored: each vector's worth (L pairs, two vectors) holds the pairs (x, b[x]) of
        // its L lanes, each once, in whatever order pack_zipped16 undoes.
        const std::size_t L = 2 * width_of(level);
        for (std::size_t j = 0; j < n; j += L) {
            std::vector<int> seen(L, 0);
            for (std::size_t k = j; k < j + L; ++k) {
                const std::uint32_t pair = got32.data()[6 * half + k];
                const std::size_t x = pair & 0xFFFF;
                ASSERT_TRUE(x >= j && x < j + L) << "zip16, level " << name << ", lane " << k << " holds x " << x;
                ASSERT_EQ(pair >> 16, in.b[x]) << "zip16, level " << name << ", x " << x;
                ++seen[x - j];
            }
            ASSERT_EQ(seen, std::vector<int>(L, 1)) << "zip16, level " << name << ", vector at " << j;
            bool none = true;
            for (std::size_t x = j; x < j + L; ++x) none = none && !(in.a[x] & 0x8000);
            for (std::size_t x = j; x < j + L; ++x)
                ASSERT_EQ(got_flags.data()[x], none ? 1 : 0) << "none_set, level " << name << ", vector at " << j;
        }
        // Both answers of none_set occur: the edge pairs start with 90 lanes of clear top bits, then
        // 90 of 0x8000.
        EXPECT_EQ(got_flags.data()[0], 1) << name;
        EXPECT_EQ(got_flags.data()[96], 0) << name;
        const std::vector<unsigned char> rb(got_bytes.data(), got_bytes.data() + 2 * n);
        ASSERT_EQ(rb, bytes) << "pack_bytes16, level " << name << ", " << first_difference(rb, bytes, n, 1);
        const std::vector<unsigned char> rs(got_split.data(), got_split.data() + 3 * n);
        ASSERT_EQ(rs, split) << "load_lanes3, level " << name << ", " << first_difference(rs, split, n, 1);
        const std::vector<unsigned char> rj(got_joined.data(), got_joined.data() + 3 * n);
        ASSERT_EQ(rj, joined) << "store_lanes3, level " << name << ", " << first_difference(rj, joined, n, 1);
        const std::vector<unsigned char> rc(got_chosen.data(), got_chosen.data() + n);
        ASSERT_EQ(rc, chosen) << "select_bytes, level " << name << ", " << first_difference(rc, chosen, n, 1);
    }
    if (!ran) GTEST_SKIP() << "no vector level on this build and processor";
}

// shuffle_lanes as pshufb: byte j takes the byte order[j] & 15 of its 16-byte lane, or 0 where
// order[j] has bit 7 (the bits 4 to 6 are ignored).
TEST(SimdPrimitives, ShuffleLanesPicksWithinEachLane) {
    constexpr std::size_t n = 512;
    std::mt19937 rng(91);
    std::vector<unsigned char> in(n), order(n), want(n);
    for (std::size_t j = 0; j < n; ++j) {
        in[j] = (unsigned char)rng();
        order[j] = (unsigned char)rng();
    }
    for (std::size_t j = 0; j < n; ++j) want[j] = order[j] & 0x80 ? 0 : in[j / 16 * 16 + (order[j] & 15)];
    bool ran = false;
    for (simd level : simd_levels()) {
        if (level != simd::ssse3 && level != simd::avx2) continue;
        ran = true;
        Guarded<unsigned char> got(n, 0xA5);
        const std::size_t stop = vx::run_levels<probe::byte_shuffle::levels>(
            level, std::size_t(0), [&](auto tag, std::size_t i) { return shuffles(tag, in.data(), order.data(), got.data(), i, n); });
        ASSERT_EQ(stop, n) << simd_name(level);
        EXPECT_TRUE(got.guards_intact()) << "a write outside the row at level " << simd_name(level);
        const std::vector<unsigned char> row(got.data(), got.data() + n);
        ASSERT_EQ(row, want) << "shuffle_lanes, level " << simd_name(level) << ", " << first_difference(row, want, n, 1);
    }
    if (!ran) GTEST_SKIP() << "no level with the byte shuffle on this build and processor";
}

}  // namespace
