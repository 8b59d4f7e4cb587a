// PNG saves at the default quality: every row filtered by SUB (read back from the file's
// inflated image data), the values kept for every channel count and both sample sizes; an
// explicit level keeps libpng's choice of filter per row.
#include <string>
#include <vector>

#include "io_support.h"
#include "support.h"

#ifdef vexa_use_png
#include <zlib.h>
#endif

using namespace vexa_library;

#ifdef vexa_use_png

namespace {

class PngSaveTest : public io_test::FileTest {};

unsigned int be32(const std::string& s, std::size_t at) {
    return (unsigned int)(unsigned char)s[at] << 24 | (unsigned int)(unsigned char)s[at + 1] << 16 |
           (unsigned int)(unsigned char)s[at + 2] << 8 | (unsigned int)(unsigned char)s[at + 3];
}

// The filter type of each row of a non-interlaced PNG file, from its inflated IDAT data.
std::vector<int> row_filters(const std::string& file, unsigned int row_bytes, unsigned int rows) {
    std::string idat;
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const unsigned int length = be32(file, at);
        if (file.compare(at + 4, 4, "IDAT") == 0) idat += file.substr(at + 8, length);
        at += 12 + length;
    }
    std::string raw((std::size_t)(row_bytes + 1) * rows, '\0');
    uLongf size = (uLongf)raw.size();
    std::vector<int> filters;
    if (uncompress((Bytef*)&raw[0], &size, (const Bytef*)idat.data(), (uLong)idat.size()) != Z_OK) return filters;
    for (unsigned int y = 0; y < rows; ++y) filters.push_back((unsigned char)raw[(std::size_t)y * (row_bytes + 1)]);
    return filters;
}

}  // namespace

TEST_F(PngSaveTest, TheDefaultSaveFiltersEveryRowBySub) {
    for (unsigned int c = 1; c <= 4; ++c)
        for (unsigned int maxval : {255U, 65535U}) {
            SCOPED_TRACE(std::to_string(c) + " channels, maxval " + std::to_string(maxval));
            Vexa<unsigned int> img(37, 23, 1, c);
            for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (k * 2654435761U >> 9) % (maxval + 1);
            img.save(at("d.png").c_str());
            EXPECT_TRUE(same_image(Vexa<unsigned int>::get_load(at("d.png").c_str()), img));
            const unsigned int row_bytes = 37 * c * (maxval > 255 ? 2 : 1);
            EXPECT_EQ(row_filters(io_test::read_file(at("d.png")), row_bytes, 23), std::vector<int>(23, 1));
            // An explicit level: libpng chooses per row (here not SUB everywhere).
            img.save(at("e.png").c_str(), 6);
            EXPECT_TRUE(same_image(Vexa<unsigned int>::get_load(at("e.png").c_str()), img));
            EXPECT_NE(row_filters(io_test::read_file(at("e.png")), row_bytes, 23), std::vector<int>(23, 1));
        }
}

#endif
