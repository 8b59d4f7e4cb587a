// WebP files: lossy and lossless files ImageMagick writes, with and without alpha, loaded and
// compared with ImageMagick's and Pillow's decodings; lossless round trips of every channel count
// keep every value, lossy ones stay close and grow with the quality; files written here read by
// ImageMagick; chunks other than the image's are passed over; damaged, animated and oversized
// files are clear errors.
#include <cmath>
#include <string>
#include <vector>

#include "io_support.h"
#include "support.h"

using namespace vexa_library;
using io_test::ScratchDir;

#ifdef vexa_use_webp

namespace {

// Adds nothing of its own: the name groups these tests, and the dir_ used below is inherited from
// the shared fixture.
class WebpTest : public io_test::FileTest {};

// A smooth picture with detail: what lossy coding is made for.
Vexa<unsigned char> picture(unsigned int w, unsigned int h, unsigned int c) {
    // Values run from 28 to 234 (128 plus or minus 100, plus 0 to 6), so the cast never wraps. The
    // channel index shifts the phase, so swapped channels would show. An alpha channel made here
    // is never fully transparent or fully opaque; tests that need those values write them
    // afterwards.
    Vexa<unsigned char> img(w, h, 1, c);
    for (unsigned int k = 0; k < c; ++k)
        for (unsigned int y = 0; y < h; ++y)
            for (unsigned int x = 0; x < w; ++x)
                img(x, y, 0, k) = (unsigned char)(128 + 100 * std::sin(0.11 * x + 0.07 * y + k) + ((x * y) % 7));
    return img;
}

using io_test::le32;

}  // namespace

TEST_F(WebpTest, FilesWrittenByImageMagickLoadAsImageMagickAndPillowDecodeThem) {
    if (io_test::convert_program().empty()) GTEST_SKIP() << "skipped: ImageMagick's convert is not installed";
    const std::string source = at("source.png");
    ASSERT_TRUE(io_test::write_plasma(source, 45, 29, 8));
    struct Case {
        std::vector<std::string> options;
        const char* name;
        unsigned int channels;
    };
    // The order of the names matters: the check against the source below runs for names that
    // compare as at least "c", so the lossless cases must sort from "c" on and the lossy ones
    // before it.
    const Case cases[] = {
        {{"-alpha", "off", "-quality", "80"}, "a.webp", 3},
        {{"-quality", "60"}, "b.webp", 4},
        {{"-alpha", "off", "-define", "webp:lossless=true"}, "c.webp", 3},
        {{"-define", "webp:lossless=true"}, "d.webp", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = io_test::magick_variant(dir_, source, c.options, c.name);
        ASSERT_FALSE(name.empty());
        const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(name.c_str());
        // Fatal, because the loops below index the source by this image's channel numbers.
        ASSERT_EQ(img.dim, c.channels);
        EXPECT_TRUE(io_test::matches_listing(img, io_test::listing_of(name, 8), 0));
        io_test::Listing l;
        // Pillow is optional: without it the ImageMagick comparison still counts.
        if (!io_test::pillow_python().empty()) {
            ASSERT_TRUE(io_test::pillow_listing(name, l));
            EXPECT_TRUE(io_test::matches_listing(img, l, 0));
        }
        // A lossless file holds the source's values (but the colour of transparent pixels, which
        // ImageMagick's encoder does not keep).
        if (std::string(c.name) >= "c") {
            const Vexa<unsigned char> original = Vexa<unsigned char>::get_load(source.c_str());
            // Alpha is compared at every pixel, colour only where the source's alpha is not zero.
            // With three channels the first test is already true, so the source's alpha is never
            // read.
            for (unsigned int k = 0; k < img.dim; ++k)
                for (unsigned int y = 0; y < img.height; ++y)
                    for (unsigned int x = 0; x < img.width; ++x)
                        if (img.dim == 3 || original(x, y, 0, 3) || k == 3) {
                            ASSERT_EQ(img(x, y, 0, k), original(x, y, 0, k)) << x << "," << y << "," << k;
                        }
        }
    }
}

TEST_F(WebpTest, LosslessKeepsEveryValueAndLossyStaysClose) {
    for (unsigned int c = 1; c <= 4; ++c) {
        SCOPED_TRACE(c);
        Vexa<unsigned char> img = picture(61, 37, c);
        // Alpha with fully transparent pixels, whose colour the lossless file keeps too.
        if (c == 2 || c == 4)
            for (unsigned int x = 0; x < 61; ++x) img(x, 3, 0, c - 1) = 0;
        // The format name is needed for a lossless file: the extension alone, as in the quality
        // loop below, gives a lossy one.
        img.save(at("l.webp").c_str(), -1, "webp-lossless");
        const Vexa<unsigned char> back = Vexa<unsigned char>::get_load(at("l.webp").c_str());
        // Files load as three or four channels, never one or two: grey comes back as 3 and grey
        // with alpha as 4.
        ASSERT_EQ(back.dim, c == 2 || c == 4 ? 4u : 3u);
        const unsigned int colour = c >= 3 ? 1 : 0;  // grey is saved as three equal channels
        for (unsigned int k = 0; k < back.dim; ++k)
            for (unsigned int y = 0; y < img.height; ++y)
                for (unsigned int x = 0; x < img.width; ++x) {
                    // Maps a loaded channel to the one it was saved from. For c = 2, channels 0, 1
                    // and 2 all come from 0 and channel 3 from 1; for c = 4 each channel maps to
                    // itself.
                    const unsigned int from = k == 3 ? c - 1 : k * colour;
                    ASSERT_EQ(back(x, y, 0, k), img(x, y, 0, from)) << x << "," << y << "," << k;
                }
        // Lossy: close, and closer and larger at a higher quality.
        double error[2];
        std::size_t size[2];
        const int qualities[2] = {30, 95};
        for (int q = 0; q < 2; ++q) {
            img.save(at("q.webp").c_str(), qualities[q]);
            // Read before the next round, which overwrites the same file.
            size[q] = io_test::read_file(at("q.webp")).size();
            const Vexa<unsigned char> lossy = Vexa<unsigned char>::get_load(at("q.webp").c_str());
            ASSERT_EQ(lossy.dim, back.dim);
            // The reference is the lossless copy, already proved equal to the picture and already
            // expanded to the loaded channel count, so both sides take the same indices.
            double sum = 0;
            for (unsigned int k = 0; k < lossy.dim; ++k)
                for (unsigned int y = 0; y < img.height; ++y)
                    for (unsigned int x = 0; x < img.width; ++x)
                        sum += std::fabs((double)lossy(x, y, 0, k) - back(x, y, 0, k));
            // Mean absolute difference per value, over all channels, alpha included.
            error[q] = sum / lossy.size();
        }
        // Only quality 95 has an absolute bound; quality 30 just has to be worse and smaller.
        EXPECT_LT(error[1], 2.5);
        EXPECT_LT(error[1], error[0]);
        EXPECT_GT(size[1], size[0]);
    }
    // An opaque alpha channel is kept (libwebp alone would leave it out), lossy or lossless.
    Vexa<unsigned char> opaque = picture(9, 7, 4);
    // Channels are stored one after another, so with 9 x 7 = 63 pixels alpha starts at 3 * 63.
    for (unsigned int k = 0; k < 63; ++k) opaque.data[3 * 63 + k] = 255;
    for (const char* format : {"webp", "webp-lossless"}) {
        opaque.save(at("o.webp").c_str(), -1, format);
        const Vexa<unsigned char> back = Vexa<unsigned char>::get_load(at("o.webp").c_str());
        ASSERT_EQ(back.dim, 4u) << format;
        for (unsigned int k = 0; k < 63; ++k) EXPECT_EQ(back.data[3 * 63 + k], 255) << format;
        if (!io_test::convert_program().empty()) {
            EXPECT_TRUE(io_test::matches_listing(back, io_test::listing_of(at("o.webp"), 8), 0)) << format;
        }
    }
    // Other pixel types: saturated to 8 bits.
    Vexa<float> floats(3, 1, 1, 3);
    // Stored by channel: the first three values are the first channel's three pixels. Out-of-range
    // values clamp instead of wrapping (300 gives 255, not 44), and fractions are cut off, not
    // rounded (17.9 gives 17).
    const float values[] = {-4.f, 0.5f, 300.f, 255.f, 17.9f, 70000.f, 1.f, 2.f, 3.f};
    std::memcpy(floats.data, values, sizeof(values));
    floats.save(at("f.webp").c_str(), -1, "webp-lossless");
    const Vexa<unsigned int> ints = Vexa<unsigned int>::get_load(at("f.webp").c_str());
    const unsigned int expected[] = {0, 0, 255, 255, 17, 255, 1, 2, 3};
    for (unsigned int k = 0; k < 9; ++k) EXPECT_EQ(ints.data[k], expected[k]) << k;
}

TEST_F(WebpTest, FilesWrittenHereAreReadBackByImageMagick) {
    if (io_test::convert_program().empty()) GTEST_SKIP() << "skipped: ImageMagick's convert is not installed";
    // Only the counts that load unchanged, so the picture itself can be compared with
    // ImageMagick's reading.
    for (unsigned int c : {3U, 4U}) {
        const Vexa<unsigned char> img = picture(33, 21, c);
        img.save(at("w.webp").c_str(), -1, "webp-lossless");
        EXPECT_TRUE(io_test::matches_listing(img, io_test::listing_of(at("w.webp"), 8), 0)) << c;
        img.save(at("y.webp").c_str(), 80);
        // Lossy coding changes the values, so the two decodings of the file are compared with each
        // other, not with the picture.
        EXPECT_TRUE(io_test::matches_listing(Vexa<unsigned char>::get_load(at("y.webp").c_str()),
                                             io_test::listing_of(at("y.webp"), 8), 0))
            << c;
    }
}

TEST_F(WebpTest, ChunksBesideTheImageArePassedOver) {
    // A lossy file with alpha (VP8X, ALPH, VP8), rebuilt with a colour profile before and EXIF
    // after the image's chunks, of odd sizes (so padded): it loads as before.
    const Vexa<unsigned char> img = picture(20, 10, 4);
    img.save(at("a.webp").c_str(), 70);
    const std::string file = io_test::read_file(at("a.webp"));
    // The slicing below relies on this layout: 12 bytes of RIFF header, then a VP8X chunk of 8
    // header and 10 payload bytes, so the remaining chunks start at 30.
    ASSERT_EQ(file.substr(12, 4), "VP8X");
    const std::string vp8x = file.substr(12, 18), rest = file.substr(30);
    // The size field gives the unpadded length, 5001; the zero byte after it only brings the next
    // chunk to an even offset. A reader that skipped just 5001 bytes would misread every later
    // chunk.
    const std::string iccp = "ICCP" + le32(5001) + std::string(5001, 'p') + std::string(1, '\0');
    const std::string exif = "EXIF" + le32(3) + "abc" + std::string(1, '\0');
    std::string body = "WEBP" + vp8x + iccp + rest + exif;
    // The body starts at "WEBP", so the flags, the first payload byte of VP8X, are at 4 + 8. They
    // are OR-ed in to keep the alpha flag already set.
    body[4 + 8] |= 0x20 | 0x08;  // the VP8X flags of a profile and EXIF
    // The RIFF size counts everything after itself, "WEBP" included, which is exactly the body.
    io_test::write_file(at("b.webp"), "RIFF" + le32((unsigned int)body.size()) + body);
    EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(at("b.webp").c_str()),
                           Vexa<unsigned char>::get_load(at("a.webp").c_str())));
    if (!io_test::convert_program().empty()) {
        EXPECT_TRUE(io_test::matches_listing(Vexa<unsigned char>::get_load(at("b.webp").c_str()),
                                             io_test::listing_of(at("b.webp"), 8), 0));
    }
}

TEST_F(WebpTest, DamagedAnimatedAndOversizedFilesAreClearErrors) {
    const Vexa<unsigned char> img = picture(40, 30, 3);
    img.save(at("good.webp").c_str(), 80);
    const std::string good = io_test::read_file(at("good.webp"));
    img.save(at("lossless.webp").c_str(), -1, "webp-lossless");
    const std::string lossless = io_test::read_file(at("lossless.webp"));
    std::string damaged = good;
    // The first 40 bytes stay intact, covering the RIFF header, the chunk header and the frame
    // header with its dimensions, so the failure arises in decoding the pixels and not in parsing
    // the file.
    for (std::size_t k = 40; k < damaged.size(); ++k) damaged[k] = (char)(damaged[k] ^ 0x5A);
    // The explicit length 10 keeps the embedded zeros, at which a plain C string would end. The
    // flag byte 0x02 marks an animation, and the two 9s are a 10 x 10 canvas stored minus one.
    // There are no frame chunks.
    std::string vp8x_animation = "WEBPVP8X" + le32(10) + std::string("\x02\0\0\0\x09\0\0\x09\0\0", 10);
    struct Case {
        const char* what;
        std::string bytes;
        // The end of the expected message, after the quoted file name.
        std::string reason;
    };
    // In "riff size" the declared 20 bytes end at offset 28, inside the VP8 chunk whose payload
    // starts at 20; its length is good.size() - 20 only while that payload is even and so
    // unpadded. In "lossless header", byte 20 is the signature byte that opens the lossless
    // payload. "no image" holds one unknown empty chunk, which is passed over until the file runs
    // out.
    const Case cases[] = {
        {"signature", "RIFX" + good.substr(4), "is not a WebP file (bad signature)."},
        {"cut header", good.substr(0, 10), "is truncated: its header ends early."},
        {"cut data", good.substr(0, good.size() - 40), "is truncated: its image data end early."},
        {"riff size", good.substr(0, 4) + le32(20) + good.substr(8),
         "has a chunk 'VP8 ' of " + std::to_string(good.size() - 20) + " bytes beyond the end its header declares."},
        {"damaged", damaged, "cannot be decoded (incomplete data)."},
        {"lossless header", lossless.substr(0, 20) + "\x30" + lossless.substr(21),
         "has a damaged lossless bitstream header."},
        {"animation", "RIFF" + le32((unsigned int)vp8x_animation.size()) + vp8x_animation,
         "is an animation, which is not supported."},
        {"no image", "RIFF" + le32(12) + "WEBPXYZW" + le32(0), "is truncated: it ends before its image data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = at("bad.webp");
        io_test::write_file(name, c.bytes);
        // Starts with a known shape, so that the size check after the throw shows a failed load
        // did not resize it.
        Vexa<unsigned char> target(2, 2, 1, 1, 9);
        EXPECT_THROW_MSG(target.load(name.c_str()), VexaIOException,
                         "Vexa<unsigned char>::load() : File '" + name + "' " + c.reason);
        EXPECT_EQ(target.size(), 4u);
    }
    const std::string name = at("out.webp");
    // One past the limit in width only; a height of 1 keeps the image small. Each of these three
    // saves breaks a single limit by one, so no other check can be the one that throws.
    EXPECT_THROW_MSG(Vexa<unsigned char>(16384, 1, 1, 3).save(name.c_str()), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + name +
                         "' cannot hold 16384 x 1 pixels as WebP, which holds at most 16383 x 16383.");
    EXPECT_THROW_MSG(
        Vexa<unsigned char>(2, 2, 1, 3).save(name.c_str(), 101), VexaIOException,
        "Vexa<unsigned char>::save() : File '" + name + "' cannot be written at the WebP quality 101 (1 to 100).");
    EXPECT_THROW_MSG(
        Vexa<unsigned char>(2, 2, 1, 5).save(name.c_str()), VexaIOException,
        "Vexa<unsigned char>::save() : File '" + name + "' cannot hold 5 channels as WebP, which holds 1 to 4.");
}

#endif
