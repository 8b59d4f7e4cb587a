// The error dialog's logo: its run-length records and their decoding.
#include <algorithm>
#include <vector>

#include "support.h"

using namespace vexa_library;

TEST(Logo, RecordsCoverExactlyTheImage) {
    // Every record's run counts; the runs end exactly at pixel 1520, with no record after that.
    static_assert(sizeof(vexa::logo40x38) % 4 == 0, "four bytes per record");
    const std::size_t count = sizeof(vexa::logo40x38) / 4;
    std::size_t total = 0;
    for (std::size_t r = 0; r < count; ++r) {
        EXPECT_GT(vexa::logo40x38[4 * r], 0) << "record " << r << " writes nothing";
        total += vexa::logo40x38[4 * r];
        if (r + 1 < count) {
            EXPECT_LT(total, 1520u) << "records after the last pixel";
        }
    }
    EXPECT_EQ(total, 1520u);
}

TEST(Logo, DecodedImageIsFortyByThirtyEightRGB) {
    const Vexa<unsigned char> logo = Vexa<unsigned char>::get_logo40x38();
    EXPECT_EQ(logo.width, 40u);
    EXPECT_EQ(logo.height, 38u);
    EXPECT_EQ(logo.depth, 1u);
    EXPECT_EQ(logo.dim, 3u);
    EXPECT_FALSE(logo.is_shared);
    // The logo sits on the dialog's gray: its corners are that gray, so no seam shows.
    for (unsigned int x : {0u, 39u})
        for (unsigned int y : {0u, 37u})
            for (unsigned int c = 0; c < 3; ++c) EXPECT_EQ(logo(x, y, 0, c), 200) << x << "," << y << "," << c;
    // And it is a picture: far more than a few colours.
    std::vector<unsigned int> colours;
    for (unsigned int y = 0; y < 38; ++y)
        for (unsigned int x = 0; x < 40; ++x)
            colours.push_back((unsigned)logo(x, y, 0, 0) << 16 | (unsigned)logo(x, y, 0, 1) << 8 | logo(x, y, 0, 2));
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 100);
}

TEST(Logo, DecodedPixelsFollowTheRecords) {
    // Pixel i takes the colour of the record whose run covers it, in storage order.
    const Vexa<unsigned char> logo = Vexa<unsigned char>::get_logo40x38();
    std::size_t pixel = 0;
    for (std::size_t r = 0; r < sizeof(vexa::logo40x38) / 4; ++r)
        for (unsigned int k = 0; k < vexa::logo40x38[4 * r]; ++k, ++pixel)
            for (unsigned int c = 0; c < 3; ++c)
                ASSERT_EQ(logo.data[c * 1520 + pixel], vexa::logo40x38[4 * r + 1 + c]) << pixel << "," << c;
}

TEST(Logo, CopiesAreIndependent) {
    Vexa<unsigned char> first = Vexa<unsigned char>::get_logo40x38();
    const Vexa<unsigned char> second = Vexa<unsigned char>::get_logo40x38();
    EXPECT_TRUE(same_image(first, second));
    EXPECT_NE(first.data, second.data);
    first.fill(7);
    const Vexa<unsigned char> third = Vexa<unsigned char>::get_logo40x38();
    EXPECT_TRUE(same_image(second, third));
}

TEST(Logo, OtherPixelTypesHoldTheSameValues) {
    const Vexa<unsigned char> bytes = Vexa<unsigned char>::get_logo40x38();
    const Vexa<float> floats = Vexa<float>::get_logo40x38();
    ASSERT_EQ(floats.size(), bytes.size());
    for (unsigned int k = 0; k < bytes.size(); ++k) ASSERT_EQ(floats.data[k], (float)bytes.data[k]);
}

TEST(LogoRuns, ZeroRunsWriteNothingAndDecodingStopsAtTheEnd) {
    // Four pixels; sentinels after each channel plane catch writes past the end.
    const unsigned char records[] = {
        0, 9, 9, 9,      // writes nothing
        1, 1, 2, 3,      // pixel 0
        2, 4, 5, 6,      // pixels 1 and 2
        5, 7, 8, 9,      // pixel 3 only: the run is cut at the end
        3, 99, 99, 99,   // after the end: not read
    };
    std::vector<unsigned char> planes(3 * 4 + 1, 0xEE);
    const std::size_t written = detail::decode_runs(records, 5, planes.data(), 4);
    EXPECT_EQ(written, 4u);
    const std::vector<unsigned char> expected = {1, 4, 4, 7, 2, 5, 5, 8, 3, 6, 6, 9, 0xEE};
    EXPECT_EQ(planes, expected);
}

TEST(LogoRuns, TooFewRecordsLeaveTheRestAlone) {
    const unsigned char records[] = {2, 10, 20, 30};
    std::vector<unsigned char> planes(9, 0);
    EXPECT_EQ(detail::decode_runs(records, 1, planes.data(), 3), 2u);
    EXPECT_EQ(planes, (std::vector<unsigned char>{10, 10, 0, 20, 20, 0, 30, 30, 0}));
}
