// BMP, built in (no library). Reading: 1-, 4- and 8-bit palette files, uncompressed or run-length
// encoded (RLE4, RLE8); 16-bit files in 5-5-5, 5-6-5 or any bit fields; 24-bit files; 32-bit files
// with alpha (by bit fields, or the fourth byte of an uncompressed file); rows from the bottom up
// or (a negative height) from the top down; every header from the 12-byte core one to the 124-byte
// fifth version. Writing: one channel as 8 bits with a grey palette, three as 24 bits, two or four
// as 32 bits with alpha (bit fields, the 108-byte header), rows from the bottom up.
//
// Channels loaded: a palette file whose colours are all grey gives one channel, any other palette
// file three; 16- and 32-bit files give four when they declare an alpha mask, else three; an
// uncompressed 32-bit file gives four unless the fourth byte of every pixel is zero (the byte is
// then unused padding, as most writers leave it), else three. Values are 8 bits: a bit field of
// n bits is scaled to 0-255 by repeating its bits (the first eight bits of v v v ..., which is
// exact for 1, 2, 4 and 8 bits and gives 0 and 255 at both ends for every width); a field of more
// than eight bits keeps its eight highest.
//
// Pixels an RLE file skips (by a jump, or lines it ends early) take the palette's first colour; a
// run past the end of a row is cut there (writers that encode the rows' padding make such runs).
// Damage is an error: a palette index beyond the colours the file holds, a run below the last row,
// RLE data that end before their end-of-bitmap mark, pixel data shorter than the rows declared.
#ifndef VEXA_IO_BMP_H
#define VEXA_IO_BMP_H

#include "../detail/begin.h"

#include <cstring>

#include "file.h"
#include "samples.h"

namespace vexa_library {
namespace detail {
namespace io {

// Sizes and codes of the format.
constexpr std::size_t bmp_file_header_bytes = 14;
constexpr unsigned int bmp_core_header_bytes = 12;  // the oldest header: 16-bit sizes, 3-byte colours
constexpr unsigned int bmp_info_header_bytes = 40;  // the common one
constexpr unsigned int bmp_v4_header_bytes = 108;   // with the masks and a colour space
constexpr unsigned int bmp_largest_header_bytes = 124;
constexpr unsigned int bmp_rgb = 0, bmp_rle8 = 1, bmp_rle4 = 2, bmp_bitfields = 3, bmp_jpeg = 4, bmp_png = 5,
                       bmp_alpha_bitfields = 6;
constexpr unsigned int bmp_srgb_space = 0x73524742;  // 'sRGB', the colour space of the files written
constexpr unsigned int bmp_pixels_per_metre = 2835;  // 72 dots per inch, in the files written

inline unsigned int le16(const unsigned char* p) { return (unsigned int)p[0] | (unsigned int)p[1] << 8; }
inline unsigned int le32(const unsigned char* p) {
    return (unsigned int)p[0] | (unsigned int)p[1] << 8 | (unsigned int)p[2] << 16 | (unsigned int)p[3] << 24;
}

// One bit field: where it lies in a pixel and how many bits it has.
struct bmp_field {
    unsigned int mask = 0, shift = 0, bits = 0;
};

// What a BMP file's headers say.
struct bmp_header {
    unsigned long long width = 0, height = 0;
    bool top_down = false;
    unsigned int bits = 0, compression = 0;
    unsigned int channels = 0;      // of the image loaded (an uncompressed 32-bit file: 4, or 3, see above)
    bool alpha_by_content = false;  // an uncompressed 32-bit file: alpha unless every fourth byte is 0
    bmp_field fields[4];            // red, green, blue, alpha (16- and 32-bit files)
    unsigned int colours = 0;       // in the palette (files of 8 bits or fewer)
    unsigned char palette[256][3];  // red, green, blue
    unsigned long long offset = 0;  // of the pixel data
};

// Checks a mask (one run of bits within the pixel) and gives its field.
inline bmp_field bmp_field_of(const reader& r, unsigned int mask, unsigned int bits) {
    bmp_field f;
    if (!mask) return f;
    if (bits < 32 && mask >> bits)
        r.fail("has the bit field mask 0x%08X, wider than its %u bits per pixel.", mask, bits);
    while (!((mask >> f.shift) & 1)) ++f.shift;
    while (f.shift + f.bits < 32 && ((mask >> (f.shift + f.bits)) & 1)) ++f.bits;
    const unsigned long long run = ((1ULL << f.bits) - 1) << f.shift;
    if (run != mask) r.fail("has the bit field mask 0x%08X, which is not one run of bits.", mask);
    f.mask = mask;
    return f;
}

// The 8-bit value of a field: its bits repeated (see the top of this header).
inline unsigned int bmp_field_value(const bmp_field& f, unsigned int pixel) {
    if (!f.bits) return 0;
    const unsigned int v = (pixel & f.mask) >> f.shift;
    if (f.bits >= 8) return v >> (f.bits - 8);
    unsigned int out = 0;
    for (unsigned int have = 0; have < 8; have += f.bits) out = out << f.bits | v;
    const unsigned int have = (8 + f.bits - 1) / f.bits * f.bits;
    return out >> (have - 8);
}

// Reads the headers and the palette, checking everything they declare, and leaves the reader at
// the pixel data. Reads at most the headers, 16 bytes of masks and 1 KiB of palette.
inline void parse_bmp_header(reader& r, bmp_header& h) {
    unsigned char data[bmp_file_header_bytes + bmp_largest_header_bytes + 16];
    std::size_t size = r.read(data, bmp_file_header_bytes + 4);
    if (size < 2 || data[0] != 'B' || data[1] != 'M') {
        if (r.error()) r.fail_short("");
        r.fail("is not a BMP file (bad signature).");
    }
    if (size < bmp_file_header_bytes + 4) r.fail_short("is truncated: its header ends early.");
    const unsigned int header = le32(data + bmp_file_header_bytes);
    if (header != bmp_core_header_bytes && (header < bmp_info_header_bytes || header > bmp_largest_header_bytes))
        r.fail("has a header of %u bytes, which is no BMP header.", header);
    size += r.read(data + size, header - 4);
    if (size < bmp_file_header_bytes + header) r.fail_short("is truncated: its header ends early.");
    const unsigned char* p = data + bmp_file_header_bytes;
    h.offset = le32(data + 10);
    long long width, height;
    unsigned int planes;
    if (header == bmp_core_header_bytes) {
        width = le16(p + 4);
        height = (short)le16(p + 6);
        planes = le16(p + 8);
        h.bits = le16(p + 10);
        h.compression = bmp_rgb;
    } else {
        width = (int)le32(p + 4);
        height = (int)le32(p + 8);
        planes = le16(p + 12);
        h.bits = le16(p + 14);
        h.compression = le32(p + 16);
    }
    if (planes != 1) r.fail("declares %u colour planes, where BMP has 1.", planes);
    if (width < 0) r.fail("declares the negative width %lld.", width);
    h.top_down = height < 0;
    h.width = (unsigned long long)width;
    h.height = (unsigned long long)(height < 0 ? -height : height);
    switch (h.compression) {
    case bmp_rgb:
        if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
            r.fail("has %u bits per pixel, which is not supported (1, 4, 8, 16, 24 or 32).", h.bits);
        break;
    case bmp_rle8:
    case bmp_rle4:
        if (h.bits != (h.compression == bmp_rle8 ? 8U : 4U))
            r.fail("is run-length encoded (RLE%u) at %u bits per pixel.", h.compression == bmp_rle8 ? 8 : 4, h.bits);
        break;
    case bmp_bitfields:
    case bmp_alpha_bitfields:
        if (h.bits != 16 && h.bits != 32)
            r.fail("has bit fields at %u bits per pixel, where they need 16 or 32.", h.bits);
        break;
    case bmp_jpeg:
    case bmp_png:
        r.fail("holds a %s stream, which is not supported in a BMP file.", h.compression == bmp_jpeg ? "JPEG" : "PNG");
    default: r.fail("has the unknown compression %u.", h.compression);
    }
    // The masks: in the header from 52 bytes on (alpha from 56), else after the 40-byte one.
    unsigned int masks[4] = {0, 0, 0, 0};
    if (h.compression == bmp_bitfields || h.compression == bmp_alpha_bitfields) {
        const unsigned int count = h.compression == bmp_alpha_bitfields ? 4 : 3;
        if (header == bmp_info_header_bytes) {
            size += r.read(data + size, 4 * count);
            if (size < bmp_file_header_bytes + header + 4 * count)
                r.fail_short("is truncated: its bit field masks are missing.");
        } else if (header < bmp_info_header_bytes + 4 * count)
            r.fail("has a header of %u bytes, too short for its bit field masks.", header);
        const unsigned char* m = p + bmp_info_header_bytes;
        for (unsigned int k = 0; k < count; ++k) masks[k] = le32(m + 4 * k);
        if (header >= bmp_info_header_bytes + 16) masks[3] = le32(m + 12);
        for (unsigned int k = 0; k < 4; ++k) h.fields[k] = bmp_field_of(r, masks[k], h.bits);
        h.channels = masks[3] ? 4 : 3;
    } else if (h.bits == 16) {
        for (unsigned int k = 0; k < 3; ++k) h.fields[k] = bmp_field_of(r, 0x7C00U >> (5 * k), 16);
        h.channels = 3;
    } else if (h.bits == 24) {
        h.channels = 3;
    } else if (h.bits == 32) {
        h.channels = 4;
        h.alpha_by_content = true;
    }
    const unsigned long long end = size, file_size = r.position() + r.remaining();
    if (h.offset < end || h.offset > file_size)
        r.fail("has its pixel data at the offset %llu, outside %llu to %llu.", h.offset, end, file_size);
    r.check_dimensions(h.width, h.height, h.channels ? h.channels : 3);
    if (h.bits <= 8) {
        // The palette: the colours declared (all that the bits can index when 0), as far as the
        // pixel data leave room; 4 bytes each (blue, green, red, unused), 3 after the core header.
        const unsigned int entry = header == bmp_core_header_bytes ? 3 : 4;
        const unsigned int most = 1U << h.bits;
        unsigned long long declared = header == bmp_core_header_bytes ? 0 : le32(p + 32);
        if (!declared || declared > most) declared = most;
        const unsigned long long room = (h.offset - end) / entry;
        h.colours = (unsigned int)(declared < room ? declared : room);
        if (!h.colours) r.fail("has no palette for its %u bits per pixel.", h.bits);
        unsigned char colours[256 * 4];
        if (r.read(colours, (std::size_t)h.colours * entry) < (std::size_t)h.colours * entry)
            r.fail_short("is truncated: its palette ends early.");
        bool grey = true;
        for (unsigned int i = 0; i < h.colours; ++i) {
            const unsigned char* c = colours + (std::size_t)i * entry;
            h.palette[i][0] = c[2];
            h.palette[i][1] = c[1];
            h.palette[i][2] = c[0];
            grey = grey && c[0] == c[1] && c[1] == c[2];
        }
        h.channels = grey ? 1 : 3;
        r.check_dimensions(h.width, h.height, h.channels);
    }
    const unsigned long long gap = h.offset - r.position();
    if (r.skip(gap) < gap) r.fail_short("is truncated: its pixel data are missing.");
}

// Writes the palette colour `index` at pixel i of img (one grey plane or three).
template <typename T>
inline void bmp_put_colour(Vexa<T>& img, std::size_t plane, std::size_t i, const bmp_header& h, unsigned int index) {
    const unsigned char* c = h.palette[index];
    img.data[i] = (T)c[0];
    if (img.dim == 3) {
        img.data[i + plane] = (T)c[1];
        img.data[i + 2 * plane] = (T)c[2];
    }
}

[[noreturn]] inline void bmp_bad_index(const reader& r, unsigned int index, unsigned int colours) {
    r.fail("holds the palette index %u, beyond its %u colours.", index, colours);
}

// Decodes the run-length encoded pixel data (RLE8 or RLE4) into img, filled beforehand with the
// first colour: pairs (count, index) give count pixels of one index (RLE4: of two indices in
// turn), and escapes (0, code) end a line (0), the bitmap (1), jump (2, dx, dy) or give code
// indices as they are (more than 2; padded to a 16-bit boundary).
template <typename T> inline void bmp_decode_rle(reader& r, const bmp_header& h, Vexa<T>& img) {
    const std::size_t plane = (std::size_t)h.width * h.height;
    const bool four = h.compression == bmp_rle4;
    unsigned long long x = 0, y = 0;  // y counts rows in file order
    auto byte = [&r]() {
        const int c = r.get();
        if (c < 0) r.fail_short("is truncated: its RLE data end before the end-of-bitmap mark.");
        return (unsigned int)c;
    };
    auto put = [&](unsigned int index) {
        if (index >= h.colours) bmp_bad_index(r, index, h.colours);
        if (x == h.width) return;  // past the end of the row
        const unsigned long long row = h.top_down ? y : h.height - 1 - y;
        bmp_put_colour(img, plane, (std::size_t)(row * h.width + x), h, index);
        ++x;
    };
    auto room = [&]() {
        if (y >= h.height) r.fail("has RLE data below its last row.");
    };
    for (;;) {
        const unsigned int count = byte(), value = byte();
        if (count) {
            room();
            for (unsigned int k = 0; k < count; ++k) put(four ? (k & 1 ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            const unsigned int dx = byte(), dy = byte();
            if (dx > h.width - x || dy > h.height - y) r.fail("has an RLE jump past the end of its pixels.");
            x += dx;
            y += dy;
        } else {
            const unsigned int bytes = four ? (value + 1) / 2 : value;
            unsigned char literal[256];
            for (unsigned int k = 0; k < (bytes + 1) / 2 * 2; ++k) literal[k] = (unsigned char)byte();
            room();
            for (unsigned int k = 0; k < value; ++k)
                put(four ? (k & 1 ? literal[k / 2] & 15 : literal[k / 2] >> 4) : literal[k]);
        }
    }
}

// Decodes a BMP file into out, unchanged on an error.
template <typename T> inline void decode_bmp(reader& r, Vexa<T>& out) {
    bmp_header h;
    parse_bmp_header(r, h);
    const std::size_t width = (std::size_t)h.width, height = (std::size_t)h.height, plane = width * height;
    if (h.compression == bmp_rle8 || h.compression == bmp_rle4) {
        Vexa<T> img((unsigned int)width, (unsigned int)height, 1, h.channels);
        for (std::size_t i = 0; i < plane; ++i) bmp_put_colour(img, plane, i, h, 0);
        bmp_decode_rle(r, h, img);
        return deliver(img, out);
    }
    // The last row needs no padding.
    const std::size_t row_bytes = (std::size_t)((h.width * h.bits + 31) / 32 * 4);
    const unsigned long long need = (unsigned long long)(height - 1) * row_bytes + (h.width * h.bits + 7) / 8;
    if (r.remaining() < need) r.fail("is truncated: its pixel data hold %llu of %llu bytes.", r.remaining(), need);
    Vexa<T> img((unsigned int)width, (unsigned int)height, 1, h.channels);
    byte_buffer row;
    row.allocate(row_bytes);
    T* const d = img.data;
    const simd_level level = choose_level();
    bool alpha = false;  // of an uncompressed 32-bit file: whether a fourth byte is non-zero
    for (std::size_t file_row = 0; file_row < height; ++file_row) {
        const std::size_t want = file_row + 1 < height ? row_bytes : (std::size_t)need - (height - 1) * row_bytes;
        if (r.read(row.data, want) < want)
            r.fail_short("is truncated: its pixel data end in row %llu of %llu.", (unsigned long long)file_row,
                         (unsigned long long)height);
        const unsigned char* s = row.data;
        const std::size_t o = (h.top_down ? file_row : height - 1 - file_row) * width;
        if (h.bits <= 8) {
            const unsigned int per_byte = 8 / h.bits, index_mask = (1U << h.bits) - 1;
            for (std::size_t x = 0; x < width; ++x) {
                const unsigned int shift = 8 - h.bits * (unsigned int)(x % per_byte + 1);
                const unsigned int index = h.bits == 8 ? s[x] : (s[x / per_byte] >> shift) & index_mask;
                if (index >= h.colours) bmp_bad_index(r, index, h.colours);
                bmp_put_colour(img, plane, o + x, h, index);
            }
        } else if (h.bits == 24) {
            // Blue, green, red: the split of RGB with the first and last planes exchanged.
            std::size_t x = 0;
            if constexpr (std::is_same<T, unsigned char>::value)
                x = split_rgb8_vector(level, s, width, d + o + 2 * plane, d + o + plane, d + o);
            for (; x < width; ++x) {
                d[o + x] = (T)s[3 * x + 2];
                d[o + x + plane] = (T)s[3 * x + 1];
                d[o + x + 2 * plane] = (T)s[3 * x];
            }
        } else if (h.alpha_by_content) {
            for (std::size_t x = 0; x < width; ++x) {
                const unsigned char* q = s + 4 * x;
                d[o + x] = (T)q[2];
                d[o + x + plane] = (T)q[1];
                d[o + x + 2 * plane] = (T)q[0];
                d[o + x + 3 * plane] = (T)q[3];
                alpha = alpha || q[3];
            }
        } else {
            const unsigned int bytes = h.bits / 8;
            for (std::size_t x = 0; x < width; ++x) {
                const unsigned int v = bytes == 2 ? le16(s + 2 * x) : le32(s + 4 * x);
                for (unsigned int k = 0; k < h.channels; ++k) d[o + x + k * plane] = (T)bmp_field_value(h.fields[k], v);
            }
        }
    }
    if (h.alpha_by_content && !alpha) {
        // Every fourth byte zero: padding, not alpha.
        Vexa<T> rgb((unsigned int)width, (unsigned int)height, 1, 3);
        std::memcpy(rgb.data, img.data, 3 * plane * sizeof(T));
        return deliver(rgb, out);
    }
    deliver(img, out);
}

inline void put_le16(unsigned char* p, unsigned int v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
inline void put_le32(unsigned char* p, unsigned int v) {
    put_le16(p, v & 0xFFFF);
    put_le16(p + 2, v >> 16);
}

// BMP: one channel as 8 bits with a grey palette, three as 24 bits, two (grey and alpha) and four
// as 32 bits with alpha; rows from the bottom up, each padded to a multiple of four bytes.
template <typename T>
inline void encode_bmp(const char* who, const char* filename, const Vexa<T>& img, byte_buffer& out) {
    check_savable(who, filename, img, "BMP", 1, 4);
    const unsigned int c = img.dim;
    const unsigned int bits = c == 1 ? 8 : c == 3 ? 24 : 32;
    const unsigned int header = c == 2 || c == 4 ? bmp_v4_header_bytes : bmp_info_header_bytes;
    const unsigned int colours = c == 1 ? 256 : 0;
    const unsigned long long row_bytes = ((unsigned long long)img.width * bits + 31) / 32 * 4;
    const unsigned long long offset = bmp_file_header_bytes + header + 4ULL * colours;
    const unsigned long long total = offset + row_bytes * img.height;
    if (total > 0xFFFFFFFFULL || img.width > 0x7FFFFFFFU || img.height > 0x7FFFFFFFU)
        fail(who, filename, "cannot hold %u x %u pixels as BMP, whose files have at most 4 GiB.", img.width,
             img.height);
    out.allocate((std::size_t)total);
    unsigned char* const f = out.data;
    std::memset(f, 0, (std::size_t)offset);
    f[0] = 'B';
    f[1] = 'M';
    put_le32(f + 2, (unsigned int)total);
    put_le32(f + 10, (unsigned int)offset);
    unsigned char* const p = f + bmp_file_header_bytes;
    put_le32(p, header);
    put_le32(p + 4, img.width);
    put_le32(p + 8, img.height);
    put_le16(p + 12, 1);
    put_le16(p + 14, bits);
    put_le32(p + 16, header == bmp_v4_header_bytes ? bmp_bitfields : bmp_rgb);
    put_le32(p + 20, (unsigned int)(row_bytes * img.height));
    put_le32(p + 24, bmp_pixels_per_metre);
    put_le32(p + 28, bmp_pixels_per_metre);
    put_le32(p + 32, colours);
    if (header == bmp_v4_header_bytes) {
        put_le32(p + 40, 0x00FF0000U);
        put_le32(p + 44, 0x0000FF00U);
        put_le32(p + 48, 0x000000FFU);
        put_le32(p + 52, 0xFF000000U);
        put_le32(p + 56, bmp_srgb_space);
    }
    for (unsigned int i = 0; i < colours; ++i) std::memset(f + bmp_file_header_bytes + header + 4 * i, (int)i, 3);
    // Blue, green, red (and alpha): grey and alpha takes the grey plane thrice.
    static const sample_layout layouts[] = {
        {1, 1, false, {0}}, {4, 1, false, {0, 0, 0, 1}}, {3, 1, false, {2, 1, 0}}, {4, 1, false, {2, 1, 0, 3}}};
    const sample_rows<T> rows(img, 0, layouts[c - 1]);
    const std::size_t padding = (std::size_t)row_bytes - rows.row_bytes();
    for (unsigned int y = 0; y < img.height; ++y) {
        unsigned char* const d = f + offset + (img.height - 1 - y) * row_bytes;
        rows.write(y, 1, d, rows.row_bytes());
        std::memset(d + rows.row_bytes(), 0, padding);
    }
}

}  // namespace io
}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
