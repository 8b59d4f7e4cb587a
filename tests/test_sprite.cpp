// Sprite drawing: clipping on four axes, the private copy on overlap, the plain and masked
// arithmetic, the three failures and their order.
#include <climits>
#include <random>

#include "support.h"

using namespace vexa_library;

// No contraction of the float arithmetic below into fused multiply-adds (see vexa/simd/exact.h):
// the reference and the expected values are exact to the bit whatever flags the tests are built with.
VEXA_EXACT_BEGIN

namespace {

// An image of one row holding the given values.
template <typename T> Vexa<T> row(std::initializer_list<unsigned int> values) {
    Vexa<T> img((unsigned int)values.size(), 1, 1, 1);
    unsigned int i = 0;
    for (unsigned int v : values) img.data[i++] = (T)v;
    return img;
}

// The drawing rules applied element by element, visiting every sprite element and testing its
// destination against the instance: an oracle with no clipping arithmetic of its own.
template <typename T, typename S, typename M>
Vexa<T> naive_draw(const Vexa<T>& target, const Vexa<S>& sprite, const Vexa<M>* mask, int x0, int y0, int z0, int c0,
                   float mask_max, float opacity) {
    Vexa<T> res(target);
    for (unsigned int c = 0; c < sprite.dim; ++c)
        for (unsigned int z = 0; z < sprite.depth; ++z)
            for (unsigned int y = 0; y < sprite.height; ++y)
                for (unsigned int x = 0; x < sprite.width; ++x) {
                    const long long dx = (long long)x + x0, dy = (long long)y + y0, dz = (long long)z + z0,
                                    dc = (long long)c + c0;
                    if (dx < 0 || dy < 0 || dz < 0 || dc < 0 || dx >= target.width || dy >= target.height ||
                        dz >= target.depth || dc >= target.dim)
                        continue;
                    T& d = res((unsigned int)dx, (unsigned int)dy, (unsigned int)dz, (unsigned int)dc);
                    const double s = (double)sprite(x, y, z, c);
                    if (mask) {
                        const double m = (double)opacity * (double)(*mask)(x, y, z, 0);
                        d = detail::cast_value<T>((((double)mask_max - (m > 0 ? m : 0)) * (double)d + std::fabs(m) * s) /
                                                (double)mask_max);
                    } else if (opacity >= 1) {
                        d = sprite(x, y, z, c);
                    } else {
                        const float a = std::fabs(opacity), k = 1.0f - (opacity > 0 ? opacity : 0.0f);
                        d = detail::cast_value<T>((double)d * (double)k + (double)a * s);
                    }
                }
    return res;
}

}  // namespace

template <typename T> class SpriteTyped : public QuietTest {};
typedef ::testing::Types<unsigned char, unsigned int, float> PixelTypes;
TYPED_TEST_SUITE(SpriteTyped, PixelTypes);

TYPED_TEST(SpriteTyped, EmptyInstanceIgnoresEveryArgument) {
    typedef TypeParam T;
    Vexa<T> empty;
    const Vexa<T> no_sprite;
    EXPECT_EQ(&empty.draw_image(no_sprite, 0, 0, 0, 0, 1), &empty);
    EXPECT_EQ(&empty.draw_image(no_sprite, Vexa<T>(3, 3, 3, 1), 0, 0, 0, 0, 1, 1), &empty);
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(empty.data, nullptr);
}

TYPED_TEST(SpriteTyped, SpritesWhollyOutsideDrawNothing) {
    typedef TypeParam T;
    const Vexa<T> sprite(3, 2, 2, 2, T(9));
    const int offsets[][4] = {{4, 0, 0, 0},  {-3, 0, 0, 0}, {0, 3, 0, 0},       {0, -2, 0, 0},       {0, 0, 2, 0},
                              {0, 0, -2, 0}, {0, 0, 0, 3},  {0, 0, 0, -2},      {INT_MAX, 0, 0, 0},  {INT_MIN, 0, 0, 0},
                              {0, INT_MAX, INT_MIN, 0},     {0, 0, 0, INT_MAX}, {INT_MIN, INT_MIN, INT_MIN, INT_MIN}};
    for (const auto& o : offsets) {
        Vexa<T> img(4, 3, 2, 3, T(1));
        img.draw_image(sprite, o[0], o[1], o[2], o[3], 1);
        img.draw_image(sprite, o[0], o[1], o[2], o[3], 0.5f);
        img.draw_image(sprite, sprite, o[0], o[1], o[2], o[3], 1, 1);
        for (unsigned int i = 0; i < img.size(); ++i) ASSERT_EQ(img.data[i], T(1)) << o[0] << "," << o[1] << "," << o[2] << "," << o[3];
    }
}

TYPED_TEST(SpriteTyped, NegativeOffsetsSkipTheFirstColumnsAndChannels) {
    typedef TypeParam T;
    Vexa<T> img = row<T>({1, 1, 1, 1});
    img.draw_image(row<T>({10, 11, 12, 13, 14}), -2, 0, 0, 0, 1);
    EXPECT_TRUE(same_image(img, row<T>({12, 13, 14, 1})));

    Vexa<T> rgb(1, 1, 1, 3, T(0));
    Vexa<T> sprite(1, 1, 1, 3);
    sprite(0, 0, 0, 0) = 5; sprite(0, 0, 0, 1) = 6; sprite(0, 0, 0, 2) = 7;
    rgb.draw_image(sprite, 0, 0, 0, 1, 1);
    EXPECT_EQ(rgb(0, 0, 0, 0), T(0));
    EXPECT_EQ(rgb(0, 0, 0, 1), T(5));
    EXPECT_EQ(rgb(0, 0, 0, 2), T(6));
    rgb.fill(T(0)).draw_image(sprite, 0, 0, 0, -1, 1);
    EXPECT_EQ(rgb(0, 0, 0, 0), T(6));
    EXPECT_EQ(rgb(0, 0, 0, 1), T(7));
    EXPECT_EQ(rgb(0, 0, 0, 2), T(0));
}

TYPED_TEST(SpriteTyped, MatchesTheElementwiseRulesForRandomPlacements) {
    typedef TypeParam T;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> offset(-6, 7);
    const float opacities[] = {1.0f, 2.5f, 0.5f, 0.25f, 0.0f, -0.5f, -1.0f};
    for (int trial = 0; trial < 60; ++trial) {
        const Vexa<T> target = random_image<T>(7, 5, 3, 3, 200, rng);
        const Vexa<T> sprite = random_image<T>(1 + rng() % 9, 1 + rng() % 6, 1 + rng() % 4, 1 + rng() % 4, 200, rng);
        const Vexa<T> mask = random_image<T>(sprite.width, sprite.height, sprite.depth, 1 + rng() % 3, 256, rng);
        const int x0 = offset(rng), y0 = offset(rng), z0 = offset(rng) / 2, c0 = offset(rng) / 2;
        const float opacity = opacities[trial % 7];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " at " << x0 << "," << y0 << "," << z0 << "," << c0
                                          << " opacity " << opacity);
        Vexa<T> plain(target), masked(target);
        plain.draw_image(sprite, x0, y0, z0, c0, opacity);
        EXPECT_TRUE(same_image(plain, naive_draw<T, T, T>(target, sprite, nullptr, x0, y0, z0, c0, 1, opacity)));
        masked.draw_image(sprite, mask, x0, y0, z0, c0, 255.0f, opacity);
        EXPECT_TRUE(same_image(masked, naive_draw(target, sprite, &mask, x0, y0, z0, c0, 255.0f, opacity)));
    }
}

// The masked form's shortcuts for masks of 0 and of full weight give exactly the formula's values,
// for every mask_max and opacity, with pixel values small and large (near 2^32, where products
// are no longer exact in double), at every vector level. Rows of 13 pixels take a step of eight
// (AVX2), then of four (SSE2), then the per-pixel loop.
TEST_F(QuietTest, MaskedShortcutsAgreeWithTheFormula) {
    const unsigned int values[] = {0, 1, 7, 200, 255, 536870911, 536870912, 4000000000U, 4294967295U};
    const float mask_maxes[] = {1.0f, 255.0f, 0.3f, 3.0f, 1e-3f, 4294967296.0f};
    const float opacities[] = {1.0f, 0.5f, 2.0f, -1.0f, 0.0f, 255.0f};
    for (const vexa::simd level : simd_levels()) {
        SCOPED_TRACE(simd_name(level));
        const SimdLimit limit(level);
        std::mt19937 rng(11);
        for (float mask_max : mask_maxes)
            for (float opacity : opacities) {
                Vexa<unsigned int> target(13, 9, 1, 2), sprite(13, 9, 1, 2), mask(13, 9, 1, 1);
                const unsigned int full = mask_max < 4294967296.0f ? (unsigned int)mask_max : 4294967295U;
                const unsigned int mask_values[] = {0, 1, 3, 255, full};
                // The first three rows of small values, so that whole vectors take the shortcuts.
                for (unsigned int i = 0; i < target.size(); ++i) {
                    const unsigned int kinds = (i / target.width) % target.height < 3 ? 5 : 9;
                    target.data[i] = values[rng() % kinds];
                    sprite.data[i] = values[rng() % kinds];
                }
                // Rows of one mask value or of two, then random rows.
                for (unsigned int i = 0; i < mask.size(); ++i) {
                    const unsigned int y = i / mask.width;
                    mask.data[i] = y == 0 ? 0U : y == 1 ? full : y == 2 ? mask_values[(i & 1) ? 0 : 4]
                                                                        : mask_values[rng() % 5];
                }
                SCOPED_TRACE(::testing::Message() << "mask_max " << mask_max << " opacity " << opacity);
                Vexa<unsigned int> drawn(target);
                drawn.draw_image(sprite, mask, 0, 0, 0, 0, mask_max, opacity);
                EXPECT_TRUE(same_image(drawn, naive_draw(target, sprite, &mask, 0, 0, 0, 0, mask_max, opacity)));
                Vexa<unsigned char> small(13, 9, 1, 2, 100);
                const Vexa<unsigned char> small_before(small);
                small.draw_image(sprite, mask, 0, 0, 0, 0, mask_max, opacity);
                EXPECT_TRUE(
                    same_image(small, naive_draw(small_before, sprite, &mask, 0, 0, 0, 0, mask_max, opacity)));
            }
    }
}

TYPED_TEST(SpriteTyped, DrawingIntoAViewLeavesTheNeighbouringMemoryAlone) {
    typedef TypeParam T;
    // Channels 0 and 2 of the parent are sentinels around the one-channel view.
    Vexa<T> parent(5, 4, 2, 3, T(3));
    Vexa<T> view = parent.get_shared_channels(1, 1);
    const Vexa<T> sprite(9, 9, 4, 3, T(8));
    view.draw_image(sprite, -2, -2, -1, -1, 1).draw_image(sprite, 1, 1, 0, 0, 0.5f).draw_image(sprite, sprite, -1, 0, 0, 0, 8, 1);
    for (unsigned int c : {0u, 2u})
        for (unsigned int i = 0; i < 40; ++i) ASSERT_EQ(parent.data[c * 40 + i], T(3));
    EXPECT_EQ(parent(0, 0, 0, 1), T(8));
}

TYPED_TEST(SpriteTyped, PlainBlendsTruncateTowardZero) {
    typedef TypeParam T;
    struct Case { unsigned int dst, src; float opacity; double expected; };
    const Case cases[] = {
        {100, 201, 0.5f, 150}, {100, 50, -0.5f, 125}, {100, 50, 0.0f, 100}, {100, 50, 1.0f, 50},
        {100, 50, 7.0f, 50},   {0, 255, 0.25f, 63},   {10, 20, -1.0f, 30},
    };
    for (const Case& c : cases) {
        Vexa<T> img = row<T>({c.dst});
        img.draw_image(row<T>({c.src}), 0, 0, 0, 0, c.opacity);
        const double expected = std::is_integral<T>::value ? c.expected
                                : (double)c.dst * (1.0f - std::max(c.opacity, 0.0f)) + std::fabs(c.opacity) * (double)c.src;
        if (c.opacity >= 1) EXPECT_EQ(img(0), T(c.src));
        else EXPECT_EQ(img(0), (T)expected) << c.dst << " " << c.src << " " << c.opacity;
    }
}

TEST_F(QuietTest, SpriteAdditionPastTheRangeKeepsTheLowBits) {
    // The sum leaves the pixel type's range; it is truncated through a 64-bit integer and its
    // low bits kept, never converted out of range.
    Vexa<unsigned char> c8 = row<unsigned char>({200});
    c8.draw_image(row<unsigned char>({100}), 0, 0, 0, 0, -1);
    EXPECT_EQ(c8(0), 44);
    Vexa<unsigned int> c32 = row<unsigned int>({4000000000u});
    c32.draw_image(row<unsigned int>({1000000000u}), 0, 0, 0, 0, -1);
    EXPECT_EQ(c32(0), (unsigned int)(5000000000ULL & 0xFFFFFFFFULL));
    Vexa<unsigned char> m8 = row<unsigned char>({250});
    m8.draw_image(row<unsigned char>({250}), row<unsigned char>({1}), 0, 0, 0, 0, 1, -2);
    EXPECT_EQ(m8(0), (unsigned char)(750 & 0xFF));
}

TYPED_TEST(SpriteTyped, OpaqueCopyIsBitExact) {
    typedef TypeParam T;
    std::mt19937 rng(3);
    const Vexa<T> sprite = random_image<T>(6, 4, 2, 2, 250, rng);
    Vexa<T> img(6, 4, 2, 2, T(0));
    img.draw_image(sprite, 0, 0, 0, 0, 1);
    EXPECT_TRUE(same_image(img, sprite));
    if (std::is_floating_point<T>::value) {
        // Values no arithmetic would keep: NaN and negative zero.
        Vexa<T> unusual(2, 1, 1, 1);
        unusual(0) = (T)std::nan("");
        unusual(1) = (T)-0.0;
        Vexa<T> target(2, 1, 1, 1, T(1));
        target.draw_image(unusual, 0, 0, 0, 0, 1);
        EXPECT_EQ(std::memcmp(target.data, unusual.data, 2 * sizeof(T)), 0);
    }
}

TYPED_TEST(SpriteTyped, SpriteAsItsOwnMask) {
    typedef TypeParam T;
    const unsigned int dst = 90;
    for (unsigned int s : {0u, 1u, 100u, 128u, 254u, 255u}) {
        Vexa<T> img = row<T>({dst});
        const Vexa<T> text = row<T>({s});
        img.draw_image(text, text, 0, 0, 0, 0, 255, 1);
        const double expected = ((255.0 - s) * dst + (double)s * s) / 255.0;
        EXPECT_EQ(img(0), std::is_integral<T>::value ? (T)(unsigned int)expected : (T)expected) << s;
    }
    Vexa<T> kept = row<T>({77});
    kept.draw_image(row<T>({0}), row<T>({0}), 0, 0, 0, 0, 255, 1);
    EXPECT_EQ(kept(0), T(77));
    Vexa<T> replaced = row<T>({77});
    replaced.draw_image(row<T>({255}), row<T>({255}), 0, 0, 0, 0, 255, 1);
    EXPECT_EQ(replaced(0), T(255));
}

TYPED_TEST(SpriteTyped, OnlyTheFirstMaskChannelWeightsEveryChannel) {
    typedef TypeParam T;
    Vexa<T> sprite(2, 1, 1, 3, T(200));
    Vexa<T> mask(2, 1, 1, 3, T(0));
    mask(0, 0, 0, 0) = 1;   // column 0 fully weighted
    mask(1, 0, 0, 1) = 1;   // column 1 weighted only in channel 1, which is never read
    mask(1, 0, 0, 2) = 1;
    Vexa<T> img(2, 1, 1, 3, T(10));
    img.draw_image(sprite, mask, 0, 0, 0, 0, 1, 1);
    for (unsigned int c = 0; c < 3; ++c) {
        EXPECT_EQ(img(0, 0, 0, c), T(200));
        EXPECT_EQ(img(1, 0, 0, c), T(10));
    }
}

TEST_F(QuietTest, MaskedFormMixesPixelTypes) {
    // A float sprite through an unsigned char mask into an unsigned int image.
    Vexa<unsigned int> img(3, 1, 1, 1, 100u);
    Vexa<float> sprite(3, 1, 1, 1, 301.0f);
    Vexa<unsigned char> mask(3, 1, 1, 1);
    mask(0) = 0; mask(1) = 2; mask(2) = 4;
    img.draw_image(sprite, mask, 0, 0, 0, 0, 4, 1);
    EXPECT_EQ(img(0), 100u);
    EXPECT_EQ(img(1), 200u);  // (2 * 100 + 2 * 301) / 4 = 200.5
    EXPECT_EQ(img(2), 301u);
}

TYPED_TEST(SpriteTyped, DrawingAnImageIntoItselfWorksFromACopy) {
    typedef TypeParam T;
    Vexa<T> img(4, 2, 1, 1);
    for (unsigned int i = 0; i < 8; ++i) img.data[i] = (T)(i + 1);
    img.draw_image(img, 1, 0, 0, 0, 1);
    const unsigned int expected[8] = {1, 1, 2, 3, 5, 5, 6, 7};
    for (unsigned int i = 0; i < 8; ++i) EXPECT_EQ(img.data[i], (T)expected[i]) << i;

    // A view of the first channel drawn onto the second.
    Vexa<T> rgb(3, 1, 1, 2);
    for (unsigned int i = 0; i < 6; ++i) rgb.data[i] = (T)(10 * i);
    rgb.draw_image(rgb.get_shared_channels(0, 1), 1, 0, 0, 0, 0.5f);
    EXPECT_EQ(rgb(0, 0, 0, 0), T(0));
    EXPECT_EQ(rgb(1, 0, 0, 0), T(5));   // 10 * 0.5 + 0 * 0.5, from the value before drawing
    EXPECT_EQ(rgb(2, 0, 0, 0), T(15));  // 20 * 0.5 + 10 * 0.5
}

TYPED_TEST(SpriteTyped, AMaskInTheInstancesMemoryIsReadBeforeDrawing) {
    typedef TypeParam T;
    // The instance is its own mask. Drawing channel 0 overwrites the mask's only read channel;
    // channel 1 must still be weighted by the values from before the call.
    Vexa<T> img(2, 1, 1, 2);
    img(0, 0, 0, 0) = 1; img(1, 0, 0, 0) = 0;
    img(0, 0, 0, 1) = 7; img(1, 0, 0, 1) = 7;
    const Vexa<T> sprite(2, 1, 1, 2, T(9));
    img.draw_image(sprite, img, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(img(0, 0, 0, 0), T(9));
    EXPECT_EQ(img(1, 0, 0, 0), T(0));
    EXPECT_EQ(img(0, 0, 0, 1), T(9));
    EXPECT_EQ(img(1, 0, 0, 1), T(7));
}

TYPED_TEST(SpriteTyped, FailuresRaiseTheirMessagesInOrderAndChangeNothing) {
    typedef TypeParam T;
    const std::string name = vexa::type<T>::string();
    Vexa<T> img(4, 4, 1, 1, T(5));
    const Vexa<T> empty, sprite(2, 2, 1, 3, T(1)), deep_mask(2, 2, 2, 1, T(1));
    const std::string sprite_message =
        format_string("Vexa<%s>::draw_image() : Specified sprite image (%u,%u,%u,%u,%p) is empty.", name.c_str(), 0u,
                      0u, 0u, 0u, (void*)nullptr);
    EXPECT_THROW_MSG(img.draw_image(empty, 0, 0, 0, 0, 1), VexaArgumentException, sprite_message);
    // The sprite is checked before the mask.
    EXPECT_THROW_MSG(img.draw_image(empty, empty, 0, 0, 0, 0, 1, 1), VexaArgumentException, sprite_message);
    EXPECT_THROW_MSG(img.draw_image(sprite, empty, 0, 0, 0, 0, 1, 1), VexaArgumentException,
                     format_string("Vexa<%s>::draw_image() : Specified mask image (%u,%u,%u,%u,%p) is empty.",
                                   name.c_str(), 0u, 0u, 0u, 0u, (void*)nullptr));
    // The mask is checked before the dimensions, and a sprite outside the instance is no excuse.
    EXPECT_THROW_MSG(img.draw_image(sprite, deep_mask, 100, 0, 0, 0, 1, 1), VexaArgumentException,
                     format_string("Vexa<%s>::draw_image() : Mask dimension is (2,2,2,1), while sprite is (2,2,1,3)",
                                   name.c_str()));
    // A sprite with data but a zero dimension counts as empty; its address is reported.
    Vexa<T> hollow(3, 3, 1, 1, T(0));
    Vexa<T> zero_width = hollow.get_shared_channels(0, 0);
    zero_width.width = 0;
    EXPECT_THROW_MSG(img.draw_image(zero_width, 0, 0, 0, 0, 1), VexaArgumentException,
                     format_string("Vexa<%s>::draw_image() : Specified sprite image (%u,%u,%u,%u,%p) is empty.",
                                   name.c_str(), 0u, 3u, 1u, 1u, (void*)hollow.data));
    for (unsigned int i = 0; i < img.size(); ++i) EXPECT_EQ(img.data[i], T(5));
}

TYPED_TEST(SpriteTyped, WholeEqualsTwoHalves) {
    typedef TypeParam T;
    std::mt19937 rng(9);
    const Vexa<T> base = random_image<T>(8, 6, 1, 3, 256, rng);
    const Vexa<T> sprite = random_image<T>(6, 5, 1, 3, 256, rng);
    Vexa<T> left(6 / 2, 5, 1, 3), right(6 - 6 / 2, 5, 1, 3);
    for (unsigned int c = 0; c < 3; ++c)
        for (unsigned int y = 0; y < 5; ++y)
            for (unsigned int x = 0; x < 6; ++x) (x < 3 ? left(x, y, 0, c) : right(x - 3, y, 0, c)) = sprite(x, y, 0, c);
    for (float opacity : {1.0f, 0.3f, -0.7f}) {
        Vexa<T> whole(base), halves(base);
        whole.draw_image(sprite, 4, -1, 0, 0, opacity);
        halves.draw_image(left, 4, -1, 0, 0, opacity).draw_image(right, 7, -1, 0, 0, opacity);
        EXPECT_TRUE(same_image(whole, halves)) << opacity;
    }
}

VEXA_EXACT_END
