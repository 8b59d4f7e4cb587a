// The fast road for the most common files, binary PGM and PPM (P5, P6) with a maximum value of
// 255 or 65535: the header is read first, then the pixel data go through a small buffer, which
// stays in the processor's cache, straight into the planes of the new image. The whole file is
// never held in memory, and the values are copied once. Every other file, and every file whose
// header this road does not recognise at once (comments, an odd maximum value, a body shorter
// than the header says), takes the general decoder of pnm.h, which gives the exact message.
#ifndef VEXA_IO_STREAM_H
#define VEXA_IO_STREAM_H

#include "../detail/begin.h"

#include "../detail/simd.h"
#include "file.h"
#include "pnm.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define VEXA_DETAIL_IO_SSSE3 1
#endif

namespace vexa_library {
namespace detail {
namespace io {

// The header of a simple binary PGM or PPM: "P5" or "P6", then width, height and maximum value
// (255 or 65535) separated by single blanks or line feeds, without comments, then one blank.
struct simple_header {
    unsigned long long width = 0, height = 0, maxval = 0;
    unsigned int channels = 0;
    std::size_t length = 0;  // bytes up to the pixel data
};

// Whether the first bytes of a file hold such a header, whole. Never throws: anything else is
// left to the general decoder.
inline bool parse_simple_header(const unsigned char* p, std::size_t n, simple_header& h) {
    if (n < 3 || p[0] != 'P' || (p[1] != '5' && p[1] != '6')) return false;
    h.channels = p[1] == '5' ? 1 : 3;
    std::size_t i = 2;
    unsigned long long* fields[3] = {&h.width, &h.height, &h.maxval};
    for (unsigned long long* field : fields) {
        if (i >= n || !is_space(p[i])) return false;
        while (i < n && is_space(p[i])) ++i;
        if (i >= n || p[i] < '0' || p[i] > '9') return false;
        unsigned long long v = 0;
        while (i < n && p[i] >= '0' && p[i] <= '9' && v < (1ULL << 40)) v = v * 10 + (unsigned long long)(p[i++] - '0');
        *field = v;
    }
    if (i >= n || !is_space(p[i])) return false;
    h.length = i + 1;
    return h.maxval == 255 || h.maxval == 65535;
}

#ifdef VEXA_DETAIL_IO_SSSE3
inline bool cpu_has_ssse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}

// 16 RGB pixels (48 bytes) into 16 bytes of each plane: each output gathers its bytes from the
// three input vectors with one byte shuffle apiece (an index with the top bit set gives zero).
__attribute__((target("ssse3"))) inline std::size_t split_rgb8_ssse3(const unsigned char* src, std::size_t count,
                                                                     unsigned char* r, unsigned char* g,
                                                                     unsigned char* b) {
    const __m128i r0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16, src += 48) {
        const __m128i a = _mm_loadu_si128((const __m128i*)(const void*)src);
        const __m128i m = _mm_loadu_si128((const __m128i*)(const void*)(src + 16));
        const __m128i c = _mm_loadu_si128((const __m128i*)(const void*)(src + 32));
        const __m128i red =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, r0), _mm_shuffle_epi8(m, r1)), _mm_shuffle_epi8(c, r2));
        const __m128i green =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, g0), _mm_shuffle_epi8(m, g1)), _mm_shuffle_epi8(c, g2));
        const __m128i blue =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, b0), _mm_shuffle_epi8(m, b1)), _mm_shuffle_epi8(c, b2));
        _mm_storeu_si128((__m128i*)(void*)(r + i), red);
        _mm_storeu_si128((__m128i*)(void*)(g + i), green);
        _mm_storeu_si128((__m128i*)(void*)(b + i), blue);
    }
    return i;
}
#endif

// count interleaved pixels of img.dim samples into the planes of img from pixel `first` on:
// bytes of 8-bit samples, or big-endian pairs of 16-bit ones.
template <typename T>
inline void split_pixels(Vexa<T>& img, std::size_t first, std::size_t count, const unsigned char* src,
                         unsigned int bytes) {
    const unsigned int c = img.dim;
    const std::size_t plane = (std::size_t)img.width * img.height;
    T* const base = img.data + first;
    std::size_t i = 0;
    if (bytes == 1 && c == 3) {
#ifdef VEXA_DETAIL_IO_SSSE3
        if constexpr (std::is_same<T, unsigned char>::value)
            if (use_sse2() && cpu_has_ssse3())
                i = split_rgb8_ssse3(src, count, (unsigned char*)(void*)base, (unsigned char*)(void*)(base + plane),
                                     (unsigned char*)(void*)(base + 2 * plane));
#endif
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

// Loads a simple binary PGM or PPM into out, or returns false (having read nothing into out)
// when the file is anything else, for the general decoder. Errors it finds are thrown as there.
template <typename T> inline bool load_simple_pnm(const char* who, const char* filename, Vexa<T>& out) {
    descriptor file(::open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) return false;
    struct stat st;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    unsigned char head[512];
    std::size_t got = 0;
    while (got < sizeof(head)) {
        const ssize_t n = ::read(file.fd, head + got, sizeof(head) - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (std::size_t)n;
    }
    simple_header h;
    if (!parse_simple_header(head, got, h)) return false;
    const unsigned int bytes = h.maxval > 255 ? 2 : 1;
    check_dimensions(who, filename, h.width, h.height, h.channels);
    check_fits_type<T>(who, filename, bytes);
    const unsigned long long pixels = h.width * h.height, pixel_bytes = (unsigned long long)h.channels * bytes;
    if ((unsigned long long)st.st_size < h.length + pixels * pixel_bytes)
        return false;  // truncated: the general message
    Vexa<T> img((unsigned int)h.width, (unsigned int)h.height, 1, h.channels);
    // The bytes after the header that the first read brought, then whole buffers of pixels.
    constexpr std::size_t buffer_bytes = 1 << 17;
    byte_buffer buffer;
    buffer.allocate(buffer_bytes);
    std::size_t carried = got - h.length;
    std::memcpy(buffer.data, head + h.length, carried);
    const std::size_t chunk_pixels = buffer_bytes / pixel_bytes;
    std::size_t done = 0;
    while (done < pixels) {
        const std::size_t want = (std::size_t)std::min<unsigned long long>(chunk_pixels, pixels - done) * pixel_bytes;
        while (carried < want) {
            const ssize_t n = ::read(file.fd, buffer.data + carried, want - carried);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(who, filename, "cannot be read (%s).", std::strerror(errno));
            if (n == 0)
                fail(who, filename, "is truncated: its pixel data hold %llu of %llu bytes.",
                     (unsigned long long)(done * pixel_bytes + carried), pixels * pixel_bytes);
            carried += (std::size_t)n;
        }
        const std::size_t count = want / pixel_bytes;
        split_pixels(img, done, count, buffer.data, bytes);
        done += count;
        // A first read larger than one chunk (a tiny image) leaves nothing over: the image is full.
        carried = 0;
    }
    deliver(img, out);
    return true;
}

}  // namespace io
}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
