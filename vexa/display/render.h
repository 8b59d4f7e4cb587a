// Conversion of images into a display's pixel format.
//
// These are the display's pixel workers: they know nothing of windows, locks or connections, so
// they can be checked byte for byte without an X server. VexaDisplay wraps them in its render,
// paint and display members.
//
// The pixel buffer of a display holds one pixel per window pixel in the screen's own format:
// - 8-bit screens: one byte, an index into the window's private colormap;
// - 16-bit screens: two bytes, 5-6-5 red-green-blue;
// - 24- and 32-bit screens: four bytes, red in bits 16..23, green in 8..15, blue in 0..7.
// A blue-first visual (blue_first: its red mask below its blue mask) has red and blue the other
// way round in the 16- and 32-bit formats (and, on 8-bit screens, in the 3-3-2 index). The
// multi-byte formats are stored in the server's byte order (msb_first), which need not be the
// host's.
#ifndef VEXA_DISPLAY_RENDER_H
#define VEXA_DISPLAY_RENDER_H

#include "../detail/begin.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "../detail/threads.h"
#include "../simd/simd.h"
#include "../image/image.h"

namespace vexa_library {
namespace detail {

// Bytes per pixel of a display buffer for a screen of this depth: 24-bit screens use 32-bit pixels.
inline unsigned int bytes_per_pixel(unsigned int screen_bits) {
    return screen_bits == 8 ? 1U : screen_bits == 16 ? 2U : 4U;
}

// The 256 colormap entries (16-bit components) for an 8-bit screen showing an image of `dim`
// channels: a grey ramp for one channel, a 16x16 magenta/green table for two, and the 3-3-2
// palette (3 bits red, 3 bits green, 2 bits blue) for three or more.
inline void palette8(unsigned int dim, unsigned short red[256], unsigned short green[256],
                      unsigned short blue[256]) {
    for (unsigned int i = 0; i < 256; ++i) {
        if (dim <= 1) {
            red[i] = green[i] = blue[i] = (unsigned short)(i * 256);
        } else if (dim == 2) {
            const unsigned int a = i >> 4, k = i & 15;
            red[i] = blue[i] = (unsigned short)((16 * a + 8) * 256);
            green[i] = (unsigned short)((16 * k + 8) * 256);
        } else {
            const unsigned int r = i >> 5, g = (i >> 2) & 7, b = i & 3;
            red[i] = (unsigned short)((16 + 32 * r) * 256);
            green[i] = (unsigned short)((16 + 32 * g) * 256);
            blue[i] = (unsigned short)((32 + 64 * b) * 256);
        }
    }
}

// Per-pixel step sizes of a nearest-neighbour stretch along one axis: entry k is how far the
// source position moves after destination position k. The positions are accumulated in long
// double and truncated, so a destination position p reads source position trunc(p*from/to) up to
// the rounding of the running sum. Every step is multiplied by `unit` (1 for columns, the source
// row length for rows). One extra zero entry ends the table.
inline std::vector<std::size_t> stretch_steps(unsigned int from, unsigned int to, std::size_t unit) {
    std::vector<std::size_t> steps((std::size_t)to + 1, 0);
    const long double ratio = (long double)from / (long double)to;
    long double t = 0;
    for (unsigned int k = 0; k < to; ++k) {
        const long double next = t + ratio;
        steps[k] = ((std::size_t)next - (std::size_t)t) * unit;
        t = next;
    }
    return steps;
}

// The stretch for one pixel size. A pixel is moved with memcpy so that buffers need no alignment.
template <std::size_t Bytes>
inline void stretch_nearest_fixed(const unsigned char* src, unsigned int sw, unsigned int sh, unsigned char* dst,
                                   unsigned int dw, unsigned int dh) {
    const std::vector<std::size_t> offx = stretch_steps(sw, dw, 1), offy = stretch_steps(sh, dh, sw);
    const std::size_t row_bytes = (std::size_t)dw * Bytes;
    const unsigned char* source_row = src;
    unsigned char* out = dst;
    const std::size_t* step = offy.data();
    for (unsigned int y = 0; y < dh;) {
        const unsigned char* in = source_row;
        for (unsigned int x = 0; x < dw; ++x) {
            std::memcpy(out, in, Bytes);
            out += Bytes;
            in += offx[x] * Bytes;
        }
        ++y;
        // Destination rows that map to the same source row are copies of the one just written.
        std::size_t dy = *(step++);
        while (!dy && y < dh) {
            std::memcpy(out, out - row_bytes, row_bytes);
            out += row_bytes;
            ++y;
            dy = *(step++);
        }
        source_row += dy * Bytes;
    }
}

}  // namespace detail

namespace vexa {

/// Nearest-neighbour stretch of a buffer of pixels into another (rows without gaps): destination
/// pixel (x, y) takes source pixel (x * sw / dw, y * sh / dh), truncated. Each source row is read
/// once per distinct destination row; repeated destination rows are block copies. A zero size,
/// or a pixel size other than 1, 2 or 4, copies nothing.
/// @param src the source pixels
/// @param sw source width in pixels
/// @param sh source height in pixels
/// @param dst the destination pixels (not overlapping the source)
/// @param dw destination width in pixels
/// @param dh destination height in pixels
/// @param pixel_bytes bytes per pixel: 1, 2 or 4
inline void _stretch_nearest(const void* src, unsigned int sw, unsigned int sh, void* dst, unsigned int dw,
                             unsigned int dh, unsigned int pixel_bytes) {
    if (!sw || !sh || !dw || !dh) return;
    const unsigned char* s = static_cast<const unsigned char*>(src);
    unsigned char* d = static_cast<unsigned char*>(dst);
    switch (pixel_bytes) {
        case 1: detail::stretch_nearest_fixed<1>(s, sw, sh, d, dw, dh); break;
        case 2: detail::stretch_nearest_fixed<2>(s, sw, sh, d, dw, dh); break;
        case 4: detail::stretch_nearest_fixed<4>(s, sw, sh, d, dw, dh); break;
        default: break;
    }
}

}  // namespace vexa

namespace detail {

// ---- Value mappings: one image value to the 8-bit intensity of a colour channel -------------

// The low 8 bits of a value: integers wrap modulo 256; floating values are truncated toward zero
// through a 64-bit integer first, which keeps NaN and huge values defined.
template <typename T>
inline typename std::enable_if<std::is_integral<T>::value, unsigned char>::type low8(T v) {
    return (unsigned char)v;
}
template <typename T>
inline typename std::enable_if<!std::is_integral<T>::value, unsigned char>::type low8(T v) {
    return detail::cast_value<unsigned char>(v);
}

// Mode 0 (and mode 3 on 8-bit types): the value's own low 8 bits.
struct render_low8 {
    template <typename T> unsigned char operator()(T v) const { return low8(v); }
};

// Modes 1 to 3: trunc(((v - min) * 255) * (1 / delta)) in long double, in exactly that order, low
// 8 bits kept. A value outside the range maps outside 0..255; the conversion through a 64-bit
// integer keeps that defined (it wraps rather than clamps).
struct render_scale {
    long double min, inverse_delta;
    template <typename T> unsigned char operator()(T v) const {
        return detail::cast_value<unsigned char>(((long double)v - min) * 255.0L * inverse_delta);
    }
};

// Mode 3 on unsigned int: the range is 0 .. 2^32 (the float of the largest value), so 1 / delta
// is 2^-32 and ((v - 0) * 255) * 2^-32 is exact in long double (v * 255 < 2^40). Its truncation
// is therefore exactly (v * 255) >> 32, computed here in 64-bit integers.
struct render_full_range32 {
    unsigned char operator()(unsigned int v) const { return (unsigned char)(((std::uint64_t)v * 255U) >> 32); }
};

// Modes 1 to 3 on 8-bit types: the scaled values of all 256 inputs, computed once per call.
struct render_table {
    const unsigned char* table;
    template <typename T> unsigned char operator()(T v) const { return table[(unsigned char)v]; }
};

// ---- Pixel packers: three 8-bit intensities to one pixel of the screen's format -------------
//
// The packers are tags: their bit operations are written once, in detail/kernels/render.h,
// for every vector level.

// 8-bit screen, one channel: the intensity indexes the grey ramp.
struct pack8_grey {};
// 8-bit screen, two channels: 4 bits of each index the 16x16 table.
struct pack8_dual {};
// 8-bit screen, three or more channels: the 3-3-2 palette index.
struct pack8_rgb {};
// 16-bit screen: 5-6-5, in the server's byte order (most significant byte first or last). The
// order is a value rather than a type, so that one kernel serves both: its test is one
// predictable branch per vector of pixels.
struct pack16 {
    bool msb_first;
};
// 24- and 32-bit screens: 0RGB, in the server's byte order.
struct pack32 {
    bool msb_first;
};

// Whether a mapping has a vector form for values of type T: the low 8 bits of integers of 1 or 4
// bytes, and the integer form of the full 32-bit range. (The scaled modes go through long
// double, or a table the vector levels cannot index.)
template <typename T, typename Map> struct render_vector_map : std::false_type {};
template <typename T>
struct render_vector_map<T, render_low8>
    : std::integral_constant<bool, std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                       (sizeof(T) == 1 || sizeof(T) == 4)> {};
template <> struct render_vector_map<unsigned int, render_full_range32> : std::true_type {};

// ---- The conversion loop, once per vector level ----------------------------------------------

namespace render_kernels {
#define VEXA_SIMD_BODY "../detail/kernels/render.h"
#include "../simd/instantiate.h"
}  // namespace render_kernels

// The pixels a conversion handles in one step: each used plane is mapped to 8-bit intensities in
// a block of this many bytes on the stack, which the packers then read (a multiple of every
// vector width, so only the last block of a run has a plain end).
constexpr std::size_t render_block = 1024;

// Packs n pixels from the planes of 8-bit red, green and blue intensities r, g and b (g and b
// are not read for one channel, b not for two on an 8-bit screen) into the screen's format, at
// level lv. This is the only place the packers are compiled, once for every pixel type and
// mapping: one channel and three channels on every screen, and two channels on 8-bit screens;
// elsewhere a two-channel image is packed as three with a plane of zeros as blue.
//
// The packers put their first plane in the format's high field (bits 16..23, the top 5 bits of
// 5-6-5, the top 3 bits of the 3-3-2 index) and their third in its low field. On a blue-first
// visual those are its blue and its red, so the red and blue planes are exchanged here, when the
// planes are handed over: then the red of every channel count, a two-channel image's zero blue
// included, lies in the visual's red bits. Grey, and the 16x16 table of two channels on 8-bit
// screens (whose red and blue are the same), have no order to follow.
inline void pack_intensities(simd_level lv, unsigned int channels, const unsigned char* r, const unsigned char* g,
                             const unsigned char* b, std::size_t n, unsigned int screen_bits, bool msb_first,
                             bool blue_first, unsigned char* out) {
    if (blue_first && (channels == 3 || (channels == 2 && screen_bits != 8))) std::swap(r, b);
    auto run = [&](auto channel_count, const auto& pack) {
        vexa::run_levels<render_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
            return convert(tag, channel_count, r, g, b, i, n, pack, out);
        });
    };
    using one = std::integral_constant<unsigned int, 1>;
    using two = std::integral_constant<unsigned int, 2>;
    using three = std::integral_constant<unsigned int, 3>;
    if (screen_bits == 8) {
        if (channels == 1) run(one(), pack8_grey());
        else if (channels == 2) run(two(), pack8_dual());
        else run(three(), pack8_rgb());
    } else if (screen_bits == 16) {
        if (channels == 1) run(one(), pack16{msb_first});
        else run(three(), pack16{msb_first});
    } else {
        if (channels == 1) run(one(), pack32{msb_first});
        else run(three(), pack32{msb_first});
    }
}

// Whether the values of a plane are their own 8-bit intensities, read by the packers in place:
// the low 8 bits of a one-byte integer are its byte.
template <typename T, typename Map>
constexpr bool render_in_place = std::is_same<Map, render_low8>::value && std::is_integral<T>::value &&
                                 !std::is_same<T, bool>::value && sizeof(T) == 1;

// The 8-bit intensities of the n values of the first `channels` planes of c, written to the
// blocks at level lv: the vector forms where the mapping has one (render_vector_map), the
// mapping's own function otherwise.
template <typename T, typename Map>
inline void map_intensities(simd_level lv, unsigned int channels, const T* const c[3], std::size_t n, const Map& map,
                            unsigned char (*blocks)[render_block]) {
    constexpr simd_level highest = render_vector_map<T, Map>::value ? simd_level::avx2 : simd_level::plain;
    auto run = [&](auto channel_count) {
        vexa::run_levels<render_kernels::levels, highest>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
            return map_values(tag, channel_count, c[0], c[1], c[2], i, n, map, blocks[0], blocks[1], blocks[2]);
        });
    };
    if (channels == 1) run(std::integral_constant<unsigned int, 1>());
    else if (channels == 2) run(std::integral_constant<unsigned int, 2>());
    else run(std::integral_constant<unsigned int, 3>());
}

// Converts the n pixels of the planes c1, c2 and c3 (red, green and blue of `channels` channels,
// 1 to 3) with the mapping into `out`, for a blue-first visual or not (see pack_intensities).
// Pixels are independent: a large image is cut into runs of whole vectors that threads convert
// at once (no worker touches the display: they write only into `out`). A run goes block by block
// through the mapping and then the packers; planes read in place are packed in one go, but for a
// two-channel image, whose blue is a block of zeros.
template <typename T, typename Map>
inline void render_planes(const T* c1, const T* c2, const T* c3, unsigned int channels, std::size_t n,
                          const Map& map, unsigned int screen_bits, bool msb_first, bool blue_first,
                          unsigned char* out) {
    const simd_level lv = choose_level();
    const std::size_t bpp = bytes_per_pixel(screen_bits);
    const std::size_t runs = (n + 63) / 64;
    const T* const planes[3] = {c1, c2, c3};
    const bool whole_runs = render_in_place<T, Map> && channels != 2;
    parallel_for(runs, cost::render(n, render_vector_map<T, Map>::value), [&](std::size_t first, std::size_t last) {
        unsigned char blocks[3][render_block];
        if (channels == 2) std::memset(blocks[2], 0, render_block);
        const std::size_t e = std::min(n, last * 64);
        for (std::size_t b = first * 64; b < e;) {
            const std::size_t m = whole_runs ? e - b : std::min(render_block, e - b);
            const unsigned char* bytes[3] = {blocks[0], blocks[1], blocks[2]};
            if constexpr (render_in_place<T, Map>) {
                for (unsigned int k = 0; k < channels; ++k) bytes[k] = reinterpret_cast<const unsigned char*>(planes[k] + b);
            } else {
                const T* const from[3] = {planes[0] + b, planes[1] + b, planes[2] + b};
                map_intensities(lv, channels, from, m, map, blocks);
            }
            pack_intensities(lv, channels, bytes[0], bytes[1], bytes[2], m, screen_bits, msb_first, blue_first,
                             out + bpp * b);
            b += m;
        }
    });
}

// Picks the channel sources (c1 red, c2 green, c3 blue; a grey image's plane stands for all
// three, and for two channels c3 is not read) and converts the image's first three channels.
template <typename T, typename Map>
inline void render_channels(const Vexa<T>& img, const Map& map, unsigned int screen_bits, bool msb_first,
                             bool blue_first, unsigned char* out) {
    // Channels lie a whole volume apart; of a volume, the first slice is converted.
    const std::size_t n = (std::size_t)img.width * img.height, plane = n * img.depth;
    const T* c1 = img.data;
    const T* c2 = img.dim >= 2 ? img.data + plane : img.data;
    const T* c3 = img.dim >= 3 ? img.data + 2 * plane : img.data;
    render_planes(c1, c2, c3, std::min(img.dim, 3U), n, map, screen_bits, msb_first, blue_first, out);
}

// Converts img (depth 1, any number of channels; of a deeper image the first slice) at its own
// size into `out`, which holds img.width*img.height pixels of bytes_per_pixel(screen_bits) bytes.
// The values are mapped to 8 bits by `normalization`:
//   0: their low 8 bits; min and max are set to 0.
//   1: scaled from the image's own range, which is stored in min and max.
//   2: scaled from the range kept in min and max; it is computed from the image (as in 1) only
//      when max < min.
//   3: scaled from the type's full range 0..max (min and max set to it); on unsigned char, the
//      values are used as they are, as in mode 0.
// Channel 0 gives red, 1 green and 2 blue, on every visual (on a blue-first one, red goes to the
// low bits of the pixel and blue to the high ones); one channel is grey, two channels leave blue
// 0 (magenta and green on 8-bit screens); further channels are ignored. The display's lock,
// stretch and colormap are the caller's business.
template <typename T>
void render_pixels(const Vexa<T>& img, unsigned int normalization, float& min, float& max, unsigned int screen_bits,
                    bool msb_first, bool blue_first, void* out) {
    if (img.is_empty() || !out) return;
    unsigned char* const o = static_cast<unsigned char*>(out);
    const unsigned int mode = normalization & 3;
    constexpr bool byte_type = std::is_same<T, unsigned char>::value;
    if (mode == 0 || (mode == 3 && byte_type)) {
        min = max = 0;
        render_channels(img, render_low8(), screen_bits, msb_first, blue_first, o);
        return;
    }
    if (mode == 3) {
        min = 0;
        max = (float)vexa::type<T>::max();
    } else if (mode == 1 || max < min) {
        // The whole image, every channel, including those beyond the third.
        const T* p = img.data;
        const T* const end = img.data + img.size();
        T lo = *p, hi = *p;
        for (++p; p < end; ++p) {
            if (*p < lo) lo = *p;
            if (*p > hi) hi = *p;
        }
        min = (float)lo;
        max = (float)hi;
    }
    // Only unsigned int has the integer form of mode 3; for the other types it is never taken.
    if constexpr (std::is_same<T, unsigned int>::value) {
        if (mode == 3) {
            render_channels(img, render_full_range32(), screen_bits, msb_first, blue_first, o);
            return;
        }
    }
    // The range is kept in float; its width and reciprocal are taken in long double, once.
    long double delta = (long double)max - (long double)min;
    if (delta == 0) delta = 1;
    const render_scale scale = {(long double)min, 1.0L / delta};
    if constexpr (sizeof(T) == 1 && std::is_integral<T>::value) {
        // An 8-bit value has 256 possible results: computing each once gives the same bytes as
        // scaling every value, at the cost of a table read.
        unsigned char table[256];
        for (unsigned int v = 0; v < 256; ++v) table[v] = scale((T)v);
        render_channels(img, render_table{table}, screen_bits, msb_first, blue_first, o);
    } else {
        render_channels(img, scale, screen_bits, msb_first, blue_first, o);
    }
}

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
