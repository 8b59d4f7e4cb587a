// Palette reduction with dithering, for screens with 8 bits per pixel.
//
// get_RGBtoLUT maps every pixel of an RGB image to the nearest entry of a palette, or without a
// palette to the fixed 3-3-2 bit cells, optionally diffusing the quantization error to the
// neighbours (Floyd-Steinberg). Only two rows of floats exist at any time: the image is never
// copied to floating point as a whole. get_default_LUT8 gives the 256-colour palette whose
// index layout is that of the 3-3-2 cells.
#ifndef VEXA_TRANSFORM_PALETTE_H
#define VEXA_TRANSFORM_PALETTE_H

#include "../detail/begin.h"


#include "../detail/owned.h"
#include "../simd/exact.h"
#include "../detail/threads.h"
#include "../image/image.h"

namespace vexa_library {

// No contraction of the float arithmetic below into fused multiply-adds (see simd/exact.h).
VEXA_EXACT_BEGIN
namespace detail {

// Clamps a working colour component into [0, 255]. NaN (possible only in float images) becomes
// 0, so the truncations that follow are always defined.
inline float clamp_component(float v) { return v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f; }

// Index of the palette entry nearest to (R, G, B) in squared single-precision distance; the lower
// index wins a tie. Returns n (no entry) when no distance is below 3.4e38, which only a float
// palette holding huge or NaN values can cause. dist is scratch room for n floats.
//
// The scan is split in three loops that the compiler can vectorise: all distances, their minimum,
// then the first entry at that minimum. That is the entry a single scan keeping the strictly
// smaller distance would keep: NaN distances lose every comparison in both forms.
inline unsigned int nearest_entry(const float* pr, const float* pg, const float* pb, unsigned int n, float R,
                                  float G, float B, float* dist) {
    for (unsigned int l = 0; l < n; ++l) {
        const float dr = pr[l] - R, dg = pg[l] - G, db = pb[l] - B;
        dist[l] = dr * dr + dg * dg + db * db;
    }
    float best = 3.4e38f;
    for (unsigned int l = 0; l < n; ++l) best = dist[l] < best ? dist[l] : best;
    if (!(best < 3.4e38f)) return n;
    unsigned int chosen = 0;
    while (dist[chosen] != best) ++chosen;
    return chosen;
}

// Loads one row of a three-channel image into an interleaved float line.
template <typename T>
inline void load_rgb_line(const Vexa<T>& img, unsigned int y, unsigned int z, float* line) {
    const T *r = img.ptr(0, y, z, 0), *g = img.ptr(0, y, z, 1), *b = img.ptr(0, y, z, 2);
    for (unsigned int x = 0; x < img.width; ++x) {
        line[3 * (std::size_t)x] = (float)r[x];
        line[3 * (std::size_t)x + 1] = (float)g[x];
        line[3 * (std::size_t)x + 2] = (float)b[x];
    }
}

// Chooses the colour of one clamped pixel (R, G, B), writes it (or its index) at x, and returns
// the chosen colour as floats in c.
template <typename T, bool Search, bool Index>
inline void quantize_pixel(float R, float G, float B, unsigned int x, const T* const pal[3],
                           const float* const palf[3], unsigned int n, T* const out[3], float c[3], float* dist) {
    if (Search) {
        const unsigned int l = nearest_entry(palf[0], palf[1], palf[2], n, R, G, B, dist);
        const bool found = l < n;
        c[0] = found ? palf[0][l] : 0.0f; c[1] = found ? palf[1][l] : 0.0f; c[2] = found ? palf[2][l] : 0.0f;
        if (Index) out[0][x] = found ? (T)l : T(0);
        else {
            // The entry's own values, not their float images, which lose bits above 2^24.
            out[0][x] = found ? pal[0][l] : T(0);
            out[1][x] = found ? pal[1][l] : T(0);
            out[2][x] = found ? pal[2][l] : T(0);
        }
    } else {
        // R, G and B lie in [0, 255], so the truncations are defined.
        const unsigned int ir = (unsigned int)R & 0xE0, ig = (unsigned int)G & 0xE0, ib = (unsigned int)B & 0xC0;
        c[0] = (float)ir; c[1] = (float)ig; c[2] = (float)ib;
        if (Index) out[0][x] = (T)(ir | (ig >> 3) | (ib >> 6));
        else { out[0][x] = (T)ir; out[1][x] = (T)ig; out[2][x] = (T)ib; }
    }
}

// Quantizes one line without error diffusion.
template <typename T, bool Search, bool Index>
inline void quantize_line_plain(const float* cur, unsigned int width, const T* const pal[3],
                                const float* const palf[3], unsigned int n, T* const out[3], float* dist) {
    float c[3];
    for (unsigned int x = 0; x < width; ++x) {
        const float* const p = cur + 3 * (std::size_t)x;
        quantize_pixel<T, Search, Index>(clamp_component(p[0]), clamp_component(p[1]), clamp_component(p[2]),
                                         x, pal, palf, n, out, c, dist);
    }
}

// Quantizes one line with Floyd-Steinberg diffusion: 7/16 of the error to the right, 5/16 below,
// 3/16 below left and 1/16 below right, never past either end of the lines. The error sent right
// and the three cells of the next line that are still receiving are kept in registers; each
// receives its contributions in the same order (left to right) and with the same float
// operations as when they are added in memory one by one, so the results are identical, but the
// chain from one pixel to the next no longer waits for a store and a reload.
template <typename T, bool Search, bool Index, bool HasNext>
inline void quantize_line_dithered(const float* cur, float* nxt, unsigned int width, const T* const pal[3],
                                   const float* const palf[3], unsigned int n, T* const out[3], float* dist) {
    float right[3] = {0, 0, 0};      // the 7/16 for pixel x, from pixel x - 1
    float below_left[3] = {0, 0, 0}; // next line at x - 1, still to receive 3/16 from x
    float below[3] = {0, 0, 0};      // next line at x, holding 1/16 from x - 1
    float c[3], e[3];
    for (unsigned int x = 0; x < width; ++x) {
        const float* const p = cur + 3 * (std::size_t)x;
        float v[3];
        for (int k = 0; k < 3; ++k) v[k] = x > 0 ? p[k] + right[k] : p[k];
        const float R = clamp_component(v[0]), G = clamp_component(v[1]), B = clamp_component(v[2]);
        quantize_pixel<T, Search, Index>(R, G, B, x, pal, palf, n, out, c, dist);
        e[0] = R - c[0]; e[1] = G - c[1]; e[2] = B - c[2];
        const bool has_right = x + 1 < width;
        for (int k = 0; k < 3; ++k) right[k] = e[k] * 0.4375f;
        if (HasNext) {
            float* const q = nxt + 3 * (std::size_t)x;
            float below_right[3] = {0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                const float here = (x > 0 ? below[k] : q[k]) + e[k] * 0.3125f;
                if (x > 0) q[k - 3] = below_left[k] + e[k] * 0.1875f;
                if (has_right) below_right[k] = q[k + 3] + e[k] * 0.0625f;
                below_left[k] = here;
            }
            if (has_right) for (int k = 0; k < 3; ++k) below[k] = below_right[k];
        }
    }
    // The last cell of the next line has received everything it will get.
    if (HasNext && width) {
        float* const q = nxt + 3 * (std::size_t)(width - 1);
        for (int k = 0; k < 3; ++k) q[k] = below_left[k];
    }
}

// Quantizes one line, dispatching on the switches that are fixed for the whole call so that the
// per-pixel loops carry no branches on them.
template <typename T, bool Search, bool Dither, bool Index>
inline void quantize_line(float* cur, float* nxt, bool has_next, unsigned int width, const T* const pal[3],
                          const float* const palf[3], unsigned int n, T* const out[3], float* dist) {
    if (!Dither) quantize_line_plain<T, Search, Index>(cur, width, pal, palf, n, out, dist);
    else if (has_next) quantize_line_dithered<T, Search, Index, true>(cur, nxt, width, pal, palf, n, out, dist);
    else quantize_line_dithered<T, Search, Index, false>(cur, nxt, width, pal, palf, n, out, dist);
}

}  // namespace detail

namespace detail {

// The dithered reduction of get_RGBtoLUT with the line function of its switches: the rows of each
// slice in order, each quantized with the error of the row above diffused into it.
template <typename T, typename Line>
void dither_slices(const Vexa<T>& img, Vexa<T>& res, bool indexing, Line quantize, const T* const pal[3],
                   const float* const palf[3], unsigned int n, float* dist) {
    const unsigned int width = img.width, height = img.height;
    detail::owned<float[]> lines(new float[6 * (std::size_t)width]);
    float* cur = lines.get();
    float* nxt = lines.get() + 3 * (std::size_t)width;
    for (unsigned int z = 0; z < img.depth; ++z) {
        // Error never crosses from one slice to the next: each starts from its own row 0.
        detail::load_rgb_line(img, 0, z, cur);
        for (unsigned int y = 0; y < height; ++y) {
            const bool has_next = y + 1 < height;
            if (has_next) detail::load_rgb_line(img, y + 1, z, nxt);
            T* const out[3] = {res.ptr(0, y, z, 0), indexing ? nullptr : res.ptr(0, y, z, 1),
                               indexing ? nullptr : res.ptr(0, y, z, 2)};
            quantize(cur, nxt, has_next, width, pal, palf, n, out, dist);
            std::swap(cur, nxt);
        }
    }
}

// img.get_RGBtoLUT(Vexa<T>(), true, false), the dithering to the 3-3-2 cells, for the callers that
// use no other form (the display's 8-bit path): only that form's line function is compiled.
template <typename T> Vexa<T> dither_to_cells(const Vexa<T>& img) {
    if (img.is_empty()) return Vexa<T>();
    if (img.dim != 3)
        throw VexaInstanceException(
            "Vexa<%s>::RGBtoLUT() : Input image dimension is dim=%u, should be a (R,G,B) image.",
            vexa::type<T>::string(), img.dim);
    Vexa<T> res(img.width, img.height, img.depth, 3U);
    const T* const pal[3] = {nullptr, nullptr, nullptr};
    float no_entries[1] = {0.0f};
    const float* const palf[3] = {no_entries, no_entries, no_entries};
    dither_slices(img, res, false, quantize_line<T, false, true, false>, pal, palf, 0U, no_entries);
    return res;
}

}  // namespace detail

// Reduces an RGB image to a palette (or to the fixed 3-3-2 cells when palette is empty).
template <typename T> Vexa<T> Vexa<T>::get_RGBtoLUT(const Vexa<T>& palette, bool dithering, bool indexing) const {
    if (is_empty()) return Vexa<T>();
    if (dim != 3)
        throw VexaInstanceException(
            "Vexa<%s>::RGBtoLUT() : Input image dimension is dim=%u, should be a (R,G,B) image.",
            vexa::type<T>::string(), dim);
    const bool search = !palette.is_empty();
    if (search && palette.dim != 3)
        throw VexaArgumentException(
            "Vexa<%s>::RGBtoLUT() : Given palette dimension is dim=%u, should be a (R,G,B) palette",
            vexa::type<T>::string(), palette.dim);

    Vexa<T> res(width, height, depth, indexing ? 1U : 3U);
    // The entries in storage order, with green and blue one and two planes further on. For the
    // N x 1 x 1 x 3 layout this is offsets N and 2N; other shapes still read inside the buffer.
    const unsigned int n = search ? palette.width * palette.height * palette.depth : 0U;
    const T* const pal[3] = {palette.data, palette.data + n, palette.data + 2 * (std::size_t)n};
    // The entries as floats, then room for the n distances of one search.
    detail::owned<float[]> pal_float(new float[4 * (std::size_t)n + 1]);
    for (std::size_t i = 0; i < 3 * (std::size_t)n; ++i) pal_float[i] = (float)palette.data[i];
    const float* const palf[3] = {pal_float.get(), pal_float.get() + n, pal_float.get() + 2 * (std::size_t)n};

    if (!dithering) {
        // Without dithering every pixel is quantized alone: rows are independent, and large images
        // share them among threads, each part with its own line and distances.
        const std::size_t rows = (std::size_t)height * depth;
        const std::size_t work = detail::cost::palette((std::size_t)width * rows, search ? (std::size_t)n : 0);
        const auto quantize_plain =
            search ? (indexing ? detail::quantize_line_plain<T, true, true> : detail::quantize_line_plain<T, true, false>)
                   : (indexing ? detail::quantize_line_plain<T, false, true> : detail::quantize_line_plain<T, false, false>);
        detail::parallel_for(rows, work, [&](std::size_t first, std::size_t last) {
            detail::owned<float[]> line(new float[3 * (std::size_t)width + (std::size_t)n + 1]);
            float* const dist = line.get() + 3 * (std::size_t)width;
            for (std::size_t r = first; r < last; ++r) {
                const unsigned int y = (unsigned int)(r % height), z = (unsigned int)(r / height);
                detail::load_rgb_line(*this, y, z, line.get());
                T* const out[3] = {res.ptr(0, y, z, 0), indexing ? nullptr : res.ptr(0, y, z, 1),
                                   indexing ? nullptr : res.ptr(0, y, z, 2)};
                quantize_plain(line.get(), width, pal, palf, n, out, dist);
            }
        });
        return res;
    }

    // One instantiation per combination of the three switches.
    typedef void (*line_function)(float*, float*, bool, unsigned int, const T* const[3], const float* const[3],
                                  unsigned int, T* const[3], float*);
    static const line_function table[8] = {
        detail::quantize_line<T, false, false, false>, detail::quantize_line<T, false, false, true>,
        detail::quantize_line<T, false, true, false>,  detail::quantize_line<T, false, true, true>,
        detail::quantize_line<T, true, false, false>,  detail::quantize_line<T, true, false, true>,
        detail::quantize_line<T, true, true, false>,   detail::quantize_line<T, true, true, true>};
    const line_function quantize = table[(search ? 4 : 0) + (dithering ? 2 : 0) + (indexing ? 1 : 0)];
    detail::dither_slices(*this, res, indexing, quantize, pal, palf, n, pal_float.get() + 3 * (std::size_t)n);
    return res;
}

// The built-in palette: entry k = 32r + 4g + b holds the centre of the 3-3-2 cell (r, g, b).
template <typename T> Vexa<T> Vexa<T>::get_default_LUT8() {
    static Vexa<T> palette;
    if (palette.is_empty()) {
        palette.assign(1, 256, 1, 3);
        unsigned int index = 0;
        for (unsigned int r = 16; r < 256; r += 32)
            for (unsigned int g = 16; g < 256; g += 32)
                for (unsigned int b = 32; b < 256; b += 64) {
                    palette(0, index, 0, 0) = (T)r;
                    palette(0, index, 0, 1) = (T)g;
                    palette(0, index, 0, 2) = (T)b;
                    ++index;
                }
    }
    Vexa<T> copy;
    copy.assign(palette.data, palette.width, palette.height, palette.depth, palette.dim);
    return copy;
}

VEXA_EXACT_END

}  // namespace vexa_library

#include "../detail/end.h"
#endif
