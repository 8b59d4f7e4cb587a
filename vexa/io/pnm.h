// The portable anymap family, built in: PGM and PPM in their binary (P5, P6) and ASCII (P2, P3)
// forms with 8 or 16 bits per value, PAM (P7) with any number of channels, and PFM (PF, Pf),
// 32-bit floating point, which a float image round-trips exactly.
//
// Decoders read from memory (a whole file), so the fuzz targets drive them without files.
// Every declared size is checked before anything is allocated, and a binary body is checked
// against the bytes the file really has; an ASCII body needs at least two bytes per value but
// the last, which bounds it the same way.
#ifndef VEXA_IO_PNM_H
#define VEXA_IO_PNM_H

#include "../detail/begin.h"

#include <cstdlib>
#include <cstring>

#include "../detail/math.h"
#include "file.h"

namespace vexa_library {
namespace detail {
namespace io {

// Reading position in a file's bytes.
struct cursor {
    const unsigned char* p;
    const unsigned char* end;
    bool at_end() const { return p >= end; }
};

inline bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and comments (from '#' to the end of the line).
inline void skip_blanks(cursor& c) {
    while (!c.at_end()) {
        if (is_space(*c.p)) ++c.p;
        else if (*c.p == '#') {
            while (!c.at_end() && *c.p != '\n' && *c.p != '\r') ++c.p;
        } else break;
    }
}

// Reads a decimal number after blanks into value (saturated at 2^48, far above every limit, so
// a huge number reads as too large rather than wrapping). Returns 0 when the file ends first,
// -1 when something other than a digit comes, 1 on success.
inline int read_number(cursor& c, unsigned long long& value) {
    skip_blanks(c);
    if (c.at_end()) return 0;
    if (*c.p < '0' || *c.p > '9') return -1;
    value = 0;
    while (!c.at_end() && *c.p >= '0' && *c.p <= '9') {
        value = value * 10 + (unsigned long long)(*c.p - '0');
        if (value > (1ULL << 48)) value = 1ULL << 48;
        ++c.p;
    }
    return 1;
}

// Reads one header number or fails with the reason naming it.
inline unsigned long long header_number(const char* who, const char* filename, cursor& c, const char* what) {
    unsigned long long value = 0;
    const int r = read_number(c, value);
    if (r == 0) fail(who, filename, "is truncated: its header ends before the %s.", what);
    if (r < 0) fail(who, filename, "has a malformed header: the %s is not a number.", what);
    return value;
}

// Checks a PNM maximum value and gives the bytes per sample it implies.
inline unsigned int bytes_for_maxval(const char* who, const char* filename, unsigned long long maxval) {
    if (maxval == 0 || maxval > 65535) fail(who, filename, "has the maximum value %llu, outside 1 to 65535.", maxval);
    return maxval < 256 ? 1 : 2;
}

// Binary samples may exceed a maximum value other than 255 or 65535: such a file is damaged.
template <typename T>
inline void check_maxval(const char* who, const char* filename, const Vexa<T>& img, unsigned long long maxval) {
    if (maxval == 255 || maxval == 65535) return;
    for (const T* p = img.data + img.size(); p > img.data;) {
        const T v = *(--p);
        if ((unsigned long long)v > maxval)
            fail(who, filename, "holds the value %llu, above its maximum value %llu.", (unsigned long long)v, maxval);
    }
}

// Checks that a binary body of count samples of bytes each is present after the header.
inline void check_body(const char* who, const char* filename, const cursor& c, unsigned long long count,
                       unsigned int bytes) {
    const unsigned long long need = count * bytes, have = (unsigned long long)(c.end - c.p);
    if (have < need) fail(who, filename, "is truncated: its pixel data hold %llu of %llu bytes.", have, need);
}

// The header's single white-space byte before a binary body.
inline void end_of_header(const char* who, const char* filename, cursor& c) {
    if (c.at_end()) fail(who, filename, "is truncated: it ends after its header.");
    if (!is_space(*c.p)) fail(who, filename, "has a malformed header: no white space before the pixel data.");
    ++c.p;
}

// PFM: "PF" (RGB) or "Pf" (grey), the width and height, a scale whose sign gives the byte order
// (negative: little endian; its size is ignored), then 32-bit floats, rows from the bottom up.
template <typename T>
inline void decode_pfm(const char* who, const char* filename, const unsigned char* data, std::size_t size,
                       Vexa<T>& out) {
    cursor c{data + 2, data + size};
    const unsigned int channels = data[1] == 'F' ? 3 : 1;
    const unsigned long long w = header_number(who, filename, c, "width");
    const unsigned long long h = header_number(who, filename, c, "height");
    skip_blanks(c);
    char text[64];
    std::size_t n = 0;
    while (!c.at_end() && !is_space(*c.p) && n + 1 < sizeof(text)) text[n++] = (char)*c.p++;
    text[n] = 0;
    if (c.at_end()) fail(who, filename, "is truncated: its header ends before the scale.");
    char* stop = nullptr;
    const double scale = std::strtod(text, &stop);
    if (!n || *stop || !(scale != 0) || !detail::is_finite(scale))
        fail(who, filename, "has a malformed header: the scale '%s' is not a non-zero number.", text);
    end_of_header(who, filename, c);
    check_dimensions(who, filename, w, h, channels);
    check_body(who, filename, c, w * h * channels, 4);
    Vexa<T> img((unsigned int)w, (unsigned int)h, 1, channels);
    const bool little = scale < 0;
    const std::size_t plane = (std::size_t)w * h;
    const unsigned char* src = c.p;
    for (unsigned long long y = h; y-- > 0;)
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
    deliver(img, out);
}

// PAM: "P7", then lines of WIDTH, HEIGHT, DEPTH (the channel count), MAXVAL, optional TUPLTYPE
// and comments, ended by ENDHDR; the body is binary.
template <typename T>
inline void decode_pam(const char* who, const char* filename, const unsigned char* data, std::size_t size,
                       Vexa<T>& out) {
    cursor c{data + 2, data + size};
    unsigned long long w = 0, h = 0, d = 0, maxval = 0;
    bool has_w = false, has_h = false, has_d = false, has_m = false;
    for (;;) {
        skip_blanks(c);
        if (c.at_end()) fail(who, filename, "is truncated: its header ends before ENDHDR.");
        const unsigned char* start = c.p;
        while (!c.at_end() && !is_space(*c.p)) ++c.p;
        const std::size_t length = (std::size_t)(c.p - start);
        auto is = [&](const char* key) { return length == std::strlen(key) && !std::memcmp(start, key, length); };
        if (is("ENDHDR")) {
            while (!c.at_end() && *c.p != '\n') ++c.p;
            if (c.at_end()) fail(who, filename, "is truncated: it ends after its header.");
            ++c.p;
            break;
        }
        if (is("WIDTH")) {
            w = header_number(who, filename, c, "width");
            has_w = true;
        } else if (is("HEIGHT")) {
            h = header_number(who, filename, c, "height");
            has_h = true;
        } else if (is("DEPTH")) {
            d = header_number(who, filename, c, "depth");
            has_d = true;
        } else if (is("MAXVAL")) {
            maxval = header_number(who, filename, c, "maximum value");
            has_m = true;
        } else if (is("TUPLTYPE")) {
            while (!c.at_end() && *c.p != '\n') ++c.p;
        } else
            fail(who, filename, "has a malformed header: unknown field '%.*s'.", (int)(length > 32 ? 32 : length),
                 (const char*)start);
    }
    if (!has_w || !has_h || !has_d || !has_m)
        fail(who, filename, "has a malformed header: %s is missing.",
             !has_w   ? "WIDTH"
             : !has_h ? "HEIGHT"
             : !has_d ? "DEPTH"
                      : "MAXVAL");
    const unsigned int bytes = bytes_for_maxval(who, filename, maxval);
    check_dimensions(who, filename, w, h, d);
    check_fits_type<T>(who, filename, bytes);
    check_body(who, filename, c, w * h * d, bytes);
    Vexa<T> img((unsigned int)w, (unsigned int)h, 1, (unsigned int)d);
    planes_from_samples(img, c.p, bytes, true);
    check_maxval(who, filename, img, maxval);
    deliver(img, out);
}

// PGM and PPM, binary or ASCII, and the other two members of the family (PAM, PFM) by their
// signature, so that any of the family's extensions opens any of its files.
template <typename T>
inline void decode_pnm(const char* who, const char* filename, const unsigned char* data, std::size_t size,
                       Vexa<T>& out) {
    if (size < 2 || data[0] != 'P' || !std::strchr("2356fF7", data[1]) || !data[1]) {
        if (size >= 2 && data[0] == 'P' && (data[1] == '1' || data[1] == '4'))
            fail(who, filename, "is a bitmap (PBM), which is not supported.");
        fail(who, filename, "is not a PNM, PAM or PFM file (bad signature).");
    }
    if (data[1] == 'f' || data[1] == 'F') return decode_pfm(who, filename, data, size, out);
    if (data[1] == '7') return decode_pam(who, filename, data, size, out);
    const bool ascii = data[1] == '2' || data[1] == '3';
    const unsigned int channels = data[1] == '2' || data[1] == '5' ? 1 : 3;
    cursor c{data + 2, data + size};
    if (!c.at_end() && !is_space(*c.p) && *c.p != '#') fail(who, filename, "is not a PNM file (bad signature).");
    const unsigned long long w = header_number(who, filename, c, "width");
    const unsigned long long h = header_number(who, filename, c, "height");
    const unsigned long long maxval = header_number(who, filename, c, "maximum value");
    const unsigned int bytes = bytes_for_maxval(who, filename, maxval);
    check_dimensions(who, filename, w, h, channels);
    check_fits_type<T>(who, filename, bytes);
    const unsigned long long count = w * h * channels;
    if (!ascii) {
        end_of_header(who, filename, c);
        check_body(who, filename, c, count, bytes);
        Vexa<T> img((unsigned int)w, (unsigned int)h, 1, channels);
        planes_from_samples(img, c.p, bytes, true);
        check_maxval(who, filename, img, maxval);
        return deliver(img, out);
    }
    // Every ASCII value but the last takes a digit and a separator.
    if ((unsigned long long)(c.end - c.p) < 2 * count - 1)
        fail(who, filename, "is truncated: its pixel data are too short for %llu values.", count);
    Vexa<T> img((unsigned int)w, (unsigned int)h, 1, channels);
    const std::size_t plane = (std::size_t)w * h;
    for (std::size_t i = 0; i < plane; ++i)
        for (unsigned int k = 0; k < channels; ++k) {
            unsigned long long v = 0;
            const int r = read_number(c, v);
            if (r == 0)
                fail(who, filename, "is truncated: its pixel data end after %llu values.",
                     (unsigned long long)(i * channels + k));
            if (r < 0)
                fail(who, filename, "has a malformed value after %llu values.", (unsigned long long)(i * channels + k));
            if (v > maxval) fail(who, filename, "holds the value %llu, above its maximum value %llu.", v, maxval);
            img.data[i + k * plane] = (T)v;
        }
    deliver(img, out);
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
        samples_from_planes(img, out.data + length, bytes, true);
        return;
    }
    // At most five digits and one separator per value; lines stay within 70 characters.
    out.allocate((std::size_t)length + count * 6 + 1);
    std::memcpy(out.data, header, (std::size_t)length);
    char* const start = (char*)out.data + length;
    char* p = start;
    char* line = p;
    const std::size_t plane = (std::size_t)img.width * img.height;
    for (std::size_t i = 0; i < plane; ++i)
        for (unsigned int k = 0; k < img.dim; ++k) {
            char number[8];
            const std::size_t n = (std::size_t)(write_decimal(number, to_sample(img.data[i + k * plane])) - number);
            if (p != line) {
                if ((std::size_t)(p - line) + 1 + n > 70) {
                    *p++ = '\n';
                    line = p;
                } else *p++ = ' ';
            }
            std::memcpy(p, number, n);
            p += n;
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
    unsigned char* dst = out.data + length;
    const std::size_t plane = (std::size_t)img.width * img.height;
    for (std::size_t y = img.height; y-- > 0;)
        for (std::size_t x = 0; x < img.width; ++x)
            for (unsigned int k = 0; k < img.dim; ++k, dst += 4) {
                const float v = (float)img.data[x + y * img.width + k * plane];
                unsigned int bits;
                std::memcpy(&bits, &v, 4);
                dst[0] = (unsigned char)bits;
                dst[1] = (unsigned char)(bits >> 8);
                dst[2] = (unsigned char)(bits >> 16);
                dst[3] = (unsigned char)(bits >> 24);
            }
}

}  // namespace io
}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
