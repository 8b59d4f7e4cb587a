// A program built without vexa_use_png, vexa_use_jpeg, vexa_use_tiff and vexa_use_webp (whatever
// the build defines for the other tests): PNG, JPEG, TIFF and WebP files are a clear error naming the macro and the package, for
// loading and for saving, and nothing is written; the messages of an unknown format list only
// the formats built in.
#undef vexa_use_png
#undef vexa_use_jpeg
#undef vexa_use_tiff
#undef vexa_use_webp

#include <dirent.h>
#include <unistd.h>

#include <string>

#include "support.h"

using namespace vexa_library;

TEST(IoWithoutLibraries, PngAndJpegNameTheirMacroAndPackage) {
#ifdef VEXA_SEPARATE_COMPILATION
    // load() and save() then come from the compiled library, built with the macros of the whole
    // program: one unit cannot leave them out (every unit must define them alike).
    GTEST_SKIP() << "the separately compiled library holds load() and save() with the program's own macros";
#endif
    ExceptionMode quiet(0);
    char dir[] = "/tmp/vexa-nolib.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string png = std::string(dir) + "/a.png", jpeg = std::string(dir) + "/a.JPG";
    const Vexa<unsigned char> img(2, 2, 1, 3, 1);
    const std::string png_reason =
        "is a PNG file, which needs the PNG library: define vexa_use_png before including the library and link "
        "with -lpng (Debian package libpng-dev), or configure with -DVEXA_USE_PNG=ON.";
    const std::string jpeg_reason =
        "is a JPEG file, which needs the JPEG library: define vexa_use_jpeg before including the library and "
        "link with -ljpeg (Debian package libjpeg-dev), or configure with -DVEXA_USE_JPEG=ON.";
    EXPECT_THROW_MSG(img.save(png.c_str()), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + png + "' " + png_reason);
    EXPECT_THROW_MSG(img.save(jpeg.c_str()), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + jpeg + "' " + jpeg_reason);
    const std::string tiff = std::string(dir) + "/a.tif";
    const std::string tiff_reason =
        "is a TIFF file, which needs the TIFF library: define vexa_use_tiff before including the library and "
        "link with -ltiff (Debian package libtiff-dev), or configure with -DVEXA_USE_TIFF=ON.";
    EXPECT_THROW_MSG(img.save(tiff.c_str(), -1, "tiff-deflate"), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + tiff + "' " + tiff_reason);
    img.save(tiff.c_str(), -1, "ppm");
    EXPECT_THROW_MSG(Vexa<float>::get_load(tiff.c_str()), VexaIOException,
                     "Vexa<float>::get_load() : File '" + tiff + "' " + tiff_reason);
    EXPECT_THROW_MSG(VexaList<float>().load(tiff.c_str()), VexaIOException,
                     "VexaList<float>::load() : File '" + tiff + "' " + tiff_reason);
    unlink(tiff.c_str());
    const std::string webp = std::string(dir) + "/a.webp";
    const std::string webp_reason =
        "is a WebP file, which needs the WebP library: define vexa_use_webp before including the library and "
        "link with -lwebp (Debian package libwebp-dev), or configure with -DVEXA_USE_WEBP=ON.";
    EXPECT_THROW_MSG(img.save(webp.c_str()), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + webp + "' " + webp_reason);
    img.save(webp.c_str(), -1, "ppm");
    EXPECT_THROW_MSG(Vexa<float>::get_load(webp.c_str()), VexaIOException,
                     "Vexa<float>::get_load() : File '" + webp + "' " + webp_reason);
    unlink(webp.c_str());
    // Loading reads the file first: a missing file is reported as missing, a present one as
    // needing the library.
    img.save(png.c_str(), -1, "ppm");
    img.save(jpeg.c_str(), -1, "ppm");
    Vexa<float> back;
    EXPECT_THROW_MSG(back.load(png.c_str()), VexaIOException, "Vexa<float>::load() : File '" + png + "' " + png_reason);
    EXPECT_THROW_MSG(back.load(jpeg.c_str()), VexaIOException,
                     "Vexa<float>::load() : File '" + jpeg + "' " + jpeg_reason);
    // The formats an unknown extension's message lists are those this program can read.
    const std::string gif = std::string(dir) + "/a.gif";
    EXPECT_THROW_MSG(back.load(gif.c_str()), VexaIOException,
                     "Vexa<float>::load() : File '" + gif +
                         "' has the unknown extension 'gif' (known: pgm, ppm, pnm, pam, pfm, bmp).");
    unlink(png.c_str());
    unlink(jpeg.c_str());
    rmdir(dir);
}
