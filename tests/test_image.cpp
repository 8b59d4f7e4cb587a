// The image container: layout, ownership and sharing, the assign family, conversions, value
// operations and the random source.
#include <cstdint>
#include <vector>

#include "support.h"

using namespace vexa_library;

namespace {

// An empty fixture: it adds nothing to QuietTest, but TEST_F takes the suite name from it, so
// these tests are grouped and can be filtered as ImageTest.
class ImageTest : public QuietTest {};

// Copies the elements in storage order, so a comparison through it checks values and count but not
// shape. Tests that care about the shape check width, height or dim separately.
template <typename T> std::vector<T> values_of(const Vexa<T>& img) {
    return std::vector<T>(img.data, img.data + img.size());
}

}  // namespace

// Each element is set to its own offset, so reading a pixel gives back the place it was read from.
// For (2,1,1,2) that is 2 + 3*(1 + 2*5) = 35, the last of the 36 elements.
TEST_F(ImageTest, LayoutIsPlanarWithXFastest) {
    Vexa<unsigned int> img(3, 2, 2, 3);
    for (unsigned int i = 0; i < img.size(); ++i) img.data[i] = i;
    // (x, y, z, v) lives at x + w*(y + h*(z + d*v)).
    EXPECT_EQ(img(2, 1, 1, 2), 2u + 3u * (1 + 2 * (1 + 2 * 2)));
    // One channel holds 3*2*2 = 12 elements, so channel 1 starts 12 elements after the start of
    // the data.
    EXPECT_EQ(img.ptr(0, 0, 0, 1) - img.data, 12);
    EXPECT_EQ(img.size(), 36u);
    EXPECT_FALSE(img.is_shared);
}

TEST_F(ImageTest, EmptyImageAndZeroSizedAssign) {
    Vexa<float> empty;
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.width + empty.height + empty.depth + empty.dim, 0u);

    Vexa<float> img(4, 4, 1, 1, 2.0f);
    // A single zero dimension empties the whole image: the 5 is not kept as the height, and the
    // buffer of 16 floats is given up.
    img.assign(0, 5, 1, 1);
    EXPECT_EQ(img.data, nullptr);
    EXPECT_EQ(img.width + img.height + img.depth + img.dim, 0u);
    EXPECT_FALSE(img.is_shared);

    // Value operations on an empty image do nothing.
    empty.fill(3).noise(10).normalize(0, 255);
    EXPECT_TRUE(empty.is_empty());
}

// Both 2x3 and 6x1 hold six elements, so assign only has to change the dimensions. Pointers taken
// before such a reshape stay usable, and the values keep their linear order.
TEST_F(ImageTest, ReshapeToSameCountKeepsBufferAndValues) {
    Vexa<unsigned char> img(2, 3, 1, 1);
    for (unsigned int i = 0; i < 6; ++i) img.data[i] = (unsigned char)(10 + i);
    unsigned char* const before = img.data;
    img.assign(6, 1, 1, 1);
    EXPECT_EQ(img.data, before);
    EXPECT_EQ(img.width, 6u);
    EXPECT_EQ(img.height, 1u);
    EXPECT_EQ(values_of(img), (std::vector<unsigned char>{10, 11, 12, 13, 14, 15}));
}

TEST_F(ImageTest, AssignFromOwnBufferReadsValuesBeforeOverwriting) {
    Vexa<unsigned int> img(4, 1, 1, 1);
    for (unsigned int i = 0; i < 4; ++i) img.data[i] = 100 + i;
    unsigned int* const before = img.data;
    // The source lies inside the buffer that is being replaced, and the count drops from 4 to 2,
    // so a new block is needed. The values 101 and 102 have to be copied out before the old block
    // goes. The saved pointer is only compared afterwards, not read through.
    img.assign(img.data + 1, 2, 1, 1, 1);
    EXPECT_NE(img.data, before);
    EXPECT_EQ(values_of(img), (std::vector<unsigned int>{101, 102}));

    // Same pointer and same count only relabels the shape.
    Vexa<unsigned int> same(2, 2, 1, 1, 7);
    unsigned int* const p = same.data;
    same.assign(same.data, 4, 1, 1, 1);
    EXPECT_EQ(same.data, p);
    EXPECT_EQ(same.width, 4u);
}

TEST_F(ImageTest, AssignFromOutsideBufferCopiesValues) {
    const float values[6] = {1, 2, 3, 4, 5, 6};
    Vexa<float> img;
    img.assign(values, 3, 2, 1, 1);
    EXPECT_EQ(values_of(img), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // A null source empties the image even though the requested shape is 3x2; the six values held
    // before are dropped.
    img.assign((const float*)nullptr, 3, 2, 1, 1);
    EXPECT_TRUE(img.is_empty());
}

TEST_F(ImageTest, CopyRulesForOwnedSharedAndEmpty) {
    Vexa<unsigned int> owned(2, 2, 1, 1, 5);
    Vexa<unsigned int> copy(owned);
    EXPECT_NE(copy.data, owned.data);
    EXPECT_FALSE(copy.is_shared);
    EXPECT_EQ(values_of(copy), values_of(owned));

    Vexa<unsigned int> view;
    // The second argument asks for a view: the pointer is taken over and is_shared is set, so
    // owned has to outlive view.
    view.assign(owned, true);
    EXPECT_TRUE(view.is_shared);
    EXPECT_EQ(view.data, owned.data);
    {
        // The inner scope destroys this second view while owned is still in use, so the read of
        // owned.data[3] below also covers its destructor.
        Vexa<unsigned int> second(view);  // A copy of a view is a view of the same buffer.
        EXPECT_TRUE(second.is_shared);
        EXPECT_EQ(second.data, owned.data);
    }
    view.assign();  // Emptying a view releases nothing; owned stays valid (ASan checks).
    EXPECT_EQ(owned.data[3], 5u);

    // The braces matter: with parentheses this line would declare a function instead of an image.
    Vexa<unsigned int> from_empty{Vexa<unsigned int>()};
    EXPECT_TRUE(from_empty.is_empty());

    // Copy assignment always gives an owned copy.
    Vexa<unsigned int> assigned;
    Vexa<unsigned int> v2;
    v2.assign(owned, true);
    assigned = v2;
    EXPECT_FALSE(assigned.is_shared);
    EXPECT_NE(assigned.data, owned.data);
}

TEST_F(ImageTest, SharedImageCannotGrow) {
    Vexa<unsigned char> owner(2, 2, 1, 1, 1);
    Vexa<unsigned char> view;
    view.assign(owner, true);
    // The message contains the buffer address, so the expected text has to be built at run time.
    // The request is for 3*2 = 6 elements where the view has 4.
    const std::string expected = format_string(
        "Vexa<unsigned char>::assign() : Cannot assign image (3,2,1,1) to shared instance image (2,2,1,1,%p).",
        (void*)owner.data);
    EXPECT_THROW_MSG(view.assign(3, 2, 1, 1), VexaArgumentException, expected);
    // The refused call leaves the view as it was, with its shape, pointer and shared flag intact.
    EXPECT_EQ(view.width, 2u);
    EXPECT_EQ(view.data, owner.data);
    EXPECT_TRUE(view.is_shared);

    // Writing through a view with assign(values) stays inside the shared buffer.
    const unsigned char four[4] = {9, 8, 7, 6};
    // 4x1 has the same count as 2x2, so a view accepts it and the values land in the owner's
    // memory.
    view.assign(four, 4, 1, 1, 1);
    EXPECT_EQ(owner.data[0], 9);
    EXPECT_EQ(owner.data[3], 6);
}

TEST_F(ImageTest, SharedCopyOfEmptyImageFails) {
    Vexa<float> img(2, 2, 1, 1, 1.0f), empty;
    float* const before = img.data;
    EXPECT_THROW_MSG(img.assign(empty, true), VexaArgumentException,
                     "Vexa<float>::assign() : Cannot construct a shared copy of an empty image.");
    // The bad argument is rejected before the target gives up anything, so img still owns its old
    // buffer.
    EXPECT_EQ(img.data, before);
    EXPECT_FALSE(img.is_shared);
}

TEST_F(ImageTest, SharingPartOfItselfWarns) {
    ExceptionMode loud(1);
    Vexa<unsigned int> img(4, 1, 1, 1, 3);
    // This view covers all four elements of img. It is declared after img and so destroyed before
    // it, while the memory is still there.
    Vexa<unsigned int> part = img.get_shared_channels(0, 0);
    ::testing::internal::CaptureStderr();
    // img turns from the owner of the block into a view of it. Releasing the old buffer here, as a
    // normal assign would, would leave both img and part pointing at freed memory.
    img.assign(part, true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "\n<Vexa Warning> Vexa<unsigned int>::assign() : Create shared version of previous parts of the instance "
              "image, possible memory leaks !\n");
    EXPECT_TRUE(img.is_shared);
    EXPECT_EQ(img.data, part.data);
    // The old buffer was deliberately kept (it is the very memory img now views): hand it back to
    // img so that it is released once.
    img.is_shared = false;
}

TEST_F(ImageTest, ElementCountBeyond32BitsIsRejected) {
    struct Shape { unsigned int w, h, d, v; };
    // Each product is above 4294967295, yet would look acceptable if computed in 32 bits:
    // 70000*70000*3 wraps to 1815098112, 65536*65536 and 2*2*1073741824 both wrap to 0, which
    // would pass for an empty image, and 4294967295*2 wraps to 4294967294.
    const Shape shapes[] = {{70000, 70000, 1, 3}, {65536, 65536, 1, 1}, {4294967295u, 2, 1, 1}, {2, 2, 1073741824u, 1}};
    for (const Shape& s : shapes) {
        Vexa<unsigned char> img(2, 2, 1, 1, 9);
        unsigned char* const before = img.data;
        const std::string expected = format_string(
            "Vexa<unsigned char>::assign() : Image size (%u,%u,%u,%u) exceeds 4294967295 elements.", s.w, s.h, s.d, s.v);
        EXPECT_THROW_MSG(img.assign(s.w, s.h, s.d, s.v), VexaArgumentException, expected);
        EXPECT_EQ(img.data, before);
        EXPECT_EQ(img.width, 2u);
        // The constructor reports the same text as assign, including the name assign() in it.
        EXPECT_THROW_MSG(Vexa<unsigned char>(s.w, s.h, s.d, s.v), VexaArgumentException, expected);
    }
    // A zero dimension makes any shape empty rather than too large.
    Vexa<unsigned char> img(70000, 70000, 0, 3);
    EXPECT_TRUE(img.is_empty());
}

TEST_F(ImageTest, ConversionBetweenPixelTypesTruncates) {
    const float values[3] = {254.9f, 0.99f, 17.0f};
    Vexa<float> f;
    f.assign(values, 3, 1, 1, 1);
    Vexa<unsigned int> u(f);
    // Fractions are cut off, not rounded: 254.9 gives 254 and 0.99 gives 0.
    EXPECT_EQ(values_of(u), (std::vector<unsigned int>{254, 0, 17}));
    Vexa<unsigned char> c;
    c = u;
    EXPECT_EQ(values_of(c), (std::vector<unsigned char>{254, 0, 17}));
    // Integer narrowing keeps the low bits; out-of-range floats convert without undefined behaviour.
    Vexa<unsigned int> big(2, 1, 1, 1);
    big.data[0] = 300;
    big.data[1] = 65535;
    Vexa<unsigned char> narrow(big);
    // 300 is 256 + 44, so its low byte is 44; 65535 has all its low bits set and gives 255.
    EXPECT_EQ(values_of(narrow), (std::vector<unsigned char>{44, 255}));
    // All four values lie outside the unsigned int range, where a plain C++ cast is undefined.
    // Only the first and last results are compared; the two huge values just pass through the
    // conversion.
    const float wild[4] = {-1.0f, 1e30f, -1e30f, 4294967296.0f};
    Vexa<unsigned int> w;
    w.assign(wild, 4, 1, 1, 1);
    EXPECT_EQ(w.data[0], 4294967295u);  // -1 truncated, low 32 bits.
    EXPECT_EQ(w.data[3], 0u);           // 2^32, low 32 bits.
}

TEST_F(ImageTest, FillSetsEveryElement) {
    // In 0 and 4294967295 all four bytes are equal, but in 7 they are not, so a fill that worked
    // byte by byte would fail on 7. The image starts at 1, which is none of the three, so an
    // element left unwritten shows up.
    for (unsigned int value : {0u, 7u, 4294967295u}) {
        Vexa<unsigned int> img(5, 3, 2, 3, 1);
        img.fill(value);
        for (unsigned int i = 0; i < img.size(); ++i) ASSERT_EQ(img.data[i], value);
    }
}

TEST_F(ImageTest, NormalizeCases) {
    // The smallest input maps to 0 and the largest to 255, for example 0 in -10..10 gives (0 + 10)
    // / 20 * 255 = 127.5. A constant image has no range to divide by and becomes all zeros. The
    // expected values are exact in binary, so they can be compared for equality.
    struct Case { float in[3]; float out[3]; };
    const Case cases[] = {
        {{5, 5, 5}, {0, 0, 0}},
        {{0, 128, 255}, {0, 128, 255}},
        {{-10, 0, 10}, {0, 127.5f, 255}},
        {{1, 2, 3}, {0, 127.5f, 255}},
    };
    for (const Case& c : cases) {
        Vexa<float> img;
        img.assign(c.in, 3, 1, 1, 1);
        img.normalize(0, 255);
        EXPECT_EQ(values_of(img), std::vector<float>(c.out, c.out + 3));
    }
    Vexa<unsigned int> u(3, 1, 1, 1);
    u.data[0] = 10; u.data[1] = 20; u.data[2] = 30;
    u.normalize(0, 255);
    // The middle value works out at 127.5 and is truncated to 127 for an integer image.
    EXPECT_EQ(values_of(u), (std::vector<unsigned int>{0, 127, 255}));
}

TEST_F(ImageTest, NoiseStaysWithinAmplitudeAndTypeRange) {
    Vexa<float> f(3, 1, 1, 1, 0.0f);
    f.noise(255);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_GE(f.data[i], -255.0f);
        EXPECT_LE(f.data[i], 255.0f);
    }
    // Integer images clamp at the type's range.
    Vexa<unsigned char> c(64, 64, 1, 1, 250);
    c.noise(100);
    bool saw_low = false, saw_high = false;
    for (unsigned int i = 0; i < c.size(); ++i) {
        // With amplitude 100 the lowest result is 250 - 100 = 150. Sums of 256 to 350 have to stop
        // at 255; if they wrapped they would become 0 to 94 and fail this bound.
        EXPECT_GE(c.data[i], 150);
        // The two flags show that noise goes both ways: some pixel reached the upper limit and
        // some pixel fell below its start value. The 4096 pixels give enough draws for both.
        saw_high |= c.data[i] == 255;
        saw_low |= c.data[i] < 250;
    }
    EXPECT_TRUE(saw_high);
    EXPECT_TRUE(saw_low);
}

TEST_F(ImageTest, SrandSeedsOnlyOnce) {
    // This first call uses up the one-time seeding, whichever test ran before. After that the C
    // generator is seeded with a known value twice, and the second vexa::srand() must neither
    // reseed it nor draw from it, or the next number would differ from a.
    vexa::srand();
    std::srand(12345);
    const int a = std::rand();
    std::srand(12345);
    vexa::srand();  // Already seeded: must not reseed.
    EXPECT_EQ(std::rand(), a);
    for (int i = 0; i < 100; ++i) {
        const double r = vexa::rand();
        EXPECT_GE(r, 0.0);
        EXPECT_LE(r, 1.0);
    }
}

TEST_F(ImageTest, VectorIsOneColumnOfFour) {
    Vexa<float> v = Vexa<float>::vector(1, 2, 3, 4);
    EXPECT_EQ(v.width, 1u);
    EXPECT_EQ(v.height, 4u);
    EXPECT_EQ(v.depth, 1u);
    EXPECT_EQ(v.dim, 1u);
    EXPECT_FALSE(v.is_shared);
    EXPECT_EQ(values_of(v), (std::vector<float>{1, 2, 3, 4}));
    Vexa<float> w = Vexa<float>::vector(5, 6, 7, 8);
    // Both results are alive at once, so a buffer reused between calls would show up as equal
    // pointers and as v changed to 5.
    EXPECT_NE(v.data, w.data);
    EXPECT_EQ(v.data[0], 1.0f);  // Each call returns its own copy.
}

TEST_F(ImageTest, SharedChannelsViewOnePlane) {
    Vexa<unsigned char> img(4, 3, 2, 3);
    for (unsigned int i = 0; i < img.size(); ++i) img.data[i] = (unsigned char)i;
    Vexa<unsigned char> green = img.get_shared_channels(1, 1);
    EXPECT_TRUE(green.is_shared);
    // A plane has 4*3*2 = 24 elements, so channel 1 covers offsets 24 to 47.
    EXPECT_EQ(green.data, img.data + 24);
    EXPECT_EQ(green.dim, 1u);
    EXPECT_EQ(green.width * green.height * green.depth, 24u);
    green.fill(200);
    EXPECT_EQ(img(0, 0, 0, 1), 200);
    // Channel 2 starts at offset 48 and still holds that value, so the fill stopped at the end of
    // its own plane.
    EXPECT_EQ(img(0, 0, 0, 2), 48);

    EXPECT_THROW_MSG(img.get_shared_channels(3, 3), VexaArgumentException,
                     "Vexa<unsigned char>::get_shared_channels() : Cannot return a shared-memory subset "
                     "(0->3,0->2,0->1,3->3) from a (4,3,2,3) image.");
    // Here the first channel is valid and only the last one, 3, is outside 0 to 2, so both ends of
    // the range need checking.
    EXPECT_THROW_MSG(img.get_shared_channels(2, 3), VexaArgumentException,
                     "Vexa<unsigned char>::get_shared_channels() : Cannot return a shared-memory subset "
                     "(0->3,0->2,0->1,2->3) from a (4,3,2,3) image.");
}

TEST_F(ImageTest, MoveTakesTheBufferWithoutCopy) {
    Vexa<unsigned int> a(3, 3, 1, 1, 4);
    unsigned int* const p = a.data;
    Vexa<unsigned int> b(std::move(a));
    EXPECT_EQ(b.data, p);
    // Reading a after the move is intended: the source must be left empty, or two images would own
    // the same block.
    EXPECT_TRUE(a.is_empty());
    Vexa<unsigned int> c;
    c = std::move(b);
    EXPECT_EQ(c.data, p);
    EXPECT_TRUE(b.is_empty());
}

TEST_F(ImageTest, AssigningAViewOfItselfCopiesTheValues) {
    Vexa<unsigned int> img(2, 2, 1, 3);
    for (unsigned int i = 0; i < img.size(); ++i) img.data[i] = i;
    // The right-hand side is a temporary, but it is a view, so its pointer cannot simply be taken
    // over. Channel 1, the elements 4 to 7, has to be copied out before the 12-element buffer it
    // lies in is replaced.
    img = img.get_shared_channels(1, 1);  // A temporary view into img's own buffer.
    EXPECT_FALSE(img.is_shared);
    EXPECT_EQ(img.dim, 1u);
    EXPECT_EQ(values_of(img), (std::vector<unsigned int>{4, 5, 6, 7}));

    Vexa<unsigned int> owner(3, 1, 1, 1, 9), other;
    Vexa<unsigned int> view;
    view.assign(owner, true);
    // Unlike the move from an owning image in the test above, this copies: taking the pointer
    // would tie other to the lifetime of owner.
    other = std::move(view);  // Assignment gives an owned copy, even from a view.
    EXPECT_FALSE(other.is_shared);
    EXPECT_NE(other.data, owner.data);
}
