// TIFF files: the variants ImageMagick writes (sample sizes, floats, compressions, predictor,
// tiles, planes, white as zero, several pages) loaded and compared value by value with its
// listing and, for 8-bit files, with Pillow's decoding; round trips of every pixel type, channel
// count and compression, volumes as pages and lists as pages; files written here read by
// ImageMagick; damaged and unsupported files are clear errors.
#include <string>
#include <vector>

#include "io_support.h"
#include "support.h"

using namespace vexa_library;
using io_test::ScratchDir;

#ifdef vexa_use_tiff

namespace {

// The fixture adds nothing of its own: at() and dir_, which the tests use to name files in the
// scratch directory, come from its base.
class TiffTest : public io_test::FileTest {};

// Fills the buffer by linear index, so channels and slices get different values and a swapped
// plane or page shows in a comparison. The image must not be empty, because element 0 is written
// unconditionally, and maxval + 1 must not wrap to zero, because it is the divisor.
template <typename T>
Vexa<T> pattern(unsigned int w, unsigned int h, unsigned int d, unsigned int c, unsigned int maxval) {
    Vexa<T> img(w, h, d, c);
    // The unsigned product wraps modulo 2^32 and its low 7 bits are dropped. For k = 1 and maxval
    // 255, 2654435761 >> 7 is 20737779, and modulo 256 that gives 243.
    for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (T)((k * 2654435761U >> 7) % (maxval + 1));
    // Index 0 would otherwise be 0. Putting maxval there guarantees that the largest value occurs
    // even in a one-pixel image, and the tests rely on it to get 16-bit files when maxval is
    // 65535.
    img.data[0] = (T)maxval;
    return img;
}

// Slice z of a volume, as an image of its own.
template <typename T> Vexa<T> slice(const Vexa<T>& v, unsigned int z) {
    // The result has depth 1 but keeps all channels and the pixel type, so it can be compared
    // directly with a page loaded from a file.
    Vexa<T> s(v.width, v.height, 1, v.dim);
    for (unsigned int k = 0; k < v.dim; ++k)
        for (unsigned int y = 0; y < v.height; ++y)
            for (unsigned int x = 0; x < v.width; ++x) s(x, y, 0, k) = v(x, y, z, k);
    return s;
}

// Whether a statement throws a VexaIOException whose message begins so.
#define EXPECT_THROW_PREFIX(statement, prefix)                                                                \
    do {                                                                                                      \
        std::string vexa_message_;                                                                            \
        try {                                                                                                 \
            statement;                                                                                        \
        } catch (const VexaIOException& e) {                                                                  \
            vexa_message_ = e.message;                                                                        \
        }                                                                                                     \
        EXPECT_EQ(vexa_message_.substr(0, std::string(prefix).size()), std::string(prefix)) << vexa_message_; \
    } while (0)

}  // namespace

TEST_F(TiffTest, FilesWrittenByImageMagickLoadValueByValue) {
    if (io_test::convert_program().empty()) GTEST_SKIP() << "skipped: ImageMagick's convert is not installed";
    const std::string source = at("source.png");
    // 37 and 19 are not multiples of 16, so the 16x16 tile variants below have partly filled tiles
    // at the right (37 = 2 * 16 + 5) and at the bottom (19 = 16 + 3).
    ASSERT_TRUE(io_test::write_plasma(source, 37, 19, 16));
    struct Case {
        std::vector<std::string> options;  // between the source and the output
        const char* name;
        // The channel count follows from the options: the source has colour and alpha, so 4 remain
        // by default, "-alpha off" leaves 3, grey with alpha is 2 and grey without it is 1.
        unsigned int channels, depth;  // depth of the listing compared with
        // It also marks the float cases: any scale other than 1 is taken below to mean a file of
        // floating-point samples.
        double scale;                  // of the listing's values (floats are fractions)
    };
    const std::vector<std::string> grey = {"-alpha", "off", "-colorspace", "gray"};
    // The first list is taken by value, so the shared grey options stay unchanged for the next
    // case. They come before the options of b on the command line.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases = {
        {with(grey, {"-depth", "8", "-compress", "none"}), "a.tif", 1, 8, 1},
        {with(grey, {"-depth", "16", "-compress", "lzw"}), "b.tif", 1, 16, 1},
        {{"-alpha", "off", "-depth", "8", "-compress", "lzw", "-define", "tiff:predictor=2"}, "c.tif", 3, 8, 1},
        {{"-depth", "8", "-compress", "zip"}, "d.tif", 4, 8, 1},
        {{"-depth", "16", "-compress", "zip", "-define", "tiff:predictor=2"}, "e.tif", 4, 16, 1},
        {{"-alpha", "off", "-depth", "8", "-compress", "rle"}, "f.tif", 3, 8, 1},  // PackBits
        {{"-colorspace", "gray", "-depth", "8"}, "g.tif", 2, 8, 1},
        {{"-alpha", "off", "-depth", "8", "-define", "tiff:tile-geometry=16x16"}, "h.tif", 3, 8, 1},
        {{"-depth", "16", "-interlace", "plane", "-compress", "lzw"}, "i.tif", 4, 16, 1},
        {{"-alpha", "off", "-depth", "8", "-interlace", "plane", "-define", "tiff:tile-geometry=16x16"},
         "j.tif",
         3,
         8,
         1},
        {with(grey, {"-depth", "8", "-define", "tiff:photometric=min-is-white"}), "k.tif", 1, 8, 1},
        {with(grey, {"-depth", "16", "-define", "tiff:photometric=min-is-white", "-compress", "zip"}), "l.tif", 1, 16,
         1},
        {{"-alpha", "off", "-depth", "32", "-define", "quantum:format=floating-point"}, "m.tif", 3, 16, 1.0 / 65535},
        {{"-depth", "32", "-define", "quantum:format=floating-point", "-compress", "zip"}, "n.tif", 4, 16, 1.0 / 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = io_test::magick_variant(dir_, source, c.options, c.name);
        // An assertion here ends the whole test, not just this case, so the later variants are not
        // tried once a conversion fails.
        ASSERT_FALSE(name.empty());
        const bool floating = c.scale != 1;
        // A float image can hold 8-bit, 16-bit and float samples without loss, so one type serves
        // all the variants.
        Vexa<float> img;
        img.load(name.c_str());
        ASSERT_EQ(img.dim, c.channels);
        EXPECT_EQ(img.depth, 1u);
        // Integer files must match exactly. Float files are listed as 16-bit integers, where 65535
        // stands for 1.0; one listing step is about 1.5e-5, so the tolerance of 1e-4 covers the
        // rounding.
        EXPECT_TRUE(io_test::matches_listing(img, io_test::listing_of(name, c.depth), floating ? 1e-4 : 0, c.scale));
        if (c.depth == 8 && !floating) {
            const Vexa<unsigned char> bytes = Vexa<unsigned char>::get_load(name.c_str());
            EXPECT_TRUE(same_image(Vexa<float>(bytes), img));
            io_test::Listing l;
            // Pillow is an optional second reference: without a Python that has it, or when it
            // gives no listing for the file, the comparison is passed over without failing.
            if (!io_test::pillow_python().empty() && io_test::pillow_listing(name, l)) {
                EXPECT_TRUE(io_test::matches_listing(bytes, l, 0));
            }
        }
    }
    // Several pages: the slices of a volume, or the images of a list (of any sizes).
    ASSERT_TRUE(io_test::convert({source, "-alpha", "off", "-depth", "8", "(", "+clone", "-negate", ")", "(", "+clone",
                                  "-rotate", "90", ")", at("pages.tif")}));
    VexaList<unsigned char> list;
    list.load(at("pages.tif").c_str());
    ASSERT_EQ(list.size, 3u);
    // The last page was turned by 90 degrees, so the 37 x 19 source is 19 x 37 here, while pages 0
    // and 1 keep the original size.
    EXPECT_EQ(list[2].width, 19u);
    EXPECT_EQ(list[2].height, 37u);
    for (unsigned int k = 0; k < 3; ++k) {
        EXPECT_TRUE(io_test::matches_listing(
            list[k], io_test::listing_of(at("pages.tif") + "[" + std::to_string(k) + "]", 8), 0))
            << k;
    }
    // A volume has one width and height for all its slices. Page 1 agrees with page 0, so the
    // message names page 2 as the first that differs.
    EXPECT_THROW_MSG(Vexa<unsigned char>::get_load(at("pages.tif").c_str()), VexaIOException,
                     "Vexa<unsigned char>::get_load() : File '" + at("pages.tif") +
                         "' has pages of different sizes (37 x 19 x 3 on page 0, 19 x 37 x 3 on page 2): load it into "
                         "a VexaList.");
    ASSERT_TRUE(
        io_test::convert({source, "-alpha", "off", "-depth", "8", "(", "+clone", "-negate", ")", at("two.tif")}));
    const Vexa<unsigned char> volume = Vexa<unsigned char>::get_load(at("two.tif").c_str());
    ASSERT_EQ(volume.depth, 2u);
    // Slice z corresponds to page z, both counted from 0; the "[1]" suffix makes ImageMagick read
    // that page alone.
    EXPECT_TRUE(io_test::matches_listing(slice(volume, 1), io_test::listing_of(at("two.tif") + "[1]", 8), 0));
}

TEST_F(TiffTest, RoundTripsOfEveryTypeChannelCountAndCompression) {
    for (const char* format : {"tiff", "tiff-none", "tiff-lzw", "tiff-deflate", "tiff-packbits"})
        for (unsigned int c = 1; c <= 4; ++c)
            for (unsigned int maxval : {255U, 65535U}) {
                SCOPED_TRACE(std::string(format) + ", channels " + std::to_string(c) + ", maxval " +
                             std::to_string(maxval));
                const Vexa<unsigned int> img = pattern<unsigned int>(29, 11, 1, c, maxval);
                img.save(at("r.tif").c_str(), -1, format);
                EXPECT_TRUE(same_image(Vexa<unsigned int>::get_load(at("r.tif").c_str()), img));
                // The sample size in the file follows the values and not the pixel type: the same
                // unsigned int image gives a file that bytes can load when its maximum is 255, and
                // one that they must refuse when it is 65535.
                if (maxval == 255) {
                    EXPECT_TRUE(
                        same_image(Vexa<unsigned char>::get_load(at("r.tif").c_str()), Vexa<unsigned char>(img)));
                } else {
                    EXPECT_THROW_PREFIX(Vexa<unsigned char>::get_load(at("r.tif").c_str()),
                                        "Vexa<unsigned char>::get_load() : File '" + at("r.tif") +
                                            "' holds 16-bit values, which an unsigned char image cannot hold");
                }
                // Floats are kept exactly, whatever they are.
                Vexa<float> floats = pattern<float>(29, 11, 1, c, maxval);
                // A negative, a tiny and a very large value: none would survive a conversion to 8-
                // or 16-bit integers, so equality after loading shows that the samples were stored
                // as floats.
                floats.data[1] = -1.5f;
                floats.data[2] = 1e-30f;
                floats.data[3] = 3.25e9f;
                floats.save(at("f.tif").c_str(), -1, format);
                EXPECT_TRUE(same_image(Vexa<float>::get_load(at("f.tif").c_str()), floats));
            }
    // The compressions differ: a smooth picture is smaller compressed.
    Vexa<unsigned char> smooth(200, 100, 1, 3);
    // The index modulo the width, divided by 4, gives a ramp from 0 to 49 in steps four pixels
    // wide: k = 7 gives 1, 199 gives 49 and 200 starts again at 0. Each row and channel repeats
    // it, which gives the compressors something to shorten.
    for (unsigned int k = 0; k < smooth.size(); ++k) smooth.data[k] = (unsigned char)(k % 200 / 4);
    std::vector<std::size_t> sizes;
    for (const char* format : {"tiff-none", "tiff-lzw", "tiff-deflate", "tiff-packbits"}) {
        smooth.save(at("s.tif").c_str(), -1, format);
        sizes.push_back(io_test::read_file(at("s.tif")).size());
    }
    // The raw samples take 200 * 100 * 3 = 60000 bytes, and the header and directory come on top.
    // This also confirms that "tiff-none" does not compress, which the halves below depend on.
    EXPECT_GT(sizes[0], 60000u);
    for (std::size_t k = 1; k < sizes.size(); ++k) EXPECT_LT(sizes[k], sizes[0] / 2) << k;
}

TEST_F(TiffTest, VolumesAndListsArePages) {
    const Vexa<unsigned int> volume = pattern<unsigned int>(9, 5, 4, 3, 65535);
    volume.save(at("v.tif").c_str());
    EXPECT_TRUE(same_image(Vexa<unsigned int>::get_load(at("v.tif").c_str()), volume));
    // The same file is read a second way: what loads as one volume of depth 4 must load into a
    // list as four images, in slice order.
    VexaList<unsigned int> pages;
    pages.load(at("v.tif").c_str());
    ASSERT_EQ(pages.size, 4u);
    for (unsigned int z = 0; z < 4; ++z) EXPECT_TRUE(same_image(pages[z], slice(volume, z))) << z;
    // A list of images of different sizes and channels, one file.
    VexaList<float> list;
    list.insert(pattern<float>(3, 2, 1, 1, 255), ~0U, false);
    list.insert(pattern<float>(7, 9, 1, 4, 65535), ~0U, false);
    list.insert(pattern<float>(1, 1, 1, 2, 9), ~0U, false);
    list.save(at("l.tif").c_str(), -1, "tiff-deflate");
    // The list must go into the one named file, not into a numbered file for each image, whose
    // first name would be this one.
    EXPECT_EQ(io_test::listing(dir_.path()).count("l_000000.tif"), 0u);
    VexaList<float> back;
    back.load(at("l.tif").c_str());
    ASSERT_EQ(back.size, 3u);
    for (unsigned int k = 0; k < 3; ++k) EXPECT_TRUE(same_image(back[k], list[k])) << k;
    if (!io_test::convert_program().empty()) {
        std::string count;
        // ImageMagick expands "%n" to the number of images and prints the format once per image,
        // so three pages give the line three times; only the first is compared.
        ASSERT_TRUE(io_test::convert({at("l.tif"), "-format", "%n\\n", "info:"}, &count));
        EXPECT_EQ(count.substr(0, 2), "3\n");
    }
}

TEST_F(TiffTest, FilesWrittenHereAreReadBackByImageMagick) {
    if (io_test::convert_program().empty()) GTEST_SKIP() << "skipped: ImageMagick's convert is not installed";
    for (unsigned int c = 1; c <= 4; ++c)
        for (unsigned int maxval : {255U, 65535U}) {
            SCOPED_TRACE(std::to_string(c) + " channels, maxval " + std::to_string(maxval));
            const Vexa<unsigned int> img = pattern<unsigned int>(17, 9, 1, c, maxval);
            img.save(at("w.tif").c_str());
            // The listing depth has to match the sample size that save() picks, which is 16 bits
            // once a value exceeds 255.
            EXPECT_TRUE(io_test::matches_listing(img, io_test::listing_of(at("w.tif"), maxval > 255 ? 16 : 8), 0));
        }
    Vexa<float> floats = pattern<float>(7, 5, 1, 3, 255);
    // Brings the values into 0 to 1, the range that ImageMagick maps onto its integer scale. For
    // example 243 / 255 is listed at 16 bits as 62451, and 62451 / 65535 is the same fraction.
    for (unsigned int k = 0; k < floats.size(); ++k) floats.data[k] /= 255;
    floats.save(at("f.tif").c_str());
    EXPECT_TRUE(io_test::matches_listing(floats, io_test::listing_of(at("f.tif"), 16), 1e-4, 1.0 / 65535));
}

TEST_F(TiffTest, DamagedAndUnsupportedFilesAreClearErrors) {
    const std::string name = at("bad.tif");
    const std::string who = "Vexa<float>::load() : File '" + name + "' ";
    pattern<unsigned char>(40, 30, 1, 3, 255).save(name.c_str(), -1, "tiff-lzw");
    // Kept in memory because the file is overwritten by each damaged version; the truncated one is
    // cut from this copy.
    const std::string good = io_test::read_file(name);
    // Its compressed pixel data (from byte 8 on, before the directory) overwritten.
    std::string damaged = good;
    // Exactly as many bytes are put in as are taken out, so the directory keeps its offset and
    // stays readable, and the error arises only when the strip is decoded.
    damaged.replace(8, 100, std::string(100, '\xFF'));
    io_test::write_file(name, damaged);
    // A small image with content, so that the size checks after the failed loads can show that it
    // was not replaced or emptied.
    Vexa<float> img(2, 2, 1, 1, 5);
    EXPECT_THROW_PREFIX(img.load(name.c_str()), who + "has damaged strip data (");
    EXPECT_EQ(img.size(), 4u);
    // A classic TIFF header has 8 bytes, the last four being the offset of the first directory, so
    // 6 bytes cut that offset in half.
    io_test::write_file(name, good.substr(0, 6));
    EXPECT_THROW_PREFIX(img.load(name.c_str()), who + "is not a readable TIFF file (");
    io_test::write_file(name, "II*\0garbage and more garbage");
    EXPECT_THROW_PREFIX(img.load(name.c_str()), who + "is not a readable TIFF file (");
    io_test::write_file(name, "");
    EXPECT_THROW_MSG(img.load(name.c_str()), VexaIOException, who + "is empty.");
    EXPECT_EQ(img.size(), 4u);
    if (!io_test::convert_program().empty()) {
        ASSERT_TRUE(
            io_test::convert({"-size", "4x4", "gradient:", "-depth", "16", "-define", "quantum:format=signed", name}));
        // The sample size of 16 bits is itself supported; it is the signed format that is refused,
        // and the message names both along with the page.
        EXPECT_THROW_MSG(img.load(name.c_str()), VexaIOException,
                         who +
                             "has signed samples of 16 bits on page 0, which are not supported (8- or 16-bit "
                             "unsigned, 32-bit float).");
        ASSERT_TRUE(io_test::convert({"-size", "4x4", "gradient:", "-colorspace", "cmyk", name}));
        // CMYK samples are refused rather than loaded as four channels, which could be mistaken
        // for RGB with alpha.
        EXPECT_THROW_MSG(img.load(name.c_str()), VexaIOException,
                         who + "has the photometric interpretation 5 on page 0, which is not supported (grey or RGB).");
    }
    // What TIFF cannot hold here.
    EXPECT_THROW_MSG(
        Vexa<unsigned char>(2, 2, 1, 5).save(name.c_str()), VexaIOException,
        "Vexa<unsigned char>::save() : File '" + name + "' cannot hold 5 channels as TIFF, which holds 1 to 4.");
    // An empty list has no page to write, so saving it is an error, unlike loading or saving a
    // list with a single image.
    EXPECT_THROW_MSG(VexaList<unsigned char>().save(name.c_str()), VexaIOException,
                     "VexaList<unsigned char>::save() : File '" + name + "' cannot be written from an empty list.");
}

#endif
