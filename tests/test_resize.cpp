// Resizing and interpolation: the worked examples of every method, the checks before the method,
// the in-place rules (relabelling, shared instances, failures), bicubic reads, bounds safety for
// extreme arguments, and the fast implementation against the element-by-element reference.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "reference/resize_reference.h"
#include "support.h"

using vexa_library::Vexa;
using vexa_library::VexaArgumentException;

// Whether the tests run under ThreadSanitizer (GCC defines the macro, clang has the feature).
#if defined(__SANITIZE_THREAD__)
#define RESIZE_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RESIZE_TEST_TSAN 1
#endif
#endif
#ifndef RESIZE_TEST_TSAN
#define RESIZE_TEST_TSAN 0
#endif

// No contraction of the float arithmetic below into fused multiply-adds (see vexa/simd/exact.h):
// the reference and the expected values are exact to the bit whatever flags the tests are built with.
VEXA_EXACT_BEGIN

namespace {

// A one-row image holding the given values.
template <typename T> Vexa<T> row_of(const std::vector<T>& values) {
    Vexa<T> img((unsigned)values.size(), 1, 1, 1);
    for (std::size_t i = 0; i < values.size(); ++i) img.data[i] = values[i];
    return img;
}

// The values of an image in storage order.
template <typename T> std::vector<T> values_of(const Vexa<T>& img) {
    if (img.is_empty()) return {};
    return std::vector<T>(img.data, img.data + img.size());
}

class ResizeTest : public QuietTest {};

}  // namespace

// ---- Checks before the method -------------------------------------------------------------------

TEST_F(ResizeTest, UnchangedSizeGivesAnIndependentCopyForAnyArguments) {
    Vexa<unsigned char> img(3, 2, 1, 2);
    for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (unsigned char)(k * 7);
    for (int m : {-1, 0, 1, 2, 3, 4, 5, 6, -7, 1000})
        for (int b : {-1, 0, 1, 2})
            for (bool c : {false, true}) {
                const Vexa<unsigned char> r = img.get_resize(-100, -100, -100, -100, m, b, c);
                EXPECT_TRUE(same_image(r, img));
                EXPECT_FALSE(r.is_shared);
                EXPECT_NE(r.data, img.data);
                // Explicit sizes equal to the current ones are the same case.
                EXPECT_TRUE(same_image(img.get_resize(3, 2, 1, 2, m, b, c), img));
            }
}

TEST_F(ResizeTest, CopyOfASharedInstanceOwnsItsBuffer) {
    Vexa<unsigned char> img(4, 1, 1, 2, 9);
    Vexa<unsigned char> view = img.get_shared_channels(1, 1);
    const Vexa<unsigned char> r = view.get_resize(-100, -100, -100, -100, 1, -1, false);
    EXPECT_FALSE(r.is_shared);
    EXPECT_NE(r.data, view.data);
    EXPECT_EQ(values_of(r), std::vector<unsigned char>(4, 9));
}

TEST_F(ResizeTest, ZeroSizeArgumentGivesEmptyImageWhateverTheMethod) {
    const Vexa<unsigned char> img(3, 3, 1, 1, 5);
    const int sizes[4][4] = {{0, 3, 1, 1}, {3, 0, 1, 1}, {3, 3, 0, 1}, {3, 3, 1, 0}};
    for (const auto& s : sizes) {
        const Vexa<unsigned char> r = img.get_resize(s[0], s[1], s[2], s[3], 99, 0, false);
        EXPECT_TRUE(r.is_empty());
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(r.width + r.height + r.depth + r.dim, 0U);
    }
}

TEST_F(ResizeTest, EmptyInstanceGivesZeroImage) {
    const Vexa<unsigned int> empty;
    const Vexa<unsigned int> one = empty.get_resize(-100, -100, -100, -100, 3, 0, false);
    EXPECT_EQ(one.width, 1U); EXPECT_EQ(one.height, 1U); EXPECT_EQ(one.depth, 1U); EXPECT_EQ(one.dim, 1U);
    EXPECT_EQ(values_of(one), std::vector<unsigned int>(1, 0U));
    // The method is not looked at for an empty instance.
    const Vexa<unsigned int> big = empty.get_resize(10, 10, 1, 3, 42, 0, false);
    EXPECT_EQ(big.width, 10U); EXPECT_EQ(big.height, 10U); EXPECT_EQ(big.depth, 1U); EXPECT_EQ(big.dim, 3U);
    EXPECT_EQ(values_of(big), std::vector<unsigned int>(300, 0U));
}

TEST_F(ResizeTest, PercentageSizes) {
    const Vexa<unsigned char> img(5, 4, 2, 3, 1);
    const Vexa<unsigned char> r = img.get_resize(-200, -50, -100, -10, 1, -1, false);
    EXPECT_EQ(r.width, 10U);
    EXPECT_EQ(r.height, 2U);
    EXPECT_EQ(r.depth, 2U);
    EXPECT_EQ(r.dim, 1U);  // 10% of 3 truncates to 0, raised to 1
    // -10 of width 5 gives 0, raised to 1 in get_resize.
    EXPECT_EQ(img.get_resize(-10, -100, -100, -100, 1, -1, false).width, 1U);
    // The product is formed in 32-bit unsigned arithmetic and the division truncates, so -100
    // keeps an axis only up to 42949672 values; beyond, the product wraps around.
    EXPECT_EQ(vexa_library::detail::resize_axis(-100, 42949672U), 42949672U);
    EXPECT_EQ(vexa_library::detail::resize_axis(-100, 42949673U), (unsigned)(100U * 42949673U) / 100U);
    EXPECT_EQ(vexa_library::detail::resize_axis(-200, 50000000U), (unsigned)(200U * 50000000U) / 100U);
    EXPECT_EQ(vexa_library::detail::resize_axis(-2147483647 - 1, 3U), (2147483648U * 3U) / 100U);
    EXPECT_EQ(vexa_library::detail::resize_axis(-150, 1000U), 1500U);
    EXPECT_EQ(vexa_library::detail::resize_axis(-33, 10U), 3U);
    EXPECT_EQ(vexa_library::detail::resize_axis(12, 10U), 12U);
}

TEST_F(ResizeTest, PercentageThatTruncatesToZeroEmptiesInPlace) {
    Vexa<unsigned char> img(5, 2, 1, 1, 3);
    img.resize(-10, -100, -100, -100, 1, -1, false);
    EXPECT_TRUE(img.is_empty());
    EXPECT_EQ(img.data, nullptr);
    EXPECT_EQ(img.width + img.height + img.depth + img.dim, 0U);
    // The method is not checked when the result is empty.
    Vexa<unsigned char> other(5, 2, 1, 1, 3);
    other.resize(-10, -100, -100, -100, 77, -1, false);
    EXPECT_TRUE(other.is_empty());
}

TEST_F(ResizeTest, InvalidMethodIsReportedAfterTheOtherChecks) {
    const Vexa<unsigned char> img(2, 2, 1, 1, 1);
    EXPECT_THROW_MSG(img.get_resize(3, 3, 1, 1, 6, 0, false), VexaArgumentException,
                     "Vexa<unsigned char>::resize() : Invalid interpolation method : 6 specified.");
    EXPECT_THROW_MSG(img.get_resize(3, 3, 1, 1, -2, 0, false), VexaArgumentException,
                     "Vexa<unsigned char>::resize() : Invalid interpolation method : -2 specified.");
    const Vexa<unsigned int> uimg(2, 2, 1, 1, 1);
    EXPECT_THROW_MSG(uimg.get_resize(1, 1, 1, 1, 17, 0, false), VexaArgumentException,
                     "Vexa<unsigned int>::resize() : Invalid interpolation method : 17 specified.");
    const Vexa<float> fimg(2, 2, 1, 1, 1.0f);
    EXPECT_THROW_MSG(fimg.get_resize(1, 1, 1, 1, 17, 0, false), VexaArgumentException,
                     "Vexa<float>::resize() : Invalid interpolation method : 17 specified.");
}

TEST_F(ResizeTest, InvalidMethodInPlaceLeavesTheInstanceUnchanged) {
    Vexa<unsigned char> img(2, 2, 1, 1);
    for (unsigned int k = 0; k < 4; ++k) img.data[k] = (unsigned char)(k + 1);
    const unsigned char* before = img.data;
    EXPECT_THROW_MSG(img.resize(3, 3, 1, 1, 9, 0, false), VexaArgumentException,
                     "Vexa<unsigned char>::resize() : Invalid interpolation method : 9 specified.");
    EXPECT_EQ(img.data, before);
    EXPECT_EQ(img.width, 2U);
    EXPECT_EQ(values_of(img), (std::vector<unsigned char>{1, 2, 3, 4}));
    // Unchanged sizes and zero sizes return normally whatever the method.
    EXPECT_NO_THROW(img.resize(-100, -100, -100, -100, 9, 0, false));
    EXPECT_EQ(img.data, before);
}

// ---- Worked examples of each method --------------------------------------------------------------

struct RowCase {
    const char* name;
    std::vector<unsigned int> source;
    int new_width, interpolation, border;
    bool center;
    std::vector<unsigned int> expected;
};

TEST_F(ResizeTest, WorkedExamplesAlongOneRow) {
    const unsigned a = 11, b = 22;
    const std::vector<RowCase> cases = {
        {"nearest 4->2", {1, 2, 3, 4}, 2, 1, -1, false, {1, 3}},
        {"nearest 2->4", {1, 2}, 4, 1, -1, false, {1, 1, 2, 2}},
        {"nearest 3->5", {1, 2, 3}, 5, 1, -1, false, {1, 1, 2, 2, 3}},
        {"average 2->1", {1, 2}, 1, 2, -1, false, {1}},
        {"average 1->2", {7}, 2, 2, -1, false, {7, 7}},
        {"average 3->2", {3, 6, 9}, 2, 2, -1, false, {4, 8}},  // (3*2 + 6*1)/3 and (6*1 + 9*2)/3
        {"linear 2->3 border -1", {10, 20}, 3, 3, -1, false, {10, 15, 20}},
        {"linear 2->4 border 0", {10, 20}, 4, 3, 0, false, {10, 15, 20, 10}},
        {"linear 2->4 border 1", {10, 20}, 4, 3, 1, false, {10, 15, 20, 20}},
        {"linear 3->5 border -1", {0, 10, 20}, 5, 3, -1, false, {0, 5, 10, 15, 20}},
        {"linear 2->4 border -1", {0, 30}, 4, 3, -1, false, {0, 10, 20, 30}},
        {"linear 4->2 samples", {10, 20, 30, 40}, 2, 3, -1, false, {10, 30}},
        {"grid 2->4", {a, b}, 4, 4, -1, false, {a, 0, b, 0}},
        {"grid 4->2 last wins", {1, 2, 3, 4}, 2, 4, -1, false, {2, 4}},
        {"paste border 1", {a, b}, 4, 0, 1, false, {a, b, b, b}},
        {"paste border 1 centred", {a, b}, 4, 0, 1, true, {a, a, b, b}},
        {"paste border 2", {a, b}, 5, 0, 2, false, {b, a, b, a, b}},
        {"paste border 2 centred", {a, b}, 5, 0, 2, true, {b, a, b, a, b}},
        {"paste border 0", {a, b}, 4, 0, 0, false, {a, b, 0, 0}},
        {"paste border -1 centred", {a, b}, 4, 0, -1, true, {0, a, b, 0}},
        {"paste border 3 shrinking centred", {1, 2, 3, 4, 5}, 2, 0, 3, true, {2, 3}},
        {"paste border 2 shrinking", {1, 2, 3, 4, 5}, 2, 0, 2, false, {2, 3}},
        {"paste border 2 anchored far", {a, b}, 9, 0, 2, false, {b, a, b, a, b, a, b, a, b}},
        {"raw 4->2", {1, 2, 3, 4}, 2, -1, -1, false, {1, 2}},
        {"cubic constant", {9, 9, 9}, 7, 5, 1, false, {9, 9, 9, 9, 9, 9, 9}},
        // Positions 0, 1/3, 2/3, 1: -180 d^3 + 270 d^2 gives 23.3 and 66.7, truncated.
        {"cubic corner aligned", {0, 90}, 4, 5, -1, false, {0, 23, 66, 90}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Vexa<unsigned int> src = row_of(c.source);
        const Vexa<unsigned int> r = src.get_resize(c.new_width, 1, 1, 1, c.interpolation, c.border, c.center);
        EXPECT_EQ(values_of(r), c.expected);
    }
}

TEST_F(ResizeTest, RawMethodRewrapsTheBuffer) {
    Vexa<unsigned char> img(2, 2, 1, 1);
    for (unsigned int k = 0; k < 4; ++k) img.data[k] = (unsigned char)(k + 1);
    EXPECT_EQ(values_of(img.get_resize(3, 1, 1, 1, -1, -1, false)), (std::vector<unsigned char>{1, 2, 3}));
    const Vexa<unsigned char> r = img.get_resize(3, 2, 1, 1, -1, -1, false);
    EXPECT_EQ(r.width, 3U);
    EXPECT_EQ(values_of(r), (std::vector<unsigned char>{1, 2, 3, 4, 0, 0}));
}

TEST_F(ResizeTest, PasteReplicatesEdgesAlongAllFourAxes) {
    // 2x2x1x1 [1 2; 3 4] centred into 4x3x2x2 with border 1: every position reads the source at
    // its clamped offset position.
    Vexa<unsigned char> img(2, 2, 1, 1);
    for (unsigned int k = 0; k < 4; ++k) img.data[k] = (unsigned char)(k + 1);
    const Vexa<unsigned char> r = img.get_resize(4, 3, 2, 2, 0, 1, true);
    for (unsigned int c = 0; c < 2; ++c)
        for (unsigned int z = 0; z < 2; ++z)
            for (unsigned int y = 0; y < 3; ++y)
                for (unsigned int x = 0; x < 4; ++x) {
                    // Offsets ((4-2)/2, (3-2)/2, (2-1)/2, (2-1)/2) = (1, 0, 0, 0).
                    const unsigned int sx = x < 1 ? 0 : (x - 1 > 1 ? 1 : x - 1), sy = y > 1 ? 1 : y;
                    EXPECT_EQ(r(x, y, z, c), img(sx, sy)) << x << "," << y << "," << z << "," << c;
                }
}

TEST_F(ResizeTest, PasteForGlyphSpacingAddsZeroColumnsAndRows) {
    Vexa<unsigned char> glyph(2, 2, 1, 3, 1);
    glyph.resize(glyph.width + 1, glyph.height + 2, 1, -100, 0, -1, false);
    ASSERT_EQ(glyph.width, 3U);
    ASSERT_EQ(glyph.height, 4U);
    ASSERT_EQ(glyph.dim, 3U);
    for (unsigned int c = 0; c < 3; ++c)
        for (unsigned int y = 0; y < 4; ++y)
            for (unsigned int x = 0; x < 3; ++x) EXPECT_EQ(glyph(x, y, 0, c), (x < 2 && y < 2) ? 1 : 0);
}

TEST_F(ResizeTest, NearestInTwoDimensionsAndChannels) {
    Vexa<unsigned char> img(2, 2, 1, 2);
    for (unsigned int k = 0; k < 8; ++k) img.data[k] = (unsigned char)(10 * k);
    const Vexa<unsigned char> r = img.get_resize(4, 3, 1, 3, 1, -1, false);
    for (unsigned int c = 0; c < 3; ++c)
        for (unsigned int y = 0; y < 3; ++y)
            for (unsigned int x = 0; x < 4; ++x) EXPECT_EQ(r(x, y, 0, c), img(x * 2 / 4, y * 2 / 3, 0, c * 2 / 3));
}

TEST_F(ResizeTest, LinearSeparablePassesTruncateBetweenPasses) {
    // [0 1; 1 2] to 3x3 with border -1: the x pass gives rows [0 0 1] and [1 1 2] (0.5 and 1.5
    // truncate), then the y pass mixes them half and half into [0 0 1] (0.5 and 1.5 again).
    Vexa<unsigned char> img(2, 2, 1, 1);
    img(0, 0) = 0; img(1, 0) = 1; img(0, 1) = 1; img(1, 1) = 2;
    const Vexa<unsigned char> r = img.get_resize(3, 3, 1, 1, 3, -1, false);
    EXPECT_EQ(values_of(r), (std::vector<unsigned char>{0, 0, 1, 0, 0, 1, 1, 1, 2}));
}

TEST_F(ResizeTest, LinearAxisOfSizeOneIsReplicated) {
    const Vexa<unsigned char> img = row_of<unsigned char>({5, 9});
    const Vexa<unsigned char> r = img.get_resize(2, 3, 1, 1, 3, 0, false);
    EXPECT_EQ(values_of(r), (std::vector<unsigned char>{5, 9, 5, 9, 5, 9}));
}

TEST_F(ResizeTest, BicubicSamplesDepthAndChannelsByTruncation) {
    // Depth 2 -> 3 with border -1: positions 0, 0.5, 1 truncate to slices 0, 0, 1.
    Vexa<unsigned char> img(1, 1, 2, 1);
    img.data[0] = 10; img.data[1] = 200;
    EXPECT_EQ(values_of(img.get_resize(1, 1, 3, 1, 5, -1, false)), (std::vector<unsigned char>{10, 10, 200}));
    // Channels 2 -> 4 with border 0 step 0.5: 0, 0.5, 1, 1.5 -> 0, 0, 1, 1.
    Vexa<unsigned char> ch(1, 1, 1, 2);
    ch.data[0] = 3; ch.data[1] = 4;
    EXPECT_EQ(values_of(ch.get_resize(1, 1, 1, 4, 5, 0, false)), (std::vector<unsigned char>{3, 3, 4, 4}));
}

// ---- In place ------------------------------------------------------------------------------------

TEST_F(ResizeTest, RawResizeToTheSameCountOnlyRelabels) {
    Vexa<unsigned char> img = row_of<unsigned char>({1, 2, 3, 4});
    const unsigned char* before = img.data;
    img.resize(2, 2, 1, 1, -1, -1, false);
    EXPECT_EQ(img.data, before);
    EXPECT_EQ(img.width, 2U);
    EXPECT_EQ(img.height, 2U);
    EXPECT_FALSE(img.is_shared);
    EXPECT_EQ(values_of(img), (std::vector<unsigned char>{1, 2, 3, 4}));
    // A shared view is relabelled the same way and stays shared.
    Vexa<unsigned char> owner(4, 1, 1, 2, 6);
    Vexa<unsigned char> view = owner.get_shared_channels(0, 0);
    view.resize(1, 4, 1, 1, -1, -1, false);
    EXPECT_TRUE(view.is_shared);
    EXPECT_EQ(view.data, owner.data);
    EXPECT_EQ(view.height, 4U);
}

TEST_F(ResizeTest, ZeroSizeInPlaceReleasesAndClearsTheSharedFlag) {
    Vexa<unsigned char> owner(4, 1, 1, 2, 6);
    Vexa<unsigned char> view = owner.get_shared_channels(1, 1);
    view.resize(0, 1, 1, 1, 1, -1, false);
    EXPECT_TRUE(view.is_empty());
    EXPECT_FALSE(view.is_shared);
    EXPECT_EQ(view.data, nullptr);
    EXPECT_EQ(values_of(owner), std::vector<unsigned char>(8, 6));
    Vexa<unsigned char> own(3, 3, 1, 1, 1);
    own.resize(3, 3, 1, 0, 1, -1, false);
    EXPECT_TRUE(own.is_empty());
    EXPECT_EQ(own.width + own.height + own.depth + own.dim, 0U);
}

TEST_F(ResizeTest, OwnedInstanceAdoptsTheResult) {
    Vexa<unsigned int> img = row_of<unsigned int>({10, 20});
    img.resize(3, 1, 1, 1, 3, -1, false).resize(-100, 2, 1, 1, 1, -1, false);
    EXPECT_FALSE(img.is_shared);
    EXPECT_EQ(img.width, 3U);
    EXPECT_EQ(img.height, 2U);
    EXPECT_EQ(values_of(img), (std::vector<unsigned int>{10, 15, 20, 10, 15, 20}));
}

TEST_F(ResizeTest, SharedInstanceIsWrittenInPlaceWithinItsView) {
    // A shared view of the middle of a buffer guarded by sentinels: the shrunk result is written
    // at the start of the view and nothing outside the view changes.
    std::vector<unsigned char> memory(4 + 8 + 4, 0xA5);
    for (int k = 0; k < 8; ++k) memory[4 + k] = (unsigned char)(k + 1);
    Vexa<unsigned char> view;
    view.width = 4; view.height = 2; view.depth = 1; view.dim = 1;
    view.data = memory.data() + 4;
    view.is_shared = true;
    view.resize(2, 2, 1, 1, 1, -1, false);
    EXPECT_TRUE(view.is_shared);
    EXPECT_EQ(view.data, memory.data() + 4);
    EXPECT_EQ(view.width, 2U);
    EXPECT_EQ(values_of(view), (std::vector<unsigned char>{1, 3, 5, 7}));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(memory[k], 0xA5);
        EXPECT_EQ(memory[12 + k], 0xA5);
    }
    // Growing beyond the view is refused by assign's shared-instance rule; nothing changes.
    std::vector<unsigned char> snapshot = memory;
    EXPECT_THROW(view.resize(5, 5, 1, 1, 1, -1, false), VexaArgumentException);
    EXPECT_EQ(memory, snapshot);
    EXPECT_EQ(view.width, 2U);
    EXPECT_TRUE(view.is_shared);
    view._clear_fields();
}

TEST_F(ResizeTest, TooLargeRequestsAreRejectedByAssignAndLeaveTheInstance) {
    Vexa<unsigned char> img(3, 2, 1, 1, 4);
    const unsigned char* before = img.data;
    for (int m = -1; m <= 5; ++m) {
        SCOPED_TRACE(m);
        EXPECT_THROW_MSG(img.get_resize(70000, 70000, 1, 1, m, 1, false), VexaArgumentException,
                         "Vexa<unsigned char>::assign() : Image size (70000,70000,1,1) exceeds 4294967295 elements.");
        EXPECT_THROW_MSG(img.resize(65536, 65536, 1, 1, m, 1, false), VexaArgumentException,
                         "Vexa<unsigned char>::assign() : Image size (65536,65536,1,1) exceeds 4294967295 elements.");
        EXPECT_EQ(img.data, before);
        EXPECT_EQ(img.width, 3U);
    }
    // A raw resize whose 32-bit count would wrap to the current count is not a relabelling.
    Vexa<unsigned char> one(1, 1, 1, 1, 8);
    EXPECT_THROW(one.resize(65536, 65536, 1, 1, -1, -1, false), VexaArgumentException);
    EXPECT_EQ(one.width, 1U);
}

// ---- Exactness of the floating methods ----------------------------------------------------------

TEST_F(ResizeTest, FloatResultsSaturateInsteadOfWrapping) {
    // 4294967295 is 2^32 as a float: stored, it saturates to the maximum.
    const unsigned int top = 4294967295U;
    const Vexa<unsigned int> img(2, 2, 1, 1, top);
    for (int m : {2, 3, 5}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(values_of(img.get_resize(3, 5, 1, 1, m, 1, false)), std::vector<unsigned int>(15, top));
    }
    EXPECT_EQ(vexa_library::detail::resize_store<unsigned char>(-3.5f), 0);
    EXPECT_EQ(vexa_library::detail::resize_store<unsigned char>(255.9f), 255);
    EXPECT_EQ(vexa_library::detail::resize_store<unsigned char>(300.0f), 255);
    EXPECT_EQ(vexa_library::detail::resize_store<unsigned char>(17.99f), 17);
    EXPECT_EQ(vexa_library::detail::resize_store<unsigned char>(std::nanf("")), 0);
}

TEST_F(ResizeTest, LinearPositionsAccumulateInFloat) {
    // The step 10/100 = 0.1f added repeatedly drifts away from i * 0.1f; the values must follow
    // the accumulated sum, and the two rules must differ somewhere for this test to mean anything.
    const unsigned int S = 10, N = 100;
    std::vector<unsigned int> src(S);
    for (unsigned int k = 0; k < S; ++k) src[k] = k * 100000;
    const Vexa<unsigned int> img = row_of(src);
    const Vexa<unsigned int> r = img.get_resize((int)N, 1, 1, 1, 3, 1, false);
    auto sample = [&](float pos) {
        const int j = (int)pos;
        const float a = pos - (float)j;
        const float right = j < (int)S - 1 ? (float)src[j + 1] : (float)src[j];
        return (unsigned int)((1.0f - a) * (float)src[j] + a * right);
    };
    float pos = 0.0f;
    int differences = 0;
    for (unsigned int i = 0; i < N; ++i, pos += 0.1f) {
        EXPECT_EQ(r.data[i], sample(pos)) << i;
        differences += sample(pos) != sample((float)i * 0.1f);
    }
    EXPECT_GT(differences, 0);
}

TEST_F(ResizeTest, PositionsThatDriftPastTheLastSampleStayInside) {
    // 8373 -> 8278 samples: the float sum of the step reaches 8373.0078 at the last output,
    // beyond the last source index. It reads the outside value instead of the buffer's end.
    const unsigned int S = 8373, N = 8278;
    Vexa<unsigned char> img(S, 1, 1, 1);
    for (unsigned int k = 0; k < S; ++k) img.data[k] = (unsigned char)(1 + k % 200);
    float pos = 0.0f;
    for (unsigned int i = 0; i + 1 < N; ++i) pos += (float)S / (float)N;
    ASSERT_GE((long long)pos, (long long)S);  // the case this test is about
    const unsigned char last = img.data[S - 1];
    EXPECT_EQ(img.get_resize((int)N, 1, 1, 1, 3, 1, false).data[N - 1], last);
    EXPECT_EQ(img.get_resize((int)N, 1, 1, 1, 3, 0, false).data[N - 1], 0);
    EXPECT_EQ(img.get_resize((int)N, 1, 1, 1, 5, 1, false).data[N - 1], last);
    EXPECT_EQ(img.get_resize((int)N, 1, 1, 1, 5, 0, false).data[N - 1], 0);
    // Along y, z and channels the same drift samples the last row, slice or channel.
    for (int axis = 1; axis < 4; ++axis) {
        SCOPED_TRACE(axis);
        unsigned int d[4] = {1, 1, 1, 1};
        d[axis] = S;
        Vexa<unsigned char> vol(d[0], d[1], d[2], d[3]);
        std::memcpy(vol.data, img.data, S);
        int n[4] = {1, 1, 1, 1};
        n[axis] = (int)N;
        for (int m : {3, 5}) {
            const Vexa<unsigned char> r = vol.get_resize(n[0], n[1], n[2], n[3], m, 1, false);
            EXPECT_EQ(r.data[N - 1], last);
            EXPECT_TRUE(same_image(r, resize_reference::get_resize(vol, n[0], n[1], n[2], n[3], m, 1, false)));
        }
    }
}

TEST_F(ResizeTest, NearestUsesThe32BitProduct) {
    // i * S wraps around for i * 70000 >= 2^32; every index still lies inside the row.
    const unsigned int S = 70000, N = 69999;
    Vexa<unsigned int> img(S, 1, 1, 1);
    for (unsigned int k = 0; k < S; ++k) img.data[k] = k;
    const Vexa<unsigned int> r = img.get_resize((int)N, 1, 1, 1, 1, -1, false);
    for (unsigned int i = 0; i < N; i += 997) EXPECT_EQ(r.data[i], i * S / N);
    EXPECT_EQ(r.data[N - 1], (N - 1) * S / N);
    EXPECT_TRUE(same_image(img.get_resize(2 * (int)S, 1, 1, 1, 1, -1, false),
                           resize_reference::get_resize(img, 2 * (int)S, 1, 1, 1, 1, -1, false)));
}

// ---- Properties ----------------------------------------------------------------------------------

TEST_F(ResizeTest, ConstantImageStaysConstant) {
    const Vexa<unsigned char> img(5, 4, 3, 2, 77);
    const int targets[][4] = {{9, 7, 2, 3}, {2, 2, 5, 1}, {13, 1, 1, 2}, {1, 9, 3, 4}};
    for (int m : {1, 2, 3, 5})
        for (int b : {-1, 1})
            for (const auto& t : targets) {
                SCOPED_TRACE(::testing::Message() << "method " << m << " border " << b);
                const Vexa<unsigned char> r = img.get_resize(t[0], t[1], t[2], t[3], m, b, false);
                EXPECT_EQ(values_of(r), std::vector<unsigned char>(r.size(), 77));
            }
}

TEST_F(ResizeTest, ChannelsAreResizedIndependently) {
    // With the channel count unchanged, resizing three channels equals resizing each one alone.
    std::mt19937 rng(7);
    Vexa<unsigned char> img(7, 5, 2, 3);
    randomize(img, rng);
    for (int m = -1; m <= 5; ++m) {
        if (m == -1) continue;  // raw re-wrapping mixes channels by design
        for (int b : {-1, 0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << "method " << m << " border " << b);
            const Vexa<unsigned char> whole = img.get_resize(11, 3, 3, 3, m, b, true);
            for (unsigned int c = 0; c < 3; ++c) {
                const Vexa<unsigned char> part = img.get_shared_channels(c, c).get_resize(11, 3, 3, 1, m, b, true);
                EXPECT_EQ(std::memcmp(part.data, whole.data + c * part.size(), part.size()), 0) << c;
            }
        }
    }
}

// ---- cubic_pix2d ---------------------------------------------------------------------------------

TEST_F(ResizeTest, CubicReadOfAConstantImageIsThatConstant) {
    const Vexa<float> img(4, 3, 2, 2, 6.25f);
    for (float fx : {-3.0f, -1.0f, 0.0f, 0.3f, 1.5f, 2.99f, 3.0f, 7.5f})
        for (float fy : {-2.0f, 0.0f, 1.25f, 2.0f, 9.0f}) {
            EXPECT_EQ(img.cubic_pix2d(fx, fy, 1, 1), 6.25f);
            EXPECT_EQ(img.cubic_pix2d(fx, fy, 1, 0, 6.25f), 6.25f);
        }
}

TEST_F(ResizeTest, CubicReadPassesThroughSamplesAndClamps) {
    Vexa<unsigned char> img(4, 4, 1, 1);
    for (unsigned int k = 0; k < 16; ++k) img.data[k] = (unsigned char)((k * 37) % 251);
    for (unsigned int y = 0; y < 4; ++y)
        for (unsigned int x = 0; x < 4; ++x) EXPECT_EQ(img.cubic_pix2d((float)x, (float)y), (float)img(x, y));
    // Clamped coordinates read the border.
    EXPECT_EQ(img.cubic_pix2d(-5.0f, -5.0f), (float)img(0, 0));
    EXPECT_EQ(img.cubic_pix2d(100.0f, 2.0f), (float)img(3, 2));
}

TEST_F(ResizeTest, CubicReadWithOutsideValueMixesItInNearTheBorder) {
    const Vexa<unsigned char> img(3, 3, 1, 1, 100);
    const float inside = img.cubic_pix2d(1.0f, 1.0f, 0, 0, 0);
    EXPECT_EQ(inside, 100.0f);
    const float near = img.cubic_pix2d(-0.5f, 1.0f, 0, 0, 0);
    EXPECT_GT(near, 0.0f);
    EXPECT_LT(near, 100.0f);
    // fx = -1 exactly gives x = -2 and dx = 1, i.e. the value at column -1: the outside value.
    EXPECT_EQ(img.cubic_pix2d(-1.0f, 1.0f, 0, 0, 40), 40.0f);
    // Far outside, all reads are the outside value.
    EXPECT_EQ(img.cubic_pix2d(-50.0f, 1.0f, 0, 0, 40), 40.0f);
    EXPECT_EQ(img.cubic_pix2d(1.0f, 3.0e9f, 0, 0, 40), 40.0f);
}

TEST_F(ResizeTest, CubicReadStaysInBoundsForExtremeCoordinates) {
    // A 3x2 image inside a larger guarded buffer viewed as shared: any read beyond the view would
    // return the sentinel 250, which lies outside the values' range.
    std::vector<unsigned char> memory(32, 250);
    for (int k = 0; k < 6; ++k) memory[8 + k] = (unsigned char)(10 + k);
    Vexa<unsigned char> img;
    img.width = 3; img.height = 2; img.depth = 1; img.dim = 1;
    img.data = memory.data() + 8;
    img.is_shared = true;
    const float inf = std::numeric_limits<float>::infinity();
    const float extremes[] = {-inf, -3.4e38f, -1e10f, -2147483648.0f, -4.0f, -1.0f, -0.0f, 0.0f, 1.999f, 2.0f,
                              2.5f, 3.0f, 4.0f, 2147483648.0f, 5e9f, 1e20f, 3.4e38f, inf};
    for (float fx : extremes)
        for (float fy : extremes) {
            const float clamped = img.cubic_pix2d(fx, fy, 0, 0);
            EXPECT_GE(clamped, 10.0f);
            EXPECT_LE(clamped, 15.0f);
            const float outside = img.cubic_pix2d(fx, fy, 0, 0, 0);
            EXPECT_GE(outside, 0.0f);
            EXPECT_LE(outside, 15.0f);
        }
    EXPECT_EQ(img.cubic_pix2d(std::nanf(""), 0.0f, 0, 0), 10.0f);  // NaN reads as 0
    img._clear_fields();
}

TEST_F(ResizeTest, CubicReadMatchesTheReferenceAtRandomPositions) {
    std::mt19937 rng(11);
    Vexa<float> f(6, 5, 2, 2);
    randomize(f, rng);
    Vexa<unsigned int> u(5, 7, 1, 3);
    randomize(u, rng);
    std::uniform_real_distribution<float> pos(-3.0f, 9.0f);
    for (int k = 0; k < 2000; ++k) {
        const float fx = pos(rng), fy = pos(rng);
        const int z = k % 2, v = (k / 2) % 2;
        EXPECT_EQ(f.cubic_pix2d(fx, fy, z, v), resize_reference::cubic_pix2d(f, fx, fy, z, v));
        EXPECT_EQ(f.cubic_pix2d(fx, fy, z, v, -7.5f), resize_reference::cubic_pix2d(f, fx, fy, z, v, -7.5f));
        EXPECT_EQ(u.cubic_pix2d(fx, fy, 0, v), resize_reference::cubic_pix2d(u, fx, fy, 0, v));
        EXPECT_EQ(u.cubic_pix2d(fx, fy, 0, v, 3U), resize_reference::cubic_pix2d(u, fx, fy, 0, v, 3U));
        const float r = f.cubic_pix2d(fx, fy, z, v, -7.5f);
        EXPECT_GE(r, -1000.0f - 7.5f);
        EXPECT_LE(r, 1000.0f);
    }
}

// ---- Fast implementation against the reference ----------------------------------------------------

template <typename T> void compare_with_reference(unsigned int seed, int rounds) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> small(1, 9), method(-1, 5), border(-1, 2), pct(1, 300);
    for (int round = 0; round < rounds; ++round) {
        const unsigned int w = (unsigned)small(rng), h = (unsigned)small(rng);
        const unsigned int d = rng() % 3 ? 1U : (unsigned)small(rng) % 4 + 1, c = (unsigned)(rng() % 4 + 1);
        Vexa<T> img(w, h, d, c);
        randomize(img, rng);
        int n[4];
        for (int a = 0; a < 4; ++a) {
            const int kind = (int)(rng() % 5);
            n[a] = kind == 0 ? -100 : kind == 1 ? -pct(rng) : (a < 2 ? small(rng) * (kind == 4 ? 3 : 1) : (int)(rng() % 4 + 1));
        }
        const int m = method(rng), b = border(rng);
        const bool centre = rng() & 1U;
        SCOPED_TRACE(::testing::Message() << "round " << round << " (" << w << "," << h << "," << d << "," << c << ") -> ("
                                          << n[0] << "," << n[1] << "," << n[2] << "," << n[3] << ") method " << m
                                          << " border " << b << " centre " << centre);
        const Vexa<T> slow = resize_reference::get_resize(img, n[0], n[1], n[2], n[3], m, b, centre);
        for (const vexa_library::vexa::simd level : simd_levels()) {
            SimdLimit limit(level);
            const Vexa<T> fast = img.get_resize(n[0], n[1], n[2], n[3], m, b, centre);
            ASSERT_TRUE(same_image(fast, slow)) << simd_name(level);
        }
    }
}

TEST_F(ResizeTest, MatchesReferenceForUnsignedChar) { compare_with_reference<unsigned char>(1, 3000); }
TEST_F(ResizeTest, MatchesReferenceForUnsignedInt) { compare_with_reference<unsigned int>(2, 3000); }
TEST_F(ResizeTest, MatchesReferenceForFloat) { compare_with_reference<float>(3, 3000); }

TEST_F(ResizeTest, MatchesReferenceOnTheBenchmarkShapes) {
    // Scaled-down versions of the benchmark's whole and fractional ratios, colour planes included,
    // and shrinks by more than two along y (output lines summed from three or more source lines).
    std::mt19937 rng(5);
    Vexa<unsigned char> img(128, 96, 1, 3);
    randomize(img, rng);
    const int targets[][2] = {{256, 192}, {64, 48}, {187, 141}, {87, 65}, {128, 50}, {40, 96}, {40, 21}, {64, 13}};
    for (const vexa_library::vexa::simd level : simd_levels()) {
        SimdLimit limit(level);
        for (int m : {1, 2, 3, 5})
            for (int b : {-1, 0, 1})
                for (const auto& t : targets) {
                    SCOPED_TRACE(::testing::Message() << simd_name(level) << " method " << m << " border " << b << " -> "
                                                      << t[0] << "x" << t[1]);
                    EXPECT_TRUE(same_image(img.get_resize(t[0], t[1], 1, 3, m, b, false),
                                           resize_reference::get_resize(img, t[0], t[1], 1, 3, m, b, false)));
                }
    }
}

// The moving average of bytes along an axis of 2^16 or more cells, whose float sums are no longer
// exact integers: the passes that saturate instead of the bounded ones (along x, across lines and
// in the x-and-y sweep, with power-of-two and other sizes, halving, doubling and quartering), at
// every vector level.
TEST_F(ResizeTest, AverageAlongLongAxesMatchesTheReference) {
    std::mt19937 rng(43);
    const struct {
        unsigned int w, h;
        int tw, th;
    } cases[] = {{65536, 1, 3, 1},     {70001, 1, 65537, 1}, {131072, 1, 65536, 1}, {32768, 1, 65536, 1},
                 {262144, 1, 65536, 1}, {65536, 2, 3, 1},     {3, 65536, 2, 5},      {2, 70000, 2, 65537},
                 {2, 131072, 3, 65536}, {70003, 1, 70005, 1}, {2, 70003, 2, 70005}};
    // Random values, and 255 everywhere: a mean whose float sum rounds below the exact one
    // truncates to 254 there (255 * 70003 is odd, above 2^24, and rounds down), where a closed
    // form, the copy of a line that covers an output alone, would give 255.
    for (const bool saturated : {false, true})
        for (const auto& c : cases) {
            Vexa<unsigned char> img(c.w, c.h, 1, 1);
            if (saturated) img.fill(255);
            else randomize(img, rng);
            const Vexa<unsigned char> expected = resize_reference::get_resize(img, c.tw, c.th, 1, 1, 2, -1, false);
            for (const vexa_library::vexa::simd level : simd_levels()) {
                SimdLimit limit(level);
                SCOPED_TRACE(::testing::Message() << simd_name(level) << (saturated ? " 255s " : " random ") << c.w << "x"
                                                  << c.h << " -> " << c.tw << "x" << c.th);
                EXPECT_TRUE(same_image(img.get_resize(c.tw, c.th, 1, 1, 2, -1, false), expected));
            }
        }
}

TEST_F(ResizeTest, MatchesReferenceOnWholeRatiosOfEveryRowLength) {
    // Halving, doubling, quartering and other whole ratios, with row lengths that leave every
    // remainder of the vector loops (16 bytes for SSE2, 32 for AVX2, four vectors at a time) and
    // sizes whose cells split unevenly, at every vector level.
    std::mt19937 rng(21);
    for (const vexa_library::vexa::simd level : simd_levels()) {
        SimdLimit limit(level);
        for (unsigned int n : {1U, 15U, 16U, 17U, 31U, 33U, 35U, 48U, 63U, 64U, 65U, 97U}) {
            Vexa<unsigned char> img(2 * n, 6, 1, 2);
            randomize(img, rng);
            const int targets[][2] = {{(int)n, 3},     {4 * (int)n, 12}, {(int)n, 12},         {4 * (int)n, 3},
                                      {3 * (int)n, 2}, {(int)n + 1, 5},  {(int)(n + 1) / 2, 3}};
            for (int m : {1, 2, 3, 5})
                for (const auto& t : targets) {
                    SCOPED_TRACE(::testing::Message() << simd_name(level) << " method " << m << " " << 2 * n << "x6 -> "
                                                      << t[0] << "x" << t[1]);
                    EXPECT_TRUE(same_image(img.get_resize(t[0], t[1], 1, 2, m, -1, false),
                                           resize_reference::get_resize(img, t[0], t[1], 1, 2, m, -1, false)));
                    EXPECT_TRUE(same_image(img.get_resize(t[0], t[1], 1, 2, m, 0, false),
                                           resize_reference::get_resize(img, t[0], t[1], 1, 2, m, 0, false)));
                }
        }
    }
}

TEST_F(ResizeTest, RandomArgumentsNeverLeaveTheBuffers) {
    // Random shapes and arguments, extreme ones included; run under the address sanitizer this
    // shows that no combination reads or writes outside a buffer. Requests above 2^22 values are
    // skipped to keep memory small; every other call either returns an image of the requested
    // shape or raises the invalid-method message.
    std::mt19937 rng(31);
    const int specials[] = {0, 1, 2, 3, -1, -50, -100, -101, -200, -1000, 2147483647, -2147483647 - 1, 70000};
    for (int round = 0; round < 4000; ++round) {
        unsigned int d[4];
        for (int a = 0; a < 4; ++a) d[a] = rng() % 4 ? (unsigned)(rng() % 6 + 1) : (unsigned)(rng() % 40 + 1);
        Vexa<unsigned char> img(d[0], d[1], d[2], d[3]);
        randomize(img, rng);
        int n[4];
        unsigned long long count = 1;
        for (int a = 0; a < 4; ++a) {
            n[a] = rng() % 3 ? (int)(rng() % 50) - 10 : specials[rng() % (sizeof(specials) / sizeof(*specials))];
            unsigned int N = vexa_library::detail::resize_axis(n[a], d[a]);
            count *= N ? N : 1;
        }
        if (count > (1U << 22)) continue;
        const int m = (int)(rng() % 9) - 2;
        const int b = rng() % 5 ? (int)(rng() % 5) - 2 : (int)rng();
        const bool centre = rng() & 1U;
        SCOPED_TRACE(::testing::Message() << "(" << d[0] << "," << d[1] << "," << d[2] << "," << d[3] << ") -> (" << n[0]
                                          << "," << n[1] << "," << n[2] << "," << n[3] << ") method " << m << " border "
                                          << b);
        try {
            const Vexa<unsigned char> r = img.get_resize(n[0], n[1], n[2], n[3], m, b, centre);
            if (!n[0] || !n[1] || !n[2] || !n[3]) {
                EXPECT_TRUE(r.is_empty());
            } else {
                const unsigned int w = vexa_library::detail::resize_axis(n[0], d[0]);
                EXPECT_EQ(r.width, w ? w : 1U);
            }
            Vexa<unsigned char> copy(img);
            copy.resize(n[0], n[1], n[2], n[3], m, b, centre);
        } catch (const VexaArgumentException& e) {
            EXPECT_TRUE(m < -1 || m > 5) << e.message;
        }
    }
}

// ---- Threads ------------------------------------------------------------------------------------

// Every method on several threads gives the bytes of one thread: the random shapes of the
// reference comparison split among 2, 3 and many threads (every row count, so parts of unequal
// sizes and more threads than rows occur), and larger images whose sizes divide by none of the
// counts, split as the library splits them by default and as finely as it can.
TEST_F(ResizeTest, EveryThreadCountGivesTheBytesOfOneThread) {
    for (unsigned int threads : {2U, 3U, 64U}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        ThreadCount count(threads);
        compare_with_reference<unsigned char>(11 + threads, 400);
        compare_with_reference<float>(12 + threads, 200);
    }
    std::mt19937 rng(31);
    Vexa<unsigned char> img(301, 197, 2, 3);
    randomize(img, rng);
    const int targets[][2] = {{601, 389}, {150, 98}, {217, 131}, {97, 401}, {301, 61}};
    for (int m : {1, 2, 3, 5})
        for (const auto& t : targets)
            for (int b : {-1, 0}) {
                Vexa<unsigned char> one;
                {
                    ThreadCount count(1, false);
                    one = img.get_resize(t[0], t[1], 3, 3, m, b, false);
                }
                for (unsigned int threads : {2U, 3U, 7U})
                    for (bool split_small : {false, true}) {
                        ThreadCount count(threads, split_small);
                        SCOPED_TRACE(::testing::Message() << threads << " threads" << (split_small ? ", split finely" : "")
                                                          << ", method " << m << " border " << b << " -> " << t[0] << "x"
                                                          << t[1]);
                        ASSERT_TRUE(same_image(img.get_resize(t[0], t[1], 3, 3, m, b, false), one));
                    }
            }
    // Both axes halved exactly, to odd sizes: the averaging form that reads the source rows in
    // place.
    Vexa<unsigned char> even(302, 198, 1, 3);
    randomize(even, rng);
    Vexa<unsigned char> one;
    {
        ThreadCount count(1, false);
        one = even.get_resize(151, 99, 1, 3, 2, -1, false);
    }
    for (unsigned int threads : {2U, 3U, 7U}) {
        ThreadCount count(threads, true);
        ASSERT_TRUE(same_image(even.get_resize(151, 99, 1, 3, 2, -1, false), one)) << threads << " threads";
    }
}

// max_threads() is the process's setting, 0 (one thread per usable processor) by default.
TEST(Threads, DefaultIsEveryUsableProcessor) {
    EXPECT_EQ(vexa_library::vexa::max_threads(), 0U);
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    EXPECT_EQ(vexa_library::detail::thread_count(), (unsigned int)CPU_COUNT(&set));
    ThreadCount count(5);
    EXPECT_EQ(vexa_library::detail::thread_count(), 5U);
}

// The thread count of a call: one below the split threshold, inside a part or for one item; else
// the square root of the work over a thread's cost, at most the threads allowed and the items; and
// every allowed thread when the cost is set to 0 (the tests' fine split).
TEST(Threads, CountFollowsTheCostRule) {
    namespace d = vexa_library::detail;
    namespace cost = vexa_library::detail::cost;
    ThreadCount count(8, false);
    struct Case {
        std::size_t n, work, want;
    };
    const std::size_t h = cost::helper_units;
    const Case cases[] = {
        {1000, cost::split_units - 1, 1},    // below the threshold
        {1, 100 * cost::split_units, 1},     // one item
        {1000, 49 * h, 7},                   // 7 * 7 thread costs
        {1000, 63 * h, 7},                   // just below 8 * 8
        {1000, 64 * h, 8},                   // the allowed count
        {1000, 10000 * h, 8},                // more work than the threads: still 8
        {3, 10000 * h, 3},                   // at most one thread per item
    };
    for (const Case& c : cases) EXPECT_EQ(d::threads_for(c.n, c.work), c.want) << c.n << " items, " << c.work << " units";
    {
        ThreadCount fine(5, true);
        EXPECT_EQ(d::threads_for(2, 0), 2U);
        EXPECT_EQ(d::threads_for(1000, 1), 5U);
        EXPECT_EQ(d::threads_for(1, 1000000000), 1U);
    }
    std::size_t inside = 0;
    d::parallel_for(2, 100 * cost::split_units, [&](std::size_t first, std::size_t) {
        if (first == 0) inside = d::threads_for(1000, 100 * cost::split_units);
    });
    EXPECT_EQ(inside, 1U) << "a call from inside a part stays on its thread";
}

// Every helper a call wants joins it: the caller wakes the first ones and each helper wakes the
// next. Each part waits until every thread of the call holds one, which happens only if all were
// woken (a part left unclaimed would keep the others waiting until the deadline).
TEST(Threads, EveryWantedHelperJoins) {
    namespace d = vexa_library::detail;
    for (unsigned int threads : {2U, 3U, 5U, 8U, 16U}) {
        ThreadCount count(threads);
        for (int round = 0; round < 20; ++round) {
            std::atomic<unsigned int> arrived{0};
            std::atomic<bool> all{true};
            d::parallel_for(threads, 1, [&](std::size_t first, std::size_t last) {
                for (std::size_t i = first; i < last; ++i) {
                    arrived.fetch_add(1);
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (arrived.load() < threads)
                        if (std::chrono::steady_clock::now() > until) {
                            all = false;
                            break;
                        }
                }
            });
            ASSERT_TRUE(all.load()) << threads << " threads, round " << round << ": " << arrived.load() << " arrived";
        }
    }
}

// Every part runs once; a part that throws (an allocation failure) hands its exception to the
// caller once every part has finished, and the workers stay usable; calls made from inside a part
// run there.
TEST(Threads, PartsRunOnceAndExceptionsReachTheCaller) {
    namespace d = vexa_library::detail;
    for (unsigned int threads : {1U, 2U, 3U, 16U}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        ThreadCount count(threads);
        for (std::size_t n : {1U, 2U, 5U, 97U, 1000U}) {
            std::vector<std::atomic<int>> hits(n);
            d::parallel_for(n, n, [&](std::size_t first, std::size_t last) {
                for (std::size_t i = first; i < last; ++i) hits[i].fetch_add(1);
            });
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << "item " << i << " of " << n;
        }
        std::atomic<int> done{0};
        EXPECT_THROW(d::parallel_for(64, 64, [&](std::size_t first, std::size_t last) {
                         for (std::size_t i = first; i < last; ++i) {
                             if (i == 41) throw std::bad_alloc();
                             done.fetch_add(1);
                         }
                     }),
                     std::bad_alloc);
        EXPECT_GE(done.load(), 41);
        std::atomic<int> inner{0};
        d::parallel_for(8, 8, [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i)
                d::parallel_for(8, 8, [&](std::size_t a, std::size_t b) { inner.fetch_add((int)(b - a)); });
        });
        EXPECT_EQ(inner.load(), 64);
    }
}

// A child made by fork() has none of the parent's threads; the library makes its own there.
// (ThreadSanitizer cannot follow a child that starts threads after a multi-threaded fork.)
TEST(Threads, ForkChildGetsWorkingThreads) {
#if RESIZE_TEST_TSAN
    GTEST_SKIP() << "ThreadSanitizer does not support threads started after a multi-threaded fork";
#endif
    ThreadCount count(4);
    std::mt19937 rng(41);
    Vexa<unsigned char> img(120, 90, 1, 3);
    randomize(img, rng);
    const Vexa<unsigned char> expected = resize_reference::get_resize(img, 301, 177, 1, 3, 3, -1, false);
    ASSERT_TRUE(same_image(img.get_resize(301, 177, 1, 3, 3, -1, false), expected));  // the parent's workers exist
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool same = same_image(img.get_resize(301, 177, 1, 3, 3, -1, false), expected) &&
                          same_image(img.get_resize(301, 177, 1, 3, 5, -1, false),
                                     resize_reference::get_resize(img, 301, 177, 1, 3, 5, -1, false));
        _exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ResizeTest, InPlaceEqualsGetResize) {
    std::mt19937 rng(9);
    for (int m = -1; m <= 5; ++m) {
        Vexa<unsigned char> img(6, 4, 1, 3);
        randomize(img, rng);
        const Vexa<unsigned char> expected = img.get_resize(9, 3, 2, 3, m, 1, true);
        img.resize(9, 3, 2, 3, m, 1, true);
        EXPECT_TRUE(same_image(img, expected)) << m;
    }
}

namespace d = vexa_library::detail;

// The vector kernels of the float methods against their plain forms, on random rows of every
// length up to a few vector widths (so every tail length occurs) and at every byte alignment.
// A plain form is the scalar definition itself; a vector form must give the same bytes.
void VectorRowKernelsMatchThePlainForms_at(d::simd_level lv) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::size_t n = 0; n <= 70; ++n)
        for (std::size_t shift = 0; shift < 4; ++shift) {
            std::vector<unsigned char> L(n + shift + 1), R(n + shift + 1);
            for (std::size_t k = 0; k < L.size(); ++k) { L[k] = (unsigned char)rng(); R[k] = (unsigned char)rng(); }
            // Weights as the linear tables make them, extremes included.
            const float picks[] = {0.0f, 1.0f, unit(rng), 1.0f / 3.0f, 0.999999f};
            for (float a : picks) {
                const float b = 1.0f - a;
                std::vector<unsigned char> fast(n + 2, 0xA5), plain(n + 2, 0xA5);
                d::blend_rows(lv, L.data() + shift, R.data() + shift, fast.data() + 1, n, a, b);
                d::blend_rows(d::simd_level::plain, L.data() + shift, R.data() + shift, plain.data() + 1, n, a, b);
                ASSERT_EQ(fast, plain) << "blend, length " << n << ", shift " << shift << ", a " << a;
                d::blend_rows(lv, L.data() + shift, L.data() + shift, fast.data() + 1, n, a, b);
                d::blend_rows(d::simd_level::plain, L.data() + shift, L.data() + shift, plain.data() + 1, n, a, b);
                ASSERT_EQ(fast, plain) << "blend of a row with itself, length " << n << ", a " << a;
            }
            // Horizontal samples: sorted source indices into a padded float row.
            const std::size_t S = n + 2;
            std::vector<float> P(S + 1);
            d::bytes_to_floats(lv, L.data(), P.data(), std::min(S + 1, L.size()));
            for (std::size_t k = 0; k < std::min(S + 1, L.size()); ++k) ASSERT_EQ(P[k], (float)L[k]) << k;
            for (std::size_t k = L.size(); k < S + 1; ++k) P[k] = (float)(rng() & 255U);
            std::vector<unsigned int> J(n);
            std::vector<float> A(n), B(n);
            for (std::size_t i = 0; i < n; ++i) {
                J[i] = (unsigned int)(i * S / (n + 1));
                A[i] = i % 7 == 0 ? 0.0f : unit(rng);
                B[i] = 1.0f - A[i];
            }
            std::vector<unsigned char> fast(n + 2, 0x5A), plain(n + 2, 0x5A);
            d::interpolate_row(lv, P.data(), J.data(), B.data(), A.data(), fast.data() + 1, n);
            d::interpolate_row(d::simd_level::plain, P.data(), J.data(), B.data(), A.data(), plain.data() + 1, n);
            ASSERT_EQ(fast, plain) << "interpolate, length " << n << ", shift " << shift;
            // The same samples read straight from the bytes (these J read within 16 bytes per
            // eight outputs), padded as P is and readable a run past the pad.
            std::vector<unsigned char> Q(shift + S + 1 + d::linear_run_bytes, 0xEE);
            for (std::size_t k = 0; k < S + 1; ++k) Q[shift + k] = (unsigned char)P[k];
            std::fill(fast.begin(), fast.end(), 0x5A);
            d::interpolate_bytes(lv, Q.data() + shift, J.data(), B.data(), A.data(), fast.data() + 1, n);
            ASSERT_EQ(fast, plain) << "interpolate bytes, length " << n << ", shift " << shift;
        }
}
TEST(ResizeKernels, VectorRowKernelsMatchThePlainForms) {
    for (const vexa_library::vexa::simd level : simd_levels()) {
        SCOPED_TRACE(simd_name(level));
        VectorRowKernelsMatchThePlainForms_at((d::simd_level)level);
    }
}

// Linear rows that shrink by ratios around 2, where eight outputs' samples stop fitting in the
// 16 bytes a vector of byte pairs is read from: the rows read straight as bytes and those
// converted to floats both match the reference, at every level and border condition, with
// widths that leave every tail of the vector loops.
TEST_F(ResizeTest, LinearRowsShrinkingNearTheByteRunLimit) {
    std::mt19937 rng(41);
    int narrow = 0, wide = 0;
    const unsigned int shapes[][2] = {{63, 32},  {66, 33},  {95, 48},  {47, 24},
                                      {129, 64}, {131, 65}, {200, 97}, {41, 20}};
    for (const auto& sh : shapes)
        for (int b : {-1, 0, 1}) {
            const d::linear_table tab = d::linear_positions(sh[0], sh[1], b);
            (tab.narrow ? narrow : wide) += 1;
            Vexa<unsigned char> img(sh[0], 3, 1, 2);
            randomize(img, rng);
            for (const vexa_library::vexa::simd level : simd_levels()) {
                SimdLimit limit(level);
                SCOPED_TRACE(::testing::Message()
                             << simd_name(level) << " " << sh[0] << " -> " << sh[1] << " border " << b);
                EXPECT_TRUE(same_image(img.get_resize((int)sh[1], 3, 1, 2, 3, b, false),
                                       resize_reference::get_resize(img, (int)sh[1], 3, 1, 2, 3, b, false)));
                EXPECT_TRUE(same_image(img.get_resize((int)sh[1], 2, 1, 2, 3, b, false),
                                       resize_reference::get_resize(img, (int)sh[1], 2, 1, 2, 3, b, false)));
            }
        }
    EXPECT_GT(narrow, 0);  // both forms were taken
    EXPECT_GT(wide, 0);
}

// The copying kernels of nearest sampling (and of whole-position linear rows) against their
// plain forms: doubling, taking every second value and sampling at precomputed offsets, for every
// length up to a few vector widths, at every alignment, with guard bytes around the output.
void VectorCopyKernelsMatchThePlainForms_at(d::simd_level lv) {
    std::mt19937 rng(8);
    for (std::size_t n = 0; n <= 70; ++n)
        for (std::size_t shift = 0; shift < 4; ++shift) {
            std::vector<unsigned char> src(2 * n + shift + 1);
            for (unsigned char& v : src) v = (unsigned char)rng();
            std::vector<unsigned char> fast(2 * n + 2, 0x3C), plain = fast;
            d::duplicate_each(lv, src.data() + shift, fast.data() + 1, n);
            d::duplicate_each(d::simd_level::plain, src.data() + shift, plain.data() + 1, n);
            ASSERT_EQ(fast, plain) << "doubling, length " << n << ", shift " << shift;
            std::fill(fast.begin(), fast.end(), 0x3C);
            std::fill(plain.begin(), plain.end(), 0x3C);
            d::take_even(lv, src.data() + shift, fast.data() + 1, n);
            for (std::size_t t = 0; t < n; ++t) plain[1 + t] = src[shift + 2 * t];
            ASSERT_EQ(fast, plain) << "halving, length " << n << ", shift " << shift;
            // Offsets anywhere in the row, repeated and out of order, in both index widths.
            std::vector<std::size_t> wide(n);
            std::vector<unsigned int> narrow(n);
            for (std::size_t x = 0; x < n; ++x) narrow[x] = (unsigned int)(wide[x] = rng() % (src.size() - shift));
            std::fill(fast.begin(), fast.end(), 0x3C);
            std::fill(plain.begin(), plain.end(), 0x3C);
            d::gather(lv, src.data() + shift, wide.data(), fast.data() + 1, n);
            d::gather(d::simd_level::plain, src.data() + shift, wide.data(), plain.data() + 1, n);
            ASSERT_EQ(fast, plain) << "sampling, length " << n << ", shift " << shift;
            std::fill(fast.begin(), fast.end(), 0x3C);
            d::gather(lv, src.data() + shift, narrow.data(), fast.data() + 1, n);
            ASSERT_EQ(fast, plain) << "sampling with 32-bit offsets, length " << n << ", shift " << shift;
        }
}
TEST(ResizeKernels, VectorCopyKernelsMatchThePlainForms) {
    for (const vexa_library::vexa::simd level : simd_levels()) {
        SCOPED_TRACE(simd_name(level));
        VectorCopyKernelsMatchThePlainForms_at((d::simd_level)level);
    }
}

// The vector line kernels of the moving average against their plain forms: the mean of two lines
// of a halving pass, and two weighted lines with each final scaling (quotient, or product with an
// exact reciprocal), with the weights the unit walk gives for a few ratios.
void VectorAverageLinesMatchThePlainForms_at(d::simd_level lv) {
    std::mt19937 rng(22);
    for (std::size_t n = 0; n <= 70; ++n)
        for (std::size_t shift = 0; shift < 4; ++shift) {
            std::vector<unsigned char> A(n + shift + 1), B(n + shift + 1);
            for (std::size_t k = 0; k < A.size(); ++k) { A[k] = (unsigned char)rng(); B[k] = (unsigned char)rng(); }
            std::vector<unsigned char> fast(n + 2, 0xC3), plain(n + 2, 0xC3);
            d::halve_lines(lv, A.data() + shift, B.data() + shift, fast.data() + 1, n);
            d::halve_lines(d::simd_level::plain, A.data() + shift, B.data() + shift, plain.data() + 1, n);
            ASSERT_EQ(fast, plain) << "halve, length " << n << ", shift " << shift;
            // Both axes halved at once: n outputs from 2n values of each row, against the pair
            // means of each row followed by the mean of the two.
            {
                std::vector<unsigned char> C(2 * n + shift), D(2 * n + shift);
                for (std::size_t k = 0; k < C.size(); ++k) {
                    C[k] = (unsigned char)rng();
                    D[k] = (unsigned char)rng();
                }
                std::fill(fast.begin(), fast.end(), 0xC3);
                std::fill(plain.begin(), plain.end(), 0xC3);
                d::halve_squares(lv, C.data() + shift, D.data() + shift, fast.data() + 1, n);
                for (std::size_t t = 0; t < n; ++t) {
                    const unsigned int x = (C[shift + 2 * t] + C[shift + 2 * t + 1]) / 2U;
                    const unsigned int y = (D[shift + 2 * t] + D[shift + 2 * t + 1]) / 2U;
                    plain[1 + t] = (unsigned char)((x + y) / 2U);
                }
                ASSERT_EQ(fast, plain) << "halve both axes, length " << n << ", shift " << shift;
            }
            // (S, N) pairs and one output cell of S units split as d0 + d1.
            const unsigned int cells[][3] = {{1024, 700, 700}, {1024, 1500, 1024}, {3, 2, 2}, {7, 3, 3}, {1024, 700, 324}};
            for (const auto& c : cells) {
                const unsigned int S = c[0], d0 = c[2] < S ? c[2] : S - 1, d1 = S - d0;
                d::weigh_lines<true>(lv, A.data() + shift, (float)d0, B.data() + shift, (float)d1, fast.data() + 1, n,
                                     d::area_divide{(float)S});
                d::weigh_lines<true>(d::simd_level::plain, A.data() + shift, (float)d0, B.data() + shift, (float)d1, plain.data() + 1, n,
                                           d::area_divide{(float)S});
                ASSERT_EQ(fast, plain) << "weigh by quotient, length " << n << ", S " << S << ", d0 " << d0;
            }
            d::weigh_lines<true>(lv, A.data() + shift, 3.0f, B.data() + shift, 1.0f, fast.data() + 1, n, d::area_multiply{0.25f});
            d::weigh_lines<true>(d::simd_level::plain, A.data() + shift, 3.0f, B.data() + shift, 1.0f, plain.data() + 1, n,
                                       d::area_multiply{0.25f});
            ASSERT_EQ(fast, plain) << "weigh by reciprocal, length " << n;
            // Row outputs of two weighted samples, as the slots of an enlarging row pass hold them
            // (unit weights summing to S = 5 per output, some outputs padded with weight 0).
            std::vector<float> P(n + 2);
            d::bytes_to_floats(lv, A.data(), P.data(), std::min(P.size(), A.size()));
            for (std::size_t k = A.size(); k < P.size(); ++k) P[k] = (float)(rng() & 255U);
            // Slot 0 of output t at t, slot 1 at n + t.
            std::vector<unsigned int> I(2 * n);
            std::vector<float> W(2 * n);
            for (std::size_t t = 0; t < n; ++t) {
                I[t] = (unsigned int)(t * (n + 1) / (n + 2));
                I[n + t] = I[t] + 1;
                W[t] = (float)(1 + rng() % 5);
                W[n + t] = 5.0f - W[t];
                if (W[n + t] == 0.0f) I[n + t] = 0;
            }
            d::weigh_slots<true>(lv, P.data(), I.data(), W.data(), 2, n, fast.data() + 1, d::area_divide{5.0f});
            d::weigh_slots<true>(d::simd_level::plain, P.data(), I.data(), W.data(), 2, n, plain.data() + 1, d::area_divide{5.0f});
            ASSERT_EQ(fast, plain) << "weigh pairs, length " << n;
        }
}
TEST(ResizeKernels, VectorAverageLinesMatchThePlainForms) {
    for (const vexa_library::vexa::simd level : simd_levels()) {
        SCOPED_TRACE(simd_name(level));
        VectorAverageLinesMatchThePlainForms_at((d::simd_level)level);
    }
}

// Row outputs of three to five weighted samples, as the slots of a shrinking row pass by a
// fractional ratio hold them (integer weights summing to S per output, trailing slots padded with
// weight 0): the vector form against the plain one and against the sums taken slot by slot.
void VectorAverageSlotsMatchThePlainForm_at(d::simd_level lv) {
    std::mt19937 rng(24);
    for (unsigned int K = 3; K <= 5; ++K)
        for (std::size_t n = 0; n <= 70; ++n) {
            const unsigned int S = 4 * K;
            std::vector<float> P(K * n + 1);
            for (float& p : P) p = (float)(rng() & 255U);
            std::vector<unsigned int> I(K * n, 0);
            std::vector<float> W(K * n, 0.0f);
            for (std::size_t t = 0; t < n; ++t) {
                unsigned int left = S;
                const unsigned int used = 1 + (unsigned int)(rng() % K);
                for (unsigned int q = 0; q < used; ++q) {
                    I[q * n + t] = (unsigned int)(K * t + q);
                    W[q * n + t] = (float)(q + 1 == used ? left : 1 + rng() % (left - (used - q - 1)));
                    left -= (unsigned int)W[q * n + t];
                }
            }
            std::vector<unsigned char> fast(n + 2, 0x96), plain = fast, slotwise = fast;
            const d::area_divide scale{(float)S};
            d::weigh_slots<true>(lv, P.data(), I.data(), W.data(), K, n, fast.data() + 1, scale);
            d::weigh_slots<true>(d::simd_level::plain, P.data(), I.data(), W.data(), K, n, plain.data() + 1, scale);
            std::vector<float> acc(n);
            for (std::size_t t = 0; t < n; ++t) acc[t] = 0.0f + P[I[t]] * W[t];
            for (unsigned int q = 1; q < K; ++q)
                for (std::size_t t = 0; t < n; ++t) acc[t] += P[I[q * n + t]] * W[q * n + t];
            for (std::size_t t = 0; t < n; ++t) slotwise[1 + t] = d::area_store<true, unsigned char>(scale(acc[t]));
            ASSERT_EQ(plain, slotwise) << K << " slots, length " << n;
            ASSERT_EQ(fast, plain) << K << " slots, length " << n;
        }
}
TEST(ResizeKernels, VectorAverageSlotsMatchThePlainForm) {
    for (const vexa_library::vexa::simd level : simd_levels()) {
        SCOPED_TRACE(simd_name(level));
        VectorAverageSlotsMatchThePlainForm_at((d::simd_level)level);
    }
}

// The vector horizontal pass of the bicubic method against the plain form: rows of taps as the
// row cache builds them (consecutive, repeated at the clamped ends, or the outside value at 0),
// also out of order, with values that leave every tap the minimum or the maximum, for every
// length up to a few vector widths, with guard values after each output array.
void VectorBicubicHorizontalPassMatchesThePlainForm_at(d::simd_level lv) {
    std::mt19937 rng(25);
    std::uniform_real_distribution<float> value(-40.0f, 300.0f), unit(0.0f, 1.0f);
    for (std::size_t n = 0; n <= 70; ++n) {
        const std::size_t width = n + 3;
        std::vector<float> P(width + 2);
        for (float& p : P) p = rng() % 4 == 0 ? (float)(rng() % 3) : value(rng);
        std::vector<unsigned int> ix(4 * n);
        std::vector<float> D(n), D2(n), D3(n);
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned int k = (unsigned int)(rng() % (width + 2));
            for (unsigned int q = 0; q < 4; ++q)
                ix[4 * i + q] = rng() % 5 == 0 ? (unsigned int)(rng() % (width + 2)) : std::min(k + q, (unsigned int)width + 1);
            D[i] = unit(rng);
            D2[i] = D[i] * D[i];
            D3[i] = D2[i] * D[i];
        }
        std::vector<float> fast(3 * (n + 1), -7.0f), plain = fast;
        d::cubic_horizontal(lv, P.data(), ix.data(), D.data(), D2.data(), D3.data(), fast.data(), fast.data() + n + 1,
                            fast.data() + 2 * (n + 1), n);
        d::cubic_horizontal(d::simd_level::plain, P.data(), ix.data(), D.data(), D2.data(), D3.data(), plain.data(),
                            plain.data() + n + 1, plain.data() + 2 * (n + 1), n);
        for (std::size_t i = 0; i < fast.size(); ++i) ASSERT_EQ(fast[i], plain[i]) << "length " << n << ", index " << i;
    }
}
TEST(ResizeKernels, VectorBicubicHorizontalPassMatchesThePlainForm) {
    for (const vexa_library::vexa::simd level : simd_levels()) {
        SCOPED_TRACE(simd_name(level));
        VectorBicubicHorizontalPassMatchesThePlainForm_at((d::simd_level)level);
    }
}

// The vector vertical pass of the bicubic method and its byte store against the plain forms, on
// rows of horizontal results such as the row cache holds (values beyond their min and max
// included, so that the clamping is exercised), for every length up to a few vector widths.
void VectorBicubicPassMatchesThePlainForm_at(d::simd_level lv) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> value(-40.0f, 300.0f), unit(0.0f, 1.0f);
    for (std::size_t n = 0; n <= 70; ++n) {
        std::vector<float> rows[12];
        for (auto& r : rows) { r.resize(n + 3); for (float& x : r) x = value(rng); }
        for (int q = 0; q < 4; ++q)
            for (std::size_t i = 0; i < n + 3; ++i) {
                // lo <= hi, as minima and maxima are.
                float& lo = rows[4 + q][i];
                float& hi = rows[8 + q][i];
                if (lo > hi) std::swap(lo, hi);
            }
        for (std::size_t shift = 0; shift < 3; ++shift) {
            const float *h[4], *lo[4], *hi[4];
            for (int q = 0; q < 4; ++q) { h[q] = rows[q].data() + shift; lo[q] = rows[4 + q].data() + shift; hi[q] = rows[8 + q].data() + shift; }
            const float t = unit(rng), t2 = t * t, t3 = t2 * t;
            std::vector<float> fast(n + 1, -1.0f), plain(n + 1, -1.0f);
            d::cubic_vertical(lv, h, lo, hi, t, t2, t3, fast.data(), n);
            d::cubic_vertical(d::simd_level::plain, h, lo, hi, t, t2, t3, plain.data(), n);
            for (std::size_t i = 0; i <= n; ++i) ASSERT_EQ(fast[i], plain[i]) << "length " << n << ", index " << i;
            // Clamped byte results, as the method stores them.
            std::vector<float> v(n);
            for (float& x : v) x = unit(rng) * 255.999f;
            std::vector<unsigned char> bytes(n + 2, 0x3C), expected(n + 2, 0x3C);
            d::store_clamped(lv, v.data(), bytes.data() + 1, n);
            for (std::size_t i = 0; i < n; ++i) expected[i + 1] = (unsigned char)(int)v[i];
            ASSERT_EQ(bytes, expected) << "store, length " << n;
        }
    }
}
TEST(ResizeKernels, VectorBicubicPassMatchesThePlainForm) {
    for (const vexa_library::vexa::simd level : simd_levels()) {
        SCOPED_TRACE(simd_name(level));
        VectorBicubicPassMatchesThePlainForm_at((d::simd_level)level);
    }
}

VEXA_EXACT_END
