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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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
    // Needs at least two values in the image, because the two ends below are written without a
    // size check.
    Vexa<T> img(w, h, 1, c);
    // The product wraps modulo 2^32, the shift drops its low 7 bits, and the remainder brings it
    // into 0 to maxval. For k = 1 the shift gives 20737779, which is 243 for maxval 255 and 28403
    // for maxval 65535. With no random source, a second call with the same arguments gives the
    // same picture, so a test may rebuild it.
    for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (T)((k * 2654435761U >> 7) % (maxval + 1));
    // Puts maxval in the picture for certain. The writers choose 8 or 16 bits from the largest
    // value, so without this line a 16-bit case would not be sure to give a 16-bit file.
    img.data[0] = (T)maxval;
    img.data[img.size() - 1] = 0;
    return img;
}

// The test program is also the probe of the hostile-file test: started with VEXA_IO_PROBE=FILE in
// its environment, it loads FILE into a Vexa<unsigned int>, prints "loaded WxHxC" or the message
// of the VexaIOException, and exits before any test runs (so that its peak memory is the load's).
[[maybe_unused]] const bool load_probe = [] {
    const char* file = std::getenv("VEXA_IO_PROBE");
    if (!file) return false;
    vexa::exception_mode() = 0;
    std::string result;
    try {
        const Vexa<unsigned int> img = Vexa<unsigned int>::get_load(file);
        result = "loaded " + std::to_string(img.width) + "x" + std::to_string(img.height) + "x" +
                 std::to_string(img.dim);
    } catch (const VexaIOException& e) {
        result = e.message;
    }
    std::fputs(result.c_str(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
}();

// The fixture of the tests that touch files. GoogleTest makes a new fixture object for each test,
// so a test starts with its own scratch directory and may check the whole listing of it.
class IoTest : public QuietTest {
  protected:
    ScratchDir dir_;
    // Returns the path by value. In a call such as load(at("x").c_str()) the temporary string
    // lives to the end of that full expression, so the pointer must not be kept beyond it.
    std::string at(const std::string& name) const { return dir_.sub(name); }
};

// The formats as the round trips see them: the channel counts each holds and whether it keeps
// 16-bit values and floats.
struct FormatCase {
    const char* extension;  // the file's extension
    const char* format;     // explicit format name, or null
    // round_trips runs once per entry, so a format that holds grey and RGB, such as pnm, is saved
    // in both layouts under one extension.
    std::vector<unsigned int> channels;
    bool sixteen_bits;
    // True for PFM, whose header ends in a scale and not a maximum value; round_trips leaves out
    // its P5/P6 header check for it.
    bool floats;
};

// A row with a null format leaves the choice to the extension. The ascii rows name the format,
// since their extensions are shared with the binary files.
const std::vector<FormatCase>& lossless_formats() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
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

// Saves with the row's format but loads by extension alone, so the reader has to tell binary from
// ASCII by the file's signature. The pattern holds whole numbers up to 65535, which float
// represents exactly, so the comparison can ask for equality in the three types.
template <typename T> void round_trips(const ScratchDir& dir) {
    for (const FormatCase& f : lossless_formats())
        for (unsigned int c : f.channels)
            for (unsigned int maxval : {255U, 65535U}) {
                // An unsigned char cannot hold values up to 65535; the cast in pattern would cut
                // them down to 8 bits and the 16-bit case would test nothing new.
                if (maxval > 255 && std::is_same<T, unsigned char>::value) continue;
                SCOPED_TRACE(std::string(f.format ? f.format : f.extension) + " channels " + std::to_string(c) +
                             " maxval " + std::to_string(maxval) + " type " + vexa::type<T>::string());
                // Rows with the same extension share this name, so a later save replaces the file
                // of an earlier case.
                const std::string name = dir.sub(std::string("round.") + f.extension);
                // 13 x 7 gives an odd width and 91 pixels, which are not a multiple of a power of
                // two.
                const Vexa<T> img = pattern<T>(13, 7, c, maxval);
                img.save(name.c_str(), -1, f.format);
                Vexa<T> back;
                back.load(name.c_str());
                EXPECT_TRUE(same_image(back, img));
                // The sample size follows the largest value: 8 bits while every value fits.
                const std::string bytes = io_test::read_file(name);
                // Left for the exact check are the binary PGM, PPM and PNM files. PNM takes P5 for
                // one channel and P6 for three, as the other two extensions do.
                if (!f.floats && !f.format && (c == 1 || c == 3) && std::string(f.extension) != "png" &&
                    std::string(f.extension) != "pam") {
                    const std::string header =
                        std::string(c == 1 ? "P5" : "P6") + "\n13 7\n" + std::to_string(maxval) + "\n";
                    EXPECT_EQ(bytes.substr(0, header.size()), header);
                    // Two bytes per value above 255, one otherwise. For 3 channels at maxval 65535
                    // the header has 14 bytes and the 273 values take 546, so the file has 560
                    // bytes; a stray byte at the end would fail here.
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
            // For maxval 65535 this gives a file with two bytes per value. RGB then has 840000
            // values, or 1680000 bytes, the largest file of this test.
            const Vexa<unsigned int> wide = pattern<unsigned int>(w, h, c, maxval);
            wide.save(name.c_str());
            const Vexa<unsigned char> bytes = pattern<unsigned char>(w, h, c, 255);
            for (unsigned int threads : {1U, 3U, 8U}) {
                // Declared inside the loop body, so the setting covers the loads of this pass
                // alone.
                ThreadCount count(threads);
                Vexa<unsigned int> back;
                back.load(name.c_str());
                EXPECT_TRUE(same_image(back, wide)) << c << " channels, maxval " << maxval << ", " << threads;
                // The part below loads into unsigned char, which refuses 16-bit files.
                if (maxval != 255) continue;
                bytes.save(name.c_str());
                for (vexa::simd level : simd_levels()) {
                    // Scoped to one pass, like the thread count, so that the levels are tried one
                    // after the other under the same number of threads.
                    SimdLimit limit(level);
                    Vexa<unsigned char> narrow;
                    narrow.load(name.c_str());
                    EXPECT_TRUE(same_image(narrow, bytes)) << c << " channels, " << simd_name(level) << ", " << threads;
                }
                // The next thread count starts by loading this file into unsigned int and
                // comparing it with wide, so the file is handed back as wide writes it.
                wide.save(name.c_str());
            }
        }
}

TEST_F(IoTest, LargeRgbFilesWithAPartialVectorStepAtTheEnd) {
    // 701 x 401 pixels are not a whole number of vector steps (32 pixels for AVX2, 16 for SSSE3):
    // the last chunk ends in pixels the scalar loop splits, after the vector steps of the same
    // chunk, on whichever thread reads it.
    const std::string name = at("odd.ppm");
    // 281101 pixels leave 13 over after steps of 32, and also 13 after steps of 16, so both step
    // sizes have a remainder to deal with.
    const Vexa<unsigned char> img = pattern<unsigned char>(701, 401, 3, 255);
    img.save(name.c_str());
    for (unsigned int threads : {1U, 3U})
        for (vexa::simd level : simd_levels()) {
            // Both settings are held together while the file is loaded, so a level is tried with
            // one reader and with several.
            ThreadCount count(threads);
            SimdLimit limit(level);
            Vexa<unsigned char> back;
            back.load(name.c_str());
            EXPECT_TRUE(same_image(back, img)) << simd_name(level) << ", " << threads << " threads";
        }
}

TEST_F(IoTest, PamPixelsLargerThanAReadChunk) {
    // A PAM pixel of 70000 channels (of 8 or 16 bits) is more than one chunk of the body's read:
    // the chunks then hold one pixel each (and the buffer no more than one pixel).
    for (unsigned int maxval : {255U, 65535U}) {
        const Vexa<unsigned int> img = pattern<unsigned int>(2, 3, 70000, maxval);
        img.save(at("deep.pam").c_str());
        EXPECT_TRUE(same_image(Vexa<unsigned int>::get_load(at("deep.pam").c_str()), img)) << maxval;
    }
}

// Calls the split directly and touches no file, so it needs no scratch directory and is a plain
// TEST.
TEST(IoSplit, EveryLevelSplitsEveryCountOfRgbPixelsAsThePlainLoopAndStaysInItsBuffers) {
    // The split of interleaved 8-bit RGB into planes, straight: every count from 0 to 100 pixels
    // and a few larger ones (whole vector steps, a step and a pixel, a step less a pixel), random
    // bytes, at each level this processor runs. The source holds exactly the pixels' bytes (a read
    // past it is an overflow under AddressSanitizer) and sentinels surround the planes.
    constexpr unsigned char kSentinel = 0xA5;
    // Wider than one 32-pixel step, so a whole step stored just past the planes still lands in the
    // sentinels and is seen, not lost in other memory.
    constexpr std::size_t kGuard = 64;
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 100; ++n) counts.push_back(n);
    for (std::size_t n : {255U, 256U, 257U, 1023U, 1024U, 1025U}) counts.push_back(n);
    // The start of a xorshift generator. It is fixed so that a failure repeats on the next run,
    // and it must not be 0, because shifts and exclusive-ors of 0 stay 0.
    unsigned int seed = 2463534242U;
    for (std::size_t n : counts) {
        // Exactly 3 bytes per pixel with no slack; for n = 0 the vector is empty and the split
        // must cope with a source that holds nothing.
        std::vector<unsigned char> src(3 * n);
        for (unsigned char& b : src) {
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            // Takes the top 8 bits of the 32-bit state.
            b = (unsigned char)(seed >> 24);
        }
        for (vexa::simd level : simd_levels()) {
            // Made anew for each level, so that values left by one level cannot make the next one
            // look right. The layout is 64 sentinels, 3 * n bytes of planes, 64 sentinels; for n =
            // 100 that is 428 bytes.
            std::vector<unsigned char> memory(3 * n + 2 * kGuard, kSentinel);
            Vexa<unsigned char> planes;
            // The image is put together by hand as one row of n pixels in three channels, so that
            // its planes lie in the guarded buffer and not in memory of its own.
            planes.width = (unsigned int)n, planes.height = 1, planes.depth = 1, planes.dim = 3;
            planes.data = memory.data() + kGuard;
            // Marks the image as a view: the vector owns the bytes and frees them, and the image
            // must not.
            planes.is_shared = true;
            detail::io::split_pixels(planes, 0, n, src.data(), 1, (detail::simd_level)level);
            bool same = true;
            // Pixel i of channel c is at 3 * i + c in the interleaved source and at i + c * n in
            // the planes. With n = 100, i = 2 and c = 1, planes.data[102] must equal src[7].
            for (std::size_t i = 0; i < n; ++i)
                for (unsigned int c = 0; c < 3; ++c) same &= planes.data[i + c * n] == src[3 * i + c];
            EXPECT_TRUE(same) << n << " pixels, " << simd_name(level);
            bool guarded = true;
            // Looks at both sides at once: byte k of the front guard, and byte k after the last
            // plane, which ends at kGuard + 3 * n. This catches writes outside the planes; reads
            // outside the source need the sanitizer.
            for (std::size_t k = 0; k < kGuard; ++k)
                guarded &= memory[k] == kSentinel && memory[kGuard + 3 * n + k] == kSentinel;
            EXPECT_TRUE(guarded) << n << " pixels, " << simd_name(level);
        }
    }
}

namespace {

// The sample of value v that an encoder's row holds, written out plainly (sample_layout): one byte
// is the value truncated toward zero into [0, 255] (NaN 0); two bytes, into [0, 65535], in the byte
// order given; four, the value as a float, in the byte order given.
template <typename T> void reference_sample(T v, unsigned int bytes, bool big, unsigned char* d) {
    const double x = (double)v;
    const double top = bytes == 1 ? 255.0 : 65535.0;
    const unsigned int s = !(x > 0) ? 0U : x >= top ? (unsigned int)top : (unsigned int)x;
    if (bytes == 1) {
        d[0] = (unsigned char)s;
        return;
    }
    unsigned char little[4];
    if (bytes == 2) little[0] = (unsigned char)s, little[1] = (unsigned char)(s >> 8);
    else {
        const float f = (float)v;
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (unsigned int b = 0; b < 4; ++b) little[b] = (unsigned char)(bits >> (8 * b));
    }
    for (unsigned int b = 0; b < bytes; ++b) d[b] = little[big ? bytes - 1 - b : b];
}

// Values of every kind a row may hold: small, above 255, above 65535, negative, and for floats
// fractions, NaN and infinities.
template <typename T> Vexa<T> sample_picture(unsigned int w, unsigned int h, unsigned int d, unsigned int c) {
    Vexa<T> img(w, h, d, c);
    unsigned int seed = 88172645U + w * 7919U + c;
    const double specials[] = {-1.0, 0.0, 255.0, 256.0, 65535.0, 65536.0, 1e9, 0.5, 254.75, -0.0};
    for (unsigned int k = 0; k < img.size(); ++k) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        double v = (seed >> 8) % 4 ? (double)(seed % 256) : (double)(seed % 70000);
        if (seed % 11 == 0) v = specials[(seed >> 4) % 10];
        img.data[k] = detail::saturate_cast<T>(v);
        if (std::is_floating_point<T>::value) {
            if (seed % 13 == 0) img.data[k] = (T)(v + 0.375);
            if (seed % 97 == 0) img.data[k] = std::numeric_limits<T>::quiet_NaN();
            if (seed % 89 == 0) img.data[k] = -std::numeric_limits<T>::infinity();
        }
    }
    return img;
}

// Every layout the encoders use and a few more: channels in order (1 to 5), BMP's blue-green-red
// with and without alpha, grey given thrice (WebP, BMP's grey and alpha); 8, 16 and 32-bit samples
// in either byte order. Every width from 1 to 70 and a few longer rows (whole vector steps, a
// step and a pixel, a step less a pixel), at every level; sentinels before, between and after the
// rows written (a gap after each row), and the second slice of a volume.
template <typename T> void check_sample_rows() {
    using detail::io::sample_layout;
    constexpr unsigned char kSentinel = 0xA5;
    constexpr std::size_t kGuard = 64, kGap = 3;
    std::vector<sample_layout> layouts;
    for (unsigned int bytes : {1U, 2U, 4U})
        for (bool big : {false, true}) {
            if (bytes == 1 && big) continue;
            for (unsigned int c = 1; c <= 5; ++c) layouts.push_back(detail::io::samples_in_order(c, bytes, big));
            layouts.push_back({3, bytes, big, {2, 1, 0}});
            layouts.push_back({4, bytes, big, {2, 1, 0, 3}});
            layouts.push_back({3, bytes, big, {0, 0, 0}});
            layouts.push_back({4, bytes, big, {0, 0, 0, 1}});
        }
    std::vector<unsigned int> widths;
    for (unsigned int w = 1; w <= 70; ++w) widths.push_back(w);
    for (unsigned int w : {95U, 96U, 97U, 127U, 128U, 129U, 1000U}) widths.push_back(w);
    const unsigned int h = 3, depth = 2, z = 1;
    for (unsigned int w : widths) {
        const Vexa<T> img = sample_picture<T>(w, h, depth, 5);
        for (const sample_layout& layout : layouts) {
            // The picture's first channels: as many as the layout names.
            unsigned int channels = 0;
            for (unsigned int k = 0; k < layout.samples; ++k)
                channels = std::max(channels, (layout.samples <= 4 ? layout.channel[k] : k) + 1U);
            Vexa<T> part;
            part.width = w, part.height = h, part.depth = depth, part.dim = channels;
            part.data = img.data;
            part.is_shared = true;
            const std::size_t row = (std::size_t)w * layout.samples * layout.bytes, stride = row + kGap;
            std::vector<unsigned char> expected(h * stride, kSentinel);
            for (unsigned int y = 0; y < h; ++y)
                for (unsigned int x = 0; x < w; ++x)
                    for (unsigned int k = 0; k < layout.samples; ++k)
                        reference_sample(part(x, y, z, layout.samples <= 4 ? layout.channel[k] : k), layout.bytes,
                                         layout.big_endian,
                                         &expected[y * stride + ((std::size_t)x * layout.samples + k) * layout.bytes]);
            for (vexa::simd level : simd_levels()) {
                SimdLimit limit(level);
                const detail::io::sample_rows<T> rows(part, z, layout);
                ASSERT_EQ(rows.row_bytes(), row);
                std::vector<unsigned char> memory(h * stride + 2 * kGuard, kSentinel);
                rows.write(0, h, memory.data() + kGuard, stride);
                const bool same = std::equal(expected.begin(), expected.end(), memory.begin() + kGuard);
                bool guarded = true;
                for (std::size_t k = 0; k < kGuard; ++k)
                    guarded &= memory[k] == kSentinel && memory[kGuard + h * stride + k] == kSentinel;
                EXPECT_TRUE(same && guarded)
                    << vexa::type<T>::string() << ", width " << w << ", " << layout.samples << " samples of "
                    << layout.bytes << " bytes (channels " << (int)layout.channel[0] << (int)layout.channel[1]
                    << (int)layout.channel[2] << "), " << (layout.big_endian ? "big" : "little") << " endian, "
                    << simd_name(level) << (same ? ": outside its rows" : "");
            }
        }
    }
}

}  // namespace

TEST(IoSampleRows, EveryLayoutTypeWidthAndLevelGivesThePlainLoopsSamplesAndStaysInItsRows) {
    check_sample_rows<unsigned char>();
    check_sample_rows<unsigned int>();
    check_sample_rows<int>();
    check_sample_rows<float>();
    check_sample_rows<double>();
}

TEST(IoSampleRows, ABlockOfRowsGivesEachRowInAnyOrder) {
    // Rows of 3000 RGB pixels: 7 to a block of 64 KiB, so 20 rows are blocks of 7, 7 and 6. Asked
    // for top down (PNG, JPEG, TIFF), bottom up and in a jumbled order, each row is the one write()
    // gives; a row wider than a block is a block of its own.
    for (unsigned int w : {3000U, 30000U}) {
        const unsigned int h = 20;
        const Vexa<unsigned char> img = sample_picture<unsigned char>(w, h, 1, 3);
        const detail::io::sample_rows<unsigned char> rows(img, 0, detail::io::samples_in_order(3, 1, true));
        std::vector<unsigned char> all((std::size_t)h * rows.row_bytes());
        rows.write(0, h, all.data(), rows.row_bytes());
        std::vector<unsigned int> order;
        for (unsigned int y = 0; y < h; ++y) order.push_back(y);
        for (unsigned int y = h; y-- > 0;) order.push_back(y);
        for (unsigned int y : {5U, 19U, 0U, 13U, 14U, 6U, 7U}) order.push_back(y);
        detail::io::sample_block<unsigned char> block(rows, h);
        for (unsigned int y : order)
            EXPECT_EQ(std::memcmp(block.row(y), all.data() + (std::size_t)y * rows.row_bytes(), rows.row_bytes()), 0)
                << "width " << w << ", row " << y;
    }
}

TEST_F(IoTest, EveryEncoderWritesTheSameBytesAtEveryLevel) {
    // The encoders' rows come from the row source at the level chosen: 8-bit images through the
    // vector joins of two, three and four planes (in BMP's order and with grey given thrice too), a
    // width of 67 (two AVX2 steps and a tail) over rows that span blocks. Each file is the one the
    // plain level writes.
    struct Case {
        const char* extension;
        const char* format;
        std::vector<unsigned int> channels;
    };
    const std::vector<Case> cases = {
        {"ppm", nullptr, {3}},       {"pgm", nullptr, {1}},          {"pam", nullptr, {1, 2, 3, 4, 5}},
        {"bmp", nullptr, {1, 2, 3, 4}}, {"pnm", "pnm-ascii", {1, 3}}, {"pfm", nullptr, {1, 3}},
#ifdef vexa_use_png
        {"png", nullptr, {1, 2, 3, 4}},
#endif
#ifdef vexa_use_jpeg
        {"jpg", nullptr, {1, 3}},
#endif
#ifdef vexa_use_tiff
        {"tif", nullptr, {1, 2, 3, 4}},
#endif
#ifdef vexa_use_webp
        {"webp", "webp-lossless", {1, 2, 3, 4}},
#endif
    };
    const std::vector<vexa::simd> levels = simd_levels();
    for (const Case& f : cases)
        for (unsigned int c : f.channels) {
            const Vexa<unsigned char> img = sample_picture<unsigned char>(67, 1200, 1, c);
            const std::string name = at(std::string("level.") + f.extension);
            std::string plain;
            for (vexa::simd level : levels) {
                SimdLimit limit(level);
                img.save(name.c_str(), -1, f.format);
                const std::string bytes = io_test::read_file(name);
                if (level == levels.front()) plain = bytes;
                EXPECT_TRUE(bytes == plain) << f.extension << ", " << c << " channels, " << simd_name(level);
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
    // 5 x 4 pixels give 20 values in one channel and 60 in three, so the table of 11 is run
    // through more than once.
    for (unsigned int c : {1U, 3U}) {
        Vexa<float> img(5, 4, 1, c);
        // The factor makes repeated entries differ: 0.1 stands as 0.1 at k = 0 and as 1.2 at k =
        // 11. Rows put back in the wrong order would therefore show.
        for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = special[k % 11] * (float)(k + 1);
        img.save(at("f.PFM").c_str());
        Vexa<float> back;
        back.load(at("f.PFM").c_str());
        EXPECT_TRUE(same_image(back, img)) << c;
    }
    // A big-endian file (positive scale) reads the same values.
    const float values[2] = {1.5f, -3.25f};
    // The header is written by hand: Pf for one channel, and a scale of 1.0 whose positive sign
    // declares the byte order. Both pixels are in one row, so the bottom-up row order plays no
    // part here.
    std::string be = "Pf\n2 1\n1.0\n";
    for (float v : values) {
        unsigned int bits;
        // Copies the bits of the float into an integer without breaking the aliasing rules.
        std::memcpy(&bits, &v, 4);
        // Takes the highest byte first by shifting, which gives the same file on a host of either
        // byte order. 1.5 is 0x3FC00000 and is written as 3F C0 00 00.
        for (int s = 24; s >= 0; s -= 8) be += (char)(bits >> s);
    }
    io_test::write_file(at("be.pfm"), be);
    Vexa<float> img;
    img.load(at("be.pfm").c_str());
    // Stops the test if the size is wrong, since the lines below index the data.
    ASSERT_EQ(img.size(), 2u);
    EXPECT_EQ(img.data[0], 1.5f);
    EXPECT_EQ(img.data[1], -3.25f);
}

TEST_F(IoTest, SavingToIntegerFormatsTruncatesAndSaturates) {
    // Truncation toward zero, saturation to 0-65535, NaN as 0; a value above 255 after that
    // makes the file 16-bit, 255.9 does not.
    Vexa<float> img(6, 1, 1, 1);
    // One value for each rule: negative, below 1, just under 255, between 255 and 256, above
    // 65535, and NaN.
    const float in[6] = {-3.7f, 0.99f, 254.9f, 255.9f, 70000.0f, std::numeric_limits<float>::quiet_NaN()};
    std::copy(in, in + 6, img.data);
    img.save(at("t.pgm").c_str());
    Vexa<unsigned int> back;
    back.load(at("t.pgm").c_str());
    // -3.7 is held at 0 and 0.99 is cut to 0; 254.9 and 255.9 lose their fractions; 70000 is held
    // at 65535.
    const unsigned int expected[6] = {0, 0, 254, 255, 65535, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(back.data[k], expected[k]) << k;
    // The 13 characters are the whole header, 3 + 4 + 6. The maximum is 65535 because 70000 was
    // saturated before the sample size was chosen.
    EXPECT_EQ(io_test::read_file(at("t.pgm")).substr(0, 13), "P5\n6 1\n65535\n");

    // Replaces the one value above 255. The largest value after truncation is then 255, and the
    // same picture must come out with one byte per value.
    img.data[4] = 255.9f;
    img.save(at("t8.pgm").c_str());
    // The length is given because the pixel bytes contain zeros, at which a plain literal would
    // end: 11 bytes of header and 6 of pixels make 17.
    EXPECT_EQ(io_test::read_file(at("t8.pgm")), std::string("P5\n6 1\n255\n\0\0\xfe\xff\xff\0", 17));

    // Floats loaded into an integer image are truncated and saturated the same way.
    img.data[4] = 300.5f;
    // PFM stores the floats as they are, so the fractions reach the file and the conversion
    // happens in the load.
    img.save(at("t.pfm").c_str());
    Vexa<unsigned char> bytes;
    bytes.load(at("t.pfm").c_str());
    // The upper bound is now that of the pixel type: 300.5 becomes 255, where the integer file
    // above could have kept 300.
    const unsigned char expected8[6] = {0, 0, 254, 255, 255, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(bytes.data[k], expected8[k]) << k;
}

TEST_F(IoTest, TheExactBytesOfTheBuiltInWriters) {
    Vexa<unsigned char> rgb(2, 1, 1, 3);
    const unsigned char v[6] = {1, 2, 3, 4, 5, 6};  // planar: red 1 2, green 3 4, blue 5 6
    std::copy(v, v + 6, rgb.data);
    rgb.save(at("a.ppm").c_str());
    // The writer turns planes into pixels: 1 3 5 is the first pixel, taken from the start of each
    // plane, and 2 4 6 is the second.
    EXPECT_EQ(io_test::read_file(at("a.ppm")), std::string("P6\n2 1\n255\n\x01\x03\x05\x02\x04\x06"));
    // The named format wins over the extension, and the save replaces the binary file written just
    // before.
    rgb.save(at("a.ppm").c_str(), -1, "ppm-ascii");
    EXPECT_EQ(io_test::read_file(at("a.ppm")), "P3\n2 1\n255\n1 3 5 2 4 6\n");
    rgb.save(at("a.pam").c_str());
    EXPECT_EQ(
        io_test::read_file(at("a.pam")),
        std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x01\x03\x05\x02\x04\x06"));
    // ASCII lines stay within 70 characters.
    const Vexa<unsigned int> wide = pattern<unsigned int>(40, 3, 1, 65535);
    // 120 values of up to five digits, far more than fit in one line of 70 characters.
    wide.save(at("w.pgm").c_str(), -1, "pgm-ascii");
    std::istringstream lines(io_test::read_file(at("w.pgm")));
    std::string line;
    std::size_t count = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 70u) << line;
        ++count;
    }
    // The header takes three lines, so more than four lines in the file mean that the pixel data
    // were broken into at least two.
    EXPECT_GT(count, 4u);
    Vexa<unsigned int> back;
    back.load(at("w.pgm").c_str());
    // Breaking the lines must not split or join numbers, which reading the file back confirms.
    EXPECT_TRUE(same_image(back, wide));
}

TEST_F(IoTest, FormatNamesAndExtensionsIgnoreCase) {
    const Vexa<unsigned char> img = pattern<unsigned char>(3, 2, 1, 255);
    img.save(at("UPPER.PGM").c_str());
    img.save(at("mixed.PgM").c_str());
    // Without an extension the format name is what selects the writer, and it is matched without
    // regard to case as well.
    img.save(at("no_extension").c_str(), -1, "PGM");
    for (const char* name : {"UPPER.PGM", "mixed.PgM"})
        EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(at(name).c_str()), img));
    // The load needs the format name too, since this file name gives nothing to choose by.
    EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(at("no_extension").c_str(), "pgm"), img));
    // Any extension of the family reads any of its files.
    Vexa<unsigned char> back;
    // The file has one channel and the P5 signature, yet the load is told ppm: the signature
    // decides what is read, and the name picks the family.
    back.load(at("UPPER.PGM").c_str(), "ppm");
    EXPECT_TRUE(same_image(back, img));
}

TEST_F(IoTest, LoadingKeepsTheImageOnFailureAndFillsASharedImageInPlace) {
    Vexa<unsigned char> img = pattern<unsigned char>(4, 4, 1, 255);
    // A copy to compare with, because img itself is the target of the load that fails.
    const Vexa<unsigned char> before(img);
    EXPECT_THROW(img.load(at("missing.pgm").c_str()), VexaIOException);
    EXPECT_TRUE(same_image(img, before));

    // A shared view receives the values in the buffer it views.
    Vexa<unsigned char> owner(4, 4, 1, 2, 0);
    // A view of channel 1 alone. Its 4 x 4 x 1 x 1 values match the size of the file loaded into
    // it.
    Vexa<unsigned char> view = owner.get_shared_channels(1, 1);
    before.save(at("v.pgm").c_str());
    view.load(at("v.pgm").c_str());
    EXPECT_TRUE(view.is_shared);
    // The load must write through the pointer the view had. A new buffer would leave the view
    // correct and the owner unchanged, which the next line would show.
    EXPECT_EQ(view.data, owner.data + 16);
    EXPECT_EQ(std::memcmp(owner.data + 16, before.data, 16), 0);
}

#ifdef vexa_use_jpeg
TEST_F(IoTest, JpegRoundTripsCloselyAndQualityMatters) {
    // A smooth picture: JPEG keeps it within a few levels at high quality.
    for (unsigned int c : {1U, 3U}) {
        // The ramp reaches at most 31 * 4 + 23 * 2 + 2 * 30 = 230, so no value wraps round in
        // unsigned char and makes a sharp edge, which JPEG would keep badly.
        Vexa<unsigned char> img(32, 24, 1, c);
        for (unsigned int k = 0; k < c; ++k)
            for (unsigned int y = 0; y < 24; ++y)
                for (unsigned int x = 0; x < 32; ++x) img(x, y, 0, k) = (unsigned char)(x * 4 + y * 2 + k * 30);
        img.save(at("q95.jpg").c_str(), 95);
        img.save(at("q10.JPEG").c_str(), 10);
        Vexa<float> back;
        back.load(at("q95.jpg").c_str());
        // Checked first, because the sum below indexes both images with the size of img.
        ASSERT_EQ(back.dim, c);
        double error = 0;
        for (unsigned int k = 0; k < img.size(); ++k) error += std::fabs(back.data[k] - img.data[k]);
        // The mean difference per value, not the largest one: a few values may be further off.
        EXPECT_LT(error / img.size(), 2.0) << c;
        // A smaller file at quality 10 than at 95 shows that the quality argument reaches the
        // encoder.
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
                         "' has the unknown extension 'gif' (known: pgm, ppm, pnm, pam, pfm, png, jpg, jpeg, jpe, bmp, tif, tiff, webp).");
    EXPECT_THROW_MSG(Vexa<float>(1, 1, 1, 1, 0).save(at("dir.d/noext").c_str()), VexaIOException,
                     "Vexa<float>::save() : File '" + at("dir.d/noext") +
                         "' has no extension to choose a format by (known: pgm, ppm, pnm, pam, pfm, png, jpg, jpeg, jpe, bmp, tif, tiff, webp).");
    EXPECT_THROW_MSG(Vexa<float>(1, 1, 1, 1, 0).save(at("a.pgm").c_str(), -1, "gif"), VexaIOException,
                     "Vexa<float>::save() : File '" + at("a.pgm") +
                         "' : unknown format 'gif' (known: pgm, ppm, pnm, pam, pfm, png, jpg, jpeg, jpe, bmp, tif, tiff, webp, "
                         "and pgm-ascii, ppm-ascii, pnm-ascii, tiff-none, tiff-lzw, tiff-deflate, tiff-packbits, "
                         "webp-lossless, jpeg-444, jpeg-422, jpeg-420).");
}

// ---- Damaged files ----------------------------------------------------------------------------

#ifdef vexa_use_png
namespace {

// Writes the number with its highest byte first, as PNG stores its integers: 13 becomes the bytes
// 0, 0, 0, 13.
std::string u32be(unsigned int v) { return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; }

// A PNG chunk with its length and CRC.
std::string png_chunk(const std::string& type, const std::string& data) {
    // The CRC covers the type and the data but not the length, so these two are joined before it
    // is computed.
    const std::string body = type + data;
    const unsigned int crc = (unsigned int)crc32(0, (const Bytef*)body.data(), (uInt)body.size());
    // A chunk takes 12 bytes more than its data: 4 of length, 4 of type and 4 of CRC. The tests
    // below count on this when they cut or change bytes at fixed offsets.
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
        // 124 cut to 12 would read as a smaller value: a number the file ends inside is truncated.
        {"ascii cut in its last number", "P2\n3 1\n255\n1 2 12", "is truncated: its pixel data end after 2 values."},
        {"comment runs to the end", "P5 1 1 255#c", "is truncated: it ends after its header."},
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

TEST_F(IoTest, HeaderFormsOtherReadersAcceptLoad) {
    // Comments may stand between any two header fields, and one right after the maximum value
    // ends the header with its line end (as netpbm reads it); the pixel data follow that byte.
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string raster = "\x01\x02\x03\x04\x05\x06";
    const Case cases[] = {
        {"plain", "P5 3 2 255\n" + raster},
        {"comment after the maximum value", "P5 3 2 255#c\n" + raster},
        {"comment after the maximum value, CR", "P5 3 2 255#c\r" + raster},
        {"comments between the fields", "P5#a\n3#b\n2 #c\n255\n" + raster},
        {"ASCII with comments", "P2 3 2 255 1 2 #x\n3 4 5 6\n"},
        {"PAM with a comment", "P7\n# a\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR\n" + raster},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        io_test::write_file(at("h.pnm"), c.bytes);
        const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(at("h.pnm").c_str());
        ASSERT_EQ(img.width, 3u);
        ASSERT_EQ(img.height, 2u);
        for (unsigned int k = 0; k < 6; ++k) EXPECT_EQ(img.data[k], k + 1);
    }
    // ImageMagick reads the same files alike.
    if (io_test::convert_program().empty()) return;
    io_test::write_file(at("h.pgm"), cases[1].bytes);
    std::string text;
    ASSERT_TRUE(io_test::convert({at("h.pgm"), "-depth", "8", "txt:-"}, &text));
    io_test::Listing l;
    ASSERT_TRUE(io_test::parse_listing(text, l));
    ASSERT_EQ(l.pixels.size(), 6u);
    for (unsigned int k = 0; k < 6; ++k) EXPECT_EQ(l.pixels[k].at(0), k + 1.0);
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
                         "' has the unknown extension 'xcf' (known: pgm, ppm, pnm, pam, pfm, png, jpg, jpeg, jpe, bmp, tif, tiff, webp).");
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
    // Formats that keep 16-bit values; the same picture is saved in each and must be refused with
    // the same words.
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
    // The first 8 bytes of a PNG file. The offsets below are counted from here: the IHDR chunk
    // follows with 25 bytes, so the next chunk starts at 33.
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    const auto ihdr = [](unsigned int w, unsigned int h) {
        // The 5 is needed because the string holds zero bytes, at which a plain literal would end.
        // With the two 4-byte sizes the data come to 13 bytes and the chunk to 25.
        return png_chunk("IHDR", u32be(w) + u32be(h) + std::string("\x08\x00\x00\x00\x00", 5));
    };
    // A valid 2x2 grey file, built by hand so that every damage below is exact.
    const std::string raw("\x00\x01\x02\x00\x03\x04", 6);
    std::string idat(64, '\0');
    // Goes in as the room available and comes out as the number of bytes that compress wrote, to
    // which the string is then cut.
    uLongf idat_size = (uLongf)idat.size();
    compress((Bytef*)&idat[0], &idat_size, (const Bytef*)raw.data(), (uLong)raw.size());
    idat.resize(idat_size);
    // The pieces are reused below, so that a damaged file differs from this one in the damage it
    // is meant to show.
    const std::string valid = signature + ihdr(2, 2) + png_chunk("IDAT", idat) + png_chunk("IEND", "");
    io_test::write_file(at("ok.png"), valid);
    Vexa<unsigned char> ok;
    ok.load(at("ok.png").c_str());
    // If the undamaged file did not load, the errors below would prove nothing, so the test stops
    // here.
    ASSERT_EQ(ok.size(), 4u);
    // Packs the four values into one number, 1 + 20 + 300 + 4000 = 4321, which checks their order
    // as well.
    EXPECT_EQ(ok.data[0] + 10 * ok.data[1] + 100 * ok.data[2] + 1000 * ok.data[3], 4321);

    std::string bad_crc = valid;
    // Past the signature (8) and the length and type of IHDR (8), byte 3 is the low byte of the
    // width, so 2 becomes 3. The stored CRC no longer fits, and that is reported before the new
    // width is used.
    bad_crc[8 + 8 + 3] ^= 1;  // a bit of IHDR's width
    std::string bad_ancillary = signature + ihdr(2, 2) + png_chunk("tEXt", std::string("a\0b", 3)) +
                                png_chunk("IDAT", idat) + png_chunk("IEND", "");
    // Past the signature and IHDR (33 bytes) and the length and type of tEXt (8), this is the
    // first data byte. The chunk has no part in the pixels, but its wrong CRC still makes the load
    // fail.
    bad_ancillary[8 + 25 + 8] ^= 1;  // the text of tEXt
    std::string bad_zlib = idat;
    // png_chunk computes the CRC afterwards, over the changed data. The chunk itself is therefore
    // sound and the error comes from decompressing it.
    bad_zlib[0] = 0x79;  // a zlib header whose check bits are wrong
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    // The cut at 8 + 25 + 10 falls two bytes into the data of IDAT, and the cut of 12 bytes takes
    // off the whole IEND chunk, which has no data.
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
    // Large enough that well over 120 bytes follow the start of the scan; the damage below is
    // written at fixed offsets without a bound check.
    Vexa<unsigned char> img(64, 48, 1, 3);
    for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (unsigned char)(k * 7 % 251);
    img.save(at("ok.jpg").c_str());
    const std::string valid = io_test::read_file(at("ok.jpg"));
    // FF DA is the marker that starts the scan. What comes before it is tables and headers, and
    // cutting there gives the header only case.
    const std::size_t scan = valid.find("\xff\xda");
    ASSERT_NE(scan, std::string::npos);
    std::string corrupt = valid;
    // Begins 40 bytes in, past the short header of the scan, so that the compressed data are hit
    // and not the fields that describe them.
    for (std::size_t k = scan + 40; k < scan + 120; ++k) corrupt[k] = (char)0xff;  // markers inside the data
    corrupt[scan + 40] = (char)0xff;
    // Written after the fill, which would overwrite it: FF D0 is a restart marker in the middle of
    // the data.
    corrupt[scan + 41] = (char)0xd0;
    struct Case {
        const char* what;
        std::string bytes;
        // A full sentence where the wording is known, and an open one ending in "(" where the rest
        // is left to libjpeg.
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
        // Stays empty if nothing is thrown, so a load that wrongly succeeds fails the comparison
        // below.
        std::string message;
        try {
            Vexa<unsigned char>().load(at("bad.jpg").c_str());
        } catch (const VexaIOException& e) {
            message = e.message;
        }
        const std::string expected = "Vexa<unsigned char>::load() : File '" + at("bad.jpg") + "' " + c.prefix;
        // Compares as many characters as the prefix has, and prints the whole message if they
        // differ.
        EXPECT_EQ(message.substr(0, expected.size()), expected) << c.what << ": " << message;
    }
}
#endif

// ---- Hostile files ------------------------------------------------------------------------------

namespace {

// A file of the hostile-file test: its bytes, an optional sparse hole after them (the file's
// size), and what loading it must give.
struct HostileCase {
    std::string what;
    std::string name;   // the file's name, whose extension chooses the decoder
    std::string bytes;
    unsigned long long size;  // 0, or the file's size after a hole
    std::string result;       // "loaded WxHxC", or the reason of the message after the file's name
    // Whether the decoder allocates the declared image before it finds the fault (untouched
    // memory, which costs nothing resident but under AddressSanitizer, whose shadow of a large
    // block is written when it is allocated).
    bool allocates = false;
    // The bytes of the Vexa<unsigned int> a large valid file fills, which its peak may add.
    unsigned long long image_bytes = 0;
};

#ifdef vexa_use_png
std::string png_file(unsigned int w, unsigned int h, unsigned int depth, unsigned int color, unsigned int interlace,
                     const std::string& before_idat, const std::string& raw_rows) {
    std::string idat(raw_rows.size() + 64, '\0');
    uLongf idat_size = (uLongf)idat.size();
    compress((Bytef*)&idat[0], &idat_size, (const Bytef*)raw_rows.data(), (uLong)raw_rows.size());
    idat.resize(idat_size);
    const std::string ihdr = u32be(w) + u32be(h) + std::string{(char)depth, (char)color, 0, 0, (char)interlace};
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + before_idat + png_chunk("IDAT", idat) +
           png_chunk("IEND", "");
}

// The bytes of the raw rows of an interlaced picture of bytes-per-pixel samples of 8 bits: the
// seven passes' rows, each with its filter byte.
std::size_t adam7_bytes(std::size_t w, std::size_t h, std::size_t pixel_bytes) {
    static const unsigned int start_x[7] = {0, 4, 0, 2, 0, 1, 0}, start_y[7] = {0, 0, 4, 0, 2, 0, 1};
    static const unsigned int step_x[7] = {8, 8, 4, 4, 2, 2, 1}, step_y[7] = {8, 8, 8, 4, 4, 2, 2};
    std::size_t n = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const std::size_t cols = (w + step_x[pass] - 1 - start_x[pass]) / step_x[pass];
        const std::size_t rows = (h + step_y[pass] - 1 - start_y[pass]) / step_y[pass];
        if (cols && rows) n += rows * (1 + cols * pixel_bytes);
    }
    return n;
}

// zlib's stream of n bytes (the given byte repeated, or pseudo-random ones when random).
std::string zlib_of(std::size_t n, bool random) {
    std::string raw(n, '\0');
    unsigned int seed = 7;
    if (random)
        for (char& c : raw) c = (char)((seed = seed * 1103515245U + 12345U) >> 16);
    std::string out(compressBound((uLong)n), '\0');
    uLongf size = (uLongf)out.size();
    compress((Bytef*)&out[0], &size, (const Bytef*)raw.data(), (uLong)raw.size());
    out.resize(size);
    return out;
}
#endif

std::vector<HostileCase> hostile_cases(const std::string& dir) {
    const std::string limit = std::to_string(vexa::file_max_values);
    const std::string too_many = " values a file may hold (vexa_file_max_values).";
    std::vector<HostileCase> cases = {
        {"binary body far shorter than declared", "short.pgm", "P5\n16384 16384\n255\n0123456789", 0,
         "is truncated: its pixel data hold 10 of 268435456 bytes."},
        {"ASCII body far shorter than declared", "short-ascii.pgm", "P2\n16384 16384\n255\n1 2 3\n", 0,
         "is truncated: its pixel data are too short for 268435456 values."},
        {"PAM of a huge depth", "deep.pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 268435456\nMAXVAL 255\nENDHDR\nab", 0,
         "is truncated: its pixel data hold 2 of 268435456 bytes."},
        {"PFM far shorter than declared", "short.pfm", "PF\n8192 8192\n-1\n01234567", 0,
         "is truncated: its pixel data hold 8 of 805306368 bytes."},
        {"1x1 PGM with a comment before a hole of 4 GiB", "hole.pgm", "P5\n# a comment\n1 1\n255\n\x07", 4ULL << 30,
         "loaded 1x1x1"},
        {"1x1 PPM before a hole of 4 GiB", "hole.ppm", "P6 1 1 255 abc", 4ULL << 30, "loaded 1x1x3"},
    };
#ifdef vexa_use_png
    const std::string one_row("\x00\x07", 2);
    const std::string text_header = u32be(0x7FFFFFFF) + "tEXt" + "Comment" + std::string(1, '\0');
    // iCCP: a name, its terminating zero, the compression method 0, the compressed profile.
    const std::string profile = "vexa test profile" + std::string(2, '\0') + zlib_of(300000, true);
    const std::string text_bomb = "Comment" + std::string(2, '\0') + zlib_of(200u << 20, false);
    const std::vector<HostileCase> png = {
        {"RGBA 16-bit PNG of 2147483647 x 1", "wide16.png", png_file(2147483647, 1, 16, 6, 0, "", one_row), 0,
         "declares 2147483647 x 1 pixels of 4 channels, more than the " + limit + too_many},
        {"grey 8-bit PNG of 2147483647 x 1", "wide8.png", png_file(2147483647, 1, 8, 0, 0, "", one_row), 0,
         "declares 2147483647 x 1 pixels of 1 channels, more than the " + limit + too_many},
        {"interlaced PNG of 2147483647 x 2147483647", "huge.png",
         png_file(2147483647, 2147483647, 8, 6, 1, "", one_row), 0,
         "declares 2147483647 x 2147483647 pixels of 4 channels, more than the " + limit + too_many},
        {"tEXt chunk of length 2^31 - 1", "text.png",
         png_file(1, 1, 8, 0, 0, "", one_row).substr(0, 33) + text_header + std::string(90, 'x'), 0,
         "is a damaged PNG file (the file ends early)."},
        {"iCCP profile of 300 KB", "profile.png", png_file(1, 1, 8, 0, 0, png_chunk("iCCP", profile), one_row), 0,
         "loaded 1x1x1"},
        {"zTXt chunk that inflates to 200 MB", "bomb.png",
         png_file(1, 1, 8, 0, 0, png_chunk("zTXt", text_bomb), one_row), 0, "loaded 1x1x1"},
        {"1x1 PNG before a hole of 4 GiB", "hole.png", png_file(1, 1, 8, 2, 0, "", std::string("\0abc", 4)),
         4ULL << 30, "loaded 1x1x3"},
        // 4096 x 4096 RGBA: the passes go straight into the image, with no picture-sized buffer.
        {"interlaced RGBA PNG of 4096 x 4096", "interlaced.png",
         png_file(4096, 4096, 8, 6, 1, "", std::string(adam7_bytes(4096, 4096, 4), '\0')), 0, "loaded 4096x4096x4",
         true, 4096ULL * 4096 * 4 * sizeof(unsigned int)},
    };
    cases.insert(cases.end(), png.begin(), png.end());
#endif
#ifdef vexa_use_jpeg
    // A progressive JPEG (ImageMagick's) whose frame header is made to declare 16384 x 16384
    // pixels, cut after its first scan header: 4 million blocks in a few hundred bytes (libjpeg
    // clears the coefficients of a progressive picture only as its scans reach them).
    if (!io_test::convert_program().empty() &&
        io_test::convert({"-size", "64x64", "gradient:", "-colorspace", "Gray", "-interlace", "JPEG",
                          dir + "/progressive.jpg"})) {
        std::string jpeg = io_test::read_file(dir + "/progressive.jpg");
        const std::size_t frame = jpeg.find("\xff\xc2"), scan = jpeg.find("\xff\xda");
        if (frame != std::string::npos && scan != std::string::npos) {
            jpeg[frame + 5] = jpeg[frame + 7] = 0x40;  // height and width: 0x4000
            jpeg[frame + 6] = jpeg[frame + 8] = 0;
            // The scan header of one component is 10 bytes; 10 bytes of its data follow.
            jpeg.resize(scan + 20);
            cases.push_back({"progressive JPEG of 16384 x 16384 in a few hundred bytes", "progressive.jpg", jpeg, 0,
                             "is a damaged JPEG file (Premature end of JPEG file).", true});
        }
    }
#endif
    return cases;
}

}  // namespace

TEST_F(IoTest, HostileFilesAreRefusedAndValidOnesLoadInBoundedMemory) {
    // Each file is loaded by this program started afresh under /usr/bin/time -v (see load_probe),
    // which measures its peak resident size: at most 64 MB, whatever the file declares or its
    // size, for a refusal and for a small picture alike, and 64 MB above the image a large
    // picture fills. The time is bounded loosely, as a guard
    // against the old roads that took tens of seconds (the figures are in the notes).
    if (io_test::time_program().empty()) GTEST_SKIP() << "skipped: /usr/bin/time (Debian package time) is missing";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    constexpr long peak_limit_kilobytes = 64 * 1024;
    constexpr double time_guard_seconds = 10;
    for (const HostileCase& c : hostile_cases(dir_.path())) {
        SCOPED_TRACE(c.what);
        const std::string name = at(c.name);
        io_test::write_file(name, c.bytes);
        if (c.size && truncate(name.c_str(), (off_t)c.size) != 0) continue;  // no sparse files here
        const io_test::Measured m = io_test::run_measured({self}, "VEXA_IO_PROBE=" + name);
        EXPECT_EQ(m.status, 0);
        const std::string expected =
            c.result.compare(0, 7, "loaded ") == 0
                ? c.result
                : "Vexa<unsigned int>::get_load() : File '" + name + "' " + c.result;
        EXPECT_EQ(m.out, expected);
        EXPECT_GT(m.peak_kilobytes, 0);
        if (!(c.allocates && address_sanitizer)) {
            EXPECT_LE(m.peak_kilobytes, peak_limit_kilobytes + (long)(c.image_bytes >> 10));
        }
        EXPECT_LT(m.seconds, time_guard_seconds);
        std::printf("  %-60s %6ld KB %5.2f s\n", c.what.c_str(), m.peak_kilobytes, m.seconds);
        unlink(name.c_str());
    }
}

// ---- Saves that fail ---------------------------------------------------------------------------

TEST_F(IoTest, ASaveIntoAReadOnlyDirectoryLeavesTheOldFile) {
    // Permission bits do not stop root, so the save runs in a child without privileges (the
    // directory belongs to the test's own user, who is root in CI).
    const std::string locked = at("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string target = locked + "/old.ppm";
    io_test::write_file(target, "old contents");
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);  // the file itself may be written: the directory stops the save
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
        // Must be done before the save, since the default action of the signal would end the child
        // before it could report a message.
        signal(SIGXFSZ, SIG_IGN);
        // Sets the soft and the hard limit, in bytes. The limit holds for the whole process, which
        // is why the save runs in a child.
        struct rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit)) return std::string("setrlimit failed");
        // 300 x 100 values of one byte, so the limit is met well inside the pixel data, after a
        // part has been written.
        pattern<unsigned char>(300, 100, 1, 255).save(target.c_str());
        return std::string("saved");
    }).result;
    EXPECT_EQ(r, "throw:Vexa<unsigned char>::save() : File '" + target +
                     "' cannot be written (File too large); it is left as it was.");
    // Read in the parent, where the limit does not apply. That the old text is whole shows that
    // the partial data went elsewhere and not into the target.
    EXPECT_EQ(io_test::read_file(target), "old contents");
    EXPECT_EQ(io_test::listing(dir_.path()), std::set<std::string>{"old.pgm"});
}

TEST_F(IoTest, ASuccessfulSaveReplacesTheFileWholeAndKeepsItsPermissions) {
    const std::string target = at("kept.pgm");
    io_test::write_file(target, "old contents");
    // Takes the place of whatever mode the file was created with, so the check below tells a mode
    // carried over to the new file from a default.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const Vexa<unsigned char> img = pattern<unsigned char>(5, 5, 1, 255);
    img.save(target.c_str());
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask keeps the permission bits and the set-id and sticky bits, and drops the file type,
    // which st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(target.c_str()), img));
    EXPECT_EQ(io_test::listing(dir_.path()), std::set<std::string>{"kept.pgm"});
    // A directory in the way is not replaced.
    ASSERT_EQ(mkdir(at("d.pgm").c_str(), 0700), 0);
    // Here the data can be written, and it is putting them in place of the target that fails; the
    // listing after it shows that the temporary file is removed then too.
    EXPECT_THROW_MSG(img.save(at("d.pgm").c_str()), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + at("d.pgm") +
                         "' cannot be replaced (Is a directory); it is left as it was.");
    EXPECT_EQ(io_test::listing(dir_.path()), (std::set<std::string>{"d.pgm", "kept.pgm"}));
    // The directory is missing, so the save fails when it creates its temporary file. It does not
    // make the directory itself.
    EXPECT_THROW_MSG(img.save(at("none/x.pgm").c_str()), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + at("none/x.pgm") +
                         "' cannot be written: no temporary file can be created in its directory (No such file or "
                         "directory).");
}

namespace {

// Drops root's privileges in a child (to nobody), for the checks of permission bits.
bool drop_privileges() {
    if (geteuid() != 0) return true;
    const struct passwd* nobody = getpwnam("nobody");
    return setgid(nobody ? nobody->pw_gid : 65534) == 0 && setuid(nobody ? nobody->pw_uid : 65534) == 0;
}

// Whether the file system under dir makes unnamed temporary files (O_TMPFILE).
bool offers_unnamed_files(const std::string& dir) {
#ifdef O_TMPFILE
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
#else
    (void)dir;
    return false;
#endif
}

// Whether process pid holds an unnamed file of dir open (an O_TMPFILE file shows as "DIR/#N
// (deleted)" among its descriptors).
bool writes_unnamed_file(pid_t pid, const std::string& dir) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : io_test::listing(fds)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof(target) - 1);
        if (n > 0 && std::string(target, (std::size_t)n).rfind(dir + "/#", 0) == 0) return true;
    }
    return false;
}

}  // namespace

TEST_F(IoTest, ASaveThroughSymbolicLinksReplacesTheFileTheyLeadTo) {
    const Vexa<unsigned char> img = pattern<unsigned char>(6, 4, 3, 255);
    ASSERT_EQ(mkdir(at("real").c_str(), 0755), 0);
    io_test::write_file(at("real/target.ppm"), "old contents");
    ASSERT_EQ(chmod(at("real/target.ppm").c_str(), 0640), 0);
    // A relative link, and a chain of two links, one of them absolute.
    ASSERT_EQ(symlink("real/target.ppm", at("link.ppm").c_str()), 0);
    ASSERT_EQ(symlink(at("link.ppm").c_str(), at("chain.ppm").c_str()), 0);
    for (const char* name : {"link.ppm", "chain.ppm"}) {
        SCOPED_TRACE(name);
        io_test::write_file(at("real/target.ppm"), "old contents");
        img.save(at(name).c_str());
        struct stat st;
        ASSERT_EQ(lstat(at(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(stat(at("real/target.ppm").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(at("real/target.ppm").c_str()), img));
        // The temporary file was made (and is gone) in the target's folder.
        EXPECT_EQ(io_test::listing(at("real")), std::set<std::string>{"target.ppm"});
        EXPECT_EQ(io_test::listing(dir_.path()), (std::set<std::string>{"chain.ppm", "link.ppm", "real"}));
    }
    // A link to a file not there yet creates it; a loop of links is an error and changes nothing.
    ASSERT_EQ(symlink("real/new.ppm", at("ahead.ppm").c_str()), 0);
    img.save(at("ahead.ppm").c_str());
    EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(at("real/new.ppm").c_str()), img));
    ASSERT_EQ(symlink("loop2.ppm", at("loop1.ppm").c_str()), 0);
    ASSERT_EQ(symlink("loop1.ppm", at("loop2.ppm").c_str()), 0);
    EXPECT_THROW_MSG(img.save(at("loop1.ppm").c_str()), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + at("loop1.ppm") +
                         "' cannot be written (Too many levels of symbolic links); it is left as it was.");
}

TEST_F(IoTest, AFileTheProcessMayNotWriteIsRefusedAndLeftAsItWas) {
    // Unprivileged, in a folder anyone may write: a read-only file of one's own and a file of
    // another user are refused, though the folder would let them be replaced.
    const std::string open_dir = at("open");
    ASSERT_EQ(mkdir(open_dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    const std::string others = open_dir + "/others.pgm";
    io_test::write_file(others, "old contents");
    ASSERT_EQ(chmod(others.c_str(), 0644), 0);
    const std::string r = in_child([&] {
        if (!drop_privileges()) return std::string("could not drop privileges");
        std::string results;
        const std::string own = open_dir + "/own.pgm";
        io_test::write_file(own, "old contents");
        if (chmod(own.c_str(), 0444)) return std::string("chmod failed");
        for (const std::string& target : {own, others}) {
            if (access(target.c_str(), W_OK) == 0) return std::string("still writable: ") + target;
            try {
                pattern<unsigned char>(4, 4, 1, 255).save(target.c_str());
                results += "saved;";
            } catch (const VexaIOException& e) {
                results += std::string(e.message) + ";";
            }
            if (io_test::read_file(target) != "old contents") results += "changed;";
        }
        return results;
    }).result;
    const std::string reason = "' cannot be written (Permission denied); it is left as it was.;";
    EXPECT_EQ(r, "Vexa<unsigned char>::save() : File '" + open_dir + "/own.pgm" + reason +
                     "Vexa<unsigned char>::save() : File '" + others + reason);
    EXPECT_EQ(io_test::listing(open_dir), (std::set<std::string>{"others.pgm", "own.pgm"}));
}

TEST_F(IoTest, ASaveKeepsTheOwnerAndModeAndBreaksHardLinks) {
    const Vexa<unsigned char> img = pattern<unsigned char>(5, 3, 1, 255);
    // Another user's file saved over by root stays theirs, with its mode (set-group-id included).
    if (geteuid() == 0) {
        const std::string theirs = at("theirs.pgm");
        io_test::write_file(theirs, "old contents");
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(theirs.c_str(), 02640), 0);
        img.save(theirs.c_str());
        struct stat st;
        ASSERT_EQ(stat(theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 02640u);
        EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(theirs.c_str()), img));
    }
    // A save gives its name a new file: another hard link to the old file keeps the old picture.
    const std::string first = at("first.pgm"), second = at("second.pgm");
    io_test::write_file(first, "old contents");
    ASSERT_EQ(link(first.c_str(), second.c_str()), 0);
    img.save(first.c_str());
    EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(first.c_str()), img));
    EXPECT_EQ(io_test::read_file(second), "old contents");
    struct stat a, b;
    ASSERT_EQ(stat(first.c_str(), &a), 0);
    ASSERT_EQ(stat(second.c_str(), &b), 0);
    EXPECT_NE(a.st_ino, b.st_ino);
    EXPECT_EQ(b.st_nlink, 1u);
}

TEST_F(IoTest, ASaveStoppedByAFileSizeLimitLeavesNothingOrWhatTheNextSaveRemoves) {
    // The default action of SIGXFSZ ends the process in the middle of its write. With unnamed
    // temporary files nothing remains; with named ones (file systems without O_TMPFILE) the
    // file says whose and which target it is, and the next save of the target removes it.
    const std::string target = at("old.pgm");
    const Vexa<unsigned char> img = pattern<unsigned char>(300, 100, 1, 255);
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        if (unnamed && !offers_unnamed_files(dir_.path())) continue;
        io_test::write_file(target, "old contents");
        const io_test::ChildResult r = in_child([&] {
            detail::io::save_unnamed_temporaries() = unnamed;
            signal(SIGXFSZ, SIG_DFL);
            struct rlimit limit = {4096, 4096};
            if (setrlimit(RLIMIT_FSIZE, &limit)) return std::string("setrlimit failed");
            img.save(target.c_str());
            return std::string("saved");
        });
        ASSERT_TRUE(WIFSIGNALED(r.status)) << r.result;
        EXPECT_EQ(WTERMSIG(r.status), SIGXFSZ);
        EXPECT_EQ(io_test::read_file(target), "old contents");
        const std::set<std::string> left = io_test::listing(dir_.path());
        if (unnamed) EXPECT_EQ(left, std::set<std::string>{"old.pgm"});
        else {
            ASSERT_EQ(left.size(), 2u);
            const std::string temporary = *left.begin();  // the hidden name sorts first
            EXPECT_EQ(temporary.rfind(".old.pgm.vexa-", 0), 0u) << temporary;
            EXPECT_EQ(temporary.substr(temporary.size() - 4), ".tmp");
            // A save of another target leaves it; the next save of this one removes it.
            img.save(at("other.pgm").c_str());
            EXPECT_EQ(io_test::listing(dir_.path()).count(temporary), 1u);
            img.save(target.c_str());
            EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(target.c_str()), img));
            unlink(at("other.pgm").c_str());
        }
        EXPECT_EQ(io_test::listing(dir_.path()).size(), 1u);
    }
}

TEST_F(IoTest, ASaveKilledHalfWayLeavesTheOldFileAndTheNextSaveCleansUp) {
    // kill -9 during a save of 30 MB, which a child repeats until it is killed. The old file is
    // whole after every kill, and whatever the kill left is gone after the next save.
    const std::string target = at("big.ppm");
    const Vexa<unsigned char> small = pattern<unsigned char>(4, 4, 3, 255);
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        if (unnamed && !offers_unnamed_files(dir_.path())) continue;
        small.save(target.c_str());
        const std::string before = io_test::read_file(target);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            vexa::exception_mode() = 0;
            detail::io::save_unnamed_temporaries() = unnamed;
            const Vexa<unsigned char> big(3000, 3400, 1, 3, 7);
            for (;;) big.save(target.c_str(), -1, "pnm");
        }
        ASSERT_GT(pid, 0);
        // Killed while its temporary file grows (seen in the folder or among its descriptors).
        bool seen = false;
        for (int k = 0; k < 5000 && !seen; ++k) {
            seen = unnamed ? writes_unnamed_file(pid, dir_.path()) : io_test::listing(dir_.path()).size() > 1;
            if (!seen) usleep(1000);
        }
        EXPECT_TRUE(seen);
        usleep(2000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        const std::string now = io_test::read_file(target);
        // The child may have finished a save before it was killed: then its file is complete.
        const bool whole = now == before || now.size() == 3000u * 3400 * 3 + 17;
        EXPECT_TRUE(whole) << now.size();
        small.save(target.c_str());
        EXPECT_EQ(io_test::listing(dir_.path()), std::set<std::string>{"big.ppm"});
    }
}

// ---- Lists as numbered series -------------------------------------------------------------------

TEST_F(IoTest, AListIsANumberedSeriesOfFiles) {
    VexaList<unsigned int> list;
    // The widths are 4, 5 and 6, and the middle image has three channels: images of a series need
    // not agree in shape, and .pnm holds both grey and RGB.
    for (unsigned int k = 0; k < 3; ++k)
        list.insert(pattern<unsigned int>(4 + k, 3, k == 1 ? 3 : 1, 65535), ~0U, false);
    list.save(at("frame.pnm").c_str());
    EXPECT_EQ(io_test::listing(dir_.path()),
              (std::set<std::string>{"frame_000000.pnm", "frame_000001.pnm", "frame_000002.pnm"}));
    VexaList<unsigned int> back;
    back.load(at("frame.pnm").c_str());
    ASSERT_EQ(back.size, 3u);
    // Besides the values this checks the order, as images that changed places would differ in
    // width.
    for (unsigned int k = 0; k < 3; ++k) EXPECT_TRUE(same_image(back[k], list[k])) << k;

    // The series ends at the first missing number; no first file is an error.
    ASSERT_EQ(std::remove(at("frame_000001.pnm").c_str()), 0);
    back.load(at("frame.pnm").c_str());
    // One image, not two: the list is replaced by what was found, and file 2 after the gap is left
    // out.
    EXPECT_EQ(back.size, 1u);
    EXPECT_THROW_MSG(back.load(at("other.pnm").c_str()), VexaIOException,
                     "VexaList<unsigned int>::load() : File '" + at("other.pnm") + "' is the name of no series: '" +
                         at("other_000000.pnm") + "' does not exist.");
    // The failed load leaves the list with the one image it had.
    EXPECT_EQ(back.size, 1u);
    EXPECT_THROW_MSG(
        VexaList<unsigned int>().save(at("e.pgm").c_str()), VexaIOException,
        "VexaList<unsigned int>::save() : File '" + at("e.pgm") + "' cannot be written from an empty list.");
    // A name without extension gets the number at its end.
    list.save(at("raw").c_str(), -1, "pam");
    // The file is called raw_000002 with nothing after the number: the format name chooses the
    // writer but adds no extension.
    EXPECT_EQ(io_test::listing(dir_.path()).count("raw_000002"), 1u);
}

// ---- Against ImageMagick -------------------------------------------------------------------------

TEST_F(IoTest, FilesWrittenByImageMagickLoadValueByValue) {
    if (io_test::convert_program().empty()) GTEST_SKIP() << "skipped: ImageMagick's convert is not installed";
    // A plasma picture with an alpha ramp, made by ImageMagick in 16 bits.
    const std::string source = at("source.png");
    ASSERT_TRUE(io_test::write_plasma(source, 23, 11, 16));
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
        const std::string name = io_test::magick_variant(dir_, source, c.options, output);
        ASSERT_FALSE(name.empty()) << output;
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

#ifdef vexa_use_png
TEST_F(IoTest, InterlacedPngFilesLoadAsTheirPlainForm) {
    // Interlaced files are read pass by pass, each pixel put where its pass puts it: every size
    // whose passes are partly or wholly empty (1x1 has only the first), every channel count and
    // both sample sizes, made interlaced by ImageMagick from files written here.
    if (io_test::convert_program().empty()) GTEST_SKIP() << "skipped: ImageMagick's convert is not installed";
    const unsigned int sizes[][2] = {{1, 1}, {3, 2}, {9, 5}, {33, 17}};
    for (const auto& size : sizes)
        for (unsigned int c = 1; c <= 4; ++c)
            for (unsigned int maxval : {255U, 65535U}) {
                SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + " channels " +
                             std::to_string(c) + " maxval " + std::to_string(maxval));
                const Vexa<unsigned int> img = pattern<unsigned int>(size[0], size[1], c, maxval);
                img.save(at("plain.png").c_str());
                static const char* const color_types[] = {"0", "4", "2", "6"};
                ASSERT_TRUE(io_test::convert({at("plain.png"), "-interlace", "PNG", "-define",
                                              std::string("png:color-type=") + color_types[c - 1], "-define",
                                              maxval > 255 ? "png:bit-depth=16" : "png:bit-depth=8",
                                              "png:" + at("i.png")}));
                const std::string bytes = io_test::read_file(at("i.png"));
                ASSERT_GT(bytes.size(), 29u);
                ASSERT_EQ(bytes[28], 1) << "not interlaced";  // IHDR's interlace method
                const Vexa<unsigned int> back = Vexa<unsigned int>::get_load(at("i.png").c_str());
                EXPECT_TRUE(same_image(back, img));
            }
}
#endif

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
