// The blob field of the editor: splats, nearest blob and shading, exact to the bit against the
// direct evaluation kept in tests/reference.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "blob_scene.h"
#include "reference/blob_field_reference.h"
#include "support.h"

using namespace vexa_library;

// No contraction of the float arithmetic below into fused multiply-adds (see vexa/simd/exact.h):
// the reference and the expected values are exact to the bit whatever flags the tests are built with.
VEXA_EXACT_BEGIN

namespace {

class BlobSceneTest : public QuietTest {
  protected:
    VexaList<float> blobs;
    VexaList<unsigned int> colors;

    void add(float x, float y, float radius, float frequency, unsigned int r, unsigned int g, unsigned int b) {
        blobs.insert(Vexa<float>::vector(x, y, radius, frequency), ~0U, false);
        Vexa<unsigned int> c(3, 1, 1, 1);
        c.data[0] = r; c.data[1] = g; c.data[2] = b;
        colors.insert(c, ~0U, false);
    }
};

struct Pixel {
    unsigned int r, g, b;
    bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Pixel& p) { return os << '(' << p.r << ',' << p.g << ',' << p.b << ')'; }

Pixel at(const Vexa<unsigned int>& img, unsigned int x, unsigned int y) {
    return {img(x, y, 0, 0), img(x, y, 0, 1), img(x, y, 0, 2)};
}

// The background colour of pixel (x, y) of a W x H frame.
Pixel background(unsigned int W, unsigned int H, unsigned int x, unsigned int y) {
    const unsigned int k = W * H - 1 - (x + y * W);
    return {255 * k / (W * H), 180 * k / (W * H), 255 * k / (W * H)};
}

}  // namespace

TEST_F(BlobSceneTest, EmptySceneClearsTheFrame) {
    Vexa<unsigned int> img(30, 20, 1, 3, 77);
    EXPECT_EQ(blob_editor::render_field(img, blobs, colors, 0.0f, 5, 5), -1);
    for (unsigned int i = 0; i < img.size(); ++i) ASSERT_EQ(img.data[i], 0u);
    EXPECT_EQ(blobs.data, nullptr);
}

TEST_F(BlobSceneTest, SingleRedBlobHasBodyRimAndBackground) {
    Vexa<unsigned int> img(300, 300, 1, 3);
    add(150, 150, 20, 0, 255, 0, 0);  // rho = 21 at alpha 0.
    EXPECT_EQ(blob_editor::render_field(img, blobs, colors, 0.0f, 0, 0), 0);
    EXPECT_EQ(at(img, 150, 150), (Pixel{255, 0, 0}));
    // Along the row through the centre the red sum is trunc(255 exp(-dx^2 / (2 21^2))).
    const float s = (float)(1.0 / (2.0 * 21.0 * 21.0));
    int rims = 0, bodies = 0;
    for (int dx = 0; dx < 150; ++dx) {
        const double d2 = (double)dx * dx;
        const unsigned int red = d2 < 63.0 * 63.0 ? (unsigned int)(255.0 * std::exp(-d2 * (double)s)) : 0;
        const Pixel p = at(img, 150 + dx, 150);
        if (red >= 140) {
            EXPECT_EQ(p, (Pixel{red, 0, 0})) << dx;
            ++bodies;
        } else if (red >= 128) {
            EXPECT_EQ(p, (Pixel{red / 2, 0, 0})) << dx;
            ++rims;
        } else {
            EXPECT_EQ(p, background(300, 300, 150 + dx, 150)) << dx;
        }
    }
    EXPECT_GT(bodies, 10);
    EXPECT_GT(rims, 0);
}

TEST_F(BlobSceneTest, BackgroundGradientCorners) {
    Vexa<unsigned int> img(300, 300, 1, 3);
    add(-500, -500, 10, 0, 255, 255, 255);  // Far outside: only the background shows.
    blob_editor::render_field(img, blobs, colors, 0.0f, 0, 0);
    EXPECT_EQ(at(img, 0, 0), (Pixel{254, 179, 254}));
    EXPECT_EQ(at(img, 299, 299), (Pixel{0, 0, 0}));
}

TEST_F(BlobSceneTest, OverlappingBlobsSaturate) {
    Vexa<unsigned int> img(100, 100, 1, 3);
    add(50, 50, 20, 0, 255, 200, 0);
    add(52, 50, 20, 0, 255, 200, 0);
    blob_editor::render_field(img, blobs, colors, 0.0f, 0, 0);
    EXPECT_EQ(at(img, 51, 50), (Pixel{255, 255, 0}));
}

TEST_F(BlobSceneTest, BlobAtTheCornerSplatsOnlyInside) {
    Vexa<unsigned int> img(100, 80, 1, 3), ref(100, 80, 1, 3);
    add(0, 0, 30, 1, 0, 255, 0);
    blob_editor::render_field(img, blobs, colors, 0.7f, 10, 10);
    reference::render_field(ref, blobs, colors, 0.7f, 10, 10);
    EXPECT_EQ(0, std::memcmp(img.data, ref.data, img.size() * sizeof(unsigned int)));
    EXPECT_EQ(at(img, 0, 0), (Pixel{0, 255, 0}));
}

TEST_F(BlobSceneTest, NearestPrefersTheEarliestOfEqualDistances) {
    Vexa<unsigned int> img(200, 200, 1, 3);
    add(90, 100, 10, 0, 10, 10, 10);
    add(100, 110, 10, 0, 10, 10, 10);
    add(110, 100, 10, 0, 10, 10, 10);
    add(101, 101, 10, 0, 10, 10, 10);
    EXPECT_EQ(blob_editor::render_field(img, blobs, colors, 0.0f, 100, 100), 3);
    blobs.remove(3);
    colors.remove(3);
    EXPECT_EQ(blob_editor::render_field(img, blobs, colors, 0.0f, 100, 100), 0);
    // A mouse far away still finds the closest blob only when it is nearer than the diagonal.
    EXPECT_EQ(blob_editor::render_field(img, blobs, colors, 0.0f, -100000, -100000), -1);
}

TEST_F(BlobSceneTest, MatchesTheDirectEvaluationOnRandomScenes) {
    std::mt19937 gen(2024);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const unsigned int sizes[][2] = {{300, 300}, {1, 1}, {7, 300}, {320, 17}, {640, 480}};
    for (int scene = 0; scene < 60; ++scene) {
        const unsigned int W = sizes[scene % 5][0], H = sizes[scene % 5][1];
        blobs.assign();
        colors.assign();
        const bool whole = scene % 2 == 0;
        const int n = 1 + (int)(unit(gen) * 12);
        for (int k = 0; k < n; ++k) {
            float x = -60 + unit(gen) * (W + 120), y = -60 + unit(gen) * (H + 120);
            if (whole) { x = std::floor(x); y = std::floor(y); }
            float radius = 10 + 30 * unit(gen);
            if (scene % 7 == 3) radius = 400;  // Wider than the per-distance table.
            add(x, y, radius, 3 * unit(gen), (unsigned int)(unit(gen) * 255), (unsigned int)(unit(gen) * 255),
                (unsigned int)(unit(gen) * 255));
        }
        const float alpha = 0.1f * (float)(scene * 13);
        const int mx = (int)(unit(gen) * W), my = (int)(unit(gen) * H);
        Vexa<unsigned int> fast(W, H, 1, 3), ref(W, H, 1, 3);
        const int nf = blob_editor::render_field(fast, blobs, colors, alpha, mx, my);
        const int nr = reference::render_field(ref, blobs, colors, alpha, mx, my);
        ASSERT_EQ(nf, nr) << "scene " << scene;
        ASSERT_EQ(0, std::memcmp(fast.data, ref.data, fast.size() * sizeof(unsigned int))) << "scene " << scene;
    }
}

TEST_F(BlobSceneTest, ManyOverlappingBlobsMatchTheDirectEvaluation) {
    // Up to 128 blobs of byte colours are summed in 16 bits; more take 32 bits. Both sides of
    // that line, with every blob piled on one spot so that the sums are as large as they get.
    for (int n : {128, 129, 140}) {
        blobs.assign();
        colors.assign();
        for (int k = 0; k < n; ++k) add(60 + (float)(k % 5), 50 + (float)(k % 3), 30, 0.5f * (float)(k % 4), 255, 255, 255);
        Vexa<unsigned int> fast(120, 100, 1, 3), ref(120, 100, 1, 3);
        EXPECT_EQ(blob_editor::render_field(fast, blobs, colors, 0.3f, 61, 51),
                  reference::render_field(ref, blobs, colors, 0.3f, 61, 51));
        EXPECT_EQ(0, std::memcmp(fast.data, ref.data, fast.size() * sizeof(unsigned int))) << n << " blobs";
    }
}

TEST_F(BlobSceneTest, ChannelSumsWrapAndLargeFramesUseTheWrappingGradient) {
    // Colours near 2^32 make the sums wrap; the result must still match the direct evaluation.
    Vexa<unsigned int> fast(64, 64, 1, 3), ref(64, 64, 1, 3);
    add(30, 30, 20, 0, 4294967295u, 4000000000u, 3);
    add(33, 31, 20, 0, 4294967295u, 4000000000u, 3);
    blob_editor::render_field(fast, blobs, colors, 0.0f, 0, 0);
    reference::render_field(ref, blobs, colors, 0.0f, 0, 0);
    EXPECT_EQ(0, std::memcmp(fast.data, ref.data, fast.size() * sizeof(unsigned int)));

    // Above 16843009 pixels 255*k wraps in 32 bits: the stepped gradient must not be used.
    Vexa<unsigned int> big(4200, 4200, 1, 3), big_ref(4200, 4200, 1, 3);
    blobs.assign();
    colors.assign();
    add(-1000, -1000, 10, 0, 1, 1, 1);
    blob_editor::render_field(big, blobs, colors, 0.0f, 0, 0);
    reference::render_field(big_ref, blobs, colors, 0.0f, 0, 0);
    EXPECT_EQ(0, std::memcmp(big.data, big_ref.data, big.size() * sizeof(unsigned int)));
}

TEST_F(BlobSceneTest, HostileGeometryStaysInsideTheFrame) {
    const float values[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, -5.0f};
    Vexa<unsigned int> img(50, 40, 1, 3);
    for (float a : values)
        for (float b : values) add(a, 20, b, b, 200, 100, 50), add(25, a, 15, a, 1, 2, 3);
    blob_editor::render_field(img, blobs, colors, 1.3f, 25, 20);  // ASan and UBSan are the judges.
    // Short geometry entries are skipped; missing colours count as black.
    blobs.insert(Vexa<float>(1, 2, 1, 1, 5.0f), ~0U, false);
    blobs.insert(Vexa<float>::vector(10, 10, 10, 0), ~0U, false);
    const int nearest = blob_editor::render_field(img, blobs, colors, 0.0f, 10, 10);
    EXPECT_EQ(nearest, (int)blobs.size - 1);
}

using vexa_library::detail::simd_level;

// The vector levels every vector kernel is checked at (each falls back to the one below where the
// processor or the compiler lacks it: AVX2 runs only where the processor has it).
const simd_level kVectorLevels[] = {simd_level::sse2, simd_level::ssse3, simd_level::avx2};

// The vector row add against the plain loop, for every length up to a few vector widths and at
// every alignment of the row, with sums near the wrap-around and guard values around the row.
template <typename Sum> void check_row_add() {
    std::mt19937 rng(7);
    for (long long n = 0; n <= 70; ++n)
        for (int shift = 0; shift < 4; ++shift) {
            std::vector<unsigned char> terms((std::size_t)n + shift + 1);
            for (unsigned char& t : terms) t = (unsigned char)rng();
            std::vector<Sum> fast((std::size_t)n + 8), plain;
            for (Sum& v : fast) v = (Sum)(rng() % 3 == 0 ? (Sum)~(Sum)0 - (Sum)(rng() % 200) : (Sum)rng());
            plain = fast;
            blob_editor::detail::add_terms_plain(plain.data() + 4, terms.data() + shift, n);
            const std::vector<Sum> start = fast;
            for (simd_level level : kVectorLevels) {
                const SimdLimit ceiling(level);
                fast = start;
                blob_editor::detail::add_terms(fast.data() + 4, terms.data() + shift, n);
                ASSERT_EQ(fast, plain) << "length " << n << ", shift " << shift << ", level " << (int)level;
            }
        }
}

TEST(BlobSceneRowAdd, VectorFormMatchesThePlainLoop) {
    check_row_add<std::uint16_t>();
    check_row_add<unsigned int>();
}

// The vector shading against the plain one (the kernels held to the plain level), for spans of
// every length up to a few vector widths starting at every offset, on sums around the rim and
// body thresholds of N, around the 255 clamp and up to the largest sum of each type, with guard
// values around the written span.
template <typename Sum> void check_shading(unsigned int largest) {
    std::mt19937 rng(11);
    // Values whose squares put N on both sides of 128^2 and 140^2 when combined.
    const unsigned int near[] = {0, 1, 73, 74, 80, 81, 127, 128, 129, 139, 140, 141, 254, 255, 256, 1000, largest};
    auto value = [&]() -> Sum {
        const unsigned int pick = rng() % 4;
        if (pick == 0) return (Sum)(largest == 0xFFFFFFFFU ? rng() : rng() % (largest + 1));
        return (Sum)near[rng() % (sizeof(near) / sizeof(near[0]))];
    };
    for (std::size_t length = 0; length <= 70; ++length)
        for (std::size_t begin = 0; begin < 9; ++begin) {
            const std::size_t total = begin + length + 4;
            std::vector<Sum> planes[3];
            for (auto& plane : planes) {
                plane.resize(total);
                for (Sum& v : plane) v = value();
            }
            const Sum* const src[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
            std::vector<unsigned int> fast(3 * total, 0xA5A5A5A5U), plain = fast;
            unsigned int* const fast_dst[3] = {fast.data(), fast.data() + total, fast.data() + 2 * total};
            unsigned int* const plain_dst[3] = {plain.data(), plain.data() + total, plain.data() + 2 * total};
            const unsigned int qr = rng() % 256, qg = rng() % 181;
            {
                const SimdLimit ceiling(simd_level::plain);
                blob_editor::detail::shade_span(src, plain_dst, begin, begin + length, qr, qg);
            }
            for (simd_level level : kVectorLevels) {
                const SimdLimit ceiling(level);
                std::fill(fast.begin(), fast.end(), 0xA5A5A5A5U);
                blob_editor::detail::shade_span(src, fast_dst, begin, begin + length, qr, qg);
                ASSERT_EQ(fast, plain) << "length " << length << ", begin " << begin << ", level " << (int)level;
            }
        }
}

// The SSSE3 and AVX2 forms (compiled in beside the SSE2 ones) are taken exactly when the
// processor has them and the ceiling allows them.
TEST(BlobSceneShading, LevelFollowsTheProcessor) {
    using vexa_library::vexa::simd;
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    EXPECT_EQ(vexa_library::vexa::simd_level() == simd::avx2, __builtin_cpu_supports("avx2") != 0);
    {
        const SimdLimit ceiling(simd::ssse3);
        EXPECT_EQ(vexa_library::vexa::simd_level() == simd::ssse3, __builtin_cpu_supports("ssse3") != 0);
    }
#endif
    const SimdLimit ceiling(simd::sse2);
    EXPECT_LE(vexa_library::vexa::simd_level(), simd::sse2);
}

TEST(BlobSceneShading, VectorFormMatchesThePlainShading) {
    check_shading<std::uint16_t>(32767);  // 16-bit sums stay below 2^15.
    check_shading<unsigned int>(40000);   // Beyond 2^15 the 32-bit form goes pixel by pixel.
    check_shading<unsigned int>(0xFFFFFFFFU);
}

// The whole field with the kernels held to the plain level equals the default (vector) one, on
// frames of both sum widths.
TEST_F(BlobSceneTest, PlainAndVectorPathsGiveTheSameFrame) {
    for (int n : {10, 130}) {
        blobs.assign();
        colors.assign();
        std::mt19937 gen(99 + n);
        for (int k = 0; k < n; ++k)
            add((float)(gen() % 330) - 15, (float)(gen() % 250) - 15, 8 + (float)(gen() % 30), 0.1f * (float)(gen() % 30),
                gen() % 256, gen() % 256, gen() % 256);
        Vexa<unsigned int> fast(301, 237, 1, 3), plain(301, 237, 1, 3);
        int np;
        {
            const SimdLimit ceiling(simd_level::plain);
            np = blob_editor::render_field(plain, blobs, colors, 0.4f, 100, 100);
        }
        for (simd_level level : kVectorLevels) {
            const SimdLimit ceiling(level);
            fast.fill(0);
            EXPECT_EQ(blob_editor::render_field(fast, blobs, colors, 0.4f, 100, 100), np);
            EXPECT_EQ(0, std::memcmp(fast.data, plain.data, fast.size() * sizeof(unsigned int)))
                << n << " blobs, level " << (int)level;
        }
    }
}

// Bands of the frame are shared among threads: at 2, 3 and many threads, split as finely as the
// library can, scenes of whole and fractional centres, byte and wide colours (16- and 32-bit
// sums) and blobs wider than the per-distance table give the direct evaluation's frame, on frames
// whose band and row counts divide by none of the thread counts.
TEST_F(BlobSceneTest, EveryThreadCountGivesTheFrameOfOneThread) {
    std::mt19937 gen(77);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const unsigned int sizes[][2] = {{301, 237}, {640, 481}, {97, 1003}};
    for (int scene = 0; scene < 9; ++scene) {
        const unsigned int W = sizes[scene % 3][0], H = sizes[scene % 3][1];
        blobs.assign();
        colors.assign();
        const int kind = scene / 3;  // whole byte colours, fractional centres, wide colours
        const int n = 3 + (int)(unit(gen) * 20);
        for (int k = 0; k < n; ++k) {
            float x = -40 + unit(gen) * (W + 80), y = -40 + unit(gen) * (H + 80);
            if (kind != 1) { x = std::floor(x); y = std::floor(y); }
            const float radius = k == 0 && kind == 2 ? 400.0f : 5 + 40 * unit(gen);
            const unsigned int top = kind == 2 ? 1000U : 255U;
            add(x, y, radius, 3 * unit(gen), (unsigned int)(unit(gen) * top), (unsigned int)(unit(gen) * top),
                (unsigned int)(unit(gen) * top));
        }
        Vexa<unsigned int> ref(W, H, 1, 3);
        const int nr = reference::render_field(ref, blobs, colors, 0.7f, 20, 30);
        for (unsigned int threads : {2U, 3U, 64U}) {
            ThreadCount count(threads);
            Vexa<unsigned int> fast(W, H, 1, 3);
            ASSERT_EQ(blob_editor::render_field(fast, blobs, colors, 0.7f, 20, 30), nr) << "scene " << scene;
            ASSERT_EQ(0, std::memcmp(fast.data, ref.data, fast.size() * sizeof(unsigned int)))
                << "scene " << scene << ", " << threads << " threads";
        }
    }
}

// Rows of byte terms built from the factored Gaussian, with the float estimate and its margin,
// hold exactly the definition's trunc(c * exp(-d^2 s)) at every entry: at every vector level and
// the one-at-a-time form, over radii from a fraction of a pixel to the widest the rows serve,
// colours at the ends of the byte range (255 at the centre is a whole number, which only the
// definition gets right) and guard bytes after each row.
TEST(BlobSceneFactoredRows, EveryEntryMatchesTheDefinition) {
    namespace bd = blob_editor::detail;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> spread(0.3, 120.0);
    std::vector<double> radii = {0.3, 0.5, 1.0, 1.7, 3.0, 10.0, 13.3, 40.25, 42.0, 100.7, 341.0};
    for (int k = 0; k < 30; ++k) radii.push_back(spread(rng));
    const unsigned int colours[][3] = {{255, 255, 255}, {0, 1, 254}, {128, 37, 200}, {7, 255, 0}};
    bd::FieldScratch scratch;
    for (std::size_t r = 0; r < radii.size(); ++r) {
        bd::WholePlan p{};
        const double rho = radii[r];
        p.s = (float)(1.0 / (2.0 * rho * rho));
        p.L = 9.0 * rho * rho;
        p.limit = (long long)std::ceil(p.L);
        ASSERT_LT(p.limit, bd::table_limit);
        for (int c = 0; c < 3; ++c) p.col[c] = r < 4 ? colours[r][c] : rng() % 256;
        const long long R = bd::isqrt(p.limit - 1);
        const float* const g = bd::factor_table(p, R, scratch);
        for (long long ady = 0; ady <= R; ady += R > 60 ? 7 : 1) {
            const long long dy2 = ady * ady, reach = bd::isqrt(p.limit - 1 - dy2);
            const std::size_t n = 2 * (std::size_t)reach + 1;
            std::vector<unsigned char> expected(3 * n + 16, 0xA5);
            for (std::size_t i = 0; i < n; ++i) {
                const long long dx = (long long)i - reach;
                unsigned int t[3];
                bd::terms_at(p, dy2 + dx * dx, t);
                for (int c = 0; c < 3; ++c) expected[c * n + i] = (unsigned char)t[c];
            }
            for (simd_level level : {simd_level::plain, simd_level::sse2, simd_level::ssse3, simd_level::avx2}) {
                const SimdLimit ceiling(level);
                std::vector<unsigned char> row(3 * n + 16, 0xA5);
                bd::fill_row_factored(row.data(), reach, dy2, g - reach, g[ady], p);
                ASSERT_EQ(row, expected) << "radius " << rho << ", row " << ady << ", level " << (int)level;
            }
        }
    }
}

TEST_F(BlobSceneTest, FrameMustBeAColourImage) {
    add(5, 5, 10, 0, 1, 1, 1);
    Vexa<unsigned int> grey(10, 10, 1, 1);
    EXPECT_THROW_MSG(blob_editor::render_field(grey, blobs, colors, 0.0f, 0, 0), VexaArgumentException,
                     "render_field() : Frame image (10,10,1,1) is not a W x H x 1 x 3 colour image.");
}

VEXA_EXACT_END
