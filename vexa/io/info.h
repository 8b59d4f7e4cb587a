// What a file holds, read from its header without decoding its pixels: vexa::file_info().
#ifndef VEXA_IO_INFO_H
#define VEXA_IO_INFO_H

#include "../detail/begin.h"

#include <cstring>

#include "bmp.h"
#include "file.h"
#include "pnm.h"
#include "webp.h"

namespace vexa_library {

/// What an image file holds, as vexa::file_info() reads it from the file's header: the image that
/// load() gives from the file, without decoding it.
struct VexaFileInfo {
    /// Width of the image in pixels.
    unsigned int width = 0;
    /// Height of the image in pixels.
    unsigned int height = 0;
    /// Slices of the image (its depth): the pages of a TIFF file, 1 for every other format.
    unsigned int slices = 1;
    /// Channels load() gives: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA (PAM: any count).
    unsigned int channels = 0;
    /// Bits per value of the file's samples as load() gives them: 8 (also for files of fewer
    /// bits, which load() expands), 16, or 32 for floating point.
    unsigned int bits = 0;
    /// The format by the file's signature, whatever its name: "pgm", "ppm", "pam", "pfm", "png",
    /// "jpeg", "bmp", "tiff" or "webp" (a name that load() and save() take).
    const char* format = "";
};

namespace detail {
namespace io {

// The reads of file_info() take this many bytes at a time: a header, and after every jump over
// data that say nothing of the image (a PNG chunk, a JPEG segment), the next few bytes.
constexpr std::size_t info_read_bytes = 4096;

// Sizes beyond 32 bits cannot be an image's.
inline unsigned int info_size(const reader& r, unsigned long long v, const char* what) {
    if (!v) r.fail("declares an image of %s 0.", what);
    if (v > 0xFFFFFFFFULL) r.fail("declares the %s %llu, beyond 32 bits.", what, v);
    return (unsigned int)v;
}

// The PNM family: the numbers of the header.
inline void pnm_info(reader& r, VexaFileInfo& info) {
    const int p = r.get(), kind = r.get();
    if (p != 'P' || kind <= 0 || !std::strchr("2356fF7", kind)) {
        if (p == 'P' && (kind == '1' || kind == '4')) r.fail("is a bitmap (PBM), which is not supported.");
        r.fail("is not a PNM, PAM or PFM file (bad signature).");
    }
    unsigned long long w = 0, h = 0, channels = 0, maxval = 0;
    const bool floating = kind == 'f' || kind == 'F';
    if (kind == '7') {
        read_pam_header(r, w, h, channels, maxval);
        info.format = "pam";
    } else {
        w = header_number(r, "width");
        h = header_number(r, "height");
        const bool grey = kind == '2' || kind == '5' || kind == 'f';
        channels = grey ? 1 : 3;
        if (floating) info.format = "pfm";
        else {
            maxval = header_number(r, "maximum value");
            info.format = grey ? "pgm" : "ppm";
        }
    }
    info.bits = floating ? 32 : bytes_for_maxval(r, maxval) * 8;
    info.width = info_size(r, w, "width");
    info.height = info_size(r, h, "height");
    info.channels = info_size(r, channels, "depth");
}

inline unsigned int be32(const unsigned char* p) {
    return (unsigned int)p[0] << 24 | (unsigned int)p[1] << 16 | (unsigned int)p[2] << 8 | p[3];
}

// PNG: the IHDR chunk, then the chunk headers up to the image data, for a tRNS chunk (which
// load() turns into alpha); the chunks' contents are skipped unread.
inline void png_info(reader& r, VexaFileInfo& info) {
    unsigned char h[33];
    if (r.read(h, sizeof(h)) < sizeof(h)) r.fail_short("is truncated: its header ends early.");
    if (be32(h + 8) != 13 || std::memcmp(h + 12, "IHDR", 4))
        r.fail("has a malformed header: it does not begin with IHDR.");
    const unsigned int depth = h[24], colour = h[25];
    static const unsigned int channels[7] = {1, 0, 3, 3, 2, 0, 4};
    if (colour > 6 || !channels[colour] || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
        r.fail("has the colour type %u at %u bits, which PNG does not define.", colour, depth);
    info.format = "png";
    info.width = info_size(r, be32(h + 16), "width");
    info.height = info_size(r, be32(h + 20), "height");
    info.channels = channels[colour];
    info.bits = depth == 16 ? 16 : 8;
    for (;;) {
        unsigned char chunk[8];
        if (r.read(chunk, 8) < 8) r.fail_short("is truncated: it ends before its image data.");
        if (!std::memcmp(chunk + 4, "IDAT", 4) || !std::memcmp(chunk + 4, "IEND", 4)) return;
        if (!std::memcmp(chunk + 4, "tRNS", 4) && (colour == 0 || colour == 2 || colour == 3)) ++info.channels;
        const unsigned long long skip = (unsigned long long)be32(chunk) + 4;  // the data and the CRC
        if (r.skip(skip) < skip) r.fail_short("is truncated: it ends before its image data.");
    }
}

// JPEG: the segments up to the frame header (SOF), skipped by their lengths.
inline void jpeg_info(reader& r, VexaFileInfo& info) {
    if (r.get() != 0xFF || r.get() != 0xD8) r.fail("is not a JPEG file (bad signature).");
    for (;;) {
        int c = r.get();
        if (c != 0xFF) {
            if (c < 0) r.fail_short("is truncated: it ends before its frame header.");
            r.fail("has a malformed segment: 0x%02X where a marker should begin.", c);
        }
        while ((c = r.get()) == 0xFF) {}
        if (c < 0) r.fail_short("is truncated: it ends before its frame header.");
        if (c == 0x01 || (c >= 0xD0 && c <= 0xD7)) continue;  // markers without a length
        if (c == 0xD9 || c == 0xDA) r.fail("has no frame header before its image data.");
        unsigned char s[8];
        if (r.read(s, 2) < 2) r.fail_short("is truncated: it ends before its frame header.");
        const unsigned int length = (unsigned int)s[0] << 8 | s[1];
        if (length < 2) r.fail("has a malformed segment of %u bytes.", length);
        const bool frame = c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC;
        if (!frame) {
            if (r.skip(length - 2) < length - 2) r.fail_short("is truncated: it ends before its frame header.");
            continue;
        }
        if (length < 8 || r.read(s + 2, 6) < 6) r.fail_short("is truncated: its frame header ends early.");
        info.format = "jpeg";
        info.bits = s[2];
        info.height = info_size(r, (unsigned int)s[3] << 8 | s[4], "height");
        info.width = info_size(r, (unsigned int)s[5] << 8 | s[6], "width");
        // Four components are CMYK or YCCK, which load() gives as RGB.
        info.channels = s[7] == 4 ? 3 : info_size(r, s[7], "component count");
        return;
    }
}

// BMP: the headers and the palette, as the decoder reads them.
inline void bmp_info(reader& r, VexaFileInfo& info) {
    r.max_values = 1ULL << 60;  // no limit but one that keeps the check's products within 64 bits
    bmp_header h;
    parse_bmp_header(r, h);
    info.format = "bmp";
    info.width = (unsigned int)h.width;
    info.height = info_size(r, h.height, "height");
    info.channels = h.channels;
    info.bits = 8;
}

// WebP: the chunks up to the bitstream's header, as the decoder reads them.
inline void webp_info(reader& r, VexaFileInfo& info) {
    r.max_values = 1ULL << 60;
    webp_layout layout;
    webp_read_chunks(r, layout, nullptr);
    info.format = "webp";
    info.width = layout.width;
    info.height = layout.height;
    info.channels = layout.alpha ? 4 : 3;
    info.bits = 8;
}

// The most pages of a TIFF file that file_info() follows: a chain of directories that goes on
// (or loops) longer is damaged.
constexpr unsigned int tiff_info_most_pages = 1 << 16;

// TIFF: every page's directory, read at its offset (the pixels are never read). Gives the first
// page's size, channels and bits, and the number of pages as slices.
inline void tiff_info(reader& r, VexaFileInfo& info) {
    unsigned char h[8];
    if (r.read_at(h, 8, 0) < 8) r.fail_short("is truncated: its header ends early.");
    const bool little = h[0] == 'I';
    auto u16 = [little](const unsigned char* p) {
        return little ? (unsigned int)p[0] | (unsigned int)p[1] << 8 : (unsigned int)p[1] | (unsigned int)p[0] << 8;
    };
    auto u32 = [little, &u16](const unsigned char* p) {
        return little ? u16(p) | u16(p + 2) << 16 : u16(p + 2) | u16(p) << 16;
    };
    if (u16(h + 2) == 43) r.fail("is a BigTIFF file, which is not supported.");
    if (u16(h + 2) != 42) r.fail("is not a TIFF file (bad signature).");
    unsigned long long offset = u32(h + 4);
    byte_buffer entries;
    unsigned int pages = 0;
    while (offset) {
        if (pages == tiff_info_most_pages) r.fail("has more than %u pages (or a loop of directories).", pages);
        unsigned char n[2];
        if (r.read_at(n, 2, offset) < 2) r.fail_short("is truncated: its directory %u ends early.", pages);
        const std::size_t count = u16(n), bytes = count * 12 + 4;
        entries.allocate(bytes);
        if (r.read_at(entries.data, bytes, offset + 2) < (long long)bytes)
            r.fail_short("is truncated: its directory %u ends early.", pages);
        // The first value of each tag that matters: width, height, bits, samples, sample format.
        unsigned long long width = 0, height = 0, bits = 1, samples = 1, format = 1;
        for (std::size_t k = 0; k < count; ++k) {
            const unsigned char* e = entries.data + 12 * k;
            const unsigned int tag = u16(e), type = u16(e + 2), values = u32(e + 4);
            const unsigned int size = type == 3 ? 2 : type == 4 ? 4 : 0;  // SHORT or LONG
            if (!size || !values) continue;
            unsigned char first[4];
            if ((unsigned long long)values * size <= 4) std::memcpy(first, e + 8, 4);
            else if (r.read_at(first, size, u32(e + 8)) < (long long)size)
                r.fail_short("is truncated: a value of its directory %u is missing.", pages);
            const unsigned long long v = size == 2 ? u16(first) : u32(first);
            if (tag == 256) width = v;
            else if (tag == 257) height = v;
            else if (tag == 258) bits = v;
            else if (tag == 277) samples = v;
            else if (tag == 339) format = v;
        }
        if (!pages) {
            info.width = info_size(r, width, "width");
            info.height = info_size(r, height, "height");
            info.channels = info_size(r, samples, "sample count");
            info.bits = format == 3 ? 32 : bits == 16 ? 16 : 8;
        }
        ++pages;
        offset = u32(entries.data + 12 * count);
    }
    if (!pages) r.fail("has no page.");
    info.format = "tiff";
    info.slices = pages;
}

}  // namespace io
}  // namespace detail

namespace vexa {

/// What the image file `filename` holds, read from its header without decoding the pixels:
/// width, height, slices, channels, bits per value and format (see VexaFileInfo). The format is
/// told by the file's signature, not by its name. The file is read in blocks of 4 KiB: its first
/// one, and for PNG, JPEG and WebP one after each chunk or segment it passes over unread (a few in
/// most files); for TIFF the directory of every page, at its offset; nothing is decoded and
/// nothing is allocated by the image's size. The size limit of
/// loading (vexa_file_max_values) does not apply: the dimensions of a file too large to load are
/// reported as they are.
///
/// Every format is read whether or not the build includes its library. The channels are those
/// load() gives: a PNG palette file has 3 (4 with transparency), a BMP palette file of grey
/// colours 1; an uncompressed 32-bit BMP file has 4, which load() reduces to 3 when the fourth
/// byte of every pixel is zero (the pixels would have to be read to tell). A JPEG file of four
/// components (CMYK, YCCK) has 3, as load() gives it in RGB. A TIFF file gives its first page's size and its
/// pages as slices (load() refuses pages of different sizes into one image; VexaList<T>::load()
/// takes them).
///
/// Errors are VexaIOException, as "vexa::file_info() : File 'a.png' is truncated: ...": a missing
/// or unreadable file, a format that is not known by its signature, a header that is damaged or
/// cut short.
///
/// @param filename The file to read.
/// @return What the file holds.
inline VexaFileInfo file_info(const char* filename) {
    const char* const who = "vexa::file_info()";
    if (!filename) throw VexaIOException("%s : Specified filename is (null).", who);
    detail::io::reader r(who, filename, detail::io::info_read_bytes);
    if (!r.fill()) r.fail_short("is empty.");
    const unsigned char* p = r.next;
    const std::size_t n = (std::size_t)(r.end - r.next);
    VexaFileInfo info;
    static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n >= 8 && !std::memcmp(p, png_signature, 8)) detail::io::png_info(r, info);
    else if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) detail::io::jpeg_info(r, info);
    else if (n >= 2 && p[0] == 'B' && p[1] == 'M') detail::io::bmp_info(r, info);
    else if (n >= 2 && p[0] == 'P' && p[1] && std::strchr("123456fF7", p[1])) detail::io::pnm_info(r, info);
    else if (n >= 4 && (!std::memcmp(p, "II", 2) || !std::memcmp(p, "MM", 2))) detail::io::tiff_info(r, info);
    else if (n >= 4 && !std::memcmp(p, "RIFF", 4)) detail::io::webp_info(r, info);
    else r.fail("is of no format known by its signature (PNM, PAM, PFM, PNG, JPEG, BMP, TIFF or WebP).");
    return info;
}

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
