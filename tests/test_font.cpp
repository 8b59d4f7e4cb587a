// Built-in fonts: the packed bitmaps (sizes, word counts, coverage), the decoder's bit order,
// the variable-width crop, the choice of font by size, the caches and the messages.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "support.h"

using namespace vexa_library;

namespace {

class FontTest : public QuietTest {};

// One built-in bitmap with the cell size and spacing it is built with.
struct BuiltIn {
    const char* name;
    const unsigned int* bits;
    std::size_t words;
    unsigned int width, height, spacing_x;
    unsigned int largest_size;  // The largest requested size that selects it.
};

const BuiltIn built_in[] = {
    {"font7x11", vexa::font7x11, sizeof(vexa::font7x11) / sizeof(vexa::font7x11[0]), 7, 11, 1, 11},
    {"font10x13", vexa::font10x13, sizeof(vexa::font10x13) / sizeof(vexa::font10x13[0]), 10, 13, 1, 13},
    {"font8x17", vexa::font8x17, sizeof(vexa::font8x17) / sizeof(vexa::font8x17[0]), 8, 17, 1, 17},
    {"font10x19", vexa::font10x19, sizeof(vexa::font10x19) / sizeof(vexa::font10x19[0]), 10, 19, 2, 19},
    {"font12x24", vexa::font12x24, sizeof(vexa::font12x24) / sizeof(vexa::font12x24[0]), 12, 24, 2, 24},
    {"font16x32", vexa::font16x32, sizeof(vexa::font16x32) / sizeof(vexa::font16x32[0]), 16, 32, 2, 32},
    {"font19x38", vexa::font19x38, sizeof(vexa::font19x38) / sizeof(vexa::font19x38[0]), 19, 38, 3, 38},
    {"font29x57", vexa::font29x57, sizeof(vexa::font29x57) / sizeof(vexa::font29x57[0]), 29, 57, 5, UINT_MAX},
};

// Bit (k, y) of a packed bitmap of 256*w columns, read straight from the definition of the format.
bool packed_bit(const unsigned int* bits, unsigned int w, unsigned int k, unsigned int y) {
    const std::size_t n = (std::size_t)y * 256 * w + k;
    return (bits[n / 32] >> (31 - n % 32)) & 1U;
}

// Whether the cell of code c has ink.
bool cell_has_ink(const BuiltIn& f, unsigned int c) {
    for (unsigned int y = 0; y < f.height; ++y)
        for (unsigned int x = 0; x < f.width; ++x)
            if (packed_bit(f.bits, f.width, c * f.width + x, y)) return true;
    return false;
}

// The first and last ink column of the cell of code c (false if it has none).
bool cell_ink_columns(const BuiltIn& f, unsigned int c, unsigned int& xmin, unsigned int& xmax) {
    bool found = false;
    for (unsigned int x = 0; x < f.width; ++x)
        for (unsigned int y = 0; y < f.height; ++y)
            if (packed_bit(f.bits, f.width, c * f.width + x, y)) {
                if (!found) xmin = x;
                xmax = x;
                found = true;
            }
    return found;
}

// A packed bitmap of a w x h cell size with every bit clear.
std::vector<unsigned int> blank_bits(unsigned int w, unsigned int h) {
    return std::vector<unsigned int>((std::size_t)256 * w * h / 32, 0U);
}

void set_bit(std::vector<unsigned int>& bits, unsigned int w, unsigned int k, unsigned int y) {
    const std::size_t n = (std::size_t)y * 256 * w + k;
    bits[n / 32] |= 1U << (31 - n % 32);
}

// A 300-image list of blank 4x3 glyphs: enough for get_crop_font, small enough to build by hand.
VexaList<unsigned char> small_font(unsigned int count) {
    VexaList<unsigned char> font;
    font.assign(count);
    for (unsigned int i = 0; i < count; ++i) font[i].assign(4, 3, 1, i < 256 ? 3 : 1).fill(0);
    return font;
}

}  // namespace

TEST_F(FontTest, BitmapsHaveTheirWordCounts) {
    const std::size_t expected[8] = {616, 1040, 1088, 1520, 2304, 4096, 5776, 13224};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(built_in[i].words, expected[i]) << built_in[i].name;
        EXPECT_EQ(built_in[i].words, (std::size_t)256 * built_in[i].width * built_in[i].height / 32) << built_in[i].name;
    }
}

// The table get_font reads the built-in fonts from holds, in order of growing cell height, each
// bitmap's cell, spacing and words, and the public arrays, copied from it when compiled, hold
// every word of it.
TEST_F(FontTest, TheTableHoldsThePublicBitmaps) {
    ASSERT_EQ(detail::builtin_font_count, 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        const BuiltIn& f = built_in[i];
        const detail::builtin_font& t = detail::builtin_fonts[i];
        EXPECT_EQ(t.width, f.width) << f.name;
        EXPECT_EQ(t.height, f.height) << f.name;
        EXPECT_EQ(t.spacing_x, f.spacing_x) << f.name;
        std::size_t differing = 0;
        for (std::size_t k = 0; k < f.words; ++k) differing += (unsigned int)t.words[k] != f.bits[k];
        EXPECT_EQ(differing, 0u) << f.name;
        EXPECT_EQ(t.words[f.words], U'\0') << f.name << ": the literal ends after its words";
    }
}

// Blank codes 0-32, 127 and 160; glyphs for 33-126 and 161-255; 128-159 drawn only from the
// 8x17 font up.
TEST_F(FontTest, CoverageOfEveryBitmap) {
    for (int i = 0; i < 8; ++i) {
        const BuiltIn& f = built_in[i];
        for (unsigned int c = 0; c < 256; ++c) {
            bool drawn = (c >= 33 && c <= 126) || (c >= 161);
            if (c >= 128 && c <= 159) drawn = i >= 2;
            EXPECT_EQ(cell_has_ink(f, c), drawn) << f.name << " code " << c;
        }
    }
}

TEST_F(FontTest, SizeSelectsTheFont) {
    struct Case {
        unsigned int size;
        unsigned int cell_width, cell_height;
    };
    const Case cases[] = {{0, 7, 11},   {1, 7, 11},   {11, 7, 11},  {12, 10, 13}, {13, 10, 13},  {14, 8, 17},
                          {17, 8, 17},  {18, 10, 19}, {19, 10, 19}, {20, 12, 24}, {24, 12, 24},  {25, 16, 32},
                          {32, 16, 32}, {33, 19, 38}, {38, 19, 38}, {39, 29, 57}, {1000, 29, 57}, {UINT_MAX, 29, 57}};
    for (const Case& k : cases) {
        const VexaList<unsigned char> font = VexaList<unsigned char>::get_font(k.size, false);
        const BuiltIn* f = nullptr;
        for (const BuiltIn& b : built_in)
            if (b.width == k.cell_width && b.height == k.cell_height) f = &b;
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(font.size, 512u) << "size " << k.size;
        EXPECT_EQ(font[65].width, k.cell_width + f->spacing_x) << "size " << k.size;
        EXPECT_EQ(font[65].height, k.cell_height) << "size " << k.size;
        // The glyphs are those of that bitmap, not just of its size.
        const VexaList<unsigned char> direct =
            VexaList<unsigned char>::get_font(f->bits, f->width, f->height, f->spacing_x, 0, false);
        for (unsigned int c : {65U, 103U, 233U}) EXPECT_TRUE(same_image(font[c], direct[c])) << "size " << k.size;
    }
}

// The fixed-width lists: 512 images, glyphs of (W + spacing) x H x 1 x 3 with three equal 0/1
// channels, masks of one channel with the same pattern, the spacing columns blank, and every
// pixel the bit of the packed bitmap.
TEST_F(FontTest, FixedWidthListsFollowTheBitmaps) {
    for (const BuiltIn& f : built_in) {
        const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(f.largest_size, false);
        ASSERT_EQ(font.size, 512u) << f.name;
        for (unsigned int c = 0; c < 256; ++c) {
            const Vexa<unsigned int>& g = font[c];
            const Vexa<unsigned int>& m = font[256 + c];
            ASSERT_EQ(g.width, f.width + f.spacing_x) << f.name << " code " << c;
            ASSERT_EQ(g.height, f.height);
            ASSERT_EQ(g.depth, 1u);
            ASSERT_EQ(g.dim, 3u);
            ASSERT_EQ(m.width, g.width);
            ASSERT_EQ(m.height, g.height);
            ASSERT_EQ(m.depth, 1u);
            ASSERT_EQ(m.dim, 1u);
            for (unsigned int y = 0; y < g.height; ++y)
                for (unsigned int x = 0; x < g.width; ++x) {
                    const unsigned int expected = x < f.width && packed_bit(f.bits, f.width, c * f.width + x, y);
                    ASSERT_EQ(g(x, y, 0, 0), expected) << f.name << " code " << c << " at " << x << "," << y;
                    ASSERT_EQ(g(x, y, 0, 1), expected);
                    ASSERT_EQ(g(x, y, 0, 2), expected);
                    ASSERT_EQ(m(x, y), expected);
                }
        }
    }
}

// The size-11 font of the examples: 8x11 glyphs and masks.
TEST_F(FontTest, FixedFontOfSize11) {
    const VexaList<unsigned char> font = VexaList<unsigned char>::get_font(11, false);
    ASSERT_EQ(font.size, 512u);
    for (unsigned int i = 0; i < 512; ++i) {
        EXPECT_EQ(font[i].width, 8u);
        EXPECT_EQ(font[i].height, 11u);
        EXPECT_EQ(font[i].depth, 1u);
        EXPECT_EQ(font[i].dim, i < 256 ? 3u : 1u);
    }
}

// The variable-width examples on the real size-11 font: a blank code keeps the 7-pixel cell plus
// the spacing, the space is as wide as the cropped f plus the spacing.
TEST_F(FontTest, VariableFontOfSize11) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, true);
    ASSERT_EQ(font.size, 512u);
    for (unsigned int c : {0U, 1U, 13U, 127U, 128U, 159U, 160U}) EXPECT_EQ(font[c].width, 8u) << c;
    EXPECT_EQ(font[' '].width, font['f'].width);
    EXPECT_LT(font['f'].width, 8u);
    EXPECT_LT(font['i'].width, font['m'].width);
    for (unsigned int c = 0; c < 256; ++c) {
        EXPECT_EQ(font[c].height, 11u);
        EXPECT_EQ(font[c].width, font[256 + c].width) << c;
        // Cropped to the ink, the glyph has ink in its first column and the spacing after it.
        unsigned int xmin = 0, xmax = 0;
        if (detail::ink_columns(font[c], xmin, xmax)) {
            EXPECT_EQ(xmin, 0u) << c;
            EXPECT_EQ(xmax, font[c].width - 2) << c;
        }
    }
}

// Every font keeps one baseline and one cap height: letters with flat bottoms end on the same
// row, letters with flat tops start on the same row, and descenders go below the baseline.
TEST_F(FontTest, GlyphsShareBaselineAndCapHeight) {
    for (const BuiltIn& f : built_in) {
        const auto rows_of = [&f](unsigned int c, int& top, int& bottom) {
            top = -1;
            bottom = -1;
            for (unsigned int y = 0; y < f.height; ++y)
                for (unsigned int x = 0; x < f.width; ++x)
                    if (packed_bit(f.bits, f.width, c * f.width + x, y)) {
                        if (top < 0) top = (int)y;
                        bottom = (int)y;
                    }
        };
        int cap_top = 0, baseline = 0, top = 0, bottom = 0;
        rows_of('H', cap_top, baseline);
        for (const char c : std::string("EFHIKLMNPRTXZhiklmnrxz1")) {
            rows_of((unsigned char)c, top, bottom);
            EXPECT_EQ(bottom, baseline) << f.name << " '" << c << "'";
        }
        for (const char c : std::string("EFHIKLMNPRTXZ")) {
            rows_of((unsigned char)c, top, bottom);
            EXPECT_EQ(top, cap_top) << f.name << " '" << c << "'";
        }
        for (const char c : std::string("gjpqy")) {
            rows_of((unsigned char)c, top, bottom);
            EXPECT_GT(bottom, baseline) << f.name << " '" << c << "'";
        }
        // Accented capitals rise above the cap height, and the cell holds all of them.
        for (unsigned int c : {0xC0U, 0xC9U, 0xD1U}) {
            rows_of(c, top, bottom);
            EXPECT_LT(top, cap_top) << f.name << " code " << c;
            EXPECT_EQ(bottom, baseline) << f.name << " code " << c;
        }
    }
}

// Variable width: each glyph is its ink columns plus the spacing, blank codes keep the cell,
// the space is as wide as f, and glyph and mask agree.
TEST_F(FontTest, VariableWidthListsCropToTheInk) {
    for (const BuiltIn& f : built_in) {
        const VexaList<unsigned char> font = VexaList<unsigned char>::get_font(f.largest_size, true);
        ASSERT_EQ(font.size, 512u) << f.name;
        unsigned int f_min = 0, f_max = 0;
        ASSERT_TRUE(cell_ink_columns(f, 'f', f_min, f_max));
        for (unsigned int c = 0; c < 256; ++c) {
            const Vexa<unsigned char>& g = font[c];
            const Vexa<unsigned char>& m = font[256 + c];
            unsigned int xmin = 0, xmax = 0;
            const bool ink = cell_ink_columns(f, c, xmin, xmax);
            unsigned int width = ink ? xmax - xmin + 1 : f.width;
            if (c == ' ') width = f_max - f_min + 1;
            ASSERT_EQ(g.width, width + f.spacing_x) << f.name << " code " << c;
            ASSERT_EQ(g.height, f.height);
            ASSERT_EQ(g.dim, 3u);
            ASSERT_EQ(m.width, g.width);
            ASSERT_EQ(m.height, g.height);
            ASSERT_EQ(m.dim, 1u);
            for (unsigned int y = 0; y < g.height; ++y)
                for (unsigned int x = 0; x < g.width; ++x) {
                    const unsigned int expected = ink && x < width && packed_bit(f.bits, f.width, c * f.width + xmin + x, y);
                    ASSERT_EQ(g(x, y, 0, 0), expected) << f.name << " code " << c << " at " << x << "," << y;
                    ASSERT_EQ(g(x, y, 0, 1), expected);
                    ASSERT_EQ(g(x, y, 0, 2), expected);
                    ASSERT_EQ(m(x, y), expected);
                }
        }
    }
}

// The examples of the size-11 variable-width font, on a bitmap made for them: ink in columns 1
// to 5 gives 6 pixels, a blank code 8, and the space the width of f plus 1.
TEST_F(FontTest, CropExamplesOnAMadeBitmap) {
    std::vector<unsigned int> bits = blank_bits(7, 11);
    for (unsigned int x = 1; x <= 5; ++x) set_bit(bits, 7, 'A' * 7 + x, 4);
    set_bit(bits, 7, 'f' * 7 + 2, 0);
    set_bit(bits, 7, 'f' * 7 + 4, 10);
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(bits.data(), 7, 11, 1, 0, true);
    ASSERT_EQ(font.size, 512u);
    EXPECT_EQ(font['A'].width, 6u);
    EXPECT_EQ(font[256 + 'A'].width, 6u);
    EXPECT_EQ(font[1].width, 8u);
    EXPECT_EQ(font['f'].width, 4u);
    EXPECT_EQ(font[' '].width, 4u);
    EXPECT_EQ(font[256 + ' '].width, 4u);
    for (unsigned int x = 0; x < 6; ++x) {
        EXPECT_EQ(font['A'](x, 4, 0, 1), x < 5 ? 1u : 0u) << x;
        EXPECT_EQ(font['A'](x, 3, 0, 1), 0u) << x;
    }
    // The spacing comes after the crop: the cropped f is ink, blank, ink, then the spacing column.
    EXPECT_EQ(font['f'](0, 0), 1u);
    EXPECT_EQ(font['f'](2, 10), 1u);
    EXPECT_EQ(font['f'](3, 0), 0u);
    EXPECT_EQ(font['f'](3, 10), 0u);
    for (unsigned int x = 0; x < 4; ++x)
        for (unsigned int y = 0; y < 11; ++y) EXPECT_EQ(font[' '](x, y), 0u);
}

// Spacing in both directions enlarges every image with blank columns at the right and blank
// rows at the bottom, for fixed and variable widths.
TEST_F(FontTest, SpacingAddsBlankColumnsAndRows) {
    std::vector<unsigned int> bits = blank_bits(5, 4);
    for (unsigned int x = 0; x < 5; ++x)
        for (unsigned int y = 0; y < 4; ++y) set_bit(bits, 5, 'B' * 5 + x, y);
    set_bit(bits, 5, 'f' * 5 + 1, 1);
    for (bool variable : {false, true}) {
        const VexaList<unsigned char> font = VexaList<unsigned char>::get_font(bits.data(), 5, 4, 2, 3, variable);
        ASSERT_EQ(font.size, 512u);
        for (unsigned int i : {(unsigned int)'B', 256U + 'B'}) {
            const Vexa<unsigned char>& g = font[i];
            ASSERT_EQ(g.width, 7u);
            ASSERT_EQ(g.height, 7u);
            for (unsigned int v = 0; v < g.dim; ++v)
                for (unsigned int y = 0; y < 7; ++y)
                    for (unsigned int x = 0; x < 7; ++x)
                        EXPECT_EQ(g(x, y, 0, v), x < 5 && y < 4 ? 1 : 0) << variable << " " << x << "," << y;
        }
        EXPECT_EQ(font[0].width, 7u);
        EXPECT_EQ(font[0].height, 7u);
        EXPECT_EQ(font[' '].width, variable ? 3u : 7u);
        EXPECT_EQ(font['f'].width, variable ? 3u : 7u);
    }
}

// The bit order: bit 0 of word 0 is column 31 of row 0, bit 31 of word 1 is column 32, which is
// pixel (4, 0) of glyph 4 for 7-pixel cells; rows follow each other without padding.
TEST_F(FontTest, BitStreamCorners) {
    struct Case {
        std::size_t word;
        unsigned int bit;
        unsigned int code, x, y;
    };
    const Case cases[] = {
        {0, 31, 0, 0, 0},    // first bit: glyph 0, pixel (0, 0)
        {0, 0, 4, 3, 0},     // column 31 of row 0
        {1, 31, 4, 4, 0},    // column 32 of row 0
        {55, 0, 255, 6, 0},  // last column of row 0 (256 * 7 = 1792 bits = 56 words)
        {56, 31, 0, 0, 1},   // first column of row 1
        {615, 0, 255, 6, 10},  // the very last bit
    };
    for (const Case& k : cases) {
        std::vector<unsigned int> bits = blank_bits(7, 11);
        bits[k.word] = 1U << k.bit;
        const VexaList<unsigned char> font = VexaList<unsigned char>::get_font(bits.data(), 7, 11, 0, 0, false);
        for (unsigned int c = 0; c < 256; ++c)
            for (unsigned int y = 0; y < 11; ++y)
                for (unsigned int x = 0; x < 7; ++x) {
                    const unsigned char expected = c == k.code && x == k.x && y == k.y;
                    ASSERT_EQ(font[c](x, y, 0, 0), expected) << "word " << k.word << " bit " << k.bit;
                    ASSERT_EQ(font[256 + c](x, y), expected);
                }
    }
}

// Every pixel of a pseudo-random bitmap lands where the format puts it, for cell widths that
// are not powers of two.
TEST_F(FontTest, DecoderMatchesTheFormatOnRandomBits) {
    for (unsigned int w : {1U, 3U, 7U, 13U})
        for (unsigned int h : {1U, 5U}) {
            std::vector<unsigned int> bits = blank_bits(w, h);
            std::uint32_t state = 12345U + w * 31U + h;
            for (unsigned int& word : bits) {
                state = state * 1664525U + 1013904223U;
                word = state;
            }
            const VexaList<unsigned char> font = VexaList<unsigned char>::get_font(bits.data(), w, h, 0, 0, false);
            for (unsigned int c = 0; c < 256; ++c)
                for (unsigned int y = 0; y < h; ++y)
                    for (unsigned int x = 0; x < w; ++x) {
                        const unsigned char expected = packed_bit(bits.data(), w, c * w + x, y);
                        ASSERT_EQ(font[c](x, y, 0, 2), expected) << w << "x" << h << " code " << c;
                        ASSERT_EQ(font[256 + c](x, y), expected);
                    }
        }
}

namespace {

// An iterator over words that counts how often each word is read.
struct CountingWords {
    const unsigned int* words;
    std::vector<int>* reads;
    std::size_t i;
    unsigned int operator*() const {
        ++(*reads)[i];
        return words[i];
    }
    CountingWords& operator++() {
        ++i;
        return *this;
    }
};

}  // namespace

TEST_F(FontTest, DecoderReadsEachWordOnce) {
    for (const BuiltIn& f : built_in) {
        std::vector<int> reads(f.words + 1, 0);  // One guard slot past the end.
        VexaList<unsigned char> font;
        font.assign(512);
        for (unsigned int c = 0; c < 256; ++c) {
            font[c].assign(f.width, f.height, 1, 3);
            font[256 + c].assign(f.width, f.height, 1, 1);
        }
        detail::decode_font_bits(CountingWords{f.bits, &reads, 0}, f.width, f.height, font);
        for (std::size_t i = 0; i < f.words; ++i) ASSERT_EQ(reads[i], 1) << f.name << " word " << i;
        EXPECT_EQ(reads[f.words], 0) << f.name;
    }
}

// Requests are copies of one cache: equal every time, with buffers of their own, and changing
// one does not change later requests.
TEST_F(FontTest, CachedFontsAreIndependentCopies) {
    for (bool variable : {false, true}) {
        VexaList<unsigned int> first = VexaList<unsigned int>::get_font(11, variable);
        const VexaList<unsigned int> second = VexaList<unsigned int>::get_font(11, variable);
        ASSERT_EQ(first.size, 512u);
        ASSERT_EQ(second.size, 512u);
        for (unsigned int i = 0; i < 512; ++i) {
            ASSERT_TRUE(same_image(first[i], second[i])) << i;
            EXPECT_NE(first[i].data, second[i].data) << i;
            EXPECT_FALSE(first[i].is_shared);
        }
        first['A'].fill(7);
        first.remove(0);
        const VexaList<unsigned int> third = VexaList<unsigned int>::get_font(11, variable);
        ASSERT_EQ(third.size, 512u);
        for (unsigned int i = 0; i < 512; ++i) ASSERT_TRUE(same_image(third[i], second[i])) << i;
    }
}

// The two pixel types and the two widths are separate caches of the same glyphs.
TEST_F(FontTest, CachesPerPixelTypeAgree) {
    for (const BuiltIn& f : built_in)
        for (bool variable : {false, true}) {
            const VexaList<unsigned char> a = VexaList<unsigned char>::get_font(f.largest_size, variable);
            const VexaList<unsigned int> b = VexaList<unsigned int>::get_font(f.largest_size, variable);
            ASSERT_EQ(a.size, b.size);
            for (unsigned int i = 0; i < a.size; ++i) {
                ASSERT_EQ(a[i].size(), b[i].size()) << f.name << " " << i;
                ASSERT_EQ(a[i].width, b[i].width);
                for (unsigned int k = 0; k < a[i].size(); ++k) ASSERT_EQ((unsigned int)a[i].data[k], b[i].data[k]);
            }
        }
}

TEST_F(FontTest, CropFontOnAMadeList) {
    VexaList<unsigned char> font = small_font(289);
    font['f'](1, 0) = 1;
    font['f'](2, 2) = 1;
    font['f'](1, 1, 0, 2) = 5;  // Only channel 0 decides the columns; other channels are kept.
    font['i'](3, 1) = 1;
    font[0].assign();  // An empty image stays empty.
    const VexaList<unsigned char> crop = font.get_crop_font();
    ASSERT_EQ(crop.size, 289u);
    EXPECT_EQ(crop['f'].width, 2u);
    EXPECT_EQ(crop['f'](0, 0), 1);
    EXPECT_EQ(crop['f'](1, 2), 1);
    EXPECT_EQ(crop['f'](0, 1, 0, 2), 5);
    EXPECT_EQ(crop['i'].width, 1u);
    EXPECT_EQ(crop['A'].width, 4u);
    EXPECT_EQ(crop['A'].dim, 3u);
    EXPECT_EQ(crop[' '].width, 2u);
    EXPECT_EQ(crop[' '].height, 3u);
    EXPECT_EQ(crop[' '].dim, 3u);
    EXPECT_EQ(crop[288].width, 2u);
    EXPECT_EQ(crop[288].dim, 1u);
    EXPECT_TRUE(crop[0].is_empty());
    // The instance is only read.
    EXPECT_EQ(font['f'].width, 4u);
}

TEST_F(FontTest, CropFontWithAnEmptyF) {
    VexaList<unsigned char> font = small_font(300);
    font['f'].assign();
    const VexaList<unsigned char> crop = font.get_crop_font();
    EXPECT_TRUE(crop[' '].is_empty());
    EXPECT_TRUE(crop[288].is_empty());
    EXPECT_EQ(crop['A'].width, 4u);
}

TEST_F(FontTest, CropFontRejectsShortLists) {
    for (unsigned int n : {0U, 1U, 103U, 288U}) {
        VexaList<unsigned int> list;
        for (unsigned int i = 0; i < n; ++i) list.insert(Vexa<unsigned int>(2, 2, 1, 3, 0U), ~0U, false);
        EXPECT_THROW_MSG(list.get_crop_font(), VexaArgumentException,
                         format_string("VexaList<unsigned int>::get_crop_font() : Specified font (%u,%p) has fewer "
                                       "than 289 images.",
                                       n, (void*)list.data));
    }
    VexaList<unsigned char> ok = small_font(289);
    EXPECT_NO_THROW(ok.get_crop_font());
}

TEST_F(FontTest, ZeroCellSizes) {
    const std::vector<unsigned int> bits = blank_bits(4, 4);
    for (unsigned int w : {0U, 3U})
        for (unsigned int h : {0U, 3U}) {
            if (w && h) continue;
            EXPECT_TRUE(VexaList<unsigned char>::get_font(bits.data(), w, h, 1, 0, false).is_empty());
            EXPECT_TRUE(VexaList<unsigned char>::get_font(nullptr, w, h, 1, 1, false).is_empty());
            EXPECT_THROW_MSG(VexaList<unsigned char>::get_font(bits.data(), w, h, 1, 0, true), VexaArgumentException,
                             format_string("VexaList<unsigned char>::get_font() : Cannot build a variable-width font "
                                           "from glyphs of size %ux%u.",
                                           w, h));
        }
}

TEST_F(FontTest, NullBitmapIsRejected) {
    EXPECT_THROW_MSG(VexaList<unsigned int>::get_font(nullptr, 7, 11, 1, 0, false), VexaArgumentException,
                     "VexaList<unsigned int>::get_font() : Specified font bitmap is (null).");
}

// A spaced cell beyond 65536 pixels is refused before anything is built: a spacing of 74,031
// would build 2.9 GB of glyphs. The largest cell in each direction still builds.
TEST_F(FontTest, OversizedCellsAreRejected) {
    const std::vector<unsigned int> bits = blank_bits(8, 13);
    struct Case { unsigned int w, h, sx, sy; bool variable; };
    const std::vector<Case> refused = {
        {1, 1, UINT_MAX, 0, false}, {1, 1, 0, UINT_MAX, true}, {8, 13, 74031, 0, false},
        {8, 13, 0, 74031, true},    {8, 13, 249, 243, false}, {1, 1, 65536, 0, false},
    };
    for (const Case& c : refused)
        EXPECT_THROW_MSG(VexaList<unsigned char>::get_font(bits.data(), c.w, c.h, c.sx, c.sy, c.variable),
                         VexaArgumentException,
                         format_string("VexaList<unsigned char>::get_font() : Glyph size %ux%u with spacing (%u,%u) "
                                       "exceeds the limit of 65536 pixels per glyph.",
                                       c.w, c.h, c.sx, c.sy));
    const VexaList<unsigned char> widest = VexaList<unsigned char>::get_font(bits.data(), 1, 1, 65535, 0, false);
    ASSERT_EQ(widest.size, 512u);
    EXPECT_EQ(widest[0].width, 65536u);
    const VexaList<unsigned char> square = VexaList<unsigned char>::get_font(bits.data(), 8, 13, 248, 243, true);
    ASSERT_EQ(square.size, 512u);
    EXPECT_EQ(square['A' + 256].height, 256u);
}

// The font builder enlarges and resamples images itself; the results are those of the library's
// resize with interpolation 0 (not centred) and 1, on random images of several shapes.
TEST_F(FontTest, PaddingAndSpaceResamplingMatchTheResize) {
    std::uint32_t state = 99;
    const unsigned int shapes[][4] = {{1, 1, 1, 1}, {3, 5, 1, 3}, {7, 2, 1, 1}, {13, 4, 2, 3}, {2, 3, 3, 1}};
    for (const auto& shape : shapes) {
        Vexa<unsigned int> img(shape[0], shape[1], shape[2], shape[3]);
        for (unsigned int k = 0; k < img.size(); ++k) {
            state = state * 1664525U + 1013904223U;
            img.data[k] = state >> 16;
        }
        if (img.depth == 1)
            for (unsigned int sx : {0U, 1U, 5U})
                for (unsigned int sy : {0U, 2U}) {
                    const Vexa<unsigned int> expected =
                        img.get_resize((int)(img.width + sx), (int)(img.height + sy), 1, -100, 0);
                    EXPECT_TRUE(same_image(detail::pad_image(img, img.width + sx, img.height + sy), expected));
                }
        for (unsigned int w : {1U, 2U, 3U, 6U, 17U, 40U}) {
            const Vexa<unsigned int> expected = img.get_resize((int)w, -100, -100, -100, 1);
            EXPECT_TRUE(same_image(detail::nearest_width(img, w), expected)) << shape[0] << " to " << w;
        }
    }
}
