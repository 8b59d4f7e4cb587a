// Built-in bitmap fonts: decoding the packed glyph bitmaps into font lists, the variable-width
// crop, and the cached fonts picked by size (get_font and get_crop_font of VexaList<T>).
//
// A font list holds 512 images: the glyphs of codes 0-255 (three equal channels of 0 and 1, so
// that text drawing can multiply them by a colour) and then their one-channel masks. The eight
// packed bitmaps in fonts/ are generated from freely licensed fonts by tools/fontgen, which also
// writes the table of their cells and spacings (fonts/font_table.h) that get_font reads, with the
// words of each bitmap, stored once, in a form that is quick to compile. This header is the X-free
// library's part of the fonts; vexa/draw/font.h adds the public arrays (vexa::font7x11 and so on),
// copied from the table when compiled.
#ifndef VEXA_DRAW_DETAIL_FONT_LISTS_H
#define VEXA_DRAW_DETAIL_FONT_LISTS_H

#include "../../detail/begin.h"

#include <cstring>
#include <utility>

#include "../../image/image.h"
#include "../../image/list.h"
#include "../../transform/nearest_index.h"
#include "../sprite.h"

#include "../fonts/font_table.h"

namespace vexa_library {
namespace detail {

// The largest glyph cell, in pixels, that a font is built with (glyph plus spacing): 65536, as
// 256 x 256, far beyond the built-in 34 x 57. A font holds 256 cells of three channels and 256
// masks, so this bounds it at 2^26 values.
constexpr unsigned int max_glyph_pixels = 65536;

// Decodes the packed bitmap into the glyphs and masks of a list of 512 images, in one pass over
// the bit stream: row by row of the wide image, each row crossing the 256 cells from left to
// right. Every source word is read once, in order (Words is any forward iterator over them).
template <typename T, typename Words>
inline void decode_font_bits(Words next, unsigned int w, unsigned int h, VexaList<T>& font) {
    const std::size_t plane = (std::size_t)w * h;
    unsigned int word = 0, left = 0;
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int c = 0; c < 256; ++c) {
            T* const glyph = font[c].data + (std::size_t)y * w;
            T* const mask = font[256 + c].data + (std::size_t)y * w;
            for (unsigned int x = 0; x < w; ++x) {
                if (!left) {
                    word = *next;
                    ++next;
                    left = 32;
                }
                --left;
                const T v = (T)((word >> left) & 1U);
                glyph[x] = v;
                glyph[x + plane] = v;
                glyph[x + 2 * plane] = v;
                mask[x] = v;
            }
        }
}

// Whether channel 0 of slice 0 has a non-zero pixel; if so, the first and last such columns.
template <typename T> inline bool ink_columns(const Vexa<T>& img, unsigned int& xmin, unsigned int& xmax) {
    if (img.is_empty()) return false;
    bool found = false;
    for (unsigned int y = 0; y < img.height; ++y) {
        const T* const row = img.data + (std::size_t)y * img.width;
        for (unsigned int x = 0; x < img.width; ++x)
            if (row[x] != T(0)) {
                if (!found || x < xmin) xmin = x;
                if (!found || x > xmax) xmax = x;
                found = true;
            }
    }
    return found;
}

// The columns xmin..xmax of img, over all its rows, slices and channels.
template <typename T> inline Vexa<T> crop_columns(const Vexa<T>& img, unsigned int xmin, unsigned int xmax) {
    const unsigned int w = xmax - xmin + 1;
    Vexa<T> res(w, img.height, img.depth, img.dim);
    const std::size_t rows = (std::size_t)img.height * img.depth * img.dim;
    for (std::size_t r = 0; r < rows; ++r)
        std::memcpy((void*)(res.data + r * w), (const void*)(img.data + r * img.width + xmin), (std::size_t)w * sizeof(T));
    return res;
}

// The image enlarged to new_width x new_height, depth 1, its content at the top-left corner and
// zeros elsewhere: what resizing with interpolation type 0, not centred, gives for a larger
// size, without instantiating the whole resizing machinery for the pixel type.
template <typename T> inline Vexa<T> pad_image(const Vexa<T>& img, unsigned int new_width, unsigned int new_height) {
    Vexa<T> res(new_width, new_height, 1, img.dim, T(0));
    res.draw_image(img, 0, 0, 0, 0, 1);
    return res;
}

// The image resampled to new_width columns by nearest neighbour, the other axes unchanged: what
// resizing with interpolation type 1 gives (same column index rule).
template <typename T> inline Vexa<T> nearest_width(const Vexa<T>& img, unsigned int new_width) {
    Vexa<T> res(new_width, img.height, img.depth, img.dim);
    const std::size_t rows = (std::size_t)img.height * img.depth * img.dim;
    for (unsigned int x = 0; x < new_width; ++x) {
        const unsigned int sx = nearest_index(x, img.width, new_width);
        for (std::size_t r = 0; r < rows; ++r) res.data[r * new_width + x] = img.data[r * img.width + sx];
    }
    return res;
}

// The entry of builtin_fonts[] a size selects: the first whose cell height is not below the
// size (the table grows in height), the last for sizes above every cell.
constexpr std::size_t builtin_font_index(unsigned int font_size) {
    std::size_t i = 0;
    while (i + 1 < builtin_font_count && builtin_fonts[i].height < font_size) ++i;
    return i;
}

// get_font from a packed bitmap of 32-bit words, the public arrays' unsigned int or the
// built-in table's char32_t (the same values).
template <typename T, typename Word>
VexaList<T> font_from_words(const Word* bits, unsigned int glyph_width, unsigned int glyph_height,
                            unsigned int spacing_x, unsigned int spacing_y, bool variable_width) {
    if (!glyph_width || !glyph_height) {
        // A crop needs glyphs to look at; a fixed-width request of no size is simply empty.
        if (variable_width)
            throw VexaArgumentException(
                "VexaList<%s>::get_font() : Cannot build a variable-width font from glyphs of size %ux%u.",
                vexa::type<T>::string(), glyph_width, glyph_height);
        return VexaList<T>();
    }
    if (!bits)
        throw VexaArgumentException("VexaList<%s>::get_font() : Specified font bitmap is (null).",
                                    vexa::type<T>::string());
    // The spaced cell is bounded (a spacing of 74,031 would build 2.9 GB of glyphs).
    const unsigned long long cell_width = (unsigned long long)glyph_width + spacing_x,
                             cell_height = (unsigned long long)glyph_height + spacing_y;
    if (cell_width > max_glyph_pixels || cell_height > max_glyph_pixels ||
        cell_width * cell_height > max_glyph_pixels)
        throw VexaArgumentException(
            "VexaList<%s>::get_font() : Glyph size %ux%u with spacing (%u,%u) exceeds the limit of %u pixels per "
            "glyph.",
            vexa::type<T>::string(), glyph_width, glyph_height, spacing_x, spacing_y, max_glyph_pixels);
    VexaList<T> font;
    font.assign(512);
    for (unsigned int c = 0; c < 256; ++c) {
        font[c].assign(glyph_width, glyph_height, 1, 3);
        font[256 + c].assign(glyph_width, glyph_height, 1, 1);
    }
    decode_font_bits(bits, glyph_width, glyph_height, font);
    if (variable_width) font = font.get_crop_font();
    if (spacing_x || spacing_y)
        for (unsigned int i = 0; i < font.size; ++i) {
            Vexa<T>& img = font[i];
            // An empty entry (a space as wide as an empty f) has nothing to space.
            if (img.is_empty()) continue;
            img = pad_image(img, img.width + spacing_x, img.height + spacing_y);
        }
    return font;
}

// One function-static cache per built-in font, width mode and pixel type, decoded on its
// first use (so the caches are created, and released at exit, in the order of first use).
template <typename T, std::size_t Index, bool VariableWidth> const VexaList<T>& builtin_font_list() {
    constexpr builtin_font f = builtin_fonts[Index];
    static const VexaList<T> font = font_from_words<T>(f.words, f.width, f.height, f.spacing_x, 0, VariableWidth);
    return font;
}

template <typename T, std::size_t... Index>
const VexaList<T>& builtin_font_cache(std::size_t index, bool variable_width, std::index_sequence<Index...>) {
    using getter = const VexaList<T>& (*)();
    static constexpr getter fixed[] = {&builtin_font_list<T, Index, false>...};
    static constexpr getter variable[] = {&builtin_font_list<T, Index, true>...};
    return (variable_width ? variable : fixed)[index]();
}

// The cached font list of builtin_fonts[index] in the given width mode.
template <typename T> const VexaList<T>& builtin_font_cache(std::size_t index, bool variable_width) {
    return builtin_font_cache<T>(index, variable_width, std::make_index_sequence<builtin_font_count>());
}

// The cached font list of a size known when compiling: the one that get_font(FontSize,
// VariableWidth) returns, the same cache, with the decoder and bitmap of that font alone compiled
// into the unit rather than those of all eight (the message dialog's font).
template <typename T, unsigned int FontSize, bool VariableWidth> const VexaList<T>& builtin_font_of_size() {
    return builtin_font_list<T, builtin_font_index(FontSize), VariableWidth>();
}

}  // namespace detail

// Builds a font list from a packed bitmap; see the declaration for the layout.
template <typename T>
VexaList<T> VexaList<T>::get_font(const unsigned int* bits, unsigned int glyph_width, unsigned int glyph_height,
                                  unsigned int spacing_x, unsigned int spacing_y, bool variable_width) {
    return detail::font_from_words<T>(bits, glyph_width, glyph_height, spacing_x, spacing_y, variable_width);
}

// The built-in font for a size, from one function-static cache per bitmap and width mode,
// each decoded on its first use; the caller gets its own copy.
template <typename T> VexaList<T> VexaList<T>::get_font(unsigned int font_size, bool variable_width) {
    return detail::builtin_font_cache<T>(detail::builtin_font_index(font_size), variable_width);
}

// Crops every image of a font list to its ink; see the declaration.
template <typename T> VexaList<T> VexaList<T>::get_crop_font() const {
    // The last step reads the space (32), its mask (288) and the letter f (102).
    if (size < 289)
        throw VexaArgumentException("VexaList<%s>::get_crop_font() : Specified font (%u,%p) has fewer than 289 images.",
                                    vexa::type<T>::string(), size, (void*)data);
    VexaList<T> res;
    res.assign(size);
    for (unsigned int i = 0; i < size; ++i) {
        const Vexa<T>& img = data[i];
        unsigned int xmin = 0, xmax = 0;
        if (detail::ink_columns(img, xmin, xmax)) res[i] = detail::crop_columns(img, xmin, xmax);
        else res[i].assign(img.width, img.height, 1, img.dim).fill(T(0));
    }
    // The space has no ink to crop; it takes the width of a narrow letter instead.
    const unsigned int width_f = res[102].width;
    for (const unsigned int i : {32U, 288U}) {
        Vexa<T>& space = res[i];
        if (!width_f) space.assign();
        else if (!space.is_empty()) space = detail::nearest_width(space, width_f);
    }
    return res;
}

}  // namespace vexa_library

#include "../../detail/end.h"
#endif
