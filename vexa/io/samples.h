// Samples between the planes of an image and the interleaved rows of a file, both ways, for every
// codec: the conversion of a pixel value to a file sample and back (to_sample, from_float),
// split_pixels takes a decoder's rows into the planes of the new image, sample_rows gives an
// encoder its rows in the layout the format wants (the order of its channels, 8-bit, 16-bit or
// float samples, their byte order). Both take 8-bit images through the vector forms of
// detail/kernels/interleave.h; every level gives the same bytes.
#ifndef VEXA_IO_SAMPLES_H
#define VEXA_IO_SAMPLES_H

#include "../detail/begin.h"

#include <algorithm>
#include <cstring>

#include "../simd/simd.h"
#include "file.h"

namespace vexa_library {
namespace detail {
namespace io {

// ---- Pixel values and file samples -------------------------------------------------------------

// A pixel value as an integer file sample: truncated toward zero and saturated to [0, 65535]
// (NaN gives 0). Whether the file then needs 16 bits is decided from the largest sample.
template <typename T> inline typename std::enable_if<std::is_integral<T>::value, unsigned int>::type to_sample(T v) {
    return v <= T(0) ? 0U : (unsigned long long)v >= 65535ULL ? 65535U : (unsigned int)v;
}
template <typename T> inline typename std::enable_if<!std::is_integral<T>::value, unsigned int>::type to_sample(T v) {
    return !(v > T(0)) ? 0U : v >= T(65535) ? 65535U : (unsigned int)v;
}

// A value read from a float file as a pixel value: exact for float images, truncated toward
// zero and saturated for the integer types (NaN gives 0).
template <typename T> inline typename std::enable_if<std::is_same<T, float>::value, T>::type from_float(float v) {
    return v;
}
template <typename T> inline typename std::enable_if<!std::is_same<T, float>::value, T>::type from_float(float v) {
    return detail::saturate_cast<T>(v);
}

// The largest file sample of an image (see to_sample).
template <typename T> inline unsigned int largest_sample(const Vexa<T>& img) {
    if constexpr (std::is_same<T, unsigned char>::value) {
        unsigned char m = 0;
        for (const T* p = img.data + img.size(); p > img.data;) m = std::max<unsigned char>(m, (unsigned char)*(--p));
        return m;
    }
    unsigned int m = 0;
    for (const T* p = img.data + img.size(); p > img.data;) {
        const unsigned int s = to_sample(*(--p));
        if (s > m) m = s;
    }
    return m;
}

// Whether the processor stores the low byte of an integer first.
inline bool host_is_little_endian() {
    const unsigned int one = 1;
    return *(const unsigned char*)&one != 0;
}


// ---- Rows of the decoders ---------------------------------------------------------------------

// The tables of the split and the join (see detail/kernels/interleave.h), each 16-byte lane twice
// (one load fills both lanes of an AVX2 vector): rgb8_masks[k] keeps the bytes j of a lane with
// j % 3 == k; rgb8_order[ch][p] is the lane byte that holds channel ch of pixel p once the masks
// have gathered the channel, (3 p + ch) % 16; rgb8_spread[ch] is its inverse, the pixel p whose
// channel ch lies at lane byte j, p = 11 (j - ch) mod 16 (3 x 11 = 1 mod 16).
alignas(32) inline constexpr unsigned char rgb8_masks[3][32] = {
    {0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff,
     0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff},
    {0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0,
     0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0},
    {0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0,
     0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0, 0, 0xff, 0}};
alignas(32) inline constexpr unsigned char rgb8_order[3][32] = {
    {0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14, 1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14, 1, 4, 7, 10, 13},
    {1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14, 1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14},
    {2, 5, 8, 11, 14, 1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14, 1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15}};

alignas(32) inline constexpr unsigned char rgb8_spread[3][32] = {
    {0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5},
    {5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10},
    {10, 5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15}};

// The split's and the join's kernels, at the levels with a byte shuffle.
namespace interleave_kernels {
#define VEXA_SIMD_BODY "../detail/kernels/interleave.h"
#define VEXA_SIMD_LEVELS (VEXA_SIMD_SSSE3_BIT | VEXA_SIMD_AVX2_BIT)
#include "../simd/instantiate.h"
}  // namespace interleave_kernels

// Splits the first pixels of src into r, g and b with the vector forms of `level` and below;
// returns how many it split, the rest being the caller's.
inline std::size_t split_rgb8_vector(simd_level level, const unsigned char* src, std::size_t count, unsigned char* r,
                                     unsigned char* g, unsigned char* b) {
    return vexa::run_levels<interleave_kernels::levels>(level, std::size_t(0), [&](auto tag, std::size_t i) {
        return split_rgb8(tag, src, i, count, r, g, b);
    });
}

// count interleaved pixels of img.dim samples into the planes of img from pixel `first` on:
// bytes of 8-bit samples, or big-endian pairs of 16-bit ones. 8-bit RGB into unsigned char
// takes the vector split of `level`; every level gives the same bytes.
template <typename T>
inline void split_pixels(Vexa<T>& img, std::size_t first, std::size_t count, const unsigned char* src,
                         unsigned int bytes, simd_level level) {
    const unsigned int c = img.dim;
    const std::size_t plane = (std::size_t)img.width * img.height;
    T* const base = img.data + first;
    std::size_t i = 0;
    if (bytes == 1 && c == 3) {
        if constexpr (std::is_same<T, unsigned char>::value)
            i = split_rgb8_vector(level, src, count, base, base + plane, base + 2 * plane);
        for (const unsigned char* s = src + 3 * i; i < count; ++i, s += 3) {
            base[i] = (T)s[0];
            base[i + plane] = (T)s[1];
            base[i + 2 * plane] = (T)s[2];
        }
        return;
    }
    if (bytes == 1) {
        for (const unsigned char* s = src; i < count; ++i)
            for (unsigned int k = 0; k < c; ++k) base[i + k * plane] = (T)*s++;
        return;
    }
    for (const unsigned char* s = src; i < count; ++i)
        for (unsigned int k = 0; k < c; ++k, s += 2) base[i + k * plane] = (T)(((unsigned int)s[0] << 8) | s[1]);
}

// ---- Rows for the encoders ---------------------------------------------------------------------

// How a format lays out the samples of a pixel: `samples` of `bytes` bytes each, sample k being
// channel channel[k] of the image (for pixels of at most four samples; a wider pixel holds its
// channels in order). A sample of one byte is to_sample saturated to 255; of two, to_sample, in
// the byte order given; of four, the value as a float, in the byte order given.
struct sample_layout {
    unsigned int samples;
    unsigned int bytes;
    bool big_endian;
    unsigned char channel[4];
};

// The channels of an image in their own order, as most formats hold them.
inline sample_layout samples_in_order(unsigned int channels, unsigned int bytes, bool big_endian) {
    return sample_layout{channels, bytes, big_endian, {0, 1, 2, 3}};
}

// The rows an encoder writes converted from a block of rows at a time stay within about this many
// bytes (at least one row): small enough to stay in the processor's cache between their conversion
// and the codec's reading of them.
constexpr std::size_t sample_block_bytes = 1 << 16;

// The rows of slice z of an image as a format's samples (sample_layout). write() converts rows
// into memory the caller gives (an encoder whose output is the file's bytes writes them in place);
// sample_block below lends a buffer of a block of rows, for codecs that take a row at a time.
template <typename T> class sample_rows {
  public:
    sample_rows(const Vexa<T>& img, unsigned int z, const sample_layout& layout)
        : img_(&img), layout_(layout), level_(choose_level()) {
        const std::size_t plane = (std::size_t)img.width * img.height;
        slice_ = img.data + (std::size_t)z * plane;
        channel_stride_ = plane * img.depth;
    }

    // The bytes of one row.
    std::size_t row_bytes() const { return (std::size_t)img_->width * layout_.samples * layout_.bytes; }

    // Writes rows [y, y + n) at dst, one every `stride` bytes (at least row_bytes()).
    void write(unsigned int y, unsigned int n, unsigned char* dst, std::size_t stride) const {
        for (unsigned int k = 0; k < n; ++k) write_row(y + k, dst + k * stride);
    }

  private:
    const Vexa<T>* img_;
    sample_layout layout_;
    simd_level level_;
    const T* slice_;
    std::size_t channel_stride_;

    // The first value of row y of the channel of sample k.
    const T* source(unsigned int k, unsigned int y) const {
        const unsigned int c = layout_.samples <= 4 ? layout_.channel[k] : k;
        return slice_ + (std::size_t)c * channel_stride_ + (std::size_t)y * img_->width;
    }

    void write_row(unsigned int y, unsigned char* dst) const {
        std::size_t x = 0;
        if constexpr (std::is_same<T, unsigned char>::value) {
            const unsigned int s = layout_.samples;
            if (layout_.bytes == 1 && s <= 4) {
                const unsigned char* p[4];
                for (unsigned int k = 0; k < s; ++k) p[k] = source(k, y);
                const std::size_t w = img_->width;
                switch (s) {
                case 1: std::memcpy(dst, p[0], w); return;
                case 2:
                    x = vexa::run_levels<interleave_kernels::levels>(level_, x, [&](auto tag, std::size_t i) {
                        return join_bytes2(tag, p[0], p[1], dst, i, w);
                    });
                    break;
                case 3:
                    x = vexa::run_levels<interleave_kernels::levels>(level_, x, [&](auto tag, std::size_t i) {
                        return join_rgb8(tag, p[0], p[1], p[2], dst, i, w);
                    });
                    break;
                default:
                    x = vexa::run_levels<interleave_kernels::levels>(level_, x, [&](auto tag, std::size_t i) {
                        return join_bytes4(tag, p[0], p[1], p[2], p[3], dst, i, w);
                    });
                    break;
                }
            }
        }
        switch (layout_.bytes) {
        case 1: return write_values<1>(y, x, dst);
        case 2: return write_values<2>(y, x, dst);
        default: return write_values<4>(y, x, dst);
        }
    }

    // Samples of Bytes bytes for the pixels [x, width) of row y, one channel after the other.
    template <unsigned int Bytes> void write_values(unsigned int y, std::size_t x, unsigned char* dst) const {
        const unsigned int s = layout_.samples;
        const std::size_t w = img_->width, pixel = (std::size_t)s * Bytes;
        const bool big = layout_.big_endian;
        for (unsigned int k = 0; k < s; ++k) {
            const T* const p = source(k, y);
            unsigned char* d = dst + (std::size_t)k * Bytes + x * pixel;
            for (std::size_t i = x; i < w; ++i, d += pixel) {
                if constexpr (Bytes == 1) {
                    const unsigned int v = to_sample(p[i]);
                    *d = (unsigned char)(v > 255 ? 255 : v);
                } else if constexpr (Bytes == 2) {
                    const unsigned int v = to_sample(p[i]);
                    d[big ? 0 : 1] = (unsigned char)(v >> 8);
                    d[big ? 1 : 0] = (unsigned char)v;
                } else {
                    const float f = (float)p[i];
                    unsigned int bits;
                    std::memcpy(&bits, &f, 4);
                    for (unsigned int b = 0; b < 4; ++b) d[big ? 3 - b : b] = (unsigned char)(bits >> (8 * b));
                }
            }
        }
    }
};

// A buffer of a block of rows of sample_rows, for a codec that takes one row at a time: row(y)
// converts the block that starts at y when y is not in the block held, so rows asked for in order
// are converted a block at a time, in at most sample_block_bytes (or one row).
template <typename T> class sample_block {
  public:
    sample_block(const sample_rows<T>& rows, unsigned int height) : rows_(rows), height_(height) {
        const std::size_t bytes = std::max<std::size_t>(rows.row_bytes(), 1);
        block_ = (unsigned int)std::min<std::size_t>(height, std::max<std::size_t>(1, sample_block_bytes / bytes));
        buffer_.allocate(bytes * block_);
    }

    // Row y's samples (row_bytes() of them), valid until the next call.
    unsigned char* row(unsigned int y) {
        if (y < first_ || y >= first_ + held_) {
            first_ = y;
            held_ = std::min(block_, height_ - y);
            rows_.write(y, held_, buffer_.data, rows_.row_bytes());
        }
        return buffer_.data + (std::size_t)(y - first_) * rows_.row_bytes();
    }

    std::size_t row_bytes() const { return rows_.row_bytes(); }

  private:
    sample_rows<T> rows_;
    unsigned int height_, block_ = 1, first_ = 0, held_ = 0;
    byte_buffer buffer_;
};

}  // namespace io
}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
