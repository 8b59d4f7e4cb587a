// Images in and out of files: the definitions of Vexa<T>::load(), save() and get_load() and of
// VexaList<T>::load() and save(), declared with the classes in vexa/image/.
//
// The formats, the rules of values and the errors are a page of the reference (docs/files.dox,
// "Files: formats and rules"): this header and the decoders it includes are what that page
// describes. This folder uses nothing of X, and PNG, JPEG, TIFF and WebP only when their macros are defined.
#ifndef VEXA_IO_IO_H
#define VEXA_IO_IO_H

#include "../detail/begin.h"

#include <cstdio>

#include "../image/image.h"
#include "../image/list.h"
#include "bmp.h"
#include "file.h"
#include "info.h"
#include "jpeg.h"
#include "png.h"
#include "pnm.h"
#include "samples.h"
#include "tiff.h"
#include "webp.h"

namespace vexa_library {
namespace detail {
namespace io {

// "Vexa<float>::load()" and the like, for the messages.
template <typename T> struct member_name {
    char text[64];
    member_name(const char* cls, const char* member) {
        std::snprintf(text, sizeof(text), "%s<%s>::%s()", cls, vexa::type<T>::string(), member);
    }
};

// Decodes what the reader holds in format f into out (unchanged on an error).
template <typename T> inline void decode(reader& r, file_format f, Vexa<T>& out) {
    if (!r.remaining()) r.fail("is empty.");
    if (is_tiff(f)) return decode_tiff(r, out);
    switch (f) {
    case file_format::png: return decode_png(r, out);
    case file_format::jpeg:
    case file_format::jpeg_444:
    case file_format::jpeg_422:
    case file_format::jpeg_420: return decode_jpeg(r, out);
    case file_format::bmp: return decode_bmp(r, out);
    case file_format::webp:
    case file_format::webp_lossless: return decode_webp(r, out);
    default: return decode_pnm(r, out);
    }
}

// Reads the file and decodes it in the chosen format into out (unchanged on an error).
template <typename T> inline void load_file(const char* who, const char* filename, const char* format, Vexa<T>& out) {
    if (!filename) throw VexaIOException("%s : Specified filename is (null).", who);
    const file_format f = choose_format(who, filename, format);
    reader r(who, filename);
    decode(r, f, out);
}

// The mean of each block of n x n pixels (fewer at the right and bottom edges) of img, rounded
// to nearest for integer types: the reduction of a load whose decoder cannot reduce.
template <typename T> inline Vexa<T> reduced_image(const Vexa<T>& img, unsigned int n) {
    const unsigned int w = (img.width + n - 1) / n, h = (img.height + n - 1) / n;
    Vexa<T> out(w, h, img.depth, img.dim);
    for (unsigned int c = 0; c < img.dim; ++c)
        for (unsigned int z = 0; z < img.depth; ++z)
            for (unsigned int y = 0; y < h; ++y)
                for (unsigned int x = 0; x < w; ++x) {
                    const unsigned int x1 = std::min(img.width, (x + 1) * n), y1 = std::min(img.height, (y + 1) * n);
                    double sum = 0;
                    for (unsigned int v = y * n; v < y1; ++v)
                        for (unsigned int u = x * n; u < x1; ++u) sum += (double)img(u, v, z, c);
                    const double count = (double)(x1 - x * n) * (y1 - y * n), mean = sum / count;
                    out(x, y, z, c) = std::is_floating_point<T>::value ? (T)mean : (T)(mean + 0.5);
                }
    return out;
}

// img turned as EXIF orientation o says (2 to 8; 1 is as stored): out(X, Y) = img(x, y) with
// (x, y) = (W-1-X, Y), (W-1-X, H-1-Y), (X, H-1-Y), (Y, X), (Y, H-1-X), (W-1-Y, H-1-X) or
// (W-1-Y, X) for o = 2 to 8, W x H being img's size (5 to 8 exchange width and height).
template <typename T> inline Vexa<T> oriented_image(const Vexa<T>& img, unsigned int o) {
    const unsigned int W = img.width, H = img.height;
    const bool swap = o >= 5;
    Vexa<T> out(swap ? H : W, swap ? W : H, img.depth, img.dim);
    for (unsigned int c = 0; c < img.dim; ++c)
        for (unsigned int z = 0; z < img.depth; ++z)
            for (unsigned int Y = 0; Y < out.height; ++Y)
                for (unsigned int X = 0; X < out.width; ++X) {
                    unsigned int x = X, y = Y;
                    switch (o) {
                    case 2: x = W - 1 - X; break;
                    case 3: x = W - 1 - X, y = H - 1 - Y; break;
                    case 4: y = H - 1 - Y; break;
                    case 5: x = Y, y = X; break;
                    case 6: x = Y, y = H - 1 - X; break;
                    case 7: x = W - 1 - Y, y = H - 1 - X; break;
                    case 8: x = W - 1 - Y, y = X; break;
                    default: break;
                    }
                    out(X, Y, z, c) = img(x, y, z, c);
                }
    return out;
}

// A load with options (see VexaLoadOptions), into out (unchanged on an error).
template <typename T>
inline void load_file(const char* who, const char* filename, const char* format, const VexaLoadOptions& options,
                      Vexa<T>& out) {
    if (!filename) throw VexaIOException("%s : Specified filename is (null).", who);
    const unsigned int n = options.reduce;
    if (n != 1 && n != 2 && n != 4 && n != 8)
        throw VexaArgumentException("%s : Invalid reduction %u specified (1, 2, 4 or 8).", who, n);
    const file_format f = choose_format(who, filename, format);
    reader r(who, filename);
    r.reduce = n;
    r.orient = options.orient;
    if (std::is_same<T, unsigned char>::value && options.scale_to_8_bits) {
        // Through a wider image, then 16-bit values scaled to 8 bits.
        Vexa<unsigned int> wide;
        decode(r, f, wide);
        if (n > 1 && !r.reduced) wide = reduced_image(wide, n);
        if (r.orientation != 1) wide = oriented_image(wide, r.orientation);
        Vexa<T> img(wide.width, wide.height, wide.depth, wide.dim);
        for (unsigned int k = 0; k < img.size(); ++k) {
            const unsigned int v = wide.data[k];
            img.data[k] = (T)(r.sixteen_bits ? (v * 255U + 32767U) / 65535U : std::min(v, 255U));
        }
        return deliver(img, out);
    }
    Vexa<T> img;
    decode(r, f, img);
    if (n > 1 && !r.reduced) img = reduced_image(img, n);
    if (r.orientation != 1) img = oriented_image(img, r.orientation);
    deliver(img, out);
}

// Encodes the image in the chosen format and writes it atomically.
template <typename T>
inline void save_file(const char* who, const char* filename, const char* format, int quality, const Vexa<T>& img) {
    if (!filename) throw VexaIOException("%s : Specified filename is (null).", who);
    const file_format f = choose_format(who, filename, format);
    byte_buffer bytes;
    switch (f) {
    case file_format::png: encode_png(who, filename, img, quality, bytes); break;
    case file_format::jpeg:
    case file_format::jpeg_420: encode_jpeg(who, filename, img, quality, bytes, jpeg_sampling::s420); break;
    case file_format::jpeg_422: encode_jpeg(who, filename, img, quality, bytes, jpeg_sampling::s422); break;
    case file_format::jpeg_444: encode_jpeg(who, filename, img, quality, bytes, jpeg_sampling::s444); break;
    case file_format::bmp: encode_bmp(who, filename, img, bytes); break;
    case file_format::tiff:
    case file_format::tiff_none:
    case file_format::tiff_lzw:
    case file_format::tiff_deflate:
    case file_format::tiff_packbits: encode_tiff(who, filename, &img, 1, tiff_compression_of(f), bytes); break;
    case file_format::webp:
    case file_format::webp_lossless:
        encode_webp(who, filename, img, quality, f == file_format::webp_lossless, bytes);
        break;
    case file_format::pfm: encode_pfm(who, filename, img, bytes); break;
    default: encode_pnm(who, filename, img, f, bytes); break;
    }
    write_file_atomically(who, filename, bytes.data, bytes.size);
}

// The name of image `index` of a numbered series: "_" and six digits (more when needed) before
// the extension, so "frame.png" gives "frame_000000.png", "frame_000001.png", ... Returns false
// when it would not fit.
inline bool series_name(const char* filename, unsigned int index, char* out, std::size_t size) {
    const char* extension = extension_of(filename);
    const std::size_t stem = *extension ? (std::size_t)(extension - 1 - filename) : std::strlen(filename);
    const int n =
        std::snprintf(out, size, "%.*s_%06u%s%s", (int)stem, filename, index, *extension ? "." : "", extension);
    return n > 0 && (std::size_t)n < size;
}

// Whether a file of that name exists (whatever it is).
inline bool file_exists(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0;
}

}  // namespace io
}  // namespace detail

template <typename T> Vexa<T>& Vexa<T>::load(const char* filename, const char* format) {
    const detail::io::member_name<T> who("Vexa", "load");
    detail::io::load_file(who.text, filename, format, *this);
    return *this;
}

template <typename T> Vexa<T>& Vexa<T>::load(const char* filename, const VexaLoadOptions& options, const char* format) {
    const detail::io::member_name<T> who("Vexa", "load");
    detail::io::load_file(who.text, filename, format, options, *this);
    return *this;
}

template <typename T>
Vexa<T> Vexa<T>::get_load(const char* filename, const VexaLoadOptions& options, const char* format) {
    const detail::io::member_name<T> who("Vexa", "get_load");
    Vexa<T> res;
    detail::io::load_file(who.text, filename, format, options, res);
    return res;
}

template <typename T> Vexa<T> Vexa<T>::get_load(const char* filename, const char* format) {
    const detail::io::member_name<T> who("Vexa", "get_load");
    Vexa<T> res;
    detail::io::load_file(who.text, filename, format, res);
    return res;
}

template <typename T> const Vexa<T>& Vexa<T>::save(const char* filename, int quality, const char* format) const {
    const detail::io::member_name<T> who("Vexa", "save");
    detail::io::save_file(who.text, filename, format, quality, *this);
    return *this;
}

template <typename T> VexaList<T>& VexaList<T>::load(const char* filename, const char* format) {
    const detail::io::member_name<T> who("VexaList", "load");
    if (!filename) throw VexaIOException("%s : Specified filename is (null).", who.text);
    VexaList<T> res;
    if (detail::io::is_tiff(detail::io::choose_format(who.text, filename, format))) {
        // One file, one image per page.
        detail::io::reader r(who.text, filename);
        if (!r.remaining()) r.fail("is empty.");
        detail::io::decode_tiff_list(r, res);
        *this = static_cast<VexaList<T>&&>(res);
        return *this;
    }
    char name[4096 + 16];
    for (unsigned int index = 0;; ++index) {
        if (!detail::io::series_name(filename, index, name, sizeof(name)))
            detail::io::fail(who.text, filename, "gives file names that are too long.");
        if (!detail::io::file_exists(name)) {
            if (index) break;
            detail::io::fail(who.text, filename, "is the name of no series: '%s' does not exist.", name);
        }
        Vexa<T> img;
        detail::io::load_file(who.text, name, format, img);
        res.insert(img, ~0U, false);
    }
    *this = static_cast<VexaList<T>&&>(res);
    return *this;
}

template <typename T>
const VexaList<T>& VexaList<T>::save(const char* filename, int quality, const char* format) const {
    const detail::io::member_name<T> who("VexaList", "save");
    if (!filename) throw VexaIOException("%s : Specified filename is (null).", who.text);
    if (is_empty()) detail::io::fail(who.text, filename, "cannot be written from an empty list.");
    const detail::io::file_format f = detail::io::choose_format(who.text, filename, format);
    if (detail::io::is_tiff(f)) {
        // One file, one page per slice of each image.
        detail::io::byte_buffer bytes;
        detail::io::encode_tiff(who.text, filename, data, size, detail::io::tiff_compression_of(f), bytes);
        detail::io::write_file_atomically(who.text, filename, bytes.data, bytes.size);
        return *this;
    }
    char name[4096 + 16];
    for (unsigned int index = 0; index < size; ++index) {
        if (!detail::io::series_name(filename, index, name, sizeof(name)))
            detail::io::fail(who.text, filename, "gives file names that are too long.");
        detail::io::save_file(who.text, name, format, quality, data[index]);
    }
    return *this;
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
