// The portable anymap family, built in: PGM and PPM in their binary (P5, P6) and ASCII (P2, P3)
// forms with 8 or 16 bits per value, PAM (P7) with any number of channels, and PFM (PF, Pf),
// 32-bit floating point, which a float image round-trips exactly.
//
// Decoders read through a reading context (file.h: a file, or memory for the fuzz targets).
// Every declared size is checked before anything is allocated, and a binary body is checked
// against the bytes the file really has; an ASCII body needs at least two bytes per value, which
// bounds it the same way.
#ifndef VEXA_IO_PNM_H
#define VEXA_IO_PNM_H

#include "../detail/begin.h"

#include <cstdlib>
#include <cstring>

#include "../detail/costs.h"
#include "../detail/math.h"
#include "../detail/owned.h"
#include "../detail/threads.h"
#include "file.h"
#include "samples.h"

namespace vexa_library {
namespace detail {
namespace io {

inline bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments (from '#' to the end of the line).
inline void skip_blanks(reader& r) {
    for (int c; (c = r.peek()) >= 0;) {
        if (is_space(c)) ++r.next;
        else if (c == '#') {
            while ((c = r.peek()) >= 0 && c != '\n' && c != '\r') ++r.next;
        } else break;
    }
}

// Reads a decimal number after blanks into value (saturated at 2^48, far above every limit, so
// a huge number reads as too large rather than wrapping). Returns 0 when the file ends first,
// -1 when something other than a digit comes, 1 on success.
inline int read_number(reader& r, unsigned long long& value) {
    skip_blanks(r);
    int c = r.peek();
    if (c < 0) return 0;
    if (c < '0' || c > '9') return -1;
    value = 0;
    for (; c >= '0' && c <= '9'; c = r.peek()) {
        value = value * 10 + (unsigned long long)(c - '0');
        if (value > (1ULL << 48)) value = 1ULL << 48;
        ++r.next;
    }
    return 1;
}

// Reads one header number or fails with the reason naming it.
inline unsigned long long header_number(reader& r, const char* what) {
    unsigned long long value = 0;
    const int n = read_number(r, value);
    if (n == 0) r.fail_short("is truncated: its header ends before the %s.", what);
    if (n < 0) r.fail("has a malformed header: the %s is not a number.", what);
    return value;
}

// Checks a PNM maximum value and gives the bytes per sample it implies.
inline unsigned int bytes_for_maxval(const reader& r, unsigned long long maxval) {
    if (maxval == 0 || maxval > 65535) r.fail("has the maximum value %llu, outside 1 to 65535.", maxval);
    return maxval < 256 ? 1 : 2;
}

// Binary samples may exceed a maximum value other than 255 or 65535: such a file is damaged.
template <typename T> inline void check_maxval(const reader& r, const Vexa<T>& img, unsigned long long maxval) {
    if (maxval == 255 || maxval == 65535) return;
    for (const T* p = img.data + img.size(); p > img.data;) {
        const T v = *(--p);
        if ((unsigned long long)v > maxval)
            r.fail("holds the value %llu, above its maximum value %llu.", (unsigned long long)v, maxval);
    }
}

// Checks, before the image is allocated, that the file holds a binary body of count samples of
// bytes each after the header.
inline void check_body(const reader& r, unsigned long long count, unsigned int bytes) {
    const unsigned long long need = count * bytes, have = r.remaining();
    if (have < need) r.fail("is truncated: its pixel data hold %llu of %llu bytes.", have, need);
}

// The header's single white-space byte before a binary body. A comment may come first: then
// the line end that closes it is that byte ("P5 13 7 255#c\n" and the pixel data).
inline void end_of_header(reader& r) {
    int c = r.get();
    if (c == '#')
        while ((c = r.get()) >= 0 && c != '\n' && c != '\r') {}
    if (c < 0) r.fail_short("is truncated: it ends after its header.");
    if (!is_space(c)) r.fail("has a malformed header: no white space before the pixel data.");
}

// PFM: "PF" (RGB) or "Pf" (grey), the width and height, a scale whose sign gives the byte order
// (negative: little endian; its size is ignored), then 32-bit floats, rows from the bottom up.
// The rows are read one at a time.
template <typename T> inline void decode_pfm(reader& r, unsigned int channels, Vexa<T>& out) {
    const unsigned long long w = header_number(r, "width");
    const unsigned long long h = header_number(r, "height");
    skip_blanks(r);
    char text[64];
    std::size_t n = 0;
    for (int c; (c = r.peek()) >= 0 && !is_space(c) && n + 1 < sizeof(text); ++r.next) text[n++] = (char)c;
    text[n] = 0;
    if (r.peek() < 0) r.fail_short("is truncated: its header ends before the scale.");
    char* stop = nullptr;
    const double scale = std::strtod(text, &stop);
    if (!n || *stop || !(scale != 0) || !detail::is_finite(scale))
        r.fail("has a malformed header: the scale '%s' is not a non-zero number.", text);
    end_of_header(r);
    r.check_dimensions(w, h, channels);
    check_body(r, w * h * channels, 4);
    Vexa<T> img((unsigned int)w, (unsigned int)h, 1, channels);
    const bool little = scale < 0;
    const std::size_t plane = (std::size_t)w * h, row_bytes = (std::size_t)w * channels * 4;
    byte_buffer row;
    row.allocate(row_bytes);
    for (unsigned long long y = h; y-- > 0;) {
        const std::size_t got = r.read(row.data, row_bytes);
        if (got != row_bytes)
            r.fail_short("is truncated: its pixel data hold %llu of %llu bytes.",
                         (unsigned long long)((h - 1 - y) * row_bytes + got), (unsigned long long)(h * row_bytes));
        const unsigned char* src = row.data;
        for (unsigned long long x = 0; x < w; ++x)
            for (unsigned int k = 0; k < channels; ++k, src += 4) {
                const unsigned int bits = little ? (unsigned int)src[0] | (unsigned int)src[1] << 8 |
                                                       (unsigned int)src[2] << 16 | (unsigned int)src[3] << 24
                                                 : (unsigned int)src[3] | (unsigned int)src[2] << 8 |
                                                       (unsigned int)src[1] << 16 | (unsigned int)src[0] << 24;
                float v;
                std::memcpy(&v, &bits, 4);
                img.data[x + y * w + k * plane] = from_float<T>(v);
            }
    }
    deliver(img, out);
}

// The checks of a PGM, PPM or PAM header before anything is allocated: the maximum value, the
// dimensions, the sample size against the pixel type. Gives the bytes per sample.
template <typename T>
inline unsigned int checked_header(const reader& r, unsigned long long w, unsigned long long h,
                                   unsigned long long channels, unsigned long long maxval) {
    const unsigned int bytes = bytes_for_maxval(r, maxval);
    r.check_dimensions(w, h, channels);
    check_fits_type<T>(r, bytes);
    return bytes;
}

// ---- The binary body, read in parallel ----------------------------------------------------------
//
// Once the header is parsed, the pixel data go in chunks of about 128 KiB, each read at its offset
// (pread, through the load's reading context) into a buffer that stays in the processor's cache
// and split from there straight into the planes of the new image (split_pixels; 8-bit grey into
// unsigned char is read straight into its plane). The whole file is never held in memory, and the
// values are copied once.
//
// Large bodies are read by the library's worker threads (detail/threads.h, at most
// vexa::max_threads() of them), each taking whole chunks at their own offsets; a body of less
// than some 0.2 ms of work (about 3 MB, see cost::pnm_body) stays on the calling thread. The file
// is not mapped into memory: a file truncated by another program while mapped would stop this one
// with SIGBUS, where a read just ends early and gives the message of a truncated file. Each chunk
// of the image is filled by the same code whichever thread reads it, so the image does not depend
// on the thread count; an error is reported as the first one in file order, as one thread reading
// from the start would report it.

// The pixel data go in chunks of at most this many bytes: whole pixels, a multiple of 32 of them
// (a step of every vector form), in a buffer small enough to stay in the processor's cache
// between its read and its split (and below the size from which malloc maps fresh pages).
constexpr std::size_t pnm_chunk_bytes = 1 << 17;

// What a chunk's read found when it could not read the chunk whole.
struct chunk_fault {
    bool failed;
    int error;                // errno, or 0 for the end of the file
    unsigned long long held;  // then: the bytes of pixel data the file holds
};

// Everything the parts of one body's read share; each part reads and splits its chunks.
template <typename T> struct body_reader {
    const reader* source;
    unsigned long long offset;  // of the pixel data in the file
    std::size_t pixels, chunk_pixels;
    unsigned int pixel_bytes, bytes;
    simd_level level;
    Vexa<T>* img;
    chunk_fault* faults;  // one per chunk, written only by the part that reads it

    // Reads chunks [first, last) in order and stops at the first that cannot be read whole.
    void read(std::size_t first, std::size_t last) const {
        // 8-bit grey into unsigned char is the file's bytes as they are: read into the plane.
        const bool direct = std::is_same<T, unsigned char>::value && bytes == 1 && img->dim == 1;
        byte_buffer buffer;
        if (!direct) buffer.allocate(chunk_pixels * pixel_bytes);
        for (std::size_t k = first; k < last; ++k) {
            const std::size_t start = k * chunk_pixels, count = std::min(chunk_pixels, pixels - start);
            const std::size_t want = count * pixel_bytes;
            unsigned char* const to = direct ? (unsigned char*)(void*)(img->data + start) : buffer.data;
            const long long got = source->read_at(to, want, offset + (unsigned long long)start * pixel_bytes);
            if (got != (long long)want) {
                faults[k].error = got < 0 ? errno : 0;
                faults[k].held = (unsigned long long)start * pixel_bytes + (got < 0 ? 0 : (unsigned long long)got);
                faults[k].failed = true;
                return;
            }
            if (!direct) split_pixels(*img, start, count, to, bytes, level);
        }
    }
};

// Reads the binary body of a PGM, PPM or PAM file from the reader's position into img (already
// sized by the header): img.dim interleaved samples per pixel of `bytes` bytes each (16-bit
// ones big endian). A file that ends early or cannot be read is a VexaIOException; img is then
// partly filled.
template <typename T> inline void read_binary_body(const reader& r, Vexa<T>& img, unsigned int bytes) {
    const std::size_t pixels = (std::size_t)img.width * img.height;
    const std::size_t pixel_bytes = (std::size_t)img.dim * bytes;
    const unsigned long long body = (unsigned long long)pixels * pixel_bytes;
    // Whole pixels, a multiple of 32 of them where 32 fit; a PAM pixel of many channels may not
    // (then as many as fit, at least one), and a small picture takes one chunk of its own size.
    std::size_t chunk_pixels = pnm_chunk_bytes / pixel_bytes / 32 * 32;
    if (!chunk_pixels) chunk_pixels = std::max<std::size_t>(1, pnm_chunk_bytes / pixel_bytes);
    chunk_pixels = std::min(chunk_pixels, pixels);
    const std::size_t chunks = (pixels + chunk_pixels - 1) / chunk_pixels;
    detail::owned<chunk_fault[]> faults(new chunk_fault[chunks]());
    const body_reader<T> parts{&r,    r.position(),   pixels, chunk_pixels, (unsigned int)pixel_bytes,
                               bytes, choose_level(), &img,   faults.get()};
    parallel_for(chunks, cost::pnm_body((std::size_t)body),
                 [&parts](std::size_t first, std::size_t last) { parts.read(first, last); });
    for (std::size_t k = 0; k < chunks; ++k) {
        if (!faults[k].failed) continue;
        if (faults[k].error) r.fail("cannot be read (%s).", std::strerror(faults[k].error));
        r.fail("is truncated: its pixel data hold %llu of %llu bytes.", faults[k].held, body);
    }
}

// The binary body of a PGM, PPM or PAM file whose header passed checked_header: its size
// checked against the file's, read (by read_binary_body), then checked against a maximum value
// other than 255 or 65535.
template <typename T>
inline void decode_binary_body(reader& r, unsigned long long w, unsigned long long h, unsigned int channels,
                               unsigned long long maxval, unsigned int bytes, Vexa<T>& out) {
    check_body(r, w * h * channels, bytes);
    Vexa<T> img((unsigned int)w, (unsigned int)h, 1, channels);
    read_binary_body(r, img, bytes);
    check_maxval(r, img, maxval);
    deliver(img, out);
}

// The header of a PAM file after its "P7": lines of WIDTH, HEIGHT, DEPTH (the channel count),
// MAXVAL, optional TUPLTYPE and comments, ended by ENDHDR.
inline void read_pam_header(reader& r, unsigned long long& w, unsigned long long& h, unsigned long long& d,
                            unsigned long long& maxval) {
    bool has_w = false, has_h = false, has_d = false, has_m = false;
    for (;;) {
        skip_blanks(r);
        if (r.peek() < 0) r.fail_short("is truncated: its header ends before ENDHDR.");
        // The field's name: its first bytes are kept for the comparison and the message.
        char key[33];
        std::size_t length = 0;
        for (int c; (c = r.peek()) >= 0 && !is_space(c); ++r.next, ++length)
            if (length < sizeof(key) - 1) key[length] = (char)c;
        key[std::min(length, sizeof(key) - 1)] = 0;
        auto is = [&](const char* name) { return length == std::strlen(name) && !std::strcmp(key, name); };
        if (is("ENDHDR")) {
            int c;
            while ((c = r.get()) >= 0 && c != '\n') {}
            if (c < 0) r.fail_short("is truncated: it ends after its header.");
            break;
        }
        if (is("WIDTH")) {
            w = header_number(r, "width");
            has_w = true;
        } else if (is("HEIGHT")) {
            h = header_number(r, "height");
            has_h = true;
        } else if (is("DEPTH")) {
            d = header_number(r, "depth");
            has_d = true;
        } else if (is("MAXVAL")) {
            maxval = header_number(r, "maximum value");
            has_m = true;
        } else if (is("TUPLTYPE")) {
            for (int c; (c = r.peek()) >= 0 && c != '\n';) ++r.next;
        } else r.fail("has a malformed header: unknown field '%s'.", key);
    }
    if (!has_w || !has_h || !has_d || !has_m)
        r.fail("has a malformed header: %s is missing.", !has_w   ? "WIDTH"
                                                         : !has_h ? "HEIGHT"
                                                         : !has_d ? "DEPTH"
                                                                  : "MAXVAL");
}

// PAM: the header above, then a binary body.
template <typename T> inline void decode_pam(reader& r, Vexa<T>& out) {
    unsigned long long w = 0, h = 0, d = 0, maxval = 0;
    read_pam_header(r, w, h, d, maxval);
    const unsigned int bytes = checked_header<T>(r, w, h, d, maxval);
    decode_binary_body(r, w, h, (unsigned int)d, maxval, bytes, out);
}

// The ASCII body of a PGM or PPM file: decimal values separated by blanks (and comments). Every
// value, the last one too, is followed by at least one byte: a file that ends inside a number
// is truncated, as the cut number cannot be told from a shorter one.
template <typename T>
inline void decode_ascii_body(reader& r, unsigned long long w, unsigned long long h, unsigned int channels,
                              unsigned long long maxval, Vexa<T>& out) {
    const unsigned long long count = w * h * channels;
    // Every value takes a digit and a separator.
    if (r.remaining() < 2 * count) r.fail("is truncated: its pixel data are too short for %llu values.", count);
    Vexa<T> img((unsigned int)w, (unsigned int)h, 1, channels);
    const std::size_t plane = (std::size_t)w * h;
    for (std::size_t i = 0; i < plane; ++i)
        for (unsigned int k = 0; k < channels; ++k) {
            const unsigned long long index = (unsigned long long)(i * channels + k);
            unsigned long long v = 0;
            const int n = read_number(r, v);
            if (n < 0) r.fail("has a malformed value after %llu values.", index);
            if (n == 0 || r.peek() < 0) r.fail_short("is truncated: its pixel data end after %llu values.", index);
            if (v > maxval) r.fail("holds the value %llu, above its maximum value %llu.", v, maxval);
            img.data[i + k * plane] = (T)v;
        }
    deliver(img, out);
}

// PGM and PPM, binary or ASCII, and the other two members of the family (PAM, PFM) by their
// signature, so that any of the family's extensions opens any of its files. The one parser of
// the family's headers: the binary bodies of large files are then read in parallel
// (read_binary_body).
template <typename T> inline void decode_pnm(reader& r, Vexa<T>& out) {
    const int p = r.get(), kind = r.get();
    if (p != 'P' || kind <= 0 || !std::strchr("2356fF7", kind)) {
        if (p == 'P' && (kind == '1' || kind == '4')) r.fail("is a bitmap (PBM), which is not supported.");
        r.fail("is not a PNM, PAM or PFM file (bad signature).");
    }
    if (kind == 'f' || kind == 'F') return decode_pfm(r, kind == 'F' ? 3 : 1, out);
    if (kind == '7') return decode_pam(r, out);
    const bool ascii = kind == '2' || kind == '3';
    const unsigned int channels = kind == '2' || kind == '5' ? 1 : 3;
    const int after = r.peek();
    if (after >= 0 && !is_space(after) && after != '#') r.fail("is not a PNM file (bad signature).");
    const unsigned long long w = header_number(r, "width");
    const unsigned long long h = header_number(r, "height");
    const unsigned long long maxval = header_number(r, "maximum value");
    const unsigned int bytes = checked_header<T>(r, w, h, channels, maxval);
    if (ascii) return decode_ascii_body(r, w, h, channels, maxval, out);
    end_of_header(r);
    decode_binary_body(r, w, h, channels, maxval, bytes, out);
}

// Writes value in decimal at p; returns the position after it.
inline char* write_decimal(char* p, unsigned int value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) *p++ = digits[--n];
    return p;
}

// PGM, PPM (binary or ASCII) and PAM: 8 bits per value, or 16 when a value exceeds 255 after the
// conversion of to_sample. "pnm" picks PGM for one channel and PPM for three.
template <typename T>
inline void encode_pnm(const char* who, const char* filename, const Vexa<T>& img, file_format format,
                       byte_buffer& out) {
    if (format == file_format::pnm || format == file_format::pnm_ascii) {
        if (img.is_empty()) check_savable(who, filename, img, "PNM", 1, 3);
        const bool ascii = format == file_format::pnm_ascii;
        if (img.dim == 1) format = ascii ? file_format::pgm_ascii : file_format::pgm;
        else if (img.dim == 3) format = ascii ? file_format::ppm_ascii : file_format::ppm;
        else if (img.depth > 1) check_savable(who, filename, img, "PNM", 1, 3);
        else fail(who, filename, "cannot hold %u channels as PNM, which holds 1 (PGM) or 3 (PPM).", img.dim);
    }
    const bool pam = format == file_format::pam;
    const bool grey = format == file_format::pgm || format == file_format::pgm_ascii;
    const bool ascii = format == file_format::pgm_ascii || format == file_format::ppm_ascii;
    if (pam) check_savable(who, filename, img, "PAM", 1, 0xFFFFFFFFU);
    else check_savable(who, filename, img, grey ? "PGM" : "PPM", grey ? 1 : 3, grey ? 1 : 3);
    const unsigned int maxval = largest_sample(img) > 255 ? 65535 : 255, bytes = maxval > 255 ? 2 : 1;
    char header[256];
    int length;
    if (pam) {
        static const char* const tuple_types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        char tuple[40] = "";
        if (img.dim <= 4) std::snprintf(tuple, sizeof(tuple), "TUPLTYPE %s\n", tuple_types[img.dim - 1]);
        length = std::snprintf(header, sizeof(header), "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL %u\n%sENDHDR\n",
                               img.width, img.height, img.dim, maxval, tuple);
    } else
        length = std::snprintf(header, sizeof(header), "P%c\n%u %u\n%u\n",
                               ascii ? (grey ? '2' : '3') : (grey ? '5' : '6'), img.width, img.height, maxval);
    const std::size_t count = (std::size_t)img.size();
    if (!ascii) {
        out.allocate((std::size_t)length + count * bytes);
        std::memcpy(out.data, header, (std::size_t)length);
        const sample_rows<T> rows(img, 0, samples_in_order(img.dim, bytes, true));
        rows.write(0, img.height, out.data + length, rows.row_bytes());
        return;
    }
    // At most five digits and one separator per value; lines stay within 70 characters.
    out.allocate((std::size_t)length + count * 6 + 1);
    std::memcpy(out.data, header, (std::size_t)length);
    char* const start = (char*)out.data + length;
    char* p = start;
    char* line = p;
    // The values as 16-bit samples (every one fits), a block of rows at a time, written in decimal.
    sample_block<T> rows(sample_rows<T>(img, 0, samples_in_order(img.dim, 2, true)), img.height);
    const std::size_t values = (std::size_t)img.width * img.dim;
    for (unsigned int y = 0; y < img.height; ++y) {
        const unsigned char* const row = rows.row(y);
        for (std::size_t i = 0; i < values; ++i) {
            char number[8];
            const unsigned int value = ((unsigned int)row[2 * i] << 8) | row[2 * i + 1];
            const std::size_t n = (std::size_t)(write_decimal(number, value) - number);
            if (p != line) {
                if ((std::size_t)(p - line) + 1 + n > 70) {
                    *p++ = '\n';
                    line = p;
                } else *p++ = ' ';
            }
            std::memcpy(p, number, n);
            p += n;
        }
    }
    *p++ = '\n';
    out.size = (std::size_t)length + (std::size_t)(p - start);
}

// PFM: little endian (scale -1), rows from the bottom up, one or three channels.
template <typename T>
inline void encode_pfm(const char* who, const char* filename, const Vexa<T>& img, byte_buffer& out) {
    check_savable(who, filename, img, "PFM", 1, 0xFFFFFFFFU);
    if (img.dim != 1 && img.dim != 3)
        fail(who, filename, "cannot hold %u channels as PFM, which holds 1 or 3.", img.dim);
    char header[64];
    const int length =
        std::snprintf(header, sizeof(header), "P%c\n%u %u\n-1.0\n", img.dim == 3 ? 'F' : 'f', img.width, img.height);
    out.allocate((std::size_t)length + (std::size_t)img.size() * 4);
    std::memcpy(out.data, header, (std::size_t)length);
    const sample_rows<T> rows(img, 0, samples_in_order(img.dim, 4, false));
    for (unsigned int y = 0; y < img.height; ++y)
        rows.write(img.height - 1 - y, 1, out.data + length + y * rows.row_bytes(), rows.row_bytes());
}

}  // namespace io
}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
