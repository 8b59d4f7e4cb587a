// Loads with options: 16-bit files scaled into unsigned char images (every format that has 16
// bits) against the rounding formula, 8-bit and float files as without the option; pictures of
// every format but JPEG reduced by the mean of their blocks, against a reference loop; an
// invalid reduction refused. (JPEG's reduction while decoding is tested in test_jpeg.cpp.)
#include <string>
#include <vector>

#include "io_support.h"
#include "support.h"

using namespace vexa_library;
using io_test::ScratchDir;

namespace {

class LoadOptionsTest : public io_test::FileTest {};

Vexa<unsigned int> pattern(unsigned int w, unsigned int h, unsigned int c, unsigned int maxval) {
    Vexa<unsigned int> img(w, h, 1, c);
    for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (k * 2654435761U >> 7) % (maxval + 1);
    img.data[0] = maxval;
    img.data[1] = 0;
    img.data[2] = 128;  // 128 * 255 / 65535 = 0.498: rounds to 0; 129 gives 1
    img.data[3] = 129;
    return img;
}

}  // namespace

TEST_F(LoadOptionsTest, SixteenBitFilesScaleIntoUnsignedCharOnRequest) {
    std::vector<std::string> names = {"a.pgm", "b.ppm", "c.pam"};
#ifdef vexa_use_png
    names.push_back("d.png");
#endif
#ifdef vexa_use_tiff
    names.push_back("e.tif");
#endif
    VexaLoadOptions scale;
    scale.scale_to_8_bits = true;
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        const std::string name = at(n);
        const unsigned int c = n == "a.pgm" ? 1 : 3;
        const Vexa<unsigned int> wide = pattern(11, 5, c, 65535);
        wide.save(name.c_str());
        const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(name.c_str(), scale);
        ASSERT_EQ(img.size(), wide.size());
        for (unsigned int k = 0; k < img.size(); ++k)
            ASSERT_EQ(img.data[k], (unsigned char)((wide.data[k] * 255ULL + 32767) / 65535)) << k;
        EXPECT_EQ(img.data[0], 255);
        EXPECT_EQ(img.data[2], 0);
        EXPECT_EQ(img.data[3], 1);
        // The default still refuses; other pixel types take the values as they are.
        EXPECT_THROW(Vexa<unsigned char>::get_load(name.c_str()), VexaIOException);
        EXPECT_TRUE(same_image(Vexa<unsigned int>::get_load(name.c_str(), scale), wide));
        // An 8-bit file loads as without the option.
        const Vexa<unsigned int> narrow = pattern(11, 5, c, 255);
        narrow.save(name.c_str());
        EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(name.c_str(), scale), Vexa<unsigned char>(narrow)));
    }
    // Floats: truncated and saturated as without the option.
    Vexa<float> floats(3, 1, 1, 1);
    floats.data[0] = -2.f, floats.data[1] = 200.7f, floats.data[2] = 7000.f;
    floats.save(at("f.pfm").c_str());
    const Vexa<unsigned char> bytes = Vexa<unsigned char>::get_load(at("f.pfm").c_str(), scale);
    EXPECT_TRUE(same_image(bytes, Vexa<unsigned char>::get_load(at("f.pfm").c_str())));
}

TEST_F(LoadOptionsTest, OtherFormatsAreReducedByTheMeanOfTheirBlocks) {
    // 13 x 7 pixels: partial blocks at the right and bottom edges for every reduction.
    const Vexa<unsigned int> img = pattern(13, 7, 3, 255);
    std::vector<std::string> names = {"a.ppm", "b.bmp"};
#ifdef vexa_use_png
    names.push_back("c.png");
#endif
    for (const std::string& n : names) {
        img.save(at(n).c_str());
        for (unsigned int r : {1U, 2U, 4U, 8U}) {
            SCOPED_TRACE(n + " reduced by " + std::to_string(r));
            VexaLoadOptions options;
            options.reduce = r;
            const Vexa<unsigned char> small = Vexa<unsigned char>::get_load(at(n).c_str(), options);
            const Vexa<float> floats = Vexa<float>::get_load(at(n).c_str(), options);
            ASSERT_EQ(small.width, (13 + r - 1) / r);
            ASSERT_EQ(small.height, (7 + r - 1) / r);
            for (unsigned int c = 0; c < 3; ++c)
                for (unsigned int y = 0; y < small.height; ++y)
                    for (unsigned int x = 0; x < small.width; ++x) {
                        double sum = 0;
                        unsigned int count = 0;
                        for (unsigned int v = y * r; v < std::min(7U, (y + 1) * r); ++v)
                            for (unsigned int u = x * r; u < std::min(13U, (x + 1) * r); ++u, ++count)
                                sum += img(u, v, 0, c);
                        ASSERT_EQ(small(x, y, 0, c), (unsigned char)(sum / count + 0.5)) << x << "," << y << "," << c;
                        ASSERT_FLOAT_EQ(floats(x, y, 0, c), (float)(sum / count)) << x << "," << y << "," << c;
                    }
        }
    }
    VexaLoadOptions odd;
    odd.reduce = 3;
    EXPECT_THROW_MSG(Vexa<float>::get_load(at("a.ppm").c_str(), odd), VexaArgumentException,
                     "Vexa<float>::get_load() : Invalid reduction 3 specified (1, 2, 4 or 8).");
}
