// vexa::file_info(): for files of every format and variant (written here and by ImageMagick) it
// gives what load() gives, while reading a few blocks of the file (counted by the system); it
// passes over large chunks and segments unread; damaged headers are clear errors.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io_support.h"
#include "support.h"

using namespace vexa_library;
using io_test::ScratchDir;

namespace {

// Adds nothing to the shared fixture; it gives these tests their own suite name, while members
// such as dir_ are inherited.
class FileInfoTest : public io_test::FileTest {};

// The bytes this process has read from files so far (the system's count, /proc/self/io).
unsigned long long bytes_read() {
    // The counter includes bytes served from the page cache, so a warm cache does not lower it.
    // Reading this file counts too, so a difference between two calls also contains the first
    // call's own small read.
    const std::string io = io_test::read_file("/proc/self/io");
    const std::size_t at = io.find("rchar: ");
    // The 7 is the length of "rchar: ", and stoull stops at the end of the line. Without that
    // field the result is 0, so two calls differ by 0 and every upper bound holds.
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// Checks file_info against load() and the expected bits and format, and that it read at most
// `most` bytes.
void expect_info(const std::string& name, unsigned int bits, const char* format, unsigned long long most = 8192) {
    SCOPED_TRACE(name);
    const unsigned long long before = bytes_read();
    const VexaFileInfo info = vexa::file_info(name.c_str());
    // Taken before load runs, because load's own reading of the same file would otherwise be
    // charged to file_info.
    const unsigned long long read = bytes_read() - before;
    EXPECT_LE(read, most);
    Vexa<float> img;
    // load is told the expected format, while file_info gets only the path and has to find the
    // format from the content.
    img.load(name.c_str(), format);
    EXPECT_EQ(info.width, img.width);
    EXPECT_EQ(info.height, img.height);
    // The two sides name the same things differently: slices is compared with depth, channels with
    // dim.
    EXPECT_EQ(info.slices, img.depth);
    EXPECT_EQ(info.channels, img.dim);
    // The image is loaded as float whatever the file stores, so the sample size cannot come from
    // it and the caller supplies it.
    EXPECT_EQ(info.bits, bits);
    EXPECT_STREQ(info.format, format);
}

// Builds a repeatable test image of one slice with values from 0 to maxval, the same on every run
// because no random source is used.
Vexa<unsigned int> picture(unsigned int w, unsigned int h, unsigned int c, unsigned int maxval) {
    Vexa<unsigned int> img(w, h, 1, c);
    // The unsigned product wraps modulo 2^32, which is well defined, and the remainder keeps the
    // value in range. For k = 1 and maxval 255: 2654435761 >> 7 is 20737779, and modulo 256 that
    // gives 243.
    for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (k * 2654435761U >> 7) % (maxval + 1);
    // The formula gives 0 for k = 0. Replacing it makes the image's largest value exactly maxval
    // at any size, so a row that expects 8 or 16 bits does not depend on which values the formula
    // happens to reach.
    img.data[0] = maxval;
    return img;
}

}  // namespace

TEST_F(FileInfoTest, FilesWrittenHereGiveWhatLoadGives) {
    struct Case {
        // One letter, a dot and an extension. The letter keeps the files apart, and the save call
        // below relies on this exact shape.
        const char* name;
        const char* save_as;  // explicit format name, or null
        unsigned int channels, maxval, bits;
        const char* format;
    };
    // The rows pair each value range with a sample size: maxima of 200 and 255 expect 8 bits, 1000
    // and 65535 expect 16, and PFM expects 32 although its values stop at 255.
    std::vector<Case> cases = {
        {"a.pgm", nullptr, 1, 255, 8, "pgm"},     {"b.pgm", nullptr, 1, 65535, 16, "pgm"},
        {"c.ppm", nullptr, 3, 255, 8, "ppm"},     {"d.ppm", "ppm-ascii", 3, 1000, 16, "ppm"},
        {"e.pgm", "pgm-ascii", 1, 200, 8, "pgm"}, {"f.pam", nullptr, 5, 65535, 16, "pam"},
        {"g.pam", nullptr, 2, 255, 8, "pam"},     {"h.pfm", nullptr, 3, 255, 32, "pfm"},
        {"i.pfm", nullptr, 1, 255, 32, "pfm"},    {"j.bmp", nullptr, 1, 255, 8, "bmp"},
        {"k.bmp", nullptr, 3, 255, 8, "bmp"},     {"l.bmp", nullptr, 4, 255, 8, "bmp"},
#ifdef vexa_use_png
        {"m.png", nullptr, 1, 255, 8, "png"},     {"n.png", nullptr, 2, 65535, 16, "png"},
        {"o.png", nullptr, 3, 255, 8, "png"},     {"p.png", nullptr, 4, 65535, 16, "png"},
#endif
#ifdef vexa_use_jpeg
        {"q.jpg", nullptr, 1, 255, 8, "jpeg"},    {"r.jpg", nullptr, 3, 255, 8, "jpeg"},
#endif
#ifdef vexa_use_tiff
        {"s.tif", nullptr, 1, 255, 8, "tiff"},    {"t.tif", "tiff-deflate", 4, 65535, 16, "tiff"},
#endif
#ifdef vexa_use_webp
        {"u.webp", nullptr, 3, 255, 8, "webp"},   {"v.webp", "webp-lossless", 4, 255, 8, "webp"},
#endif
    };
    for (const Case& c : cases) {
        // Saved under another extension: the signature tells the format.
        const std::string name = at(std::string(c.name) + ".data");
        // With no explicit format, c.name + 2 skips the letter and the dot, so "a.pgm" is saved as
        // "pgm"; a longer prefix would break this. The sides 13 and 7 differ, so a swapped width
        // and height would show.
        picture(13, 7, c.channels, c.maxval).save(name.c_str(), -1, c.save_as ? c.save_as : c.name + 2);
        expect_info(name, c.bits, c.format);
    }
#ifdef vexa_use_tiff
    // A volume's slices are the pages of a TIFF file; floats are 32 bits.
    Vexa<float> volume(5, 4, 6, 2, 0.5f);
    // The width, height, slice and channel counts 5, 4, 6 and 2 are all different, so no two of
    // them can be exchanged unnoticed.
    volume.save(at("volume.tif").c_str());
    expect_info(at("volume.tif"), 32, "tiff");
    const VexaFileInfo info = vexa::file_info(at("volume.tif").c_str());
    // A literal value, since the comparison with load would also pass if both gave the same wrong
    // page count.
    EXPECT_EQ(info.slices, 6u);
#endif
}

TEST_F(FileInfoTest, FilesWrittenByImageMagickGiveWhatLoadGives) {
    // The skip leaves the test at once, so nothing below runs without the program.
    if (io_test::convert_program().empty()) GTEST_SKIP() << "skipped: ImageMagick's convert is not installed";
    const std::string source = at("source.png");
    ASSERT_TRUE(io_test::write_plasma(source, 23, 11, 16));
    struct Case {
        std::vector<std::string> options;
        // The prefix before the colon picks ImageMagick's writer, whatever the extension says:
        // "png8:" and "png64:" both write .png files, of different kinds.
        const char* output;
        unsigned int bits;
        const char* format;
    };
    // The expected bits describe the samples as load delivers them, not as they are packed: the
    // palette files and the grey PNG written at depth 2 all expect 8.
    std::vector<Case> cases = {
        {{"-alpha", "off", "-depth", "8"}, "bmp3:a.bmp", 8, "bmp"},
        {{"-depth", "8"}, "bmp:b.bmp", 8, "bmp"},
        {{"-alpha", "off", "-colors", "12"}, "bmp3:c.bmp", 8, "bmp"},
        {{"-alpha", "off", "-colorspace", "gray", "-type", "palette"}, "bmp3:d.bmp", 8, "bmp"},
        {{"-alpha", "off", "-depth", "16"}, "pnm:e.ppm", 16, "ppm"},
        {{"-depth", "8"}, "pam:f.pam", 8, "pam"},
#ifdef vexa_use_png
        {{"-alpha", "off", "-depth", "8", "-colors", "50"}, "png8:g.png", 8, "png"},  // palette
        {{"-depth", "8", "-colors", "50"}, "png8:h.png", 8, "png"},                   // palette with transparency
        {{"-alpha", "off", "-colorspace", "gray", "-depth", "2"}, "png:i.png", 8, "png"},
        {{"-depth", "16"}, "png64:j.png", 16, "png"},
        {{"-alpha", "off", "-colorspace", "gray", "-depth", "8", "-transparent", "black"}, "png:k.png", 8, "png"},
#endif
#ifdef vexa_use_tiff
        {{"-depth", "16", "-compress", "zip", "-define", "tiff:tile-geometry=16x16"}, "tiff:n.tif", 16, "tiff"},
        {{"-alpha", "off", "-colorspace", "gray", "-depth", "8", "-endian", "MSB"}, "tiff:o.tif", 8, "tiff"},
#endif
#ifdef vexa_use_webp
        {{"-quality", "70"}, "webp:p.webp", 8, "webp"},
        {{"-alpha", "off", "-quality", "70"}, "webp:q.webp", 8, "webp"},
        {{"-alpha", "off", "-define", "webp:lossless=true"}, "webp:r.webp", 8, "webp"},
#endif
#ifdef vexa_use_jpeg
        {{"-alpha", "off", "-quality", "90", "-interlace", "JPEG"}, "jpg:l.jpg", 8, "jpeg"},
        {{"-alpha", "off", "-colorspace", "gray"}, "jpg:m.jpg", 8, "jpeg"},
#endif
    };
    for (const Case& c : cases) {
        // An empty name means the conversion failed. The assertion then ends the whole test and
        // names the output, rather than checking a file that does not exist.
        const std::string name = io_test::magick_variant(dir_, source, c.options, c.output);
        ASSERT_FALSE(name.empty()) << c.output;
        expect_info(name, c.bits, c.format);
    }
}

TEST_F(FileInfoTest, LargeChunksAndSegmentsArePassedOverUnread) {
    // A 1 GiB chunk or segment before the picture's own (a sparse file): a few blocks are read.
    const unsigned int gib = 1U << 30;
    // Writes the most significant byte first, as PNG lengths are stored. The braced list keeps
    // zero bytes that a C string would end at: 1 << 30 becomes 40 00 00 00.
    auto be32 = [](unsigned int v) { return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; };
#ifdef vexa_use_png
    {
        picture(9, 4, 3, 255).save(at("small.png").c_str());
        const std::string png = io_test::read_file(at("small.png"));
        // After IHDR (8 + 25 bytes): a private chunk of 1 GiB, its data left as a hole.
        io_test::write_file(at("big.png"), png.substr(0, 33) + be32(gib) + "prVt");
        const int fd = open(at("big.png").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        // Extends the file over the chunk's data and its 4 checksum bytes without writing them;
        // they read as zeros and take almost no disk space. The new size is 33 + 8 + 2^30 + 4 =
        // 1073741869 bytes.
        ASSERT_EQ(ftruncate(fd, 33 + 8 + (off_t)gib + 4), 0);
        const std::string rest = png.substr(33);
        // The offset equals the file's current end, so ftruncate has to come first: on Linux,
        // pwrite to a descriptor opened with O_APPEND appends whatever offset it is given.
        ASSERT_EQ(pwrite(fd, rest.data(), rest.size(), 33 + 8 + (off_t)gib + 4), (ssize_t)rest.size());
        close(fd);
        const unsigned long long before = bytes_read();
        const VexaFileInfo info = vexa::file_info(at("big.png").c_str());
        EXPECT_LE(bytes_read() - before, 8192u);
        // Compared with the numbers given to picture rather than with load, which is not called on
        // this huge file.
        EXPECT_EQ(info.width, 9u);
        EXPECT_EQ(info.channels, 3u);
    }
#endif
    {
        // JPEG: fourteen 64 KiB comment segments before the frame header.
        std::string jpeg = "\xFF\xD8";
        // The length FF FF is 65535 and counts its own two bytes, so 65533 bytes of text follow.
        // Each segment takes 65537 bytes, and the fourteen together 917518.
        for (int k = 0; k < 14; ++k) jpeg += std::string("\xFF\xFE\xFF\xFF", 4) + std::string(65533, 'c');
        // The length 0x11 is 17: 2 for itself, 6 for precision, height, width and component count,
        // and 9 for three components of 3 bytes. The explicit 10 keeps the zero byte inside the
        // literal.
        jpeg += std::string("\xFF\xC0\x00\x11\x08\x01\x02\x03\x04\x03", 10) + std::string(9, '\x01');
        io_test::write_file(at("long.jpg"), jpeg);
        const unsigned long long before = bytes_read();
        const VexaFileInfo info = vexa::file_info(at("long.jpg").c_str());
        // Allows one 4096-byte block for each of the fourteen comments and one more for the frame
        // header, 61440 bytes in all, far below the size of the file.
        EXPECT_LE(bytes_read() - before, 15u * 4096);
        // The frame header stores the height before the width, so 01 02 is the height 258 and 03
        // 04 the width 772. Unequal bytes would reveal a wrong byte order as well as swapped
        // sides.
        EXPECT_EQ(info.width, 0x304u);
        EXPECT_EQ(info.height, 0x102u);
        EXPECT_EQ(info.channels, 3u);
        EXPECT_STREQ(info.format, "jpeg");
    }
}

TEST_F(FileInfoTest, DamagedHeadersAreClearErrors) {
    struct Case {
        const char* what;
        // A std::string rather than a C string, because many headers contain zero bytes; such
        // literals are built with an explicit length.
        std::string bytes;
        std::string reason;
    };
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
    // Most rows stop or spoil a header at one chosen point. In "tiff loop", the directory at
    // offset 8 has two entries of 12 bytes and ends with the next offset 8, its own position, so
    // following it never ends unless pages are limited.
    const Case cases[] = {
        {"empty", "", "is empty."},
        {"unknown", "GIF89a", "is of no format known by its signature (PNM, PAM, PFM, PNG, JPEG, BMP, TIFF or WebP)."},
        {"bigtiff", std::string("II+\0\x08\0\0\0", 8), "is a BigTIFF file, which is not supported."},
        {"tiff directory", std::string("MM\0*\0\0\x10\0", 8), "is truncated: its directory 0 ends early."},
        {"tiff loop",
         std::string(
             "II*\0\x08\0\0\0\x02\0\0\x01\x03\0\x01\0\0\0\x01\0\0\0\x01\x01\x03\0\x01\0\0\0\x01\0\0\0\x08\0\0\0", 38),
         "has more than 65536 pages (or a loop of directories)."},
        {"webp", std::string("RIFF\x10\0\0\0WEBPVP8X", 16), "is truncated: it ends before its image data."},
        {"pnm cut", "P6\n12 ", "is truncated: its header ends before the height."},
        {"pnm maxval", "P5 1 1 70000 ", "has the maximum value 70000, outside 1 to 65535."},
        {"pnm zero", "P5 0 1 255 ", "declares an image of width 0."},
        {"pnm huge", "P5 99999999999 1 255 ", "declares the width 99999999999, beyond 32 bits."},
        {"pam", "P7\nWIDTH 2\nHEIGHT 2\nENDHDR\n", "has a malformed header: DEPTH is missing."},
        {"pbm", "P4 1 1 ", "is a bitmap (PBM), which is not supported."},
        {"png cut", png + "\0\0\0\x0dIHDR", "is truncated: its header ends early."},
        {"png no ihdr", png + std::string("\0\0\0\x0dIHDX", 8) + std::string(17, '\0'),
         "has a malformed header: it does not begin with IHDR."},
        {"png colour", png + std::string("\0\0\0\x0dIHDR\0\0\0\1\0\0\0\1\x08\x05\0\0\0", 21) + std::string(4, '\0'),
         "has the colour type 5 at 8 bits, which PNG does not define."},
        {"png no idat", png + std::string("\0\0\0\x0dIHDR\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 21) + std::string(4, '\0'),
         "is truncated: it ends before its image data."},
        {"jpeg cut", "\xFF\xD8\xFF\xE0\x00\x10JFIF", "is truncated: it ends before its frame header."},
        {"jpeg no frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), "has no frame header before its image data."},
        {"jpeg junk", std::string("\xFF\xD8\xFF\xFE\x00\x02\x41", 7),
         "has a malformed segment: 0x41 where a marker should begin."},
        {"jpeg zero", std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x00\x00\x10\x01\x01\x11\x00", 15),
         "declares an image of height 0."},
        {"bmp", "BM\x10\0\0\0", "is truncated: its header ends early."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row reuses this one name, so the trace above is what tells which row failed. The
        // extension belongs to no format, which leaves the content to decide.
        const std::string name = at("bad.img");
        io_test::write_file(name, c.bytes);
        EXPECT_THROW_MSG(vexa::file_info(name.c_str()), VexaIOException,
                         "vexa::file_info() : File '" + name + "' " + c.reason);
    }
    EXPECT_THROW_MSG(vexa::file_info(at("missing.png").c_str()), VexaIOException,
                     "vexa::file_info() : File '" + at("missing.png") +
                         "' cannot be opened for reading (No such file or directory).");
    // A null name is reported in its own words, without the "File '...'" part that the other
    // messages share.
    EXPECT_THROW_MSG(vexa::file_info(nullptr), VexaIOException, "vexa::file_info() : Specified filename is (null).");
}
