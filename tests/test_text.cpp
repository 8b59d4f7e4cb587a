// Text drawing: sizing an empty image to its text, line feeds and tabs, ink and background through
// the glyph masks, the three ways a glyph is pasted, clipping, and bad input.
#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "support.h"

using namespace vexa_library;

// Image buffers are arrays from new[]: counting them shows how many buffers a call allocates.
// None of the three is inlined: GCC would otherwise see free() applied to the result of new[],
// or operator delete[] applied to the malloc inside it (at -O2 -march=native), wherever a library
// buffer is released, and warn about a mismatch that the replacement pair does not have.
static long array_allocations = 0;
__attribute__((noinline)) void* operator new[](std::size_t n) {
    ++array_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

class TextTest : public QuietTest {};

const unsigned int red[3] = {200, 10, 0};
const unsigned int blue[3] = {1, 2, 250};

// Where one glyph of the text is expected: its code and the top-left corner of its cell.
struct Placed {
    unsigned char c;
    int x, y;
};

// The picture of glyphs placed by hand: every pixel starts at `base` (per channel), each cell is
// painted with `bg` where its mask is 0 (when bg is given) and with ink where it is 1 (the raw
// glyph value 1 when fg is null), clipped to the image.
Vexa<unsigned int> expected(unsigned int w, unsigned int h, unsigned int channels, const std::vector<Placed>& glyphs,
                            const VexaList<unsigned int>& font, const unsigned int* fg, const unsigned int* bg,
                            const unsigned int* base) {
    Vexa<unsigned int> img(w, h, 1, channels, 0);
    for (unsigned int k = 0; k < channels; ++k)
        for (unsigned int y = 0; y < h; ++y)
            for (unsigned int x = 0; x < w; ++x) img(x, y, 0, k) = base ? base[k] : 0;
    for (const Placed& p : glyphs) {
        const Vexa<unsigned int>& mask = font[256 + p.c];
        for (unsigned int y = 0; y < mask.height; ++y)
            for (unsigned int x = 0; x < mask.width; ++x) {
                const int X = p.x + (int)x, Y = p.y + (int)y;
                if (X < 0 || Y < 0 || X >= (int)w || Y >= (int)h) continue;
                for (unsigned int k = 0; k < channels; ++k) {
                    if (mask(x, y)) img((unsigned int)X, (unsigned int)Y, 0, k) = fg ? fg[k] : 1;
                    else if (bg) img((unsigned int)X, (unsigned int)Y, 0, k) = bg[k];
                }
            }
    }
    return img;
}

struct SizingCase {
    const char* text;
    int x0, y0;
    bool variable;
    unsigned int width, height;  // Of the auto-sized image.
    std::vector<Placed> glyphs;
};

// Glyph widths of the variable-width font of size 11, and the space's.
unsigned int vw(unsigned char c) { return VexaList<unsigned int>::get_font(11, true)[c].width; }

TEST_F(TextTest, EmptyImagesAreSizedToTheirText) {
    const unsigned int tab_v = 4 * vw(' ');
    const std::vector<SizingCase> cases = {
        {"AB", 0, 0, false, 16, 11, {{'A', 0, 0}, {'B', 8, 0}}},
        {"AB", 5, 2, false, 21, 13, {{'A', 5, 2}, {'B', 13, 2}}},
        {"AB\n", 0, 0, false, 16, 11, {{'A', 0, 0}, {'B', 8, 0}}},
        {"\nAB", 0, 0, false, 16, 22, {{'A', 0, 11}, {'B', 8, 11}}},
        {"A\nBCD", 0, 0, false, 24, 22, {{'A', 0, 0}, {'B', 0, 11}, {'C', 8, 11}, {'D', 16, 11}}},
        {"\tA", 0, 0, false, 40, 11, {{'A', 32, 0}}},
        {"A\t\tB", 0, 0, false, 80, 11, {{'A', 0, 0}, {'B', 72, 0}}},
        {"\n\n", 0, 0, false, 0, 0, {}},  // Two empty lines of no width: nothing to size.
        {"", 0, 0, false, 0, 0, {}},
        {"", 3, 4, false, 3, 4, {}},      // The offsets alone: a blank 3x4 image.
        {"\n\n", 2, 0, false, 2, 22, {}},
        {"A", -3, 0, false, 5, 11, {{'A', -3, 0}}},
        {"A", -8, 0, false, 0, 0, {}},
        {"\tA", 0, 0, true, tab_v + vw('A'), 11, {{'A', (int)tab_v, 0}}},
        {"Wi\nl", 1, 0, true, 1 + vw('W') + vw('i'), 22, {{'W', 1, 0}, {'i', 1 + (int)vw('W'), 0}, {'l', 1, 11}}},
        // A control code other than tab or line feed is a blank glyph of the full cell width.
        {"A\rB", 0, 0, true, vw('A') + 8 + vw('B'), 11, {{'A', 0, 0}, {'B', (int)vw('A') + 8, 0}}},
    };
    EXPECT_EQ(vw('\r'), 8u);
    for (const SizingCase& c : cases) {
        const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, c.variable);
        Vexa<unsigned int> img;
        img.draw_text(c.text, c.x0, c.y0, red, nullptr, font);
        const std::string name = std::string("\"") + c.text + "\" at " + std::to_string(c.x0) + "," +
                                 std::to_string(c.y0) + (c.variable ? " variable" : " fixed");
        if (!c.width) {
            EXPECT_TRUE(img.is_empty()) << name;
            continue;
        }
        EXPECT_TRUE(same_image(img, expected(c.width, c.height, 3, c.glyphs, font, red, nullptr, nullptr))) << name;
    }
}

TEST_F(TextTest, BackgroundFillsTheImageAndEveryCell) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, false);
    Vexa<unsigned int> img;
    img.draw_text("A\n\tB", 2, 1, red, blue, font);
    EXPECT_TRUE(same_image(img, expected(2 + 40, 1 + 22, 3, {{'A', 2, 1}, {'B', 34, 12}}, font, red, blue, blue)));
    // On an image that already has content, only the cells are painted.
    Vexa<unsigned int> canvas(20, 15, 1, 3, 77);
    canvas.draw_text("AB", 1, 2, red, blue, font);
    const unsigned int grey[3] = {77, 77, 77};
    EXPECT_TRUE(same_image(canvas, expected(20, 15, 3, {{'A', 1, 2}, {'B', 9, 2}}, font, red, blue, grey)));
}

TEST_F(TextTest, MaskedTextAtHalfOpacityBlendsOnlyTheInk) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, false);
    const unsigned int ink[3] = {201, 0, 255};
    Vexa<unsigned int> img(20, 11, 1, 3, 100);
    img.draw_text("A", 3, 0, ink, nullptr, font, 0.5f);
    const unsigned int blend[3] = {150, 50, 177};  // (100 + v) / 2, truncated.
    const unsigned int hundred[3] = {100, 100, 100};
    EXPECT_TRUE(same_image(img, expected(20, 11, 3, {{'A', 3, 0}}, font, blend, nullptr, hundred)));
}

TEST_F(TextTest, NullForegroundDrawsTheRawGlyphValue) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, false);
    Vexa<unsigned int> img(16, 11, 1, 3, 40);
    img.draw_text("AB", 0, 0, nullptr, nullptr, font);
    const unsigned int forty[3] = {40, 40, 40};
    EXPECT_TRUE(same_image(img, expected(16, 11, 3, {{'A', 0, 0}, {'B', 8, 0}}, font, nullptr, nullptr, forty)));
}

TEST_F(TextTest, TextIsClippedToANonEmptyImage) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, false);
    Vexa<unsigned int> img(10, 10, 1, 3, 0);
    img.draw_text("ABC", 0, 0, red, nullptr, font);
    EXPECT_TRUE(same_image(img, expected(10, 10, 3, {{'A', 0, 0}, {'B', 8, 0}, {'C', 16, 0}}, font, red, nullptr, nullptr)));
    // Text starting left of and above the image.
    Vexa<unsigned int> shifted(10, 10, 1, 3, 0);
    shifted.draw_text("AB\nCD", -5, -4, red, nullptr, font);
    EXPECT_TRUE(same_image(
        shifted, expected(10, 10, 3, {{'A', -5, -4}, {'B', 3, -4}, {'C', -5, 7}, {'D', 3, 7}}, font, red, nullptr, nullptr)));
}

// The ink times a glyph value, in int, by hand: the exact product reduced modulo 2^32 into the
// int range (two's complement), as int arithmetic that does not overflow gives it.
int int_ink(int value, int ink) {
    const long long two32 = 4294967296LL, product = (long long)value * ink;
    long long r = ((product % two32) + two32) % two32;
    if (r >= two32 / 2) r -= two32;
    return (int)r;
}

struct OwnFontCase {
    int value;   // Of every ink pixel of the glyph, in all three channels.
    int ink[3];  // The foreground.
};

// A font of the program's own on an int image: glyph values other than 0 and 1 multiplied by the
// ink, products beyond the int range among them, with and without a background.
TEST_F(TextTest, OwnFontsOnIntImagesMultiplyInkWithoutOverflow) {
    const std::vector<OwnFontCase> cases = {
        {1, {200, -7, 0}},                       // The built-in glyph values.
        {1000, {-5, 2147483, 0}},                // Products inside the range.
        {70000, {70000, -70000, 65536}},         // Beyond it, on both sides.
        {-3, {INT_MAX, INT_MIN, 1 << 30}},       // Negative glyph values.
        {INT_MIN, {INT_MIN, -1, 2}},             // The extremes.
    };
    const VexaList<int> builtin = VexaList<int>::get_font(11, false);
    const Vexa<int>& mask = builtin[256 + 'A'];
    for (const OwnFontCase& c : cases)
        for (const bool with_background : {false, true}) {
            VexaList<int> font(builtin);
            Vexa<int>& glyph = font[(unsigned int)'A'];
            for (unsigned int k = 0; k < glyph.dim; ++k)
                for (unsigned int y = 0; y < glyph.height; ++y)
                    for (unsigned int x = 0; x < glyph.width; ++x) glyph(x, y, 0, k) = mask(x, y) ? c.value : 0;
            const int paper[3] = {-1, 5, 9};
            Vexa<int> img(8, 11, 1, 3, 42);
            img.draw_text("A", 0, 0, c.ink, with_background ? paper : nullptr, font);
            const std::string name = std::to_string(c.value) + (with_background ? " on paper" : "");
            for (unsigned int k = 0; k < 3; ++k)
                for (unsigned int y = 0; y < 11; ++y)
                    for (unsigned int x = 0; x < 8; ++x) {
                        const int want = mask(x, y) ? int_ink(c.value, c.ink[k]) : with_background ? paper[k] : 42;
                        ASSERT_EQ(img(x, y, 0, k), want) << name << " at " << x << "," << y << "," << k;
                    }
        }
}

struct HugeCase {
    int x0, y0;
    const char* text;
};

TEST_F(TextTest, HugeOffsetsDrawNothingAndNeverOverflow) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, false);
    const std::vector<HugeCase> cases = {
        {INT_MAX, 0, "ABC\tD\tE"}, {INT_MIN, 0, "ABC"}, {0, INT_MAX, "A\n\n\nB"}, {0, INT_MIN, "A"},
        {INT_MAX - 4, INT_MAX - 4, "\t\t\t\tWWWW\n\n\n\nWWW"}, {INT_MIN, INT_MIN, "\n\t\tA"},
    };
    for (const HugeCase& c : cases) {
        Vexa<unsigned int> img(10, 10, 1, 3, 5), before(img);
        img.draw_text(c.text, c.x0, c.y0, red, blue, font);
        EXPECT_TRUE(same_image(img, before)) << c.x0 << "," << c.y0;
    }
    // An empty image placed at a hugely negative offset stays empty...
    Vexa<unsigned int> empty;
    empty.draw_text("ABC", INT_MIN, 0, red, nullptr, font);
    EXPECT_TRUE(empty.is_empty());
    empty.draw_text("ABC", 0, INT_MIN, red, nullptr, font);
    EXPECT_TRUE(empty.is_empty());
    // ...and one that the offset would make larger than 2^24 pixels is refused and stays empty.
    EXPECT_THROW_MSG(empty.draw_text("A", INT_MAX, 0, red, nullptr, font), VexaArgumentException,
                     "Vexa<unsigned int>::draw_text() : Image size 2147483655x11 for the text at (2147483647,0) "
                     "exceeds the limit of 16777216 pixels.");
    EXPECT_TRUE(empty.is_empty());
}

// The size an empty image takes for its text is bounded at 2^24 pixels: "ab" at (0, 25292079)
// would otherwise allocate 1.6 GB. The limit is inclusive.
TEST_F(TextTest, AutoSizedImagesBeyondTheLimitAreRefused) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, false);  // 8x11 cells
    struct Case { const char* text; int x0, y0; unsigned int w, h; };
    const std::vector<Case> refused = {
        {"ab", 0, 25292079, 16, 25292090}, {"a", 16777209, 0, 16777217, 11}, {"a", 4089, 4085, 4097, 4096},
    };
    for (const Case& c : refused) {
        Vexa<unsigned int> empty;
        EXPECT_THROW_MSG(empty.draw_text(c.text, c.x0, c.y0, red, nullptr, font), VexaArgumentException,
                         format_string("Vexa<unsigned int>::draw_text() : Image size %ux%u for the text at (%d,%d) "
                                       "exceeds the limit of 16777216 pixels.",
                                       c.w, c.h, c.x0, c.y0));
        EXPECT_TRUE(empty.is_empty());
    }
    Vexa<unsigned char> largest;
    const VexaList<unsigned char> font8 = VexaList<unsigned char>::get_font(11, false);
    const unsigned char ink[3] = {1, 2, 3};
    largest.draw_text("a", 4088, 4085, ink, nullptr, font8);
    EXPECT_EQ(largest.width, 4096u);
    EXPECT_EQ(largest.height, 4096u);
}

TEST_F(TextTest, ChannelsBeyondTheGlyphsAreLeftAlone) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, false);
    const unsigned int ink4[4] = {9, 8, 7, 6}, bg4[4] = {1, 2, 3, 4};
    Vexa<unsigned int> img(8, 11, 1, 4, 50);
    img.draw_text("A", 0, 0, ink4, bg4, font);
    const unsigned int base[3] = {50, 50, 50};
    const Vexa<unsigned int> three = expected(8, 11, 3, {{'A', 0, 0}}, font, ink4, bg4, base);
    for (unsigned int y = 0; y < 11; ++y)
        for (unsigned int x = 0; x < 8; ++x) {
            for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(img(x, y, 0, k), three(x, y, 0, k));
            EXPECT_EQ(img(x, y, 0, 3), 50u) << x << "," << y;
        }
    // A one-channel image takes the first channel only.
    Vexa<unsigned int> grey(8, 11, 1, 1, 50);
    grey.draw_text("A", 0, 0, ink4, nullptr, font);
    const unsigned int fifty = 50;
    EXPECT_TRUE(same_image(grey, expected(8, 11, 1, {{'A', 0, 0}}, font, ink4, nullptr, &fifty)));
}

// A font of the first n entries of the built-in fixed font of size 11.
VexaList<unsigned int> first_entries(unsigned int n) {
    const VexaList<unsigned int> full = VexaList<unsigned int>::get_font(11, false);
    VexaList<unsigned int> font;
    for (unsigned int k = 0; k < n; ++k) font.insert(full[k], ~0U, false);
    return font;
}

TEST_F(TextTest, FontsWithoutMasksPaintWholeCellsAndShortFontsSkipCodes) {
    const VexaList<unsigned int> full = VexaList<unsigned int>::get_font(11, false);
    // Glyphs only: every glyph is its own mask and the whole cell is pasted, zeros included.
    const VexaList<unsigned int> glyphs = first_entries(256);
    Vexa<unsigned int> img(16, 11, 1, 3, 100);
    img.draw_text("AB", 0, 0, red, nullptr, glyphs);
    EXPECT_TRUE(same_image(img, expected(16, 11, 3, {{'A', 0, 0}, {'B', 8, 0}}, full, red, nullptr, nullptr)));
    // Codes the font does not have are skipped without moving the pen.
    const VexaList<unsigned int> upper = first_entries(91);  // Up to 'Z'.
    Vexa<unsigned int> sized;
    sized.draw_text("AbB", 0, 0, red, nullptr, upper);
    EXPECT_TRUE(same_image(sized, expected(16, 11, 3, {{'A', 0, 0}, {'B', 8, 0}}, full, red, nullptr, nullptr)));
    // A font without a space has lines of no height: it sizes no image but still draws into one.
    const VexaList<unsigned int> digits = first_entries(32);
    Vexa<unsigned int> none;
    none.draw_text("\x01\x02", 0, 0, red, nullptr, digits);
    EXPECT_TRUE(none.is_empty());
}

TEST_F(TextTest, BadInputIsRejectedBeforeTheImageIsTouched) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, false);
    Vexa<unsigned int> empty;
    EXPECT_THROW_MSG(empty.draw_text(nullptr, 0, 0, red, nullptr, font), VexaArgumentException,
                     "Vexa<unsigned int>::draw_text() : Specified input string is (null).");
    EXPECT_TRUE(empty.is_empty());
    const VexaList<unsigned int> no_font;
    Vexa<unsigned int> img(4, 4, 1, 3, 7), before(img);
    EXPECT_THROW_MSG(img.draw_text("A", 0, 0, red, nullptr, no_font), VexaArgumentException,
                     format_string("Vexa<unsigned int>::draw_text() : Specified font (0,%p) is empty.", (void*)nullptr));
    EXPECT_TRUE(same_image(img, before));
    // A font list whose mask has another shape than its glyph.
    VexaList<unsigned char> broken = VexaList<unsigned char>::get_font(11, false);
    broken[256 + 'A'].assign(3, 3, 1, 1);
    Vexa<unsigned char> img8(10, 10, 1, 3, 0);
    const unsigned char ink[3] = {1, 2, 3};
    EXPECT_THROW_MSG(img8.draw_text("A", 0, 0, ink, nullptr, broken), VexaArgumentException,
                     "Vexa<unsigned char>::draw_text() : Mask (3,3,1,1) of character 65 does not match its glyph "
                     "(8,11,1,3).");
}

TEST_F(TextTest, OneGlyphBufferPerCall) {
    // Glyphs of many widths (variable-width font), several lines, a background: one buffer.
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, true);
    Vexa<unsigned int> img(200, 60, 1, 3, 0);
    const long before = array_allocations;
    img.draw_text("Wide mil\tWWW\niiii lll\n.,;:MMMM", 3, 2, red, blue, font, 0.5f);
    EXPECT_EQ(array_allocations - before, 1);
    // An empty image adds its own buffer.
    Vexa<unsigned int> sized;
    const long before_sized = array_allocations;
    sized.draw_text("Wide mil\nWWW", 0, 0, red, nullptr, font);
    EXPECT_EQ(array_allocations - before_sized, 2);
}

TEST_F(TextTest, UnsignedCharDialogStyleText) {
    // The dialog's use: black ink on grey, variable-width font of size 13, into an empty image.
    const VexaList<unsigned char> font = VexaList<unsigned char>::get_font(13, true);
    const unsigned char black[3] = {0, 0, 0}, grey[3] = {200, 200, 200};
    Vexa<unsigned char> img;
    img.draw_text("Abort", 0, 0, black, grey, font);
    unsigned int width = 0;
    for (const char* p = "Abort"; *p; ++p) width += font[(unsigned char)*p].width;
    ASSERT_EQ(img.width, width);
    ASSERT_EQ(img.height, 13u);
    ASSERT_EQ(img.dim, 3u);
    unsigned int ink = 0;
    for (unsigned int i = 0; i < img.size(); ++i) {
        EXPECT_TRUE(img.data[i] == 0 || img.data[i] == 200) << +img.data[i];
        ink += img.data[i] == 0;
    }
    EXPECT_GT(ink, 0u);
}

}  // namespace
