// Palette reduction: the fixed 3-3-2 cells, the palette search and its tie rule, error diffusion,
// indices or colours, the built-in palette, and the two failures.
#include <cmath>
#include <random>

#include "support.h"
#include "reference/palette_reference.h"

using namespace vexa_library;

namespace {

// An N x 1 x 1 x 3 palette from a list of (r, g, b) triples.
template <typename T> Vexa<T> make_palette(std::initializer_list<std::array<unsigned int, 3>> entries) {
    Vexa<T> pal((unsigned int)entries.size(), 1, 1, 3);
    unsigned int l = 0;
    for (const auto& e : entries) {
        for (unsigned int k = 0; k < 3; ++k) pal(l, 0, 0, k) = (T)e[k];
        ++l;
    }
    return pal;
}

// A one-pixel RGB image.
template <typename T> Vexa<T> pixel(unsigned int r, unsigned int g, unsigned int b) {
    Vexa<T> img(1, 1, 1, 3);
    img(0, 0, 0, 0) = (T)r; img(0, 0, 0, 1) = (T)g; img(0, 0, 0, 2) = (T)b;
    return img;
}

}  // namespace

template <typename T> class PaletteTyped : public QuietTest {};
typedef ::testing::Types<unsigned char, unsigned int> PixelTypes;
TYPED_TEST_SUITE(PaletteTyped, PixelTypes);

TYPED_TEST(PaletteTyped, FixedQuantizationTakesTheLowerCornerOfTheCell) {
    typedef TypeParam T;
    const Vexa<T> none;
    struct Case { unsigned int in[3], colour[3], index; };
    const Case cases[] = {
        {{200, 100, 50}, {192, 96, 0}, 204},
        {{255, 255, 255}, {224, 224, 192}, 255},
        {{0, 0, 0}, {0, 0, 0}, 0},
        {{31, 32, 63}, {0, 32, 0}, 4},
        {{32, 31, 64}, {32, 0, 64}, 33},
    };
    for (const Case& c : cases) {
        const Vexa<T> img = pixel<T>(c.in[0], c.in[1], c.in[2]);
        const Vexa<T> colours = img.get_RGBtoLUT(none, false, false);
        const Vexa<T> indices = img.get_RGBtoLUT(none, false, true);
        ASSERT_EQ(colours.dim, 3u);
        ASSERT_EQ(indices.dim, 1u);
        for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ((unsigned int)colours(0, 0, 0, k), c.colour[k]);
        EXPECT_EQ((unsigned int)indices(0, 0, 0, 0), c.index);
    }
}

TYPED_TEST(PaletteTyped, FixedIndexNamesTheCellOfTheBuiltInPalette) {
    typedef TypeParam T;
    const Vexa<T> lut = Vexa<T>::get_default_LUT8();
    const Vexa<T> none;
    // Every cell centre maps back to its own index, and (200, 100, 50) lies in cell 204.
    for (unsigned int k = 0; k < 256; ++k) {
        const Vexa<T> img = pixel<T>(lut(0, k, 0, 0), lut(0, k, 0, 1), lut(0, k, 0, 2));
        EXPECT_EQ((unsigned int)img.get_RGBtoLUT(none, false, true)(0, 0, 0, 0), k);
    }
    EXPECT_EQ((unsigned int)lut(0, 204, 0, 0), 208u);
    EXPECT_EQ((unsigned int)lut(0, 204, 0, 1), 112u);
    EXPECT_EQ((unsigned int)lut(0, 204, 0, 2), 32u);
}

TYPED_TEST(PaletteTyped, SearchPicksTheNearestEntryAndTheLowerIndexOnATie) {
    typedef TypeParam T;
    const Vexa<T> grey = pixel<T>(128, 128, 128);
    const Vexa<T> black_white = make_palette<T>({{0, 0, 0}, {255, 255, 255}});
    const Vexa<T> white_black = make_palette<T>({{255, 255, 255}, {0, 0, 0}});
    EXPECT_EQ((unsigned int)grey.get_RGBtoLUT(black_white, false, true)(0), 1u);
    EXPECT_EQ((unsigned int)grey.get_RGBtoLUT(white_black, false, true)(0), 0u);
    // 150 lies exactly between 100 and 200: the first of the two equal distances wins.
    const Vexa<T> mid = pixel<T>(150, 150, 150);
    EXPECT_EQ((unsigned int)mid.get_RGBtoLUT(make_palette<T>({{100, 100, 100}, {200, 200, 200}}), false, true)(0), 0u);
    EXPECT_EQ((unsigned int)mid.get_RGBtoLUT(make_palette<T>({{200, 200, 200}, {100, 100, 100}}), false, true)(0), 0u);
    // Duplicated entries: the first copy wins.
    EXPECT_EQ((unsigned int)mid.get_RGBtoLUT(make_palette<T>({{9, 9, 9}, {150, 150, 150}, {150, 150, 150}}), false, true)(0), 1u);
    // The colour written is the palette entry itself.
    const Vexa<T> colour = grey.get_RGBtoLUT(make_palette<T>({{10, 20, 30}, {130, 120, 140}}), false, false);
    EXPECT_EQ((unsigned int)colour(0, 0, 0, 0), 130u);
    EXPECT_EQ((unsigned int)colour(0, 0, 0, 1), 120u);
    EXPECT_EQ((unsigned int)colour(0, 0, 0, 2), 140u);
}

TYPED_TEST(PaletteTyped, DitheringMixesBothEntriesOnMidGrey) {
    typedef TypeParam T;
    const Vexa<T> img(16, 16, 1, 3, T(128));
    const Vexa<T> bw = make_palette<T>({{0, 0, 0}, {255, 255, 255}});
    const Vexa<T> plain = img.get_RGBtoLUT(bw, false, true);
    const Vexa<T> dithered = img.get_RGBtoLUT(bw, true, true);
    unsigned int plain_white = 0, dithered_white = 0;
    for (unsigned int i = 0; i < 256; ++i) {
        plain_white += plain.data[i] == 1;
        dithered_white += dithered.data[i] == 1;
    }
    EXPECT_EQ(plain_white, 256u);
    // 128/255 of the area should come out white; diffusion keeps the mean close to it.
    EXPECT_GT(dithered_white, 110u);
    EXPECT_LT(dithered_white, 146u);
    EXPECT_TRUE(same_image(dithered, reference::rgb_to_lut(img, bw, true, true)));
}

TYPED_TEST(PaletteTyped, ErrorGoesRightAndDownButNeverPastTheEnds) {
    typedef TypeParam T;
    const Vexa<T> bw = make_palette<T>({{0, 0, 0}, {255, 255, 255}});
    // Rows [0, 200] and [140, 0]. Pixel (1,0) turns white with error -55 and sends 3/16 of it to
    // (0,1), which becomes 129.69 and turns white. Had the 7/16 meant for the right of the last
    // column leaked onto the next row's first pixel, (0,1) would be 105.6 and black.
    Vexa<T> img(2, 2, 1, 3);
    const unsigned int values[4] = {0, 200, 140, 0};
    for (unsigned int k = 0; k < 3; ++k)
        for (unsigned int i = 0; i < 4; ++i) img.data[4 * k + i] = (T)values[i];
    const Vexa<T> res = img.get_RGBtoLUT(bw, true, true);
    EXPECT_EQ((unsigned int)res(0, 0), 0u);
    EXPECT_EQ((unsigned int)res(1, 0), 1u);
    EXPECT_EQ((unsigned int)res(0, 1), 1u);
    EXPECT_EQ((unsigned int)res(1, 1), 0u);
    EXPECT_TRUE(same_image(res, reference::rgb_to_lut(img, bw, true, true)));
    // A single row sends nothing downwards and a single column nothing to the right.
    for (const auto& shape : {std::array<unsigned int, 2>{7, 1}, std::array<unsigned int, 2>{1, 7},
                              std::array<unsigned int, 2>{1, 1}}) {
        const Vexa<T> line(shape[0], shape[1], 1, 3, T(90));
        EXPECT_TRUE(same_image(line.get_RGBtoLUT(bw, true, false), reference::rgb_to_lut(line, bw, true, false)));
    }
}

TYPED_TEST(PaletteTyped, MatchesTheReferenceForEveryCombination) {
    typedef TypeParam T;
    std::mt19937 rng(7);
    const Vexa<T> none;
    const Vexa<T> pal = random_image<T>(13, 1, 1, 3, 256, rng);
    const Vexa<T> lut_row = [] {
        // The built-in palette re-laid as 256 x 1 x 1 x 3 for the search.
        const Vexa<T> lut = Vexa<T>::get_default_LUT8();
        Vexa<T> row(256, 1, 1, 3);
        for (unsigned int k = 0; k < 256; ++k)
            for (unsigned int c = 0; c < 3; ++c) row(k, 0, 0, c) = lut(0, k, 0, c);
        return row;
    }();
    const std::array<unsigned int, 3> shapes[] = {{1, 1, 1}, {5, 1, 1}, {1, 6, 1}, {17, 11, 1}, {9, 7, 3}};
    for (const auto& s : shapes) {
        // Values above 255 in unsigned int images exercise the clamping.
        const Vexa<T> img = random_image<T>(s[0], s[1], s[2], 3, sizeof(T) == 1 ? 256 : 400, rng);
        for (int combo = 0; combo < 4; ++combo) {
            const bool dither = combo & 1, index = combo & 2;
            for (const Vexa<T>* p : {&none, &pal, &lut_row}) {
                SCOPED_TRACE(::testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << " dither " << dither
                                                  << " index " << index << " palette " << p->width);
                EXPECT_TRUE(same_image(img.get_RGBtoLUT(*p, dither, index), reference::rgb_to_lut(img, *p, dither, index)));
            }
        }
    }
}

// Conversions without dithering share rows among threads: at 2, 3 and many threads, split as
// finely as the library can, every combination gives the reference's bytes (row and slice counts
// that divide by none of the thread counts; dithered conversions stay on one thread).
TYPED_TEST(PaletteTyped, EveryThreadCountGivesTheBytesOfOneThread) {
    typedef TypeParam T;
    std::mt19937 rng(17);
    const Vexa<T> none;
    const Vexa<T> pal = random_image<T>(13, 1, 1, 3, 256, rng);
    const Vexa<T> img = random_image<T>(23, 19, 3, 3, sizeof(T) == 1 ? 256 : 400, rng);
    for (unsigned int threads : {2U, 3U, 64U}) {
        ThreadCount count(threads);
        for (int combo = 0; combo < 4; ++combo) {
            const bool dither = combo & 1, index = combo & 2;
            for (const Vexa<T>* p : {&none, &pal}) {
                SCOPED_TRACE(::testing::Message() << threads << " threads, dither " << dither << " index " << index
                                                  << " palette " << p->width);
                EXPECT_TRUE(same_image(img.get_RGBtoLUT(*p, dither, index), reference::rgb_to_lut(img, *p, dither, index)));
            }
        }
    }
}

TYPED_TEST(PaletteTyped, SlicesAreIndependentAndConstantImagesStayConstant) {
    typedef TypeParam T;
    std::mt19937 rng(11);
    const Vexa<T> none;
    const Vexa<T> a = random_image<T>(6, 5, 1, 3, 256, rng), b = random_image<T>(6, 5, 1, 3, 256, rng);
    Vexa<T> volume(6, 5, 2, 3);
    volume.draw_image(a, 0, 0, 0, 0).draw_image(b, 0, 0, 1, 0);
    const Vexa<T> res = volume.get_RGBtoLUT(none, true, false);
    const Vexa<T> ra = a.get_RGBtoLUT(none, true, false), rb = b.get_RGBtoLUT(none, true, false);
    for (unsigned int c = 0; c < 3; ++c)
        for (unsigned int y = 0; y < 5; ++y)
            for (unsigned int x = 0; x < 6; ++x) {
                EXPECT_EQ(res(x, y, 0, c), ra(x, y, 0, c));
                EXPECT_EQ(res(x, y, 1, c), rb(x, y, 0, c));
            }
    const Vexa<T> flat(9, 4, 2, 3, T(77));
    const Vexa<T> q = flat.get_RGBtoLUT(none, false, false);
    for (unsigned int i = 0; i < q.size(); ++i) EXPECT_EQ((unsigned int)q.data[i], 64u);
}

TYPED_TEST(PaletteTyped, ComponentsAboveTheRangeAreClampedBeforeTheError) {
    typedef TypeParam T;
    if (sizeof(T) == 1) GTEST_SKIP() << "unsigned char cannot hold 300";
    const Vexa<T> bw = make_palette<T>({{0, 0, 0}, {255, 255, 255}});
    // Pixel 0 = 300 is matched as 255 (white, error 0), so pixel 1 = 120 stays black. Unclamped,
    // pixel 0 would send 45 * 7/16 right and make pixel 1 white.
    Vexa<T> img(2, 1, 1, 3);
    for (unsigned int k = 0; k < 3; ++k) { img(0, 0, 0, k) = (T)300u; img(1, 0, 0, k) = (T)120u; }
    const Vexa<T> res = img.get_RGBtoLUT(bw, true, true);
    EXPECT_EQ((unsigned int)res(0), 1u);
    EXPECT_EQ((unsigned int)res(1), 0u);
    // The fixed cells see 255 as well.
    EXPECT_EQ((unsigned int)pixel<T>(300, 1000, 70000).get_RGBtoLUT(Vexa<T>(), false, true)(0), 255u);
}

TYPED_TEST(PaletteTyped, WideValuesOfThePaletteAreWrittenUnchanged) {
    typedef TypeParam T;
    if (sizeof(T) == 1) GTEST_SKIP() << "only unsigned int holds values above 2^24";
    // 16777217 is not a float; the colour must still be the entry's exact value.
    const Vexa<T> pal = make_palette<T>({{16777217u, 0, 4000000001u}});
    const Vexa<T> res = pixel<T>(1, 2, 3).get_RGBtoLUT(pal, true, false);
    EXPECT_EQ((unsigned int)res(0, 0, 0, 0), 16777217u);
    EXPECT_EQ((unsigned int)res(0, 0, 0, 2), 4000000001u);
}

TYPED_TEST(PaletteTyped, DefaultPaletteHasItsShapeAndEntries) {
    typedef TypeParam T;
    Vexa<T> lut = Vexa<T>::get_default_LUT8();
    ASSERT_EQ(lut.width, 1u);
    ASSERT_EQ(lut.height, 256u);
    ASSERT_EQ(lut.depth, 1u);
    ASSERT_EQ(lut.dim, 3u);
    const unsigned int expected[4][4] = {{0, 16, 16, 32}, {3, 16, 16, 224}, {4, 16, 48, 32}, {255, 240, 240, 224}};
    for (const auto& e : expected)
        for (unsigned int c = 0; c < 3; ++c) EXPECT_EQ((unsigned int)lut(0, e[0], 0, c), e[c + 1]) << e[0];
    for (unsigned int k = 0; k < 256; ++k) {
        EXPECT_EQ((unsigned int)lut(0, k, 0, 0), 16 + 32 * (k / 32));
        EXPECT_EQ((unsigned int)lut(0, k, 0, 1), 16 + 32 * ((k / 4) % 8));
        EXPECT_EQ((unsigned int)lut(0, k, 0, 2), 32 + 64 * (k % 4));
    }
    // Each call returns its own copy.
    lut.fill(T(0));
    const Vexa<T> again = Vexa<T>::get_default_LUT8();
    EXPECT_FALSE(again.is_shared);
    EXPECT_NE(again.data, lut.data);
    EXPECT_EQ((unsigned int)again(0, 255, 0, 0), 240u);
}

TYPED_TEST(PaletteTyped, FailuresRaiseTheirMessagesInOrder) {
    typedef TypeParam T;
    const std::string name = vexa::type<T>::string();
    const Vexa<T> two(4, 4, 1, 2, T(1)), rgb(4, 4, 1, 3, T(1));
    const Vexa<T> bad_palette(5, 1, 1, 4, T(0));
    EXPECT_THROW_MSG(two.get_RGBtoLUT(Vexa<T>(), true, false), VexaInstanceException,
                     "Vexa<" + name + ">::RGBtoLUT() : Input image dimension is dim=2, should be a (R,G,B) image.");
    EXPECT_THROW_MSG(rgb.get_RGBtoLUT(bad_palette, true, false), VexaArgumentException,
                     "Vexa<" + name + ">::RGBtoLUT() : Given palette dimension is dim=4, should be a (R,G,B) palette");
    // The instance is checked first.
    EXPECT_THROW_MSG(two.get_RGBtoLUT(bad_palette, false, true), VexaInstanceException,
                     "Vexa<" + name + ">::RGBtoLUT() : Input image dimension is dim=2, should be a (R,G,B) image.");
    // An empty instance returns an empty result before either check.
    const Vexa<T> empty;
    const Vexa<T> res = empty.get_RGBtoLUT(bad_palette, true, true);
    EXPECT_TRUE(res.is_empty());
    EXPECT_EQ(res.data, nullptr);
    // The instance is left unchanged by a failure.
    EXPECT_EQ((unsigned int)two(3, 3, 0, 1), 1u);
    EXPECT_EQ(two.dim, 2u);
}

TEST_F(QuietTest, PaletteOnFloatImagesTreatsNaNAsZero) {
    Vexa<float> img(2, 1, 1, 3, 200.0f);
    img(0, 0, 0, 1) = std::nanf("");
    const Vexa<float> res = img.get_RGBtoLUT(Vexa<float>(), true, false);
    EXPECT_EQ(res(0, 0, 0, 0), 192.0f);
    EXPECT_EQ(res(0, 0, 0, 1), 0.0f);
    EXPECT_FALSE(std::isnan(res(1, 0, 0, 1)));
}

TEST_F(QuietTest, PaletteSearchSkipsNaNAndUnreachableEntries) {
    // Float palettes can hold entries whose distance is NaN or at least 3.4e38: such an entry is
    // never chosen, and with no other entry the result is index 0 and colour 0.
    const float nan = std::nanf("");
    Vexa<float> pal(3, 1, 1, 3, 0.0f);
    const float entries[3][3] = {{nan, 0, 0}, {1e20f, 1e20f, 1e20f}, {5, 6, 7}};
    for (unsigned int l = 0; l < 3; ++l)
        for (unsigned int c = 0; c < 3; ++c) pal(l, 0, 0, c) = entries[l][c];
    Vexa<float> img(1, 1, 1, 3, 100.0f);
    EXPECT_EQ(img.get_RGBtoLUT(pal, false, true)(0), 2.0f);
    Vexa<float> unreachable(2, 1, 1, 3, 1e20f);
    unreachable(0, 0, 0, 0) = nan;
    const Vexa<float> none_found = img.get_RGBtoLUT(unreachable, true, false);
    for (unsigned int c = 0; c < 3; ++c) EXPECT_EQ(none_found(0, 0, 0, c), 0.0f);
    EXPECT_EQ(img.get_RGBtoLUT(unreachable, true, true)(0), 0.0f);
}
