// JPEG colour spaces and sampling: CMYK files ImageMagick writes and CMYK and YCCK files written
// here through libjpeg load as RGB, compared with ImageMagick's and Pillow's decodings and with
// the conversion's reference loop; saves choose the chroma subsampling, which libjpeg's reading
// of the file's sampling factors confirms.
#include <cstdlib>
#include <string>
#include <vector>

#include "io_support.h"
#include "support.h"

#ifdef vexa_use_jpeg
#include <cstdio>
#include <jpeglib.h>
#endif

using namespace vexa_library;
using io_test::ScratchDir;

#ifdef vexa_use_jpeg

namespace {

// Makes small JPEG files, loads them through the library and compares pixels, sizes and sampling
// factors with results obtained independently. The files come from the library's own save, from
// direct libjpeg calls, from ImageMagick, or from splicing bytes into a saved file. The helper
// functions use libjpeg without the library, so an error in the library's reader or writer cannot
// cancel itself out. Comparisons with ImageMagick and Pillow run only where those programs are
// found; the other checks need just libjpeg. All of it compiles only when vexa_use_jpeg is
// defined.
class JpegTest : public io_test::FileTest {};

// Writes four-component samples (as the file stores them) through libjpeg in the colour space
// given (CMYK or YCCK), with Adobe's marker, at quality 100.
bool write_four_components(const std::string& name, unsigned int w, unsigned int h, const std::vector<unsigned char>& s,
                           J_COLOR_SPACE space) {
    FILE* f = std::fopen(name.c_str(), "wb");
    // False means only that the file could not be opened.
    if (!f) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 4;
    // The input is declared as CMYK even for a YCCK file: libjpeg converts from the input space to
    // the stored one while compressing. It must be set before jpeg_set_defaults, which derives its
    // choices from it.
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    // Overrides the stored space that the defaults picked, so it has to follow them. For both CMYK
    // and YCCK libjpeg also turns on the Adobe marker here. The quality comes later still, since
    // the defaults reset the quantisation tables.
    jpeg_set_colorspace(&c, space);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
        // libjpeg advances next_scanline itself, so it serves as both loop counter and row index.
        // The cast is needed because JSAMPROW is not const, though compression only reads the
        // samples.
        JSAMPROW row = const_cast<unsigned char*>(s.data() + (std::size_t)c.next_scanline * w * 4);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Finishing writes out the buffered data and the end marker, so it must come before the file
    // is closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return true;
}

// The sampling factors of a file's components, as "2x2,1x1,1x1".
std::string sampling_of(const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return "";
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    std::string text;
    for (int k = 0; k < d.num_components; ++k)
        text += (k ? "," : "") + std::to_string(d.comp_info[k].h_samp_factor) + "x" +
                std::to_string(d.comp_info[k].v_samp_factor);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    return text;
}

}  // namespace

TEST_F(JpegTest, CmykAndYcckFilesLoadAsRgb) {
    // Stored inks (inverted, as Adobe's marker says) of a smooth picture: red = c k / 255.
    const unsigned int w = 48, h = 32;
    // The largest amount subtracted is 47 * 2 + 31 * 2 + 3 * 30 = 246, so samples stay within 9 to
    // 255 and do not wrap. A wrap would put sharp edges in the picture and raise the compression
    // loss above the bound checked below.
    std::vector<unsigned char> stored((std::size_t)w * h * 4);
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x)
            for (unsigned int k = 0; k < 4; ++k)
                stored[((std::size_t)y * w + x) * 4 + k] = (unsigned char)(255 - (x * 2 + y * 2 + k * 30));
    for (J_COLOR_SPACE space : {JCS_CMYK, JCS_YCCK}) {
        SCOPED_TRACE(space == JCS_CMYK ? "CMYK" : "YCCK");
        const std::string name = at(space == JCS_CMYK ? "cmyk.jpg" : "ycck.jpg");
        ASSERT_TRUE(write_four_components(name, w, h, stored, space));
        const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(name.c_str());
        ASSERT_EQ(img.dim, 3u);
        EXPECT_EQ(vexa::file_info(name.c_str()).channels, 3u);
        // Against the reference conversion of the stored inks: within the loss of quality 100.
        unsigned int worst = 0;
        for (unsigned int y = 0; y < h; ++y)
            for (unsigned int x = 0; x < w; ++x)
                for (unsigned int k = 0; k < 3; ++k) {
                    // The four inks of a pixel lie side by side, black last. Adding 127 before
                    // dividing by 255 rounds to nearest: the first pixel stores 255, 225, 195,
                    // 165, so its green is (225 * 165 + 127) / 255 = 146.
                    const unsigned char* p = &stored[((std::size_t)y * w + x) * 4];
                    const int expected = (int)((p[k] * p[3] + 127) / 255);
                    const int d = std::abs((int)img(x, y, 0, k) - expected);
                    worst = std::max(worst, (unsigned int)d);
                }
        EXPECT_LE(worst, 6u);
        if (!io_test::convert_program().empty()) {
            std::string text;
            ASSERT_TRUE(io_test::convert({name, "-colorspace", "sRGB", "-depth", "8", "txt:-"}, &text));
            io_test::Listing l;
            ASSERT_TRUE(io_test::parse_listing(text, l));
            EXPECT_TRUE(io_test::matches_listing(img, l, 1));
        }
        io_test::Listing l;
        // A listing Pillow cannot produce skips this comparison instead of failing the test,
        // unlike the ImageMagick one above.
        if (!io_test::pillow_python().empty() && io_test::pillow_listing(name, l)) {
            EXPECT_TRUE(io_test::matches_listing(img, l, 1));
        }
    }
    // A CMYK file ImageMagick writes.
    if (!io_test::convert_program().empty()) {
        const std::string name = at("magick.jpg");
        // The seed fixes the random plasma picture and has to come before it on the command line.
        ASSERT_TRUE(io_test::convert(
            {"-size", "40x30", "-seed", "3", "plasma:", "-colorspace", "cmyk", "-quality", "95", name}));
        const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(name.c_str());
        ASSERT_EQ(img.dim, 3u);
        std::string text;
        ASSERT_TRUE(io_test::convert({name, "-colorspace", "sRGB", "-depth", "8", "txt:-"}, &text));
        io_test::Listing l;
        ASSERT_TRUE(io_test::parse_listing(text, l));
        EXPECT_TRUE(io_test::matches_listing(img, l, 1));
        if (!io_test::pillow_python().empty() && io_test::pillow_listing(name, l)) {
            EXPECT_TRUE(io_test::matches_listing(img, l, 1));
        }
    }
}

TEST_F(JpegTest, SavesChooseTheChromaSubsampling) {
    // A picture with fine colour detail: the finer the chroma, the closer the colours.
    Vexa<unsigned char> img(64, 48, 1, 3);
    // The values change at each column and row but peak at 2 * 100 + 50 = 250, so nothing wraps.
    // The first pixel is (0, 150, 200) and its right neighbour (100, 250, 0), colours that shared
    // chroma samples blur together.
    for (unsigned int k = 0; k < 3; ++k)
        for (unsigned int y = 0; y < 48; ++y)
            for (unsigned int x = 0; x < 64; ++x)
                img(x, y, 0, k) = (unsigned char)(((x + k) % 3) * 100 + ((y + k) % 2) * 50);
    struct Case {
        const char* format;
        const char* sampling;
    };
    // The order matters: the checks after the loop pick the errors by index, 1 for 4:2:0, 2 for
    // 4:2:2 and 3 for 4:4:4. The null format shows that the default is 4:2:0.
    const Case cases[] = {{nullptr, "2x2,1x1,1x1"},
                          {"jpeg-420", "2x2,1x1,1x1"},
                          {"jpeg-422", "2x1,1x1,1x1"},
                          {"jpeg-444", "1x1,1x1,1x1"}};
    std::vector<double> errors;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format ? c.format : "jpg");
        const std::string name = at("s.jpg");
        // Quality 100 keeps quantisation loss small, so the differences in error come mainly from
        // the subsampling.
        img.save(name.c_str(), 100, c.format);
        EXPECT_EQ(sampling_of(name), c.sampling);
        const Vexa<unsigned char> back = Vexa<unsigned char>::get_load(name.c_str());
        double sum = 0;
        for (unsigned int k = 0; k < img.size(); ++k) sum += std::abs((int)back.data[k] - (int)img.data[k]);
        errors.push_back(sum / img.size());
        if (!io_test::convert_program().empty()) {
            EXPECT_TRUE(io_test::matches_listing(back, io_test::listing_of(name, 8), 1));
        }
    }
    EXPECT_GT(errors[2], errors[3] * 2);
    EXPECT_GT(errors[1], errors[2]);
    // Grey files have one component whatever the name.
    Vexa<unsigned char>(16, 16, 1, 1, 7).save(at("g.jpg").c_str(), 90, "jpeg-422");
    EXPECT_EQ(sampling_of(at("g.jpg")), "1x1");
}

// libjpeg's own decoding of a file reduced by n (scaled inverse DCT), as an image.
Vexa<unsigned char> libjpeg_reduced(const std::string& name, unsigned int n) {
    Vexa<unsigned char> img;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return img;
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    // The scale and output colour must be set after jpeg_read_header, which resets them to
    // defaults, and before jpeg_start_decompress, which computes output_width and output_height
    // from them.
    d.scale_num = 1;
    d.scale_denom = n;
    d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d);
    const unsigned int c = (unsigned int)d.output_components;
    img.assign(d.output_width, d.output_height, 1, c);
    std::vector<unsigned char> row((std::size_t)d.output_width * c);
    while (d.output_scanline < d.output_height) {
        const unsigned int y = d.output_scanline;
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&d, &p, 1);
        // libjpeg delivers interleaved samples, while the image is addressed by channel, so each
        // row is spread over the channels.
        for (unsigned int x = 0; x < d.output_width; ++x)
            for (unsigned int k = 0; k < c; ++k) img(x, y, 0, k) = row[(std::size_t)x * c + k];
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    return img;
}

TEST_F(JpegTest, AReducedLoadDecodesAtTheReducedSize) {
    // 203 x 101 pixels: reduced sizes rounded up (102 x 51, 51 x 26, 26 x 13), grey and colour.
    for (unsigned int c : {1U, 3U}) {
        Vexa<unsigned char> img(203, 101, 1, c);
        for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (unsigned char)((k * 7) % 251);
        const std::string name = at("big.jpg");
        img.save(name.c_str(), 85);
        for (unsigned int n : {1U, 2U, 4U, 8U}) {
            SCOPED_TRACE(std::to_string(c) + " channels, reduced by " + std::to_string(n));
            VexaLoadOptions options;
            options.reduce = n;
            const Vexa<unsigned char> small = Vexa<unsigned char>::get_load(name.c_str(), options);
            // Integer division rounded up: for n = 8, (203 + 7) / 8 = 26.
            EXPECT_EQ(small.width, (203 + n - 1) / n);
            EXPECT_EQ(small.height, (101 + n - 1) / n);
            EXPECT_TRUE(same_image(small, libjpeg_reduced(name, n)));
            // Loading as float must give the same values as loading bytes and converting them.
            EXPECT_TRUE(same_image(Vexa<float>::get_load(name.c_str(), options), Vexa<float>(small)));
        }
    }
}

TEST_F(JpegTest, TheExifOrientationTurnsThePictureOnRequest) {
    // A picture unlike any of its turns (9 x 5), with an APP1 EXIF segment holding each
    // orientation in turn, big endian and little endian: ImageMagick's -auto-orient gives the same.
    Vexa<unsigned char> img(9, 5, 1, 3);
    // Sums above 255 wrap in the cast, 348 becoming 92 in the last corner. That does no harm, as
    // later checks compare with the decoded file and not with this formula.
    for (unsigned int k = 0; k < 3; ++k)
        for (unsigned int y = 0; y < 5; ++y)
            for (unsigned int x = 0; x < 9; ++x) img(x, y, 0, k) = (unsigned char)(x * 25 + y * 7 + k * 60);
    img.save(at("plain.jpg").c_str(), 100, "jpeg-444");
    const std::string plain = io_test::read_file(at("plain.jpg"));
    // The baseline is the decoded file, so JPEG loss is already in it and the comparisons below
    // can be exact.
    const Vexa<unsigned char> stored = Vexa<unsigned char>::get_load(at("plain.jpg").c_str());
    VexaLoadOptions orient;
    orient.orient = true;
    EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(at("plain.jpg").c_str(), orient), stored));
    for (bool little : {false, true})
        for (unsigned int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::string(little ? "II" : "MM") + " orientation " + std::to_string(o));
            // Both bytes are given as characters, so zero bytes are kept: 6 becomes 06 00 in
            // little endian and 00 06 in big endian.
            auto u16 = [little](unsigned int v) {
                return little ? std::string{(char)v, (char)(v >> 8)} : std::string{(char)(v >> 8), (char)v};
            };
            auto u32 = [&](unsigned int v) {
                return little ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF);
            };
            // A first directory of two entries: a resolution unit, then the orientation.
            const std::string tiff = std::string(little ? "II" : "MM") + u16(42) + u32(8) + u16(2) + u16(0x0128) +
                                     u16(3) + u32(1) + u16(2) + u16(0) + u16(0x0112) + u16(3) + u32(1) + u16(o) +
                                     u16(0) + u32(0);
            // The explicit length 6 keeps the two zero bytes, at which a plain literal would end.
            // The TIFF part is an 8-byte header, a 2-byte count, two 12-byte entries and a 4-byte
            // end, 38 bytes, making app1 44.
            const std::string app1 = std::string("Exif\0\0", 6) + tiff;
            // The segment length is big endian whatever the EXIF byte order, and counts its own
            // two bytes but not the marker: 44 + 2 = 46, written as 0 and 46.
            const std::string segment =
                std::string("\xFF\xE1", 2) + (char)((app1.size() + 2) >> 8) + (char)((app1.size() + 2) & 255) + app1;
            const std::string name = at("o.jpg");
            // The segment goes right after the two-byte start-of-image marker, which must stay
            // first; the rest of the file is unchanged.
            io_test::write_file(name, plain.substr(0, 2) + segment + plain.substr(2));
            // Unasked, the pixels as stored.
            EXPECT_TRUE(same_image(Vexa<unsigned char>::get_load(name.c_str()), stored));
            const Vexa<unsigned char> turned = Vexa<unsigned char>::get_load(name.c_str(), orient);
            // Orientations 5 to 8 swap the axes, so the 9 x 5 picture becomes 5 x 9.
            EXPECT_EQ(turned.width, o >= 5 ? 5u : 9u);
            if (!io_test::convert_program().empty()) {
                std::string text;
                ASSERT_TRUE(io_test::convert({name, "-auto-orient", "-depth", "8", "txt:-"}, &text));
                io_test::Listing l;
                ASSERT_TRUE(io_test::parse_listing(text, l));
                EXPECT_TRUE(io_test::matches_listing(turned, l, 0));
            }
            // With a reduction too: the reduced picture turned.
            VexaLoadOptions both = orient;
            both.reduce = 2;
            const Vexa<unsigned char> small = Vexa<unsigned char>::get_load(name.c_str(), both);
            // Halving 9 x 5 rounds up to 5 x 3, and swapping the axes then makes the width 3.
            EXPECT_EQ(small.width, o >= 5 ? 3u : 5u);
        }
}

#endif
