// Images in and out of files: round trips per format, pixel type and channel count; files that
// ImageMagick writes, loaded and compared value by value with its own listing; files this
// library writes, read back by ImageMagick; a table of damaged files with their exact messages;
// saves that fail (a read-only directory, a file size limit half-way) leave the old file as it
// was and nothing partial; numbered series of a list.
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#ifdef vexa_use_png
#include <zlib.h>
#endif

#include <cmath>
#include <functional>
#include <limits>

#include "io_support.h"
#include "support.h"

using namespace vexa_library;
using io_test::in_child;
using io_test::ScratchDir;

namespace {

// A test picture whose values cover the range of the sample size: 8-bit values (0-255) or
// 16-bit ones (0-65535), different in every channel and position, with both ends present.
template <typename T> Vexa<T> pattern(unsigned int w, unsigned int h, unsigned int c, unsigned int maxval) {
    Vexa<T> img(w, h, 1, c);
    for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (T)((k * 2654435761U >> 7) % (maxval + 1));
    img.data[0] = (T)maxval;
    img.data[img.size() - 1] = 0;
    return img;
}

class IoTest : public QuietTest {
  protected:
    ScratchDir dir_;
    std::string at(const std::string& name) const { return dir_.sub(name); }
};

// The formats as the round trips see them: the channel counts each holds and whether it keeps
// 16-bit values and floats.
struct FormatCase {
    const char* extension;  // the file's extension
    const char* format;     // explicit format name, or null
    std::vector<unsigned int> channels;
    bool sixteen_bits;
    bool floats;
};

const std::vector<FormatCase>& lossless_formats() {
    static const std::vector<FormatCase> cases = {
        {"pgm", nullptr, {1}, true, false},          {"ppm", nullptr, {3}, true, false},
        {"pnm", nullptr, {1, 3}, true, false},       {"pam", nullptr, {1, 2, 3, 4, 5}, true, false},
        {"pfm", nullptr, {1, 3}, true, true},        {"pgm", "pgm-ascii", {1}, true, false},
        {"ppm", "ppm-ascii", {3}, true, false},      {"pnm", "pnm-ascii", {1, 3}, true, false},
#ifdef vexa_use_png
        {"png", nullptr, {1, 2, 3, 4}, true, false},
#endif
    };
    return cases;
}

template <typename T> void round_trips(const ScratchDir& dir) {
    for (const FormatCase& f : lossless_formats())
        for (unsigned int c : f.channels)
            for (unsigned int maxval : {255U, 65535U}) {
                if (maxval > 255 && std::is_same<T, unsigned char>::value) continue;
                SCOPED_TRACE(std::string(f.format ? f.format : f.extension) + " channels " + std::to_string(c) +
                             " maxval " + std::to_string(maxval) + " type " + vexa::type<T>::string());
                const std::string name = dir.sub(std::string("round.") + f.extension);
                const Vexa<T> img = pattern<T>(13, 7, c, maxval);
                img.save(name.c_str(), -1, f.format);
                Vexa<T> back;
                back.load(name.c_str());
                EXPECT_TRUE(same_image(back, img));
                // The sample size follows the largest value: 8 bits while every value fits.
                const std::string bytes = io_test::read_file(name);
                if (!f.floats && !f.format && (c == 1 || c == 3) && std::string(f.extension) != "png" &&
                    std::string(f.extension) != "pam") {
                    const std::string header =
                        std::string(c == 1 ? "P5" : "P6") + "\n13 7\n" + std::to_string(maxval) + "\n";
                    EXPECT_EQ(bytes.substr(0, header.size()), header);
                    EXPECT_EQ(bytes.size(), header.size() + (std::size_t)img.size() * (maxval > 255 ? 2 : 1));
                }
            }
}

}  // namespace

// ---- Round trips ----------------------------------------------------------------------------

TEST_F(IoTest, RoundTripsOfEveryLosslessFormatTypeAndChannelCount) {
    round_trips<unsigned char>(dir_);
    round_trips<unsigned int>(dir_);
    round_trips<float>(dir_);
}

TEST_F(IoTest, LargeBinaryFilesCrossTheReadBufferWithEveryKernelAndThreadCount) {
    // Binary PGM and PPM are read in chunks of about 128 KiB, split into the planes by the vector
    // level chosen and, for large files, by several threads, each reading chunks at their own
    // offsets: 700 x 400 pixels are 3 to 13 chunks, the last one partial, and every level and
    // thread count gives the file's values (the library's share per thread is lowered so that
    // these files are split among the threads at all). 8-bit grey into unsigned char is read
    // straight into the plane; the vector split serves 8-bit RGB into unsigned char.
    const unsigned int w = 700, h = 400;
    for (unsigned int c : {1U, 3U})
        for (unsigned int maxval : {255U, 65535U}) {
            const std::string name = at(c == 1 ? "big.pgm" : "big.ppm");
            const Vexa<unsigned int> wide = pattern<unsigned int>(w, h, c, maxval);
            wide.save(name.c_str());
            const Vexa<unsigned char> bytes = pattern<unsigned char>(w, h, c, 255);
            for (unsigned int threads : {1U, 3U, 8U}) {
                ThreadCount count(threads);
                Vexa<unsigned int> back;
                back.load(name.c_str());
                EXPECT_TRUE(same_image(back, wide)) << c << " channels, maxval " << maxval << ", " << threads;
                if (maxval != 255) continue;
                bytes.save(name.c_str());
                for (vexa::simd level : simd_levels()) {
                    SimdLimit limit(level);
                    Vexa<unsigned char> narrow;
                    narrow.load(name.c_str());
                    EXPECT_TRUE(same_image(narrow, bytes)) << c << " channels, " << simd_name(level) << ", " << threads;
                }
                wide.save(name.c_str());
            }
        }
}

TEST_F(IoTest, LargeRgbFilesWithAPartialVectorStepAtTheEnd) {
    // 701 x 401 pixels are not a whole number of vector steps (32 pixels for AVX2, 16 for SSSE3):
    // the last chunk ends in pixels the scalar loop splits, after the vector steps of the same
    // chunk, on whichever thread reads it.
    const std::string name = at("odd.ppm");
    const Vexa<unsigned char> img = pattern<unsigned char>(701, 401, 3, 255);
    img.save(name.c_str());
    for (unsigned int threads : {1U, 3U})
        for (vexa::simd level : simd_levels()) {
            ThreadCount count(threads);
            SimdLimit limit(level);
            Vexa<unsigned char> back;
            back.load(name.c_str());
            EXPECT_TRUE(same_image(back, img)) << simd_name(level) << ", " << threads << " threads";
        }
}

TEST(IoSplit, EveryLevelSplitsEveryCountOfRgbPixelsAsThePlainLoopAndStaysInItsBuffers) {
    // The split of interleaved 8-bit RGB into planes, straight: every count from 0 to 100 pixels
    // and a few larger ones (whole vector steps, a step and a pixel, a step less a pixel), random
    // bytes, at each level this processor runs. The source holds exactly the pixels' bytes (a read
    // past it is an overflow under AddressSanitizer) and sentinels surround the planes.
    constexpr unsigned char kSentinel = 0xA5;
    constexpr std::size_t kGuard = 64;
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 100; ++n) counts.push_back(n);
    for (std::size_t n : {255U, 256U, 257U, 1023U, 1024U, 1025U}) counts.push_back(n);
    unsigned int seed = 2463534242U;
    for (std::size_t n : counts) {
        std::vector<unsigned char> src(3 * n);
        for (unsigned char& b : src) {
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            b = (unsigned char)(seed >> 24);
        }
        for (vexa::simd level : simd_levels()) {
            std::vector<unsigned char> memory(3 * n + 2 * kGuard, kSentinel);
            Vexa<unsigned char> planes;
            planes.width = (unsigned int)n, planes.height = 1, planes.depth = 1, planes.dim = 3;
            planes.data = memory.data() + kGuard;
            planes.is_shared = true;
            detail::io::split_pixels(planes, 0, n, src.data(), 1, (detail::simd_level)level);
            bool same = true;
            for (std::size_t i = 0; i < n; ++i)
                for (unsigned int c = 0; c < 3; ++c) same &= planes.data[i + c * n] == src[3 * i + c];
            EXPECT_TRUE(same) << n << " pixels, " << simd_name(level);
            bool guarded = true;
            for (std::size_t k = 0; k < kGuard; ++k)
                guarded &= memory[k] == kSentinel && memory[kGuard + 3 * n + k] == kSentinel;
            EXPECT_TRUE(guarded) << n << " pixels, " << simd_name(level);
        }
    }
}

TEST_F(IoTest, PfmKeepsEveryFloatExactly) {
    // Fractions, negatives, the extremes, infinities, a NaN and -0 come back bit for bit, in
    // both channel counts; rows are stored from the bottom up and read back in place.
    const float special[] = {0.1f,
                             -2.5e-38f,
                             3.4028235e38f,
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             -0.0f,
                             1.17549435e-38f,
                             1e-45f,
                             65535.75f,
                             -1.0f};
    for (unsigned int c : {1U, 3U}) {
        Vexa<float> img(5, 4, 1, c);
        for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = special[k % 11] * (float)(k + 1);
        img.save(at("f.PFM").c_str());
        Vexa<float> back;
        back.load(at("f.PFM").c_str());
        EXPECT_TRUE(same_image(back, img)) << c;
    }
    // A big-endian file (positive scale) reads the same values.
    const float values[2] = {1.5f, -3.25f};
    std::string be = "Pf\n2 1\n1.0\n";
    for (float v : values) {
        unsigned int bits;
        std::memcpy(&bits, &v, 4);
        for (int s = 24; s >= 0; s -= 8) be += (char)(bits >> s);
    }
    io_test::write_file(at("be.pfm"), be);
    Vexa<float> img;
    img.load(at("be.pfm").c_str());
    ASSERT_EQ(img.size(), 2u);
    EXPECT_EQ(img.data[0], 1.5f);
    EXPECT_EQ(img.data[1], -3.25f);
}

TEST_F(IoTest, SavingToIntegerFormatsTruncatesAndSaturates) {
    // Truncation toward zero, saturation to 0-65535, NaN as 0; a value above 255 after that
    // makes the file 16-bit, 255.9 does not.
    Vexa<float> img(6, 1, 1, 1);
    const float in[6] = {-3.7f, 0.99f, 254.9f, 255.9f, 70000.0f, std::numeric_limits<float>::quiet_NaN()};
    std::copy(in, in + 6, img.data);
    img.save(at("t.pgm").c_str());
    Vexa<unsigned int> back;
    back.load(at("t.pgm").c_str());
    const unsigned int expected[6] = {0, 0, 254, 255, 65535, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(back.data[k], expected[k]) << k;
    EXPECT_EQ(io_test::read_file(at("t.pgm")).substr(0, 13), "P5\n6 1\n65535\n");

    img.data[4] = 255.9f;
    img.save(at("t8.pgm").c_str());
    EXPECT_EQ(io_test::read_file(at("t8.pgm")), std::string("P5\n6 1\n255\n\0\0\xfe\xff\xff\0", 17));

    // Floats loaded into an integer image are truncated and saturated the same way.
    img.data[4] = 300.5f;
    img.save(at("t.pfm").c_str());
    Vexa<unsigned char> bytes;
    bytes.load(at("t.pfm").c_str());
    const unsigned char expected8[6] = {0, 0, 254, 255, 255, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(bytes.data[k], expected8[k]) << k;
}

TEST_F(IoTest, TheExactBytesOfTheBuiltInWriters) {
    Vexa<unsigned char> rgb(2, 1, 1, 3);
    const unsigned char v[6] = {1, 2, 3, 4, 5, 6};  // planar: red 1 2, green 3 4, blue 5 6
    std::copy(v, v + 6, rgb.data);
    rgb.save(at("a.ppm").c_str());
    EXPECT_EQ(io_test::read_file(at("a.ppm")), std::string("P6\n2 1\n255\n\x01\x03\x05\x02\x04\x06"));
    rgb.save(at("a.ppm").c_str(), -1, "ppm-ascii");
    EXPECT_EQ(io_test::read_file(at("a.ppm")), "P3\n2 1\n255\n1 3 5 2 4 6\n");
    rgb.save(at("a.pam").c_str());
    EXPECT_EQ(
        io_test::read_file(at("a.pam")),
        std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x01\x03\x05\x02\x04\x06"));
    // ASCII lines stay within 70 characters.
    const Vexa<unsigned int> wide = pattern<unsigned int>(40, 3, 1, 65535);
    wide.save(at("w.pgm").c_str(), -1, "pgm-ascii");
    std::istringstream lines(io_test::read_file(at("w.pgm")));
    std::string line;
    std::size_t count = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 70u) << line;
        ++count;
    }
    EXPECT_GT(count, 4u);
    Vexa<unsigned int> back;
    back.load(at("w.pgm").c_str());
    EXPECT_TRUE(same_image(back, wide));
}

TEST_F(IoTest, FormatNamesAndExtensionsIgnoreCase) {
    const Vexa<unsigned char> img = pattern<unsigned char>(3, 2, 1, 255);
    img.save(at("UPPER.PGM").c_str());
    img.save(at("mixed.PgM").c_str());
    img.save(at("no_extension").c_str(), -1, "PGM");
    for (const char* name : {"UPPER.PGM", "mixed.PgM"})
        EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(at(name).c_str()), img));
    EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(at("no_extension").c_str(), "pgm"), img));
    // Any extension of the family reads any of its files.
    Vexa<unsigned char> back;
    back.load(at("UPPER.PGM").c_str(), "ppm");
    EXPECT_TRUE(same_image(back, img));
}

TEST_F(IoTest, LoadingKeepsTheImageOnFailureAndFillsASharedImageInPlace) {
    Vexa<unsigned char> img = pattern<unsigned char>(4, 4, 1, 255);
    const Vexa<unsigned char> before(img);
    EXPECT_THROW(img.load(at("missing.pgm").c_str()), VexaIOException);
    EXPECT_TRUE(same_image(img, before));

    // A shared view receives the values in the buffer it views.
    Vexa<unsigned char> owner(4, 4, 1, 2, 0);
    Vexa<unsigned char> view = owner.get_shared_channels(1, 1);
    before.save(at("v.pgm").c_str());
    view.load(at("v.pgm").c_str());
    EXPECT_TRUE(view.is_shared);
    EXPECT_EQ(view.data, owner.data + 16);
    EXPECT_EQ(std::memcmp(owner.data + 16, before.data, 16), 0);
}

#ifdef vexa_use_jpeg
TEST_F(IoTest, JpegRoundTripsCloselyAndQualityMatters) {
    // A smooth picture: JPEG keeps it within a few levels at high quality.
    for (unsigned int c : {1U, 3U}) {
        Vexa<unsigned char> img(32, 24, 1, c);
        for (unsigned int k = 0; k < c; ++k)
            for (unsigned int y = 0; y < 24; ++y)
                for (unsigned int x = 0; x < 32; ++x) img(x, y, 0, k) = (unsigned char)(x * 4 + y * 2 + k * 30);
        img.save(at("q95.jpg").c_str(), 95);
        img.save(at("q10.JPEG").c_str(), 10);
        Vexa<float> back;
        back.load(at("q95.jpg").c_str());
        ASSERT_EQ(back.dim, c);
        double error = 0;
        for (unsigned int k = 0; k < img.size(); ++k) error += std::fabs(back.data[k] - img.data[k]);
        EXPECT_LT(error / img.size(), 2.0) << c;
        EXPECT_LT(io_test::read_file(at("q10.JPEG")).size(), io_test::read_file(at("q95.jpg")).size());
    }
    Vexa<unsigned char> img = pattern<unsigned char>(4, 4, 3, 255);
    EXPECT_THROW_MSG(img.save(at("x.jpg").c_str(), 101), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + at("x.jpg") +
                         "' cannot be written with the JPEG quality 101, outside 1 to 100.");
}
#endif

// ---- What a format cannot hold ----------------------------------------------------------------

TEST_F(IoTest, WhatAFormatCannotHoldIsRefused) {
    struct Case {
        unsigned int depth, channels;
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {1, 3, "a.pgm", "cannot hold 3 channels as PGM, which holds 1."},
        {1, 1, "a.ppm", "cannot hold 1 channels as PPM, which holds 3."},
        {1, 2, "a.pnm", "cannot hold 2 channels as PNM, which holds 1 (PGM) or 3 (PPM)."},
        {1, 2, "a.pfm", "cannot hold 2 channels as PFM, which holds 1 or 3."},
        {1, 4, "a.pfm", "cannot hold 4 channels as PFM, which holds 1 or 3."},
        {2, 1, "a.pgm", "cannot hold a volume of 2 slices as PGM; save the slices one by one."},
        {3, 3, "a.pam", "cannot hold a volume of 3 slices as PAM; save the slices one by one."},
#ifdef vexa_use_png
        {1, 5, "a.png", "cannot hold 5 channels as PNG, which holds 1 to 4."},
#endif
#ifdef vexa_use_jpeg
        {1, 2, "a.jpg", "cannot hold 2 channels as JPEG, which holds 1 or 3."},
#endif
    };
    for (const Case& c : cases) {
        const Vexa<unsigned char> img(3, 2, c.depth, c.channels, 7);
        EXPECT_THROW_MSG(img.save(at(c.name).c_str()), VexaIOException,
                         "Vexa<unsigned char>::save() : File '" + at(c.name) + "' " + c.reason);
        EXPECT_TRUE(io_test::listing(dir_.path()).empty()) << c.name;
    }
    EXPECT_THROW_MSG(Vexa<float>().save(at("e.pgm").c_str()), VexaIOException,
                     "Vexa<float>::save() : File '" + at("e.pgm") + "' cannot be written from an empty image.");
    EXPECT_THROW_MSG(Vexa<float>(1, 1, 1, 1, 0).save(nullptr), VexaIOException,
                     "Vexa<float>::save() : Specified filename is (null).");
    EXPECT_THROW_MSG(Vexa<float>(1, 1, 1, 1, 0).save(at("a.gif").c_str()), VexaIOException,
                     "Vexa<float>::save() : File '" + at("a.gif") +
                         "' has the unknown extension 'gif' (known: pgm, ppm, pnm, pam, pfm, png, jpg, jpeg, jpe, bmp, tif, tiff).");
    EXPECT_THROW_MSG(Vexa<float>(1, 1, 1, 1, 0).save(at("dir.d/noext").c_str()), VexaIOException,
                     "Vexa<float>::save() : File '" + at("dir.d/noext") +
                         "' has no extension to choose a format by (known: pgm, ppm, pnm, pam, pfm, png, jpg, jpeg, jpe, bmp, tif, tiff).");
    EXPECT_THROW_MSG(Vexa<float>(1, 1, 1, 1, 0).save(at("a.pgm").c_str(), -1, "gif"), VexaIOException,
                     "Vexa<float>::save() : File '" + at("a.pgm") +
                         "' : unknown format 'gif' (known: pgm, ppm, pnm, pam, pfm, png, jpg, jpeg, jpe, bmp, tif, tiff, and "
                         "pgm-ascii, ppm-ascii, pnm-ascii, tiff-none, tiff-lzw, tiff-deflate, tiff-packbits).");
}

// ---- Damaged files ----------------------------------------------------------------------------

#ifdef vexa_use_png
namespace {

std::string u32be(unsigned int v) { return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; }

// A PNG chunk with its length and CRC.
std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const unsigned int crc = (unsigned int)crc32(0, (const Bytef*)body.data(), (uInt)body.size());
    return u32be((unsigned int)data.size()) + body + u32be(crc);
}

}  // namespace
#endif

TEST_F(IoTest, DamagedPnmFilesAreClearErrors) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    const std::string big = "P5\n4 4\n255\n" + std::string(16, 'x');
    const Case cases[] = {
        {"empty", "", "is empty."},
        {"signature", "X5\n1 1\n255\n\x01", "is not a PNM, PAM or PFM file (bad signature)."},
        {"bitmap", "P4\n1 1\n\x01", "is a bitmap (PBM), which is not supported."},
        {"signature run on", "P55 1 1 255 x", "is not a PNM file (bad signature)."},
        {"header ends", "P5\n3 ", "is truncated: its header ends before the height."},
        {"header ends at maxval", "P6\n3 2\n", "is truncated: its header ends before the maximum value."},
        {"no body", "P5\n3 2\n255", "is truncated: it ends after its header."},
        {"malformed", "P5\n3 x\n255\n", "has a malformed header: the height is not a number."},
        {"zero width", "P5\n0 3\n255\n", "declares an empty image (0 x 3 pixels, 1 channels)."},
        {"zero height", "P6\n3 0\n255\n", "declares an empty image (3 x 0 pixels, 3 channels)."},
        {"too large", "P5\n100000 100000\n255\n",
         "declares 100000 x 100000 pixels of 1 channels, more than the 268435456 values a file may hold "
         "(vexa_file_max_values)."},
        {"overflowing", "P6\n99999999999999999999999999 99999999999999999999\n255\n",
         "declares 281474976710656 x 281474976710656 pixels of 3 channels, more than the 268435456 values a file "
         "may hold (vexa_file_max_values)."},
        {"maxval 0", "P5\n1 1\n0\n\x00", "has the maximum value 0, outside 1 to 65535."},
        {"maxval 65536", "P5\n1 1\n65536\n\x00\x00", "has the maximum value 65536, outside 1 to 65535."},
        {"short body", big.substr(0, big.size() - 3), "is truncated: its pixel data hold 13 of 16 bytes."},
        {"short 16-bit body", "P5\n2 1\n1000\n\x01\x02\x03", "is truncated: its pixel data hold 3 of 4 bytes."},
        {"above maxval", std::string("P5\n2 1\n100\n\x64\x65", 13),
         "holds the value 101, above its maximum value 100."},
        {"ascii short", "P2\n3 1\n255\n1 2", "is truncated: its pixel data are too short for 3 values."},
        {"ascii ends", "P2\n3 1\n255\n1 2      ", "is truncated: its pixel data end after 2 values."},
        {"ascii malformed", "P2\n3 1\n255\n1 x 3 ", "has a malformed value after 1 values."},
        {"ascii above maxval", "P3\n1 1\n9\n1 10 3\n", "holds the value 10, above its maximum value 9."},
        {"pam no endhdr", "P7\nWIDTH 1\nHEIGHT 1\n", "is truncated: its header ends before ENDHDR."},
        {"pam no depth", "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n\x01",
         "has a malformed header: DEPTH is missing."},
        {"pam unknown field", "P7\nWIDTH 1\nCOLOUR 2\n", "has a malformed header: unknown field 'COLOUR'."},
        {"pam short", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\nabc",
         "is truncated: its pixel data hold 3 of 4 bytes."},
        {"pfm scale", "PF\n1 1\nabc\n", "has a malformed header: the scale 'abc' is not a non-zero number."},
        {"pfm zero scale", "Pf\n1 1\n0.0\n", "has a malformed header: the scale '0.0' is not a non-zero number."},
        {"pfm short", "PF\n1 1\n-1\n12345678", "is truncated: its pixel data hold 8 of 12 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = at("bad.pnm");
        io_test::write_file(name, c.bytes);
        Vexa<unsigned int> img(2, 2, 1, 1, 9);
        EXPECT_THROW_MSG(img.load(name.c_str()), VexaIOException,
                         "Vexa<unsigned int>::load() : File '" + name + "' " + c.reason);
        EXPECT_EQ(img.size(), 4u) << c.what;
    }
}

TEST_F(IoTest, MissingUnreadableAndOddFilesAreClearErrors) {
    const std::string missing = at("missing.ppm");
    EXPECT_THROW_MSG(
        Vexa<float>().load(missing.c_str()), VexaIOException,
        "Vexa<float>::load() : File '" + missing + "' cannot be opened for reading (No such file or directory).");
    ASSERT_EQ(mkdir(at("folder.pgm").c_str(), 0700), 0);
    EXPECT_THROW_MSG(Vexa<float>().load(at("folder.pgm").c_str()), VexaIOException,
                     "Vexa<float>::load() : File '" + at("folder.pgm") + "' is not a regular file.");
    // A FIFO would block a plain open until some writer came; it is refused at once.
    ASSERT_EQ(mkfifo(at("fifo.pgm").c_str(), 0600), 0);
    EXPECT_THROW_MSG(Vexa<float>().load(at("fifo.pgm").c_str()), VexaIOException,
                     "Vexa<float>::load() : File '" + at("fifo.pgm") + "' is not a regular file.");
    EXPECT_THROW_MSG(Vexa<float>().load(nullptr), VexaIOException,
                     "Vexa<float>::load() : Specified filename is (null).");
    // A picture at the front of a file that goes on far beyond it (a sparse hole of 4 GiB) loads:
    // only the bytes the picture needs are read.
    {
        io_test::write_file(at("hole.pgm"), "P5\n1 1\n255\n\x07");
        const bool sparse = truncate(at("hole.pgm").c_str(), (off_t)(4ULL << 30)) == 0;
        if (sparse) {
            const Vexa<float> img = Vexa<float>::get_load(at("hole.pgm").c_str());
            ASSERT_EQ(img.size(), 1u);
            EXPECT_EQ(img.data[0], 7.f);
        }
    }
    EXPECT_THROW_MSG(Vexa<float>::get_load(at("x.xcf").c_str()), VexaIOException,
                     "Vexa<float>::get_load() : File '" + at("x.xcf") +
                         "' has the unknown extension 'xcf' (known: pgm, ppm, pnm, pam, pfm, png, jpg, jpeg, jpe, bmp, tif, tiff).");
    // An unreadable file: permission bits do not stop root, so the check runs unprivileged.
    io_test::write_file(at("locked.pgm"), "P5\n1 1\n255\n\x01");
    ASSERT_EQ(chmod(at("locked.pgm").c_str(), 0), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    const std::string r = in_child([&] {
        if (geteuid() == 0 && (setgid(65534) || setuid(65534))) return std::string("could not drop privileges");
        Vexa<unsigned char>().load(at("locked.pgm").c_str());
        return std::string("loaded");
    }).result;
    EXPECT_EQ(r, "throw:Vexa<unsigned char>::load() : File '" + at("locked.pgm") +
                     "' cannot be opened for reading (Permission denied).");
}

TEST_F(IoTest, AnUnsignedCharImageRefusesSixteenBits) {
    const Vexa<unsigned int> img = pattern<unsigned int>(3, 3, 1, 65535);
    std::vector<std::string> names = {"s.pgm", "s.pam"};
#ifdef vexa_use_png
    names.push_back("s.png");
#endif
    for (const std::string& n : names) {
        img.save(at(n).c_str());
        EXPECT_THROW_MSG(Vexa<unsigned char>().load(at(n).c_str()), VexaIOException,
                         "Vexa<unsigned char>::load() : File '" + at(n) +
                             "' holds 16-bit values, which an unsigned char image cannot hold; load it into a "
                             "Vexa<unsigned int> or a Vexa<float>.");
    }
}

#ifdef vexa_use_png
TEST_F(IoTest, DamagedPngFilesAreClearErrors) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    const auto ihdr = [](unsigned int w, unsigned int h) {
        return png_chunk("IHDR", u32be(w) + u32be(h) + std::string("\x08\x00\x00\x00\x00", 5));
    };
    // A valid 2x2 grey file, built by hand so that every damage below is exact.
    const std::string raw("\x00\x01\x02\x00\x03\x04", 6);
    std::string idat(64, '\0');
    uLongf idat_size = (uLongf)idat.size();
    compress((Bytef*)&idat[0], &idat_size, (const Bytef*)raw.data(), (uLong)raw.size());
    idat.resize(idat_size);
    const std::string valid = signature + ihdr(2, 2) + png_chunk("IDAT", idat) + png_chunk("IEND", "");
    io_test::write_file(at("ok.png"), valid);
    Vexa<unsigned char> ok;
    ok.load(at("ok.png").c_str());
    ASSERT_EQ(ok.size(), 4u);
    EXPECT_EQ(ok.data[0] + 10 * ok.data[1] + 100 * ok.data[2] + 1000 * ok.data[3], 4321);

    std::string bad_crc = valid;
    bad_crc[8 + 8 + 3] ^= 1;  // a bit of IHDR's width
    std::string bad_ancillary = signature + ihdr(2, 2) + png_chunk("tEXt", std::string("a\0b", 3)) +
                                png_chunk("IDAT", idat) + png_chunk("IEND", "");
    bad_ancillary[8 + 25 + 8] ^= 1;  // the text of tEXt
    std::string bad_zlib = idat;
    bad_zlib[0] = 0x79;  // a zlib header whose check bits are wrong
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"signature", "\x89PNX\r\n\x1a\n" + valid.substr(8), "is not a PNG file (bad signature)."},
        {"critical CRC", bad_crc, "is a damaged PNG file (IHDR: CRC error)."},
        {"ancillary CRC", bad_ancillary, "is a damaged PNG file (tEXt: CRC error)."},
        {"zlib", signature + ihdr(2, 2) + png_chunk("IDAT", bad_zlib) + png_chunk("IEND", ""),
         "is a damaged PNG file (IDAT: incorrect header check)."},
        {"ends in IDAT", valid.substr(0, 8 + 25 + 10), "is a damaged PNG file (the file ends early)."},
        {"no IEND", valid.substr(0, valid.size() - 12), "is a damaged PNG file (the file ends early)."},
        {"zero width", signature + ihdr(0, 2) + png_chunk("IEND", ""), "is a damaged PNG file (Invalid IHDR data)."},
        // A chunk length field of 1.6 GB in a file of 47 bytes is the file ending early (libpng's
        // room for one chunk is held to the file's size, so it is not allocated first).
        {"chunk longer than the file", signature + ihdr(2, 2) + u32be(0x61557c43) + "tEXtab",
         "is a damaged PNG file (the file ends early)."},
        {"too large", signature + ihdr(30000, 30000) + png_chunk("IDAT", idat) + png_chunk("IEND", ""),
         "declares 30000 x 30000 pixels of 1 channels, more than the 268435456 values a file may hold "
         "(vexa_file_max_values)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        io_test::write_file(at("bad.png"), c.bytes);
        EXPECT_THROW_MSG(Vexa<unsigned char>().load(at("bad.png").c_str()), VexaIOException,
                         "Vexa<unsigned char>::load() : File '" + at("bad.png") + "' " + c.reason);
    }
}
#endif

#ifdef vexa_use_jpeg
TEST_F(IoTest, DamagedJpegFilesAreClearErrors) {
    Vexa<unsigned char> img(64, 48, 1, 3);
    for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (unsigned char)(k * 7 % 251);
    img.save(at("ok.jpg").c_str());
    const std::string valid = io_test::read_file(at("ok.jpg"));
    const std::size_t scan = valid.find("\xff\xda");
    ASSERT_NE(scan, std::string::npos);
    std::string corrupt = valid;
    for (std::size_t k = scan + 40; k < scan + 120; ++k) corrupt[k] = (char)0xff;  // markers inside the data
    corrupt[scan + 40] = (char)0xff;
    corrupt[scan + 41] = (char)0xd0;
    struct Case {
        const char* what;
        std::string bytes;
        std::string prefix;  // the reason up to libjpeg's own words
    };
    const Case cases[] = {
        {"signature", "\xff\xd9" + valid.substr(2), "is not a JPEG file (bad signature)."},
        {"ends early", valid.substr(0, valid.size() / 2), "is a damaged JPEG file (Premature end of JPEG file)."},
        {"header only", valid.substr(0, scan), "is a damaged JPEG file ("},
        {"corrupt data", corrupt, "is a damaged JPEG file ("},
    };
    for (const Case& c : cases) {
        io_test::write_file(at("bad.jpg"), c.bytes);
        std::string message;
        try {
            Vexa<unsigned char>().load(at("bad.jpg").c_str());
        } catch (const VexaIOException& e) {
            message = e.message;
        }
        const std::string expected = "Vexa<unsigned char>::load() : File '" + at("bad.jpg") + "' " + c.prefix;
        EXPECT_EQ(message.substr(0, expected.size()), expected) << c.what << ": " << message;
    }
}
#endif

// ---- Saves that fail ---------------------------------------------------------------------------

TEST_F(IoTest, ASaveIntoAReadOnlyDirectoryLeavesTheOldFile) {
    // Permission bits do not stop root, so the save runs in a child without privileges (the
    // directory belongs to the test's own user, who is root in CI).
    const std::string locked = at("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string target = locked + "/old.ppm";
    io_test::write_file(target, "old contents");
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    const std::string r = in_child([&] {
        if (geteuid() == 0) {
            const struct passwd* nobody = getpwnam("nobody");
            if (setgid(nobody ? nobody->pw_gid : 65534) || setuid(nobody ? nobody->pw_uid : 65534))
                return std::string("could not drop privileges");
        }
        if (access(locked.c_str(), W_OK) == 0) return std::string("still writable");
        pattern<unsigned char>(8, 8, 3, 255).save(target.c_str());
        return std::string("saved");
    }).result;
    EXPECT_EQ(r, "throw:Vexa<unsigned char>::save() : File '" + target +
                     "' cannot be written: no temporary file can be created in its directory (Permission denied).");
    EXPECT_EQ(io_test::read_file(target), "old contents");
    EXPECT_EQ(io_test::listing(locked), std::set<std::string>{"old.ppm"});
}

TEST_F(IoTest, ASaveThatFailsHalfWayLeavesTheOldFileAndNoPartialFile) {
    // A file size limit stops the write after 4096 bytes of a 30000-byte file; root is held to
    // it too. With SIGXFSZ ignored the write fails instead of ending the process.
    const std::string target = at("old.pgm");
    io_test::write_file(target, "old contents");
    const std::string r = in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit)) return std::string("setrlimit failed");
        pattern<unsigned char>(300, 100, 1, 255).save(target.c_str());
        return std::string("saved");
    }).result;
    EXPECT_EQ(r, "throw:Vexa<unsigned char>::save() : File '" + target +
                     "' cannot be written (File too large); it is left as it was.");
    EXPECT_EQ(io_test::read_file(target), "old contents");
    EXPECT_EQ(io_test::listing(dir_.path()), std::set<std::string>{"old.pgm"});
}

TEST_F(IoTest, ASuccessfulSaveReplacesTheFileWholeAndKeepsItsPermissions) {
    const std::string target = at("kept.pgm");
    io_test::write_file(target, "old contents");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const Vexa<unsigned char> img = pattern<unsigned char>(5, 5, 1, 255);
    img.save(target.c_str());
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(target.c_str()), img));
    EXPECT_EQ(io_test::listing(dir_.path()), std::set<std::string>{"kept.pgm"});
    // A directory in the way is not replaced.
    ASSERT_EQ(mkdir(at("d.pgm").c_str(), 0700), 0);
    EXPECT_THROW_MSG(img.save(at("d.pgm").c_str()), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + at("d.pgm") +
                         "' cannot be replaced (Is a directory); it is left as it was.");
    EXPECT_EQ(io_test::listing(dir_.path()), (std::set<std::string>{"d.pgm", "kept.pgm"}));
    EXPECT_THROW_MSG(img.save(at("none/x.pgm").c_str()), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + at("none/x.pgm") +
                         "' cannot be written: no temporary file can be created in its directory (No such file or "
                         "directory).");
}

// ---- Lists as numbered series -------------------------------------------------------------------

TEST_F(IoTest, AListIsANumberedSeriesOfFiles) {
    VexaList<unsigned int> list;
    for (unsigned int k = 0; k < 3; ++k)
        list.insert(pattern<unsigned int>(4 + k, 3, k == 1 ? 3 : 1, 65535), ~0U, false);
    list.save(at("frame.pnm").c_str());
    EXPECT_EQ(io_test::listing(dir_.path()),
              (std::set<std::string>{"frame_000000.pnm", "frame_000001.pnm", "frame_000002.pnm"}));
    VexaList<unsigned int> back;
    back.load(at("frame.pnm").c_str());
    ASSERT_EQ(back.size, 3u);
    for (unsigned int k = 0; k < 3; ++k) EXPECT_TRUE(same_image(back[k], list[k])) << k;

    // The series ends at the first missing number; no first file is an error.
    ASSERT_EQ(std::remove(at("frame_000001.pnm").c_str()), 0);
    back.load(at("frame.pnm").c_str());
    EXPECT_EQ(back.size, 1u);
    EXPECT_THROW_MSG(back.load(at("other.pnm").c_str()), VexaIOException,
                     "VexaList<unsigned int>::load() : File '" + at("other.pnm") + "' is the name of no series: '" +
                         at("other_000000.pnm") + "' does not exist.");
    EXPECT_EQ(back.size, 1u);
    EXPECT_THROW_MSG(
        VexaList<unsigned int>().save(at("e.pgm").c_str()), VexaIOException,
        "VexaList<unsigned int>::save() : File '" + at("e.pgm") + "' cannot be written from an empty list.");
    // A name without extension gets the number at its end.
    list.save(at("raw").c_str(), -1, "pam");
    EXPECT_EQ(io_test::listing(dir_.path()).count("raw_000002"), 1u);
}

// ---- Against ImageMagick -------------------------------------------------------------------------

TEST_F(IoTest, FilesWrittenByImageMagickLoadValueByValue) {
    if (io_test::convert_program().empty()) GTEST_SKIP() << "skipped: ImageMagick's convert is not installed";
    // A plasma picture with an alpha ramp, made by ImageMagick in 16 bits.
    const std::string source = at("source.png");
    ASSERT_TRUE(io_test::convert({"-size", "23x11", "-seed", "5", "plasma:", "(", "-size", "23x11", "gradient:", ")",
                                  "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-depth", "16", source}));
    struct Case {
        std::vector<std::string> options;  // between the source and the output
        const char* output;                // with its format prefix
        unsigned int channels, depth;
        double tolerance;
    };
    std::vector<Case> cases = {
        {{"-alpha", "off", "-colorspace", "gray", "-depth", "8"}, "pgm:a.pgm", 1, 8, 0},
        {{"-alpha", "off", "-colorspace", "gray", "-depth", "16"}, "pgm:b.pgm", 1, 16, 0},
        {{"-alpha", "off", "-depth", "8"}, "ppm:c.ppm", 3, 8, 0},
        {{"-alpha", "off", "-depth", "16"}, "ppm:d.ppm", 3, 16, 0},
        {{"-alpha", "off", "-depth", "8", "-compress", "none"}, "ppm:e.ppm", 3, 8, 0},
        {{"-alpha", "off", "-colorspace", "gray", "-depth", "16", "-compress", "none"}, "pgm:f.pgm", 1, 16, 0},
        {{"-depth", "8"}, "pam:g.pam", 4, 8, 0},
        {{"-depth", "16"}, "pam:h.pam", 4, 16, 0},
#ifdef vexa_use_png
        {{"-alpha", "off", "-colorspace", "gray", "-depth", "8"}, "png:i.png", 1, 8, 0},
        {{"-colorspace", "gray", "-depth", "16"}, "png:j.png", 2, 16, 0},
        {{"-alpha", "off", "-depth", "8"}, "png24:k.png", 3, 8, 0},
        {{"-depth", "16"}, "png64:l.png", 4, 16, 0},
        {{"-depth", "8"}, "png32:m.png", 4, 8, 0},
        {{"-alpha", "off", "-depth", "8", "-colors", "50"}, "png8:n.png", 3, 8, 0},  // palette, expanded
        {{"-alpha", "off", "-depth", "8", "-interlace", "PNG"}, "png24:o.png", 3, 8, 0},
        {{"-alpha", "off", "-colorspace", "gray", "-depth", "2"}, "png:p.png", 1, 8, 0},  // 2-bit grey
#endif
#ifdef vexa_use_jpeg
        {{"-alpha", "off", "-quality", "90"}, "jpg:q.jpg", 3, 8, 1},
        {{"-alpha", "off", "-colorspace", "gray", "-quality", "80"}, "jpg:r.jpg", 1, 8, 1},
        {{"-alpha", "off", "-quality", "90", "-interlace", "JPEG"}, "jpg:s.jpg", 3, 8, 1},  // progressive
#endif
    };
    for (const Case& c : cases) {
        const std::string output = c.output;
        const std::string prefix = output.substr(0, output.find(':') + 1), name = at(output.substr(prefix.size()));
        std::vector<std::string> args = {source};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(prefix + name);
        ASSERT_TRUE(io_test::convert(args)) << output;
        const io_test::Listing l = io_test::listing_of(name, c.depth == 16 ? 16 : 8);
        Vexa<unsigned int> img;
        img.load(name.c_str());
        EXPECT_EQ(img.dim, c.channels) << output;
        EXPECT_TRUE(io_test::matches_listing(img, l, c.tolerance)) << output;
        if (c.depth == 8) {
            Vexa<unsigned char> bytes;
            bytes.load(name.c_str());
            EXPECT_TRUE(same_image(Vexa<unsigned int>(bytes), img)) << output;
        }
    }
    // PFM: ImageMagick writes the values scaled to [0, 1].
    ASSERT_TRUE(io_test::convert({source, "-alpha", "off", "-depth", "16", "-endian", "LSB", "pfm:" + at("t.pfm")}));
    const io_test::Listing l = io_test::listing_of(source, 16);
    Vexa<float> floats;
    floats.load(at("t.pfm").c_str());
    EXPECT_TRUE(io_test::matches_listing(floats, l, 1e-6, 1.0 / 65535)) << "pfm";
}

TEST_F(IoTest, FilesWrittenHereAreReadBackByImageMagick) {
    if (io_test::convert_program().empty()) GTEST_SKIP() << "skipped: ImageMagick's convert is not installed";
    struct Case {
        const char* name;
        const char* format;
        unsigned int channels, maxval;
        double tolerance;
    };
    std::vector<Case> cases = {
        {"a.pgm", nullptr, 1, 255, 0},   {"b.pgm", nullptr, 1, 65535, 0},     {"c.ppm", nullptr, 3, 255, 0},
        {"d.ppm", nullptr, 3, 65535, 0}, {"e.pgm", "pgm-ascii", 1, 65535, 0}, {"f.ppm", "ppm-ascii", 3, 255, 0},
        {"g.pam", nullptr, 4, 255, 0},   {"h.pam", nullptr, 2, 65535, 0},
#ifdef vexa_use_png
        {"i.png", nullptr, 1, 255, 0},   {"j.png", nullptr, 2, 65535, 0},     {"k.png", nullptr, 3, 255, 0},
        {"l.png", nullptr, 4, 65535, 0}, {"m.png", nullptr, 4, 255, 0},
#endif
    };
    for (const Case& c : cases) {
        const Vexa<unsigned int> img = pattern<unsigned int>(17, 9, c.channels, c.maxval);
        img.save(at(c.name).c_str(), -1, c.format);
        EXPECT_TRUE(io_test::matches_listing(img, io_test::listing_of(at(c.name), c.maxval > 255 ? 16 : 8), c.tolerance)) << c.name;
    }
#ifdef vexa_use_jpeg
    // JPEG is lossy: ImageMagick's decoding of our file equals ours within one level.
    for (unsigned int channels : {1U, 3U}) {
        Vexa<unsigned char> img(40, 30, 1, channels);
        for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (unsigned char)((k % 40) * 5 + (k / 1200) * 30);
        img.save(at("q.jpg").c_str(), 85);
        EXPECT_TRUE(io_test::matches_listing(Vexa<unsigned char>::get_load(at("q.jpg").c_str()), io_test::listing_of(at("q.jpg"), 8), 1))
            << channels;
    }
#endif
    // PFM: ImageMagick reads floats as fractions of its range.
    Vexa<float> img = pattern<float>(7, 5, 3, 255);
    for (unsigned int k = 0; k < img.size(); ++k) img.data[k] /= 255;
    img.save(at("t.pfm").c_str());
    EXPECT_TRUE(io_test::matches_listing(img, io_test::listing_of(at("t.pfm"), 16), 1e-4, 1.0 / 65535)) << "pfm";
}
