// TIFF through libtiff, when vexa_use_tiff is defined before the library is included (the CMake
// option VEXA_USE_TIFF defines it and links libtiff; by hand: -Dvexa_use_tiff ... -ltiff, Debian
// package libtiff-dev). Reading: 8- and 16-bit unsigned and 32-bit floating-point samples, 1 to 4
// channels (grey, grey and alpha, RGB, RGBA; white as zero is turned into black as zero), in
// strips or tiles, interleaved or one plane after another, with any compression libtiff decodes
// (none, LZW, Deflate, PackBits and others) and its predictors. Every page of a file is one slice
// of the image loaded (they must then all have the same size and channels), or one image of a
// list (VexaList<T>::load()).
//
// Writing: every slice (of every image of a list) is one page; integer images as 8 bits per value,
// or 16 when a value exceeds 255 (saturated to 65535, as PNG), float images as 32-bit floating
// point, kept exactly. Compression by the format's name: "tif" and "tiff" are LZW with the
// horizontal predictor (integers) or none (floats); "tiff-none", "tiff-lzw", "tiff-deflate" and
// "tiff-packbits" are chosen by name only.
//
// libtiff reports errors through a handler per file, which keeps the first message; its
// functions then return a failure and the caller throws with that message. Warnings (unknown
// tags and the like) are not shown. The file is read through the reading context at the offsets
// libtiff asks for, and libtiff's own allocations are limited to the image's size.
#ifndef VEXA_IO_TIFF_H
#define VEXA_IO_TIFF_H

#include "../detail/begin.h"

#include <cstdarg>
#include <cstdio>

#include "../image/list.h"
#include "file.h"
#include "samples.h"

#ifdef vexa_use_tiff
#include <tiffio.h>
#endif

namespace vexa_library {
namespace detail {
namespace io {

// The message of every TIFF operation without the library.
[[noreturn]] inline void tiff_unavailable(const char* who, const char* filename) {
    fail(who, filename,
         "is a TIFF file, which needs the TIFF library: define vexa_use_tiff before including the library and "
         "link with -ltiff (Debian package libtiff-dev), or configure with -DVEXA_USE_TIFF=ON.");
}

// The compressions a TIFF save can choose, by the format's name.
enum class tiff_compression { lzw, none, deflate, packbits };

// The compression a TIFF format name chooses: LZW for "tif" and "tiff".
inline tiff_compression tiff_compression_of(file_format f) {
    return f == file_format::tiff_none       ? tiff_compression::none
           : f == file_format::tiff_deflate  ? tiff_compression::deflate
           : f == file_format::tiff_packbits ? tiff_compression::packbits
                                             : tiff_compression::lzw;
}

#ifdef vexa_use_tiff

// What libtiff's callbacks share with the caller: the file read or the bytes written, the
// position, and the first error message.
struct tiff_session {
    const reader* source = nullptr;  // reading
    byte_buffer* output = nullptr;   // writing: grown as needed; `size` is the file's length
    std::size_t capacity = 0;
    unsigned long long position = 0, length = 0;
    char message[256] = "";
};

extern "C" {
inline tmsize_t vexa_tiff_read(thandle_t h, void* to, tmsize_t n) {
    tiff_session* s = (tiff_session*)h;
    if (n < 0) return -1;
    long long got = 0;
    if (s->output) {
        // Writing several pages, libtiff reads back the directories written.
        got = s->position >= s->length
                  ? 0
                  : (long long)std::min<unsigned long long>((unsigned long long)n, s->length - s->position);
        if (got) std::memcpy(to, s->output->data + s->position, (std::size_t)got);
    } else if (s->source) got = s->source->read_at((unsigned char*)to, (std::size_t)n, s->position);
    else return -1;
    if (got > 0) s->position += (unsigned long long)got;
    return (tmsize_t)got;
}
inline tmsize_t vexa_tiff_write(thandle_t h, void* from, tmsize_t n) {
    tiff_session* s = (tiff_session*)h;
    if (!s->output || n < 0) return -1;
    const unsigned long long end = s->position + (unsigned long long)n;
    if (end > s->capacity) {
        std::size_t c = s->capacity ? s->capacity : 65536;
        while (c < end) c *= 2;
        unsigned char* grown = (unsigned char*)std::realloc(s->output->data, c);
        if (!grown) return -1;
        s->output->data = grown;
        s->capacity = c;
    }
    if (s->position > s->length) std::memset(s->output->data + s->length, 0, (std::size_t)(s->position - s->length));
    std::memcpy(s->output->data + s->position, from, (std::size_t)n);
    s->position = end;
    if (end > s->length) s->length = end;
    return n;
}
inline toff_t vexa_tiff_seek(thandle_t h, toff_t offset, int whence) {
    tiff_session* s = (tiff_session*)h;
    const unsigned long long base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->length : 0;
    s->position = base + offset;
    return s->position;
}
inline int vexa_tiff_close(thandle_t) { return 0; }
inline toff_t vexa_tiff_size(thandle_t h) { return ((tiff_session*)h)->length; }
inline int vexa_tiff_map(thandle_t, void**, toff_t*) { return 0; }
inline void vexa_tiff_unmap(thandle_t, void*, toff_t) {}
inline int vexa_tiff_error(TIFF*, void* user, const char* module, const char* format, va_list ap) {
    tiff_session* s = (tiff_session*)user;
    if (!s->message[0]) {
        char text[200];
        std::vsnprintf(text, sizeof(text), format, ap);
        std::snprintf(s->message, sizeof(s->message), "%s%s%s", module ? module : "", module ? ": " : "", text);
    }
    return 1;
}
inline int vexa_tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
}

// An open TIFF file, closed with it.
struct tiff_file {
    TIFF* tif = nullptr;
    tiff_file() = default;
    tiff_file(const tiff_file&) = delete;
    tiff_file& operator=(const tiff_file&) = delete;
    ~tiff_file() {
        if (tif) TIFFClose(tif);
    }
};

// Opens a file through the session ("r" or "w"), with libtiff's allocations limited to `room`.
inline TIFF* tiff_open(tiff_session& s, const char* mode, unsigned long long room) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, vexa_tiff_error, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(options, vexa_tiff_warning, &s);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, (tmsize_t)std::min<unsigned long long>(room, (1ULL << 62)));
    TIFF* tif = TIFFClientOpenExt("vexa", mode, (thandle_t)&s, vexa_tiff_read, vexa_tiff_write, vexa_tiff_seek,
                                  vexa_tiff_close, vexa_tiff_size, vexa_tiff_map, vexa_tiff_unmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// What a page holds, checked.
struct tiff_page {
    uint32_t width = 0, height = 0;
    uint16_t channels = 0, bits = 0, format = 0, planar = 0, photometric = 0;
    bool tiled = false;
    uint32_t tile_width = 0, tile_height = 0;
};

// Reads and checks the current page's layout.
inline void tiff_read_page(const reader& r, TIFF* tif, tiff_page& p, unsigned int index) {
    uint16_t compression = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height))
        r.fail("has no image size on page %u.", index);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.channels);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric))
        p.photometric = p.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    const bool integer = p.format == SAMPLEFORMAT_UINT && (p.bits == 8 || p.bits == 16);
    const bool floating = p.format == SAMPLEFORMAT_IEEEFP && p.bits == 32;
    if (!integer && !floating)
        r.fail("has %s samples of %u bits on page %u, which are not supported (8- or 16-bit unsigned, 32-bit float).",
               p.format == SAMPLEFORMAT_INT      ? "signed"
               : p.format == SAMPLEFORMAT_IEEEFP ? "floating-point"
                                                 : "unsigned",
               p.bits, index);
    const bool grey = p.photometric == PHOTOMETRIC_MINISBLACK || p.photometric == PHOTOMETRIC_MINISWHITE;
    if (!grey && p.photometric != PHOTOMETRIC_RGB)
        r.fail("has the photometric interpretation %u on page %u, which is not supported (grey or RGB).", p.photometric,
               index);
    if (p.channels < 1 || p.channels > 4 || (p.photometric == PHOTOMETRIC_RGB && p.channels < 3))
        r.fail("has %u samples per pixel on page %u, which is not supported (1 to 4, at least 3 for RGB).", p.channels,
               index);
    if (p.photometric == PHOTOMETRIC_MINISWHITE && floating)
        r.fail("has floating-point samples with white as zero on page %u, which is not supported.", index);
    if (!TIFFIsCODECConfigured(compression))
        r.fail("has the compression %u on page %u, which this libtiff cannot decode.", compression, index);
    p.tiled = TIFFIsTiled(tif) != 0;
    if (p.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &p.tile_width);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &p.tile_height);
        if (!p.tile_width || !p.tile_height) r.fail("has tiles of no size on page %u.", index);
    }
    r.check_dimensions(p.width, p.height, p.channels);
}

// The samples of `count` pixels at src (interleaved, or of one channel k when `one`) into the
// planes of img at pixel offset `at` of slice z.
template <typename T>
inline void tiff_put(Vexa<T>& img, std::size_t at, const unsigned char* src, std::size_t count, const tiff_page& p,
                     bool one, unsigned int k) {
    const std::size_t plane = (std::size_t)img.width * img.height * img.depth;
    const unsigned int c = one ? 1 : p.channels;
    const unsigned int invert = p.photometric == PHOTOMETRIC_MINISWHITE ? (p.bits == 8 ? 255U : 65535U) : 0U;
    for (unsigned int j = 0; j < c; ++j) {
        const unsigned int channel = one ? k : j;
        T* const d = img.data + at + channel * plane;
        // White as zero applies to the colour, not to alpha.
        const unsigned int flip = channel == 0 ? invert : 0U;
        if (p.bits == 8)
            for (std::size_t i = 0; i < count; ++i) d[i] = (T)(src[i * c + j] ^ flip);
        else if (p.bits == 16)
            for (std::size_t i = 0; i < count; ++i) {
                uint16_t v;
                std::memcpy(&v, src + 2 * (i * c + j), 2);
                d[i] = (T)(v ^ flip);
            }
        else
            for (std::size_t i = 0; i < count; ++i) {
                float v;
                std::memcpy(&v, src + 4 * (i * c + j), 4);
                d[i] = from_float<T>(v);
            }
    }
}

// Reads the current page into slice z of img (its width, height and channels those of p).
template <typename T>
inline void tiff_read_pixels(const reader& r, const tiff_session& s, TIFF* tif, const tiff_page& p, Vexa<T>& img,
                             unsigned int z) {
    const bool separate = p.planar == PLANARCONFIG_SEPARATE && p.channels > 1;
    const unsigned int planes = separate ? p.channels : 1;
    const std::size_t slice = (std::size_t)img.width * img.height * z;
    auto failed = [&](const char* what) {
        if (r.error()) r.fail("cannot be read (%s).", std::strerror(r.error()));
        r.fail("has damaged %s data (%s).", what, s.message[0] ? s.message : "libtiff gave no reason");
    };
    byte_buffer buffer;
    if (!p.tiled) {
        const tmsize_t bytes = TIFFScanlineSize(tif);
        if (bytes <= 0) failed("strip");
        buffer.allocate((std::size_t)bytes);
        for (unsigned int k = 0; k < planes; ++k)
            for (uint32_t y = 0; y < p.height; ++y) {
                if (TIFFReadScanline(tif, buffer.data, y, (uint16_t)k) < 0) failed("strip");
                tiff_put(img, slice + (std::size_t)y * p.width, buffer.data, p.width, p, separate, k);
            }
        return;
    }
    const tmsize_t bytes = TIFFTileSize(tif);
    if (bytes <= 0) failed("tile");
    buffer.allocate((std::size_t)bytes);
    const std::size_t pixel = (std::size_t)(separate ? 1 : p.channels) * (p.bits / 8);
    for (unsigned int k = 0; k < planes; ++k)
        for (uint32_t ty = 0; ty < p.height; ty += p.tile_height)
            for (uint32_t tx = 0; tx < p.width; tx += p.tile_width) {
                if (TIFFReadTile(tif, buffer.data, tx, ty, 0, (uint16_t)k) < 0) failed("tile");
                const uint32_t w = std::min(p.tile_width, p.width - tx), h = std::min(p.tile_height, p.height - ty);
                for (uint32_t y = 0; y < h; ++y)
                    tiff_put(img, slice + (std::size_t)(ty + y) * p.width + tx,
                             buffer.data + (std::size_t)y * p.tile_width * pixel, w, p, separate, k);
            }
}

// Opens a file for reading through the context, or fails with libtiff's reason.
inline TIFF* tiff_open_reading(reader& r, tiff_session& s) {
    s.source = &r;
    s.length = r.position() + r.remaining();
    TIFF* tif = tiff_open(s, "rm", r.max_values * 4 + (1 << 20));
    if (!tif) {
        if (r.error()) r.fail("cannot be read (%s).", std::strerror(r.error()));
        r.fail("is not a readable TIFF file (%s).", s.message[0] ? s.message : "libtiff gave no reason");
    }
    return tif;
}

// The number of pages: at least one, or the file fails.
inline unsigned int tiff_pages(const reader& r, const tiff_session& s, TIFF* tif) {
    const unsigned int pages = (unsigned int)TIFFNumberOfDirectories(tif);
    if (!pages) r.fail("has no readable page (%s).", s.message[0] ? s.message : "libtiff gave no reason");
    return pages;
}

// Moves to page `index` (counted from 0), or fails.
inline void tiff_to_page(const reader& r, const tiff_session& s, TIFF* tif, unsigned int index) {
    if (!TIFFSetDirectory(tif, (tdir_t)index))
        r.fail("has a damaged page %u (%s).", index, s.message[0] ? s.message : "libtiff gave no reason");
}

// Every page as a slice of out (unchanged on an error).
template <typename T> inline void decode_tiff(reader& r, Vexa<T>& out) {
    tiff_session s;
    tiff_file f;
    f.tif = tiff_open_reading(r, s);
    const unsigned int pages = tiff_pages(r, s, f.tif);
    tiff_page first;
    tiff_read_page(r, f.tif, first, 0);
    if (first.bits == 16) check_fits_type<T>(r, 2);
    for (unsigned int k = 1; k < pages; ++k) {
        tiff_to_page(r, s, f.tif, k);
        tiff_page p;
        tiff_read_page(r, f.tif, p, k);
        if (p.bits == 16) check_fits_type<T>(r, 2);
        if (p.width != first.width || p.height != first.height || p.channels != first.channels)
            r.fail(
                "has pages of different sizes (%u x %u x %u on page 0, %u x %u x %u on page %u): load it into a "
                "VexaList.",
                first.width, first.height, first.channels, p.width, p.height, p.channels, k);
    }
    const unsigned long long values = (unsigned long long)first.width * first.height * first.channels * pages;
    if (values > r.max_values)
        r.fail(
            "holds %u pages of %u x %u pixels of %u channels, more than the %llu values a file may hold "
            "(vexa_file_max_values).",
            pages, first.width, first.height, first.channels, r.max_values);
    Vexa<T> img(first.width, first.height, pages, first.channels);
    for (unsigned int k = 0; k < pages; ++k) {
        tiff_to_page(r, s, f.tif, k);
        tiff_page p;
        tiff_read_page(r, f.tif, p, k);
        tiff_read_pixels(r, s, f.tif, p, img, k);
    }
    deliver(img, out);
}

// Every page as one image of out (unchanged on an error); all of them together within the
// value limit.
template <typename T> inline void decode_tiff_list(reader& r, VexaList<T>& out) {
    tiff_session s;
    tiff_file f;
    f.tif = tiff_open_reading(r, s);
    const unsigned int pages = tiff_pages(r, s, f.tif);
    unsigned long long values = 0;
    VexaList<T> list;
    for (unsigned int k = 0; k < pages; ++k) {
        tiff_to_page(r, s, f.tif, k);
        tiff_page p;
        tiff_read_page(r, f.tif, p, k);
        if (p.bits == 16) check_fits_type<T>(r, 2);
        values += (unsigned long long)p.width * p.height * p.channels;
        if (values > r.max_values)
            r.fail("holds more than the %llu values a file may hold in its first %u pages (vexa_file_max_values).",
                   r.max_values, k + 1);
        Vexa<T> img(p.width, p.height, 1, p.channels);
        tiff_read_pixels(r, s, f.tif, p, img, 0);
        list.insert(img, ~0U, false);
    }
    out = static_cast<VexaList<T>&&>(list);
}

// Writes the slices of `count` images as pages, with the chosen compression, into out.
template <typename T>
inline void encode_tiff(const char* who, const char* filename, const Vexa<T>* images, unsigned int count,
                        tiff_compression compression, byte_buffer& out) {
    for (unsigned int i = 0; i < count; ++i) {
        const Vexa<T>& img = images[i];
        if (img.is_empty()) fail(who, filename, "cannot be written from an empty image.");
        if (img.dim > 4) fail(who, filename, "cannot hold %u channels as TIFF, which holds 1 to 4.", img.dim);
    }
    tiff_session s;
    s.output = &out;
    tiff_file f;
    f.tif = tiff_open(s, "w", 1ULL << 62);
    if (!f.tif) fail(who, filename, "cannot be written as TIFF (%s).", s.message[0] ? s.message : "no reason given");
    const bool floating = std::is_floating_point<T>::value;
    for (unsigned int i = 0; i < count; ++i) {
        const Vexa<T>& img = images[i];
        const unsigned int bits = floating ? 32 : largest_sample(img) > 255 ? 16 : 8;
        // Samples in the host's byte order, which the file's header declares.
        const sample_layout layout = samples_in_order(img.dim, bits / 8, !host_is_little_endian());
        for (unsigned int z = 0; z < img.depth; ++z) {
            sample_block<T> rows(sample_rows<T>(img, z, layout), img.height);
            TIFF* t = f.tif;
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, (uint32_t)img.width);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, (uint32_t)img.height);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, (uint16_t)img.dim);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, (uint16_t)bits);
            TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, (uint16_t)(floating ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT));
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, (uint16_t)PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, (uint16_t)(img.dim >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
            if (img.dim == 2 || img.dim == 4) {
                const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
                TIFFSetField(t, TIFFTAG_EXTRASAMPLES, (uint16_t)1, &extra);
            }
            const uint16_t codes[] = {COMPRESSION_LZW, COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE,
                                      COMPRESSION_PACKBITS};
            const uint16_t code = codes[(int)compression];
            TIFFSetField(t, TIFFTAG_COMPRESSION, code);
            if (!floating && (code == COMPRESSION_LZW || code == COMPRESSION_ADOBE_DEFLATE))
                TIFFSetField(t, TIFFTAG_PREDICTOR, (uint16_t)PREDICTOR_HORIZONTAL);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
            if (count > 1 || img.depth > 1) {
                TIFFSetField(t, TIFFTAG_SUBFILETYPE, (uint32_t)FILETYPE_PAGE);
                TIFFSetField(t, TIFFTAG_PAGENUMBER, (uint16_t)0, (uint16_t)0);
            }
            for (unsigned int y = 0; y < img.height; ++y) {
                // libtiff's predictor may change the row in place: each row is handed over once.
                if (TIFFWriteScanline(t, rows.row(y), y, 0) < 0)
                    fail(who, filename, "cannot be written as TIFF (%s).",
                         s.message[0] ? s.message : "no reason given");
            }
            if (!TIFFWriteDirectory(t))
                fail(who, filename, "cannot be written as TIFF (%s).", s.message[0] ? s.message : "no reason given");
        }
    }
    TIFFClose(f.tif);
    f.tif = nullptr;
    if (s.message[0]) fail(who, filename, "cannot be written as TIFF (%s).", s.message);
    out.size = (std::size_t)s.length;
}

#else

template <typename T> inline void decode_tiff(reader& r, Vexa<T>&) { tiff_unavailable(r.who, r.filename); }
template <typename T> inline void decode_tiff_list(reader& r, VexaList<T>&) { tiff_unavailable(r.who, r.filename); }
template <typename T>
inline void encode_tiff(const char* who, const char* filename, const Vexa<T>*, unsigned int, tiff_compression,
                        byte_buffer&) {
    tiff_unavailable(who, filename);
}

#endif

}  // namespace io
}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
