// BMP files: every variant ImageMagick writes, loaded and compared value by value with
// ImageMagick's and Pillow's decodings; rows from the top down; run-length encoded files built
// here with every escape; bit fields of every width against a plain reference loop; round trips
// of every pixel type and channel count; files written here read back by ImageMagick and Pillow;
// a table of damaged files with their exact messages.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io_support.h"
#include "support.h"

using namespace vexa_library;
using io_test::ScratchDir;

namespace {

class BmpTest : public io_test::FileTest {};

// The bytes of a literal, zeros included.
template <std::size_t N> std::string raw(const char (&s)[N]) { return std::string(s, N - 1); }

using io_test::le16;
using io_test::le32;

// A BMP file from its parts: the 40-byte header (or another size, padded with zeros), extra bytes
// after it (masks, palette) and the pixel data; offset 0 means right after the extra bytes.
struct BmpFile {
    int width = 1, height = 1;
    unsigned int bits = 24, compression = 0, colours = 0, header = 40, planes = 1, offset = 0;
    std::string extra, pixels;
    std::string bytes() const {
        std::string h = le32(header) + le32((unsigned int)width) + le32((unsigned int)height) + le16(planes) +
                        le16(bits) + le32(compression) + le32((unsigned int)pixels.size()) + le32(2835) + le32(2835) +
                        le32(colours) + le32(0);
        h.resize(header, '\0');
        const unsigned int at = offset ? offset : 14 + header + (unsigned int)extra.size();
        return "BM" + le32(at + (unsigned int)pixels.size()) + le32(0) + le32(at) + h + extra + pixels;
    }
};

// A palette of n colours as a file holds them (blue, green, red, unused).
std::string palette(const std::vector<unsigned int>& rgb) {
    std::string p;
    for (unsigned int c : rgb) p += std::string{(char)(c & 255), (char)(c >> 8 & 255), (char)(c >> 16), 0};
    return p;
}

// Rewrites an uncompressed bottom-up file as the same picture from the top down.
std::string top_down(const std::string& file) {
    auto get32 = [&](std::size_t at) {
        return (unsigned int)(unsigned char)file[at] | (unsigned int)(unsigned char)file[at + 1] << 8 |
               (unsigned int)(unsigned char)file[at + 2] << 16 | (unsigned int)(unsigned char)file[at + 3] << 24;
    };
    const unsigned int offset = get32(10), width = get32(18), height = get32(22);
    const unsigned int bits = (unsigned char)file[28] | (unsigned int)(unsigned char)file[29] << 8;
    const std::size_t row = ((std::size_t)width * bits + 31) / 32 * 4;
    std::string out = file.substr(0, offset);
    out.replace(22, 4, le32((unsigned int)-(int)height));
    for (unsigned int y = height; y-- > 0;) out += file.substr(offset + y * row, row);
    return out;
}

// The value of a field of `bits` bits as the loader defines it: the first eight bits of the
// field's bits repeated.
unsigned int repeated_bits(unsigned int v, unsigned int bits) {
    if (bits >= 8) return v >> (bits - 8);
    unsigned long long all = 0;
    for (unsigned int n = 0; n < 64 / bits; ++n) all = all << bits | v;
    return (unsigned int)(all >> (64 / bits * bits - 8));
}

}  // namespace

TEST_F(BmpTest, FilesWrittenByImageMagickLoadAsImageMagickAndPillowDecodeThem) {
    if (io_test::convert_program().empty()) GTEST_SKIP() << "skipped: ImageMagick's convert is not installed";
    const std::string source = at("source.png");
    ASSERT_TRUE(io_test::write_plasma(source, 23, 11, 8));
    struct Case {
        std::vector<std::string> options;  // between the source and the output
        const char* output;                // with its format prefix
        unsigned int channels, bits, compression;
        bool pillow;  // whether Pillow reads it to the same values
    };
    const Case cases[] = {
        {{}, "bmp:a.bmp", 4, 32, 3, true},                                // fifth header, bit fields
        {{"-alpha", "off"}, "bmp3:b.bmp", 3, 24, 0, true},                // 40-byte header
        {{"-alpha", "off"}, "bmp2:c.bmp", 3, 24, 0, true},                // 12-byte header
        {{"-define", "bmp3:alpha=true"}, "bmp3:d.bmp", 4, 32, 0, false},  // fourth byte as alpha
        {{"-alpha", "off", "-colors", "200", "-compress", "none"}, "bmp3:e.bmp", 3, 8, 0, true},
        {{"-alpha", "off", "-colors", "200", "-compress", "RLE"}, "bmp3:f.bmp", 3, 8, 1, true},
        {{"-alpha", "off", "-colors", "12", "-compress", "none"}, "bmp3:g.bmp", 3, 4, 0, true},
        {{"-alpha", "off", "-monochrome"}, "bmp3:h.bmp", 1, 1, 0, true},
        {{"-alpha", "off", "-colorspace", "gray", "-type", "palette", "-compress", "none"},
         "bmp3:i.bmp",
         1,
         8,
         0,
         true},
        {{"-alpha", "off", "-colorspace", "gray", "-type", "palette"}, "bmp3:j.bmp", 1, 8, 1, true},
        {{"-alpha", "off", "-define", "bmp:subtype=RGB565"}, "bmp:k.bmp", 3, 16, 3, false},
        {{"-alpha", "off", "-define", "bmp:subtype=RGB555"}, "bmp:l.bmp", 3, 16, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string name = io_test::magick_variant(dir_, source, c.options, c.output);
        ASSERT_FALSE(name.empty());
        // The variant is the one meant.
        const std::string bytes = io_test::read_file(name);
        const bool core = bytes[14] == 12;
        EXPECT_EQ((unsigned char)bytes[core ? 24 : 28], c.bits);
        if (!core) {
            EXPECT_EQ((unsigned char)bytes[30], c.compression);
        }
        Vexa<unsigned char> img;
        img.load(name.c_str());
        EXPECT_EQ(img.dim, c.channels);
        EXPECT_TRUE(io_test::matches_listing(img, io_test::listing_of(name, 8), 0));
        // Every pixel type gets the same values.
        EXPECT_TRUE(same_image(Vexa<float>::get_load(name.c_str()), Vexa<float>(img)));
        if (!io_test::pillow_python().empty()) {
            io_test::Listing l;
            ASSERT_TRUE(io_test::pillow_listing(name, l));
            // Pillow drops the fourth byte of an uncompressed 32-bit file, and scales fields of five
            // and six bits down (x * 255 / 31, truncated): within one of the bits repeated.
            if (c.pillow) {
                EXPECT_TRUE(io_test::matches_listing(img, l, 0));
            } else if (c.bits == 16) {
                EXPECT_TRUE(io_test::matches_listing(img, l, 1));
            }
        }
        // The same picture from the top down.
        if (c.compression == 0 && !core) {
            io_test::write_file(at("down.bmp"), top_down(bytes));
            EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(at("down.bmp").c_str()), img));
            EXPECT_TRUE(io_test::matches_listing(img, io_test::listing_of(at("down.bmp"), 8), 0));
        }
    }
}

TEST_F(BmpTest, AThirtyTwoBitFileWhoseFourthBytesAreAllZeroIsOpaqueRgb) {
    // Most writers leave the fourth byte of an uncompressed 32-bit file zero; one non-zero byte
    // makes it alpha. ImageMagick decides the same way.
    BmpFile f;
    f.width = 3;
    f.height = 2;
    f.bits = 32;
    f.pixels = std::string(
        "\x01\x02\x03\x00\x04\x05\x06\x00\x07\x08\x09\x00\x0a\x0b\x0c\x00\x0d\x0e\x0f\x00"
        "\x10\x11\x12\x00",
        24);
    for (unsigned char last : {0, 7}) {
        SCOPED_TRACE(+last);
        f.pixels[23] = (char)last;
        io_test::write_file(at("x.bmp"), f.bytes());
        const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(at("x.bmp").c_str());
        ASSERT_EQ(img.dim, last ? 4u : 3u);
        // Bottom-up: the file's first row is the image's last.
        EXPECT_EQ(+img(0, 1, 0, 0), 3);
        EXPECT_EQ(+img(0, 1, 0, 2), 1);
        EXPECT_EQ(+img(2, 0, 0, 1), 17);
        if (last) {
            EXPECT_EQ(+img(2, 0, 0, 3), 7);
            EXPECT_EQ(+img(0, 0, 0, 3), 0);
        }
        if (!io_test::convert_program().empty()) {
            EXPECT_TRUE(io_test::matches_listing(img, io_test::listing_of(at("x.bmp"), 8), 0));
        }
    }
}

TEST_F(BmpTest, RunLengthEncodedFilesWithEveryEscape) {
    // Four-colour palettes; each stream uses encoded runs, literal runs of odd and even length
    // (padded to 16 bits), a jump, lines ended early and the end of the bitmap before the last row.
    // Skipped pixels take the first colour; runs past a row's end are cut there. Compared with
    // ImageMagick's decoding (which needs a few bytes after the end mark: the files have them).
    // Pillow 9.4 is left out here: it drops the last nibble of an odd RLE4 literal and every pixel
    // after a jump or an early end of line (it reads the RLE8 files ImageMagick writes, compared
    // in the test above).
    const std::vector<unsigned int> colours = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    struct Case {
        const char* name;
        unsigned int compression;
        std::string stream;
        std::vector<const char*> rows;  // from the top, one digit per pixel: its palette index
    };
    const Case cases[] = {
        {"rle8",
         1,
         raw("\x03\x01"                  // row 3 (bottom): 1 1 1
             "\x00\x03\x02\x03\x04\x00"  // literal 2 3 4 (odd: one padding byte)
             "\x01\x02"                  // 2: the row is full (7 pixels)
             "\x00\x00"                  // end of line
             "\x02\x04"                  // row 2: 4 4
             "\x00\x02\x03\x01"          // jump 3 right, 1 up: row 1, x = 5
             "\x02\x03"                  // 3 3
             "\x00\x00"                  // end of line: row 0
             "\x00\x04\x01\x02\x03\x04"  // literal 1 2 3 4 (even: no padding)
             "\x00\x01"                  // end of bitmap
             "\x00\x00\x00\x00"),        // ignored
         {"1234000", "0000033", "4400000", "1112342"}},
        {"rle4",
         2,
         raw("\x05\x12"                  // row 3: 1 2 1 2 1
             "\x00\x03\x34\x10"          // literal 3 4 1 (two bytes: no padding)
             "\x00\x00"                  // end of line
             "\x00\x00"                  // row 2 left empty
             "\x00\x02\x01\x00"          // jump 1 right: row 1, x = 1
             "\x03\x40"                  // 4 0 4
             "\x00\x05\x01\x23\x40\x00"  // literal 0 1 2 3 4 (three bytes, one padding)
             "\x00\x01"                  // end of bitmap: row 0 stays empty
             "\x00\x00\x00\x00"),        // ignored
         {"000000000", "040401234", "000000000", "121213410"}},
        {"rle8 past the row ends",
         1,
         raw("\x04\x01"                  // row 1: 1 1 1, the fourth pixel dropped
             "\x00\x00"                  // end of line
             "\x00\x04\x02\x03\x04\x01"  // literal 2 3 4, the 1 dropped
             "\x00\x00\x00\x01"          // end of line, end of bitmap
             "\x00\x00\x00\x00"),
         {"234", "111"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFile f;
        f.width = (int)std::strlen(c.rows[0]);
        f.height = (int)c.rows.size();
        f.bits = c.compression == 1 ? 8 : 4;
        f.compression = c.compression;
        f.colours = (unsigned int)colours.size();
        f.extra = palette(colours);
        f.pixels = c.stream;
        const std::string name = at(std::string(c.name) + ".bmp");
        io_test::write_file(name, f.bytes());
        const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(name.c_str());
        ASSERT_EQ(img.dim, 3u);
        for (unsigned int y = 0; y < img.height; ++y)
            for (unsigned int x = 0; x < img.width; ++x) {
                const unsigned int rgb = colours[(std::size_t)(c.rows[y][x] - '0')];
                EXPECT_EQ(+img(x, y, 0, 0), (int)(rgb >> 16)) << x << "," << y;
                EXPECT_EQ(+img(x, y, 0, 1), (int)(rgb >> 8 & 255)) << x << "," << y;
                EXPECT_EQ(+img(x, y, 0, 2), (int)(rgb & 255)) << x << "," << y;
            }
        if (!io_test::convert_program().empty()) {
            EXPECT_TRUE(io_test::matches_listing(img, io_test::listing_of(name, 8), 0));
        }
    }
}

TEST_F(BmpTest, BitFieldsOfEveryWidthAgainstTheReference) {
    // 16- and 32-bit files with masks of 1 to 12 bits at various places, every value of each
    // field in turn: the loaded value is the field's bits repeated (or its eight highest).
    struct Case {
        unsigned int bits;
        unsigned int masks[4];  // red, green, blue, alpha
        unsigned int compression, header;
    };
    const Case cases[] = {
        {16, {0xF800, 0x07E0, 0x001F, 0}, 3, 40},
        {16, {0x7C00, 0x03E0, 0x001F, 0}, 0, 40},
        {16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 3, 56},
        {16, {0x7C00, 0x03E0, 0x001F, 0x8000}, 6, 40},
        {16, {0xE000, 0x1C00, 0x0300, 0x00FF}, 6, 40},
        {32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, 3, 124},
        {32, {0x00000FFF, 0x0003F000, 0x007C0000, 0}, 3, 52},
        {32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, 3, 108},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, red mask " + std::to_string(c.masks[0]));
        BmpFile f;
        f.bits = c.bits;
        f.compression = c.compression;
        f.header = c.header;
        unsigned int masks[4];
        for (unsigned int k = 0; k < 4; ++k)
            masks[k] = c.compression == 0 ? (k < 3 ? 0x7C00U >> (5 * k) : 0) : c.masks[k];
        std::string mask_bytes;
        for (unsigned int k = 0; k < (c.compression == 6 ? 4u : 3u); ++k) mask_bytes += le32(masks[k]);
        if (c.compression && c.header == 40) f.extra = mask_bytes;
        f.width = 4096;
        f.height = 1;
        std::vector<unsigned int> values((std::size_t)f.width);
        for (unsigned int x = 0; x < values.size(); ++x) {
            values[x] = x * 2654435761U;
            f.pixels += c.bits == 16 ? le16(values[x] & 0xFFFF) : le32(values[x]);
        }
        std::string file = f.bytes();
        if (c.compression && c.header > 40) {
            const std::size_t room = std::min<std::size_t>(16, c.header - 40);
            file.replace(14 + 40, room, (mask_bytes + le32(masks[3])).substr(0, room));
        }
        io_test::write_file(at("f.bmp"), file);
        const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(at("f.bmp").c_str());
        ASSERT_EQ(img.dim, masks[3] ? 4u : 3u);
        for (unsigned int k = 0; k < img.dim; ++k) {
            unsigned int shift = 0, bits = 0;
            while (!(masks[k] >> shift & 1)) ++shift;
            while (shift + bits < 32 && (masks[k] >> (shift + bits) & 1)) ++bits;
            for (unsigned int x = 0; x < values.size(); ++x) {
                const unsigned int v = (values[x] & (c.bits == 16 ? 0xFFFFU : ~0U) & masks[k]) >> shift;
                ASSERT_EQ(+img(x, 0, 0, k), (int)repeated_bits(v, bits)) << "channel " << k << ", x " << x;
            }
        }
    }
    // Both ends of every width: 0 and 255.
    for (unsigned int bits = 1; bits <= 16; ++bits) {
        EXPECT_EQ(repeated_bits(0, bits), 0u);
        EXPECT_EQ(repeated_bits((1U << bits) - 1, bits), 255u);
    }
}

TEST_F(BmpTest, RoundTripsOfEveryPixelTypeAndChannelCount) {
    // Widths 1 to 6 cover every row padding of 8, 24 and 32 bits. Grey and alpha comes back as RGBA
    // with the grey thrice; values above 255 are saturated.
    for (unsigned int c = 1; c <= 4; ++c)
        for (unsigned int w = 1; w <= 6; ++w) {
            SCOPED_TRACE(std::to_string(c) + " channels, width " + std::to_string(w));
            Vexa<unsigned int> img(w, 3, 1, c);
            for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (k * 2654435761U >> 9) % 256;
            img.data[img.size() - 1] = 255;
            img.save(at("r.bmp").c_str());
            Vexa<unsigned int> expected = img;
            if (c == 2) {
                expected.assign(w, 3, 1, 4);
                for (unsigned int y = 0; y < 3; ++y)
                    for (unsigned int x = 0; x < w; ++x) {
                        for (unsigned int k = 0; k < 3; ++k) expected(x, y, 0, k) = img(x, y, 0, 0);
                        expected(x, y, 0, 3) = img(x, y, 0, 1);
                    }
            }
            EXPECT_TRUE(same_image(Vexa<unsigned int>::get_load(at("r.bmp").c_str()), expected));
            EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(at("r.bmp").c_str()), Vexa<unsigned char>(expected)));
            const Vexa<float> floats(img);
            floats.save(at("s.bmp").c_str());
            EXPECT_EQ(io_test::read_file(at("s.bmp")), io_test::read_file(at("r.bmp")));
        }
    Vexa<float> odd(2, 1, 1, 3);
    const float values[] = {-5.f, 0.9f, 255.9f, 256.f, 70000.f, 12.5f};
    std::memcpy(odd.data, values, sizeof(values));
    odd.save(at("o.bmp").c_str());
    const Vexa<unsigned char> back = Vexa<unsigned char>::get_load(at("o.bmp").c_str());
    const unsigned char expected[] = {0, 0, 255, 255, 255, 12};
    EXPECT_EQ(std::memcmp(back.data, expected, 6), 0);
}

TEST_F(BmpTest, FilesWrittenHereAreReadByImageMagickAndPillow) {
    const bool magick = !io_test::convert_program().empty(), pillow = !io_test::pillow_python().empty();
    if (!magick && !pillow) GTEST_SKIP() << "skipped: neither ImageMagick nor Pillow is installed";
    for (unsigned int c = 1; c <= 4; ++c) {
        SCOPED_TRACE(c);
        Vexa<unsigned char> img(17, 9, 1, c);
        for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (unsigned char)((k * 2654435761U) >> 11);
        img.save(at("w.bmp").c_str());
        const Vexa<unsigned char> expected = Vexa<unsigned char>::get_load(at("w.bmp").c_str());
        if (magick) {
            EXPECT_TRUE(io_test::matches_listing(expected, io_test::listing_of(at("w.bmp"), 8), 0));
        }
        io_test::Listing l;
        std::string mode;
        if (pillow) {
            ASSERT_TRUE(io_test::pillow_listing(at("w.bmp"), l, &mode));
            EXPECT_EQ(mode, c == 1 ? "L" : c == 3 ? "RGB" : "RGBA");
            EXPECT_TRUE(io_test::matches_listing(expected, l, 0));
        }
    }
}

TEST_F(BmpTest, DamagedFilesAreClearErrors) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;
    };
    auto file = [](auto change) {
        BmpFile f;
        f.width = 2;
        f.height = 2;
        f.pixels = std::string(16, '\x40');
        change(f);
        return f.bytes();
    };
    const std::vector<unsigned int> two = {0, 0xFFFFFF};
    const Case cases[] = {
        {"signature", "BX" + std::string(60, '\0'), "is not a BMP file (bad signature)."},
        {"short", "BM" + std::string(10, '\0'), "is truncated: its header ends early."},
        {"header size", file([](BmpFile& f) { f.header = 20; }), "has a header of 20 bytes, which is no BMP header."},
        {"header cut", file([](BmpFile& f) { f.header = 40; }).substr(0, 40), "is truncated: its header ends early."},
        {"planes", file([](BmpFile& f) { f.planes = 3; }), "declares 3 colour planes, where BMP has 1."},
        {"negative width", file([](BmpFile& f) { f.width = -2; }), "declares the negative width -2."},
        {"zero width", file([](BmpFile& f) { f.width = 0; }), "declares an empty image (0 x 2 pixels, 3 channels)."},
        {"too large", file([](BmpFile& f) { f.width = f.height = 100000; }),
         "declares 100000 x 100000 pixels of 3 channels, more than the 268435456 values a file may hold "
         "(vexa_file_max_values)."},
        {"bits", file([](BmpFile& f) { f.bits = 2; }),
         "has 2 bits per pixel, which is not supported (1, 4, 8, 16, 24 or 32)."},
        {"rle bits", file([](BmpFile& f) { f.compression = 1; }), "is run-length encoded (RLE8) at 24 bits per pixel."},
        {"bitfields bits", file([](BmpFile& f) { f.compression = 3; }),
         "has bit fields at 24 bits per pixel, where they need 16 or 32."},
        {"jpeg", file([](BmpFile& f) { f.compression = 4; }),
         "holds a JPEG stream, which is not supported in a BMP file."},
        {"compression", file([](BmpFile& f) { f.compression = 9; }), "has the unknown compression 9."},
        {"masks missing",
         file([](BmpFile& f) { f.bits = 16, f.compression = 3, f.offset = 54, f.pixels = "ab"; }).substr(0, 60),
         "is truncated: its bit field masks are missing."},
        {"mask gap",
         file([](BmpFile& f) { f.bits = 16, f.compression = 3, f.extra = le32(0xF00F) + le32(0xF0) + le32(0xF00); }),
         "has the bit field mask 0x0000F00F, which is not one run of bits."},
        {"mask too wide",
         file([](BmpFile& f) { f.bits = 16, f.compression = 3, f.extra = le32(0xF0000) + le32(0xF0) + le32(0xF00); }),
         "has the bit field mask 0x000F0000, wider than its 16 bits per pixel."},
        {"offset", file([](BmpFile& f) { f.offset = 9999; }),
         "has its pixel data at the offset 9999, outside 54 to 70."},
        {"pixels short", file([](BmpFile& f) { f.pixels.resize(13); }),
         "is truncated: its pixel data hold 13 of 14 bytes."},
        {"no palette", file([](BmpFile& f) { f.bits = 8; }), "has no palette for its 8 bits per pixel."},
        {"palette index", file([&](BmpFile& f) {
             f.bits = 8, f.colours = 2, f.extra = palette(two), f.pixels = std::string(8, '\0'), f.pixels[1] = 2;
         }),
         "holds the palette index 2, beyond its 2 colours."},
        {"rle index", file([&](BmpFile& f) {
             f.bits = 8, f.compression = 1, f.colours = 2, f.extra = palette(two),
             f.pixels = std::string("\x02\x05", 2);
         }),
         "holds the palette index 5, beyond its 2 colours."},
        {"rle below", file([&](BmpFile& f) {
             f.bits = 8, f.compression = 1, f.colours = 2, f.extra = palette(two),
             f.pixels = std::string("\0\0\0\0\x01\x01", 6);
         }),
         "has RLE data below its last row."},
        {"rle jump", file([&](BmpFile& f) {
             f.bits = 4, f.compression = 2, f.colours = 2, f.extra = palette(two),
             f.pixels = std::string("\0\x02\x03\x00", 4);
         }),
         "has an RLE jump past the end of its pixels."},
        {"rle no end", file([&](BmpFile& f) {
             f.bits = 8, f.compression = 1, f.colours = 2, f.extra = palette(two),
             f.pixels = std::string("\x02\x01\0\0\x02\x01", 6);
         }),
         "is truncated: its RLE data end before the end-of-bitmap mark."},
        {"rle literal cut", file([&](BmpFile& f) {
             f.bits = 8, f.compression = 1, f.colours = 2, f.extra = palette(two),
             f.pixels = std::string("\0\x03\x01", 3);
         }),
         "is truncated: its RLE data end before the end-of-bitmap mark."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = at("bad.bmp");
        io_test::write_file(name, c.bytes);
        Vexa<unsigned char> img(2, 2, 1, 1, 9);
        EXPECT_THROW_MSG(img.load(name.c_str()), VexaIOException,
                         "Vexa<unsigned char>::load() : File '" + name + "' " + c.reason);
        EXPECT_EQ(img.size(), 4u);
    }
    // What BMP cannot hold.
    const std::string name = at("out.bmp");
    EXPECT_THROW_MSG(
        Vexa<unsigned char>(2, 2, 1, 5).save(name.c_str()), VexaIOException,
        "Vexa<unsigned char>::save() : File '" + name + "' cannot hold 5 channels as BMP, which holds 1 to 4.");
    EXPECT_THROW_MSG(Vexa<unsigned char>(2, 2, 2, 3).save(name.c_str()), VexaIOException,
                     "Vexa<unsigned char>::save() : File '" + name +
                         "' cannot hold a volume of 2 slices as BMP; save the slices one by one.");
}
