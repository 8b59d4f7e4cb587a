// Text drawing: draw_text of Vexa<T> writes a string with a font list (glyphs of codes 0-255,
// then their masks) and sizes an empty image to the text first.
//
// Every glyph is copied into one working image, coloured there through its mask (foreground on
// ink, background elsewhere) and pasted with draw_image, which does the clipping. The working
// image views a single buffer sized once per call for the largest glyph the text uses, so a call
// allocates at most one glyph buffer whatever the mix of glyph sizes.
#ifndef VEXA_DRAW_TEXT_H
#define VEXA_DRAW_TEXT_H

#include "../detail/begin.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "../image/image.h"
#include "../image/list.h"
#include "sprite.h"

namespace vexa_library {
namespace detail {

// The size of the text in a font: the widest line and the total height. Tabs advance by four
// space widths, line feeds end a line of the space's height, other codes the font has add their
// glyph's width; a last line that does not end with a line feed counts too.
template <typename T>
inline void measure_text(const unsigned char* text, const VexaList<T>& font, long long space_width,
                         long long space_height, long long& widest, long long& total) {
    long long line = 0;
    widest = total = 0;
    for (const unsigned char* p = text; *p; ++p) {
        const unsigned int c = *p;
        if (c == '\t') {
            line += 4 * space_width;
        } else if (c == '\n') {
            total += space_height;
            widest = std::max(widest, line);
            line = 0;
        } else if (c < font.size) {
            line += font.data[c].width;
        }
    }
    if (line) {
        widest = std::max(widest, line);
        total += space_height;
    }
}

// An axis length of an auto-sized image: 0 when the offset and the text leave nothing, capped at
// the largest 32-bit size (the allocation then refuses a shape that big).
inline unsigned int text_extent(long long offset, long long length) {
    const long long n = offset + length;
    return n <= 0 ? 0U : n > 0xFFFFFFFFLL ? 0xFFFFFFFFU : (unsigned int)n;
}

// A glyph value coloured by the ink: their product in the pixel type. Integers multiply in 64-bit
// unsigned arithmetic, whose low bits are those of the exact product, and keep the low bits that
// fit the type: the results of unsigned char and unsigned int arithmetic, and for int the same
// bits, without the signed overflow that a font of its own (glyph values other than 0 and 1) and
// a large ink would cause. Floating types multiply as they are.
template <typename T>
inline typename std::enable_if<std::is_integral<T>::value, T>::type ink_product(T value, T ink) {
    return (T)((unsigned long long)value * (unsigned long long)ink);
}
template <typename T>
inline typename std::enable_if<!std::is_integral<T>::value, T>::type ink_product(T value, T ink) {
    return value * ink;
}

// The largest image, in pixels, that draw_text sizes to a text: 2^24, as 4096 x 4096. Sizing an
// empty image takes the offset as part of the text's extent, so a large offset alone would ask
// for an image of any size (gigabytes for a line at y = 25,000,000); such a request is refused
// instead. Far more than any text in a bitmap font needs.
constexpr unsigned long long max_text_image_pixels = 1ULL << 24;

}  // namespace detail

// Writes text at (x0, y0) with a font list; see the declaration in vexa/image/image.h.
template <typename T>
Vexa<T>& Vexa<T>::draw_text(const char* text, int x0, int y0, const T* foreground, const T* background,
                            const VexaList<T>& font, float opacity) {
    if (!text)
        throw VexaArgumentException("Vexa<%s>::draw_text() : Specified input string is (null).",
                                    vexa::type<T>::string());
    if (!font.data || !font.size)
        throw VexaArgumentException("Vexa<%s>::draw_text() : Specified font (%u,%p) is empty.",
                                    vexa::type<T>::string(), font.size, (void*)font.data);
    const unsigned char* const chars = (const unsigned char*)text;
    const unsigned int count = font.size;
    // The space sets the line height, the tab width and an auto-sized image's channel count. A
    // font without one has lines of no height and sizes no image.
    const Vexa<T>* const space = count > 32 ? &font.data[32] : nullptr;
    const long long space_width = space ? space->width : 0, space_height = space ? space->height : 0;

    if (is_empty()) {
        long long widest = 0, total = 0;
        detail::measure_text(chars, font, space_width, space_height, widest, total);
        const unsigned int w = detail::text_extent(x0, widest), h = detail::text_extent(y0, total);
        const unsigned int channels = space ? space->dim : 0;
        if (!w || !h || !channels) return *this;
        if ((unsigned long long)w * h > detail::max_text_image_pixels)
            throw VexaArgumentException(
                "Vexa<%s>::draw_text() : Image size %ux%u for the text at (%d,%d) exceeds the limit of %llu pixels.",
                vexa::type<T>::string(), w, h, x0, y0, detail::max_text_image_pixels);
        assign(w, h, 1, channels);
        fill(T(0));
        if (background) {
            const std::size_t plane = (std::size_t)width * height * depth;
            for (unsigned int k = 0; k < dim; ++k) std::fill(data + k * plane, data + (k + 1) * plane, background[k]);
        }
    }

    // The one working buffer: room for the largest glyph the text draws.
    std::size_t room = 0;
    for (const unsigned char* p = chars; *p; ++p)
        if (*p != '\t' && *p != '\n' && *p < count && !font.data[*p].is_empty())
            room = std::max<std::size_t>(room, font.data[*p].size());
    if (!room) return *this;
    Vexa<T> buffer((unsigned int)room, 1, 1, 1);

    const bool masked = count >= 512;
    long long pen_x = x0, pen_y = y0;
    for (const unsigned char* p = chars; *p; ++p) {
        const unsigned int c = *p;
        if (c == '\t') {
            pen_x += 4 * space_width;
            continue;
        }
        if (c == '\n') {
            pen_x = x0;
            pen_y += space_height;
            continue;
        }
        if (c >= count) continue;
        const Vexa<T>& glyph = font.data[c];
        if (glyph.is_empty()) {
            pen_x += glyph.width;
            continue;
        }
        const Vexa<T>& mask = count > c + 256 ? font.data[c + 256] : glyph;
        // The colouring reads the mask at every pixel of the glyph, so it must have the glyph's
        // shape; a font list that breaks this is refused rather than read past its images.
        if (mask.is_empty() || mask.width != glyph.width || mask.height != glyph.height || mask.depth != glyph.depth)
            throw VexaArgumentException(
                "Vexa<%s>::draw_text() : Mask (%u,%u,%u,%u) of character %u does not match its glyph (%u,%u,%u,%u).",
                vexa::type<T>::string(), mask.width, mask.height, mask.depth, mask.dim, c, glyph.width, glyph.height,
                glyph.depth, glyph.dim);

        // The working image: a view of the buffer in the glyph's shape, holding a copy of it.
        Vexa<T> work;
        work.width = glyph.width; work.height = glyph.height; work.depth = glyph.depth; work.dim = glyph.dim;
        work.data = buffer.data;
        work.is_shared = true;
        std::memcpy((void*)work.data, (const void*)glyph.data, (std::size_t)glyph.size() * sizeof(T));

        // Colour the channels the glyph and this image both have, in the glyph's first slice.
        const unsigned int channels = std::min(dim, glyph.dim);
        const std::size_t area = (std::size_t)glyph.width * glyph.height;
        const std::size_t plane = area * glyph.depth;
        // Without a foreground the ink is multiplied by 1, which leaves it as it is; the loops are
        // selects, so ink and gaps mixed at random cost no mispredictions.
        if (foreground || background)
            for (unsigned int k = 0; k < channels; ++k) {
                T* const g = work.data + k * plane;
                const T ink = foreground ? foreground[k] : T(1);
                if (background) {
                    const T paper = background[k];
                    for (std::size_t i = 0; i < area; ++i) g[i] = mask.data[i] ? detail::ink_product(g[i], ink) : paper;
                } else {
                    for (std::size_t i = 0; i < area; ++i) g[i] = mask.data[i] ? detail::ink_product(g[i], ink) : g[i];
                }
            }

        // draw_image clips; a pen beyond the int range is beyond every edge as well.
        if (pen_x >= (long long)INT_MIN && pen_x <= (long long)INT_MAX && pen_y >= (long long)INT_MIN &&
            pen_y <= (long long)INT_MAX) {
            const int gx = (int)pen_x, gy = (int)pen_y;
            if (background || !masked) draw_image(work, gx, gy, 0, 0, opacity);
            else draw_image(work, mask, gx, gy, 0, 0, 1.0f, opacity);
        }
        pen_x += glyph.width;
    }
    return *this;
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
