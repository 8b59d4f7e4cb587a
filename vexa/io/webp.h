// WebP through libwebp, when vexa_use_webp is defined before the library is included (the CMake
// option VEXA_USE_WEBP defines it and links libwebp; by hand: -Dvexa_use_webp ... -lwebp, Debian
// package libwebp-dev). Reading: lossy and lossless files, with or without alpha, as RGB or RGBA
// (8 bits per value); an animation is refused. Writing: one or three channels as RGB, two or four
// as RGBA (grey repeated), 8 bits per value (saturated), at most 16383 x 16383 pixels: "webp" is
// lossy at the quality given (1 to 100, vexa::webp_default_quality when it is -1; alpha is kept
// losslessly), "webp-lossless" (by name only) keeps every value, also under transparent pixels.
//
// The file is read as chunks: the image's own (VP8X, ALPH, VP8, VP8L) are read into memory,
// within a bound set by the declared size of the image, and every other (colour profile, EXIF,
// XMP, unknown) is passed over unread; libwebp then decodes them into a buffer of the image's
// size.
#ifndef VEXA_IO_WEBP_H
#define VEXA_IO_WEBP_H

#include "../detail/begin.h"

#include <cstring>

#include "bmp.h"
#include "file.h"
#include "samples.h"

#ifdef vexa_use_webp
#include <webp/decode.h>
#include <webp/encode.h>
#endif

namespace vexa_library {
namespace vexa {

/// The default WebP quality of save() for a lossy file (1 = smallest file, 100 = best picture).
constexpr int webp_default_quality = 90;

}  // namespace vexa

namespace detail {
namespace io {

// The message of every WebP operation without the library.
[[noreturn]] inline void webp_unavailable(const char* who, const char* filename) {
    fail(who, filename,
         "is a WebP file, which needs the WebP library: define vexa_use_webp before including the library and "
         "link with -lwebp (Debian package libwebp-dev), or configure with -DVEXA_USE_WEBP=ON.");
}

// The largest width and height of a WebP picture.
constexpr unsigned int webp_largest_side = 16383;

// What the chunks of a WebP file say, before any pixel is decoded.
struct webp_layout {
    unsigned int width = 0, height = 0;
    bool alpha = false, lossless = false;
};

// Reads the RIFF container: the image's chunks (VP8X, ALPH, VP8 or VP8L) are appended to `kept`
// (when given) as a file of their own, the others passed over. Checks the sizes before reading.
inline void webp_read_chunks(reader& r, webp_layout& layout, byte_buffer* kept) {
    unsigned char h[12];
    if (r.read(h, 12) < 12 || std::memcmp(h, "RIFF", 4) || std::memcmp(h + 8, "WEBP", 4)) {
        if (h[0] == 'R' && r.position() < 12) r.fail_short("is truncated: its header ends early.");
        r.fail("is not a WebP file (bad signature).");
    }
    const unsigned long long riff_end = 8ULL + le32(h + 4);
    bool extended = false, have_bitstream = false;
    // The image's chunks as they are, in order, with their headers (a VP8X file has the ALPH
    // chunk before the bitstream, which libwebp requires).
    unsigned long long kept_bytes = 0;
    while (!have_bitstream) {
        unsigned char c[8];
        const std::size_t got = r.read(c, 8);
        if (got < 8) r.fail_short("is truncated: it ends before its image data.");
        const unsigned long long size = le32(c + 4), padded = size + (size & 1);
        if (r.position() + size > riff_end)
            r.fail("has a chunk '%.4s' of %llu bytes beyond the end its header declares.", (const char*)c, size);
        const bool vp8 = !std::memcmp(c, "VP8 ", 4), vp8l = !std::memcmp(c, "VP8L", 4);
        const bool vp8x = !std::memcmp(c, "VP8X", 4), alph = !std::memcmp(c, "ALPH", 4);
        if (!std::memcmp(c, "ANIM", 4) || !std::memcmp(c, "ANMF", 4))
            r.fail("is an animation, which is not supported.");
        unsigned char head[10];
        if (vp8x) {
            if (size < 10 || r.read(head, 10) < 10) r.fail_short("is truncated: its VP8X chunk ends early.");
            if (head[0] & 2) r.fail("is an animation, which is not supported.");
            extended = true;
            layout.alpha = (head[0] & 0x10) != 0;
            layout.width = 1 + (head[4] | (unsigned int)head[5] << 8 | (unsigned int)head[6] << 16);
            layout.height = 1 + (head[7] | (unsigned int)head[8] << 8 | (unsigned int)head[9] << 16);
            r.check_dimensions(layout.width, layout.height, layout.alpha ? 4 : 3);
            if (r.skip(padded - 10) < padded - 10) r.fail_short("is truncated: it ends before its image data.");
            continue;
        }
        if (!vp8 && !vp8l && !alph) {
            if (r.skip(padded) < padded) r.fail_short("is truncated: it ends before its image data.");
            continue;
        }
        // The image's own data: bounded by what a picture of its size can need (a lossless one
        // may be somewhat larger than its pixels).
        if (vp8 || vp8l) {
            if (size < 10 || r.read(head, 10) < 10) r.fail_short("is truncated: its bitstream ends early.");
            unsigned int w = 0, hh = 0;
            if (vp8l) {
                if (head[0] != 0x2F) r.fail("has a damaged lossless bitstream header.");
                w = 1 + (head[1] | (unsigned int)(head[2] & 0x3F) << 8);
                hh = 1 + (head[2] >> 6 | (unsigned int)head[3] << 2 | (unsigned int)(head[4] & 0x0F) << 10);
                if (!extended) layout.alpha = (head[4] & 0x10) != 0;
                layout.lossless = true;
            } else {
                if ((head[0] & 1) || head[3] != 0x9D || head[4] != 0x01 || head[5] != 0x2A)
                    r.fail("has a damaged lossy bitstream header.");
                w = (head[6] | (unsigned int)head[7] << 8) & 0x3FFF;
                hh = (head[8] | (unsigned int)head[9] << 8) & 0x3FFF;
            }
            if (extended && (w != layout.width || hh != layout.height))
                r.fail("declares %u x %u pixels in its VP8X chunk and %u x %u in its bitstream.", layout.width,
                       layout.height, w, hh);
            layout.width = w;
            layout.height = hh;
            r.check_dimensions(layout.width, layout.height, layout.alpha ? 4 : 3);
            have_bitstream = true;
        }
        const unsigned long long pixels =
            extended || layout.width ? (unsigned long long)layout.width * layout.height : 0;
        if (!extended && alph) r.fail("has an alpha chunk outside an extended file.");
        kept_bytes += 8 + padded;
        if (kept_bytes > 8 * pixels + (1 << 20))
            r.fail("has %llu bytes of image data for %llu pixels, more than a picture of its size can need.",
                   kept_bytes, pixels);
        const std::size_t already = (vp8 || vp8l) ? 10 : 0, rest = (std::size_t)size - already;
        if (!kept) {
            if (r.skip(rest) < rest) r.fail_short("is truncated: its image data end early.");
        } else {
            // The kept file grows by this chunk: its header, the bytes read, the rest, a zero pad.
            const std::size_t before = kept->size;
            unsigned char* grown = (unsigned char*)std::realloc(kept->data, before + 8 + (std::size_t)padded);
            if (!grown) throw std::bad_alloc();
            kept->data = grown;
            std::memcpy(grown + before, c, 8);
            std::memcpy(grown + before + 8, head, already);
            if (r.read(grown + before + 8 + already, rest) < rest)
                r.fail_short("is truncated: its image data end early.");
            if (size & 1) grown[before + 8 + size] = 0;
            kept->size = before + 8 + (std::size_t)padded;
        }
        // The padding byte (which the last chunk of a file may lack).
        if (size & 1) r.skip(1);
    }
}

// Writes a VP8X chunk (18 bytes) that declares alpha and the canvas size.
inline void put_webp_vp8x(unsigned char* x, unsigned int width, unsigned int height) {
    std::memcpy(x, "VP8X", 4);
    put_le32(x + 4, 10);
    std::memset(x + 8, 0, 10);
    x[8] = 0x10;  // alpha
    const unsigned int w = width - 1, h = height - 1;
    x[12] = (unsigned char)w, x[13] = (unsigned char)(w >> 8), x[14] = (unsigned char)(w >> 16);
    x[15] = (unsigned char)h, x[16] = (unsigned char)(h >> 8), x[17] = (unsigned char)(h >> 16);
}

#ifdef vexa_use_webp

// Decodes a WebP file into out (RGB, or RGBA with alpha), unchanged on an error.
template <typename T> inline void decode_webp(reader& r, Vexa<T>& out) {
    webp_layout layout;
    byte_buffer chunks;
    webp_read_chunks(r, layout, &chunks);
    // The kept chunks as a file of their own: RIFF header, a VP8X chunk when there is alpha.
    const std::size_t header = 12 + (layout.alpha && !layout.lossless ? 18 : 0);
    byte_buffer file;
    file.allocate(header + chunks.size);
    unsigned char* f = file.data;
    std::memcpy(f, "RIFF", 4);
    put_le32(f + 4, (unsigned int)(header + chunks.size - 8));
    std::memcpy(f + 8, "WEBP", 4);
    if (header > 12) put_webp_vp8x(f + 12, layout.width, layout.height);
    // Only the ALPH and bitstream chunks: a VP8X chunk of the file is not copied (kept holds none).
    std::memcpy(f + header, chunks.data, chunks.size);
    const unsigned int channels = layout.alpha ? 4 : 3;
    const std::size_t plane = (std::size_t)layout.width * layout.height;
    byte_buffer pixels;
    pixels.allocate(plane * channels);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) r.fail("cannot be decoded: the WebP library does not match its headers.");
    config.output.colorspace = layout.alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data;
    config.output.u.RGBA.stride = (int)(layout.width * channels);
    config.output.u.RGBA.size = pixels.size;
    const VP8StatusCode status = WebPDecode(file.data, file.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        // By VP8StatusCode: a suspended decode is one whose partitions run past the data.
        static const char* const reasons[] = {"",
                                              "out of memory",
                                              "an invalid parameter",
                                              "damaged data",
                                              "an unsupported feature",
                                              "incomplete data",
                                              "a cancelled decode",
                                              "data that end early"};
        r.fail("cannot be decoded (%s).", (unsigned int)status < 8 ? reasons[status] : "unknown error");
    }
    Vexa<T> img(layout.width, layout.height, 1, channels);
    const unsigned char* s = pixels.data;
    for (std::size_t i = 0; i < plane; ++i)
        for (unsigned int k = 0; k < channels; ++k) img.data[i + k * plane] = (T)*s++;
    deliver(img, out);
}

// Owns a picture and the memory an encoding writes to.
struct webp_encoding {
    WebPPicture picture;
    WebPMemoryWriter writer;
    bool picture_ready = false;
    webp_encoding() { WebPMemoryWriterInit(&writer); }
    webp_encoding(const webp_encoding&) = delete;
    webp_encoding& operator=(const webp_encoding&) = delete;
    ~webp_encoding() {
        if (picture_ready) WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
    }
};

// WebP: lossy at `quality` (-1 for the default) or lossless.
template <typename T>
inline void encode_webp(const char* who, const char* filename, const Vexa<T>& img, int quality, bool lossless,
                        byte_buffer& out) {
    check_savable(who, filename, img, "WebP", 1, 4);
    if (img.width > webp_largest_side || img.height > webp_largest_side)
        fail(who, filename, "cannot hold %u x %u pixels as WebP, which holds at most %u x %u.", img.width, img.height,
             webp_largest_side, webp_largest_side);
    if (quality == -1) quality = vexa::webp_default_quality;
    if (quality < 1 || quality > 100)
        fail(who, filename, "cannot be written at the WebP quality %d (1 to 100).", quality);
    const bool alpha = img.dim == 2 || img.dim == 4;
    const unsigned int c = alpha ? 4 : 3;
    // libwebp takes the whole picture at once (its import converts it to its own planes), so the
    // interleaved copy is of the whole picture. Grey takes the one plane thrice.
    static const sample_layout layouts[] = {
        {3, 1, false, {0, 0, 0}}, {4, 1, false, {0, 0, 0, 1}}, {3, 1, false, {0, 1, 2}}, {4, 1, false, {0, 1, 2, 3}}};
    const sample_rows<T> rows(img, 0, layouts[img.dim - 1]);
    byte_buffer rgba;
    rgba.allocate(rows.row_bytes() * img.height);
    rows.write(0, img.height, rgba.data, rows.row_bytes());
    WebPConfig config;
    if (!WebPConfigInit(&config))
        fail(who, filename, "cannot be written: the WebP library does not match its headers.");
    config.lossless = lossless ? 1 : 0;
    config.exact = lossless ? 1 : 0;
    config.quality = lossless ? 75.f : (float)quality;
    webp_encoding e;
    if (!WebPPictureInit(&e.picture))
        fail(who, filename, "cannot be written: the WebP library does not match its headers.");
    e.picture_ready = true;
    e.picture.use_argb = lossless ? 1 : 0;
    e.picture.width = (int)img.width;
    e.picture.height = (int)img.height;
    const int stride = (int)(img.width * c);
    if (!(alpha ? WebPPictureImportRGBA(&e.picture, rgba.data, stride)
                : WebPPictureImportRGB(&e.picture, rgba.data, stride)))
        throw std::bad_alloc();
    e.picture.writer = WebPMemoryWrite;
    e.picture.custom_ptr = &e.writer;
    if (!WebPEncode(&config, &e.picture))
        fail(who, filename, "cannot be written as WebP (error %d).", (int)e.picture.error_code);
    // libwebp leaves out the alpha of a picture that is opaque everywhere, which would load with
    // three channels: a file of an image with alpha always declares it, by the alpha bit of a
    // lossless bitstream's header, or a VP8X chunk before a lossy one.
    unsigned char* m = e.writer.mem;
    const std::size_t n = e.writer.size;
    const bool simple_lossless = n >= 25 && !std::memcmp(m + 12, "VP8L", 4);
    if (alpha && simple_lossless) m[24] |= 0x10;
    if (!alpha || simple_lossless || (n >= 16 && !std::memcmp(m + 12, "VP8X", 4))) {
        out.allocate(n);
        std::memcpy(out.data, m, n);
        return;
    }
    out.allocate(n + 18);
    std::memcpy(out.data, m, 12);
    put_le32(out.data + 4, (unsigned int)(n + 18 - 8));
    put_webp_vp8x(out.data + 12, img.width, img.height);
    std::memcpy(out.data + 30, m + 12, n - 12);
}

#else

template <typename T> inline void decode_webp(reader& r, Vexa<T>&) { webp_unavailable(r.who, r.filename); }
template <typename T>
inline void encode_webp(const char* who, const char* filename, const Vexa<T>&, int, bool, byte_buffer&) {
    webp_unavailable(who, filename);
}

#endif

}  // namespace io
}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
