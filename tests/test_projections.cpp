// Volume projections: the L layout of the three cuts, the clamped cut point, nearest-neighbour
// sizing of the views, zero sizes and empty instances.
#include <random>

#include "support.h"

using namespace vexa_library;

namespace {

// A volume whose value at each element is its storage index plus one (wrapping in 8 bits), so
// that every cell of a view tells where it came from.
template <typename T> Vexa<T> indexed_volume(unsigned int w, unsigned int h, unsigned int d, unsigned int v) {
    Vexa<T> img(w, h, d, v);
    // Up to 250 elements, no value repeats and none is 0, so a copied pixel can't be mistaken for
    // the zero corner. Beyond that the pattern restarts: index 250 stores 0 and index 251 stores 1
    // again.
    for (unsigned int i = 0; i < img.size(); ++i) img.data[i] = (T)((i + 1) % 251);
    return img;
}

// A size argument turned into a size: positive as is, -p as p percent with truncation.
unsigned int view_size(int requested, unsigned int natural) {
    // Negating in unsigned arithmetic gives the magnitude without signed overflow. The product
    // comes before the division, so only the final result is truncated: -33 of 5 is 165 / 100 = 1,
    // and -33 of 3 is 99 / 100 = 0.
    return requested >= 0 ? (unsigned int)requested : (0U - (unsigned int)requested) * natural / 100U;
}

// The projection worked out pixel by pixel: each result cell names the view it lies in and reads
// the nearest-neighbour source of that view directly from the volume.
template <typename T>
Vexa<T> naive_projections(const Vexa<T>& img, unsigned int cx, unsigned int cy, unsigned int cz, int sx, int sy,
                          int sz) {
    // Needs an image with no zero extent: 0 - 1 would wrap to the largest unsigned value and the
    // clamp would let any cut through.
    cx = std::min(cx, img.width - 1); cy = std::min(cy, img.height - 1); cz = std::min(cz, img.depth - 1);
    const unsigned int nx = view_size(sx, img.width), ny = view_size(sy, img.height), nz = view_size(sz, img.depth);
    // A view with a zero size is empty and takes no room in either direction.
    const bool xy = nx && ny, zy = nz && ny, xz = nx && nz;
    // ZY adds its width but no height of its own, and XZ adds its height but no width. With nx = 0
    // only ZY remains and H is 0; with ny = 0 only XZ remains and W is 0. A 4x3x2 volume at full
    // size gives 6 by 5.
    const unsigned int W = (xy ? nx : 0) + (zy ? nz : 0), H = (xy ? ny : 0) + (xz ? nz : 0);
    // The zero fill is what the bottom-right corner keeps, since no branch below writes to it.
    Vexa<T> res(W, H, 1, img.dim, T(0));
    // These are also the offsets of the other views: ZY starts at column xy_w and XZ at row xy_h.
    const unsigned int xy_w = xy ? nx : 0, xy_h = xy ? ny : 0;
    for (unsigned int c = 0; c < img.dim; ++c)
        for (unsigned int Y = 0; Y < H; ++Y)
            for (unsigned int X = 0; X < W; ++X) {
                T& out = res(X, Y, 0, c);
                // Multiplying before dividing floors the source position and, as X < nx, keeps it
                // below the width: with width 8 and nx 4, column 3 reads 3 * 8 / 4 = 6.
                if (X < xy_w && Y < xy_h) out = img(X * img.width / nx, Y * img.height / ny, cz, c);
                else if (X >= xy_w && zy && Y < ny) out = img(cx, Y * img.height / ny, (X - xy_w) * img.depth / nz, c);
                else if (xz && X < nx && Y >= xy_h) out = img(X * img.width / nx, cy, (Y - xy_h) * img.depth / nz, c);
            }
    return res;
}

}  // namespace

template <typename T> class ProjectionsTyped : public QuietTest {};
typedef ::testing::Types<unsigned char, unsigned int> PixelTypes;
TYPED_TEST_SUITE(ProjectionsTyped, PixelTypes);

TYPED_TEST(ProjectionsTyped, ThreeCutsAroundAZeroCorner) {
    typedef TypeParam T;
    const Vexa<T> vol = indexed_volume<T>(4, 3, 2, 2);
    // All three cuts differ from 0, so a view that ignored its cut would read other values.
    const Vexa<T> res = vol.get_projections2d(2, 1, 1, -100, -100, -100);
    ASSERT_EQ(res.width, 6u);
    ASSERT_EQ(res.height, 5u);
    ASSERT_EQ(res.depth, 1u);
    ASSERT_EQ(res.dim, 2u);
    EXPECT_FALSE(res.is_shared);
    // Depth runs to the right in the ZY view, from column 4, and downwards in the XZ view, from
    // row 3.
    for (unsigned int c = 0; c < 2; ++c) {
        for (unsigned int y = 0; y < 3; ++y) {
            for (unsigned int x = 0; x < 4; ++x) EXPECT_EQ(res(x, y, 0, c), vol(x, y, 1, c));
            for (unsigned int z = 0; z < 2; ++z) EXPECT_EQ(res(4 + z, y, 0, c), vol(2, y, z, c));
        }
        for (unsigned int z = 0; z < 2; ++z)
            for (unsigned int x = 0; x < 4; ++x) EXPECT_EQ(res(x, 3 + z, 0, c), vol(x, 1, z, c));
        for (unsigned int y = 3; y < 5; ++y)
            for (unsigned int x = 4; x < 6; ++x) EXPECT_EQ(res(x, y, 0, c), T(0));
    }
}

TYPED_TEST(ProjectionsTyped, CutsBeyondTheVolumeAreClamped) {
    typedef TypeParam T;
    const Vexa<T> vol = indexed_volume<T>(4, 3, 2, 1);
    EXPECT_TRUE(same_image(vol.get_projections2d(100, 100, 100, -100, -100, -100),
                           vol.get_projections2d(3, 2, 1, -100, -100, -100)));
    // The extents themselves are the first positions outside the volume, so this catches a clamp
    // that is off by one.
    EXPECT_TRUE(same_image(vol.get_projections2d(4, 3, 2, -100, -100, -100),
                           vol.get_projections2d(3, 2, 1, -100, -100, -100)));
    EXPECT_TRUE(same_image(vol.get_projections2d(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, -100, -100, -100),
                           vol.get_projections2d(3, 2, 1, -100, -100, -100)));
    const Vexa<T> res = vol.get_projections2d(100, 100, 100, -100, -100, -100);
    // Column 4 is z = 0 of the ZY view, read at the clamped x = 3. On the next line, row 4 is 3 +
    // z with z = 1, read at the clamped y = 2.
    EXPECT_EQ(res(4, 0), vol(3, 0, 0));
    EXPECT_EQ(res(0, 4), vol(0, 2, 1));
}

TYPED_TEST(ProjectionsTyped, AFlatImageGainsOneColumnAndOneRow) {
    typedef TypeParam T;
    const Vexa<T> img = indexed_volume<T>(5, 4, 1, 3);
    // The z cut of 7 is clamped to 0, the single slice; the x and y cuts lie inside the image and
    // pick the added column and row.
    const Vexa<T> res = img.get_projections2d(1, 2, 7, -100, -100, -100);
    ASSERT_EQ(res.width, 6u);
    ASSERT_EQ(res.height, 5u);
    for (unsigned int c = 0; c < 3; ++c) {
        for (unsigned int y = 0; y < 4; ++y) EXPECT_EQ(res(5, y, 0, c), img(1, y, 0, c));
        for (unsigned int x = 0; x < 5; ++x) EXPECT_EQ(res(x, 4, 0, c), img(x, 2, 0, c));
        EXPECT_EQ(res(5, 4, 0, c), T(0));
    }
}

TYPED_TEST(ProjectionsTyped, HalvedViewsSampleTheNearestNeighbour) {
    typedef TypeParam T;
    const Vexa<T> vol = indexed_volume<T>(8, 6, 4, 1);
    // Cuts are given in volume coordinates and are not scaled with the views. Halved sampling
    // reads only even x and y, so the odd cuts 5 and 3 would be missed if the views were cut after
    // resizing. The result is 4 + 4 wide and 3 + 4 high.
    const Vexa<T> res = vol.get_projections2d(5, 3, 2, -50, -50, -100);
    ASSERT_EQ(res.width, 8u);
    ASSERT_EQ(res.height, 7u);
    for (unsigned int y = 0; y < 3; ++y) {
        for (unsigned int x = 0; x < 4; ++x) EXPECT_EQ(res(x, y), vol(2 * x, 2 * y, 2));
        for (unsigned int z = 0; z < 4; ++z) EXPECT_EQ(res(4 + z, y), vol(5, 2 * y, z));
    }
    for (unsigned int z = 0; z < 4; ++z)
        for (unsigned int x = 0; x < 4; ++x) EXPECT_EQ(res(x, 3 + z), vol(2 * x, 3, z));
    for (unsigned int y = 3; y < 7; ++y)
        for (unsigned int x = 4; x < 8; ++x) EXPECT_EQ(res(x, y), T(0));
}

TYPED_TEST(ProjectionsTyped, ZeroSizesEmptyTheViewsThatUseThem) {
    typedef TypeParam T;
    const Vexa<T> vol = indexed_volume<T>(4, 3, 2, 2);
    // No z extent: only the XY view is left.
    const Vexa<T> xy_only = vol.get_projections2d(1, 1, 1, -100, -100, 0);
    ASSERT_EQ(xy_only.width, 4u);
    ASSERT_EQ(xy_only.height, 3u);
    for (unsigned int c = 0; c < 2; ++c)
        for (unsigned int y = 0; y < 3; ++y)
            for (unsigned int x = 0; x < 4; ++x) EXPECT_EQ(xy_only(x, y, 0, c), vol(x, y, 1, c));
    // No x or no y extent leaves a result without width or height: empty.
    EXPECT_TRUE(vol.get_projections2d(1, 1, 1, 0, -100, -100).is_empty());
    EXPECT_TRUE(vol.get_projections2d(1, 1, 1, -100, 0, -100).is_empty());
    // A percentage that truncates to 0 empties the view as well (-10 of depth 2).
    EXPECT_TRUE(same_image(vol.get_projections2d(1, 1, 1, -100, -100, -10), xy_only));
}

TYPED_TEST(ProjectionsTyped, EmptyInstanceGivesAnEmptyResult) {
    typedef TypeParam T;
    const Vexa<T> empty;
    const Vexa<T> res = empty.get_projections2d(0, 0, 0, -100, -100, -100);
    EXPECT_TRUE(res.is_empty());
    EXPECT_EQ(res.data, nullptr);
    Vexa<T> hollow(3, 3, 3, 1, T(1));
    Vexa<T> no_depth = hollow.get_shared_channels(0, 0);
    // Here width and height stay at 3, unlike in the default-constructed case above, so a single
    // zero extent has to be enough for an empty result.
    no_depth.depth = 0;
    EXPECT_TRUE(no_depth.get_projections2d(1, 1, 1, -100, -100, -100).is_empty());
}

TYPED_TEST(ProjectionsTyped, MatchesThePixelByPixelLayoutForRandomSizes) {
    typedef TypeParam T;
    std::mt19937 rng(13);
    // No entry is 0, yet small extents still produce zero sizes by truncation, such as -50 of 1 or
    // -33 of 3. The list has 11 entries, which the % 11 draws below must match.
    const int choices[] = {-100, -50, -200, -150, -33, 1, 2, 3, 5, 7, 11};
    for (int trial = 0; trial < 40; ++trial) {
        const Vexa<T> vol = indexed_volume<T>(1 + rng() % 7, 1 + rng() % 6, 1 + rng() % 5, 1 + rng() % 3);
        // The ranges reach past the largest volume (7x6x5), so some cuts can need clamping.
        const unsigned int cx = rng() % 9, cy = rng() % 9, cz = rng() % 7;
        const int sx = choices[rng() % 11], sy = choices[rng() % 11], sz = choices[rng() % 11];
        SCOPED_TRACE(::testing::Message() << vol.width << "x" << vol.height << "x" << vol.depth << "x" << vol.dim
                                          << " cut " << cx << "," << cy << "," << cz << " sizes " << sx << "," << sy
                                          << "," << sz);
        const Vexa<T> res = vol.get_projections2d(cx, cy, cz, sx, sy, sz);
        const Vexa<T> expected = naive_projections(vol, cx, cy, cz, sx, sy, sz);
        // Two empty results are compared by emptiness alone, because the model may keep one
        // nonzero extent, for instance W = nz with H = 0.
        if (expected.is_empty()) EXPECT_TRUE(res.is_empty());
        else EXPECT_TRUE(same_image(res, expected));
    }
}

TYPED_TEST(ProjectionsTyped, TheInstanceIsOnlyRead) {
    typedef TypeParam T;
    const Vexa<T> vol = indexed_volume<T>(6, 5, 4, 3);
    const Vexa<T> before(vol);
    // The sizes mix enlarging, shrinking and an absolute count: 12, 2 and 3 for this 6x5x4 volume.
    const Vexa<T> res = vol.get_projections2d(2, 2, 2, -200, -50, 3);
    EXPECT_TRUE(same_image(vol, before));
    EXPECT_NE(res.data, vol.data);
}
