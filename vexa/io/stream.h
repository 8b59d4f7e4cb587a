// The fast road for the most common files, binary PGM and PPM (P5, P6) with a maximum value of
// 255 or 65535: the header is read first, then the pixel data go in chunks of about 128 KiB,
// each read (pread) into a buffer that stays in the processor's cache and split from there
// straight into the planes of the new image (8-bit grey into unsigned char is read straight into
// its plane). The whole file is never held in memory, and the values are copied once. Every
// other file, and every file whose header this road does not recognise at once (comments, an odd
// maximum value, a body shorter than the header says), takes the general decoder of pnm.h, which
// gives the exact message.
//
// Large files are read by the library's worker threads (detail/threads.h, at most
// vexa::max_threads() of them), each taking whole chunks at their own offsets; a file of less
// than some 0.2 ms of work (about 3 MB) stays on the calling thread. The file is not mapped into
// memory: a file truncated by another program while mapped would stop this one with SIGBUS,
// where a read just ends early and gives the message of a truncated file. Each chunk of the
// image is filled by the same code whichever thread reads it, so the image does not depend on
// the thread count; an error is reported as the first one in file order, as one thread reading
// from the start would report it.
#ifndef VEXA_IO_STREAM_H
#define VEXA_IO_STREAM_H

#include "../detail/begin.h"

#include "../detail/owned.h"
#include "../detail/threads.h"
#include "../simd/simd.h"
#include "file.h"
#include "pnm.h"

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

// The tables of the split (see detail/kernels/rgb8_split.h), each 16-byte lane twice (one load
// fills both lanes of an AVX2 vector): rgb8_masks[k] keeps the bytes j of a lane with
// j % 3 == k; rgb8_order[ch][p] is the lane byte that holds channel ch of pixel p once the masks
// have gathered the channel, (3 p + ch) % 16.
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

// The split's kernels, at the levels with a byte shuffle.
namespace rgb8_kernels {
#define VEXA_SIMD_BODY "../detail/kernels/rgb8_split.h"
#define VEXA_SIMD_LEVELS (VEXA_SIMD_SSSE3_BIT | VEXA_SIMD_AVX2_BIT)
#include "../simd/instantiate.h"
}  // namespace rgb8_kernels

// Splits the first pixels of src into r, g and b with the vector forms of `level` and below;
// returns how many it split, the rest being the caller's.
inline std::size_t split_rgb8_vector(simd_level level, const unsigned char* src, std::size_t count, unsigned char* r,
                                     unsigned char* g, unsigned char* b) {
    return vexa::run_levels<rgb8_kernels::levels>(level, std::size_t(0), [&](auto tag, std::size_t i) {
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

// Reads n bytes of fd at offset into `to`. Returns how many it read before the end of the file
// (n when it read them all), or -1 with errno set on an error.
inline long long read_at(int fd, unsigned char* to, std::size_t n, unsigned long long offset) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t k = ::pread(fd, to + got, n - got, (off_t)(offset + got));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return -1;
        if (k == 0) break;
        got += (std::size_t)k;
    }
    return (long long)got;
}

// The pixel data go in chunks of at most this many bytes: whole pixels, a multiple of 32 of them
// (a step of every vector form), in a buffer small enough to stay in the processor's cache
// between its read and its split (and below the size from which malloc maps fresh pages).
constexpr std::size_t pnm_chunk_bytes = 1 << 17;

// The cost of the body for the thread pool (detail::parallel_for), whose units are about a
// nanosecond of one thread: reading and splitting take about one unit per this many bytes.
constexpr unsigned long long pnm_bytes_per_work_unit = 14;

// What a chunk's read found when it could not read the chunk whole.
struct chunk_fault {
    bool failed;
    int error;                // errno, or 0 for the end of the file
    unsigned long long held;  // then: the bytes of pixel data the file holds
};

// Everything the parts of one body's read share; each part reads and splits its chunks.
template <typename T> struct body_reader {
    int fd;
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
            const long long got = read_at(fd, to, want, offset + (unsigned long long)start * pixel_bytes);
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

// Loads a simple binary PGM or PPM into out, or returns false (having read nothing into out)
// when the file is anything else, for the general decoder. Errors it finds are thrown as there.
template <typename T> inline bool load_simple_pnm(const char* who, const char* filename, Vexa<T>& out) {
    descriptor file(::open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) return false;
    struct stat st;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    unsigned char head[512];
    const long long got = read_at(file.fd, head, sizeof(head), 0);
    if (got < 0) return false;
    simple_header h;
    if (!parse_simple_header(head, (std::size_t)got, h)) return false;
    const unsigned int bytes = h.maxval > 255 ? 2 : 1;
    check_dimensions(who, filename, h.width, h.height, h.channels);
    check_fits_type<T>(who, filename, bytes);
    const unsigned long long pixels = h.width * h.height, pixel_bytes = (unsigned long long)h.channels * bytes;
    const unsigned long long body = pixels * pixel_bytes;
    if ((unsigned long long)st.st_size < h.length + body) return false;  // truncated: the general message
    Vexa<T> img((unsigned int)h.width, (unsigned int)h.height, 1, h.channels);
    const simd_level level = choose_level();
    if (body <= (unsigned long long)got - h.length) {
        // A small file: the first read brought all of it.
        split_pixels(img, 0, (std::size_t)pixels, head + h.length, bytes, level);
        deliver(img, out);
        return true;
    }
    const std::size_t chunk_pixels = pnm_chunk_bytes / (std::size_t)pixel_bytes / 32 * 32;
    const std::size_t chunks = (std::size_t)((pixels + chunk_pixels - 1) / chunk_pixels);
    detail::owned<chunk_fault[]> faults(new chunk_fault[chunks]());
    const body_reader<T> reader{file.fd,   h.length,        (std::size_t)pixels, chunk_pixels, (unsigned int)pixel_bytes,
                                bytes,     level,           &img,                faults.get()};
    parallel_for(chunks, (std::size_t)(body / pnm_bytes_per_work_unit),
                 [&reader](std::size_t first, std::size_t last) { reader.read(first, last); });
    for (std::size_t k = 0; k < chunks; ++k) {
        if (!faults[k].failed) continue;
        if (faults[k].error) fail(who, filename, "cannot be read (%s).", std::strerror(faults[k].error));
        fail(who, filename, "is truncated: its pixel data hold %llu of %llu bytes.", faults[k].held, body);
    }
    deliver(img, out);
    return true;
}

}  // namespace io
}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
