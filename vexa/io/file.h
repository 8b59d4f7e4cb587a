// The file layer under every format: the reading context every decoder reads a file through
// (reader), saving a file without ever leaving a damaged or partial one behind, the format
// names, the size limit of loaded images and the checks of what a load gives and a save takes.
// The conversion of pixel values to and from a file's samples is samples.h.
//
// A new decoder takes a `reader&` and the image to fill: it reads the header with read(),
// get() or peek() (or lends the buffer to its library through fill(), next and end), checks the
// declared size with check_dimensions() before it allocates anything, reports damage with
// fail() (fail_short() for data that end early), and hands rows to split_pixels (samples.h).
//
// Nothing here uses X: a program that only reads and writes images needs no display.
#ifndef VEXA_IO_FILE_H
#define VEXA_IO_FILE_H

#include "../detail/begin.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "../core/exception.h"
#include "../image/image.h"

/// @def vexa_file_max_values
/// The largest number of values (width x height x channels) that loading a file may create,
/// checked from the file's header before anything is allocated. Defaults to 2^28 (268435456:
/// an 8192 x 8192 RGBA picture, 1 GiB as float). Define it before including the library to
/// allow larger files or to refuse smaller ones.
#ifndef vexa_file_max_values
#define vexa_file_max_values 268435456ULL
#endif

namespace vexa_library {
namespace vexa {

/// The largest number of values (width x height x channels) a loaded file may declare; see
/// vexa_file_max_values. A file declaring more is refused with a VexaIOException before any
/// allocation.
constexpr unsigned long long file_max_values = (unsigned long long)(vexa_file_max_values);

/// The default JPEG quality of save() (1 = smallest file, 100 = best picture).
constexpr int jpeg_default_quality = 90;

/// The zlib level of a PNG save at the default quality (-1), which also filters every row by
/// SUB and uses zlib's run-length strategy: of the choices measured on 1920x1080 pictures (photo-
/// like, smooth, graphics), the one as fast as the fastest peer's default with files of the same
/// size, several times faster than level 6 (about 40 ms against 390 ms) and, on pictures with
/// noise, no larger. An explicit level (0 = none and fastest, 9 = smallest file) keeps libpng's
/// choice of filter per row and zlib's default strategy.
constexpr int png_default_level = 1;

}  // namespace vexa

namespace detail {
namespace io {

// The formats load() and save() know. The ASCII forms of the PNM family are chosen only by an
// explicit format name; every extension of the family means its binary form.
enum class file_format {
    unknown,
    pgm,
    ppm,
    pnm,
    pam,
    pfm,
    png,
    jpeg,
    bmp,
    tiff,
    webp,
    pgm_ascii,
    ppm_ascii,
    pnm_ascii,
    tiff_none,
    tiff_lzw,
    tiff_deflate,
    tiff_packbits,
    webp_lossless,
    jpeg_444,
    jpeg_422,
    jpeg_420
};

// Whether a format is TIFF, whatever its compression.
inline bool is_tiff(file_format f) {
    return f == file_format::tiff || f == file_format::tiff_none || f == file_format::tiff_lzw ||
           f == file_format::tiff_deflate || f == file_format::tiff_packbits;
}

// Whether this build reads and writes PNG and JPEG (their macros, defined before the library is
// included).
#ifdef vexa_use_png
constexpr bool png_compiled = true;
#else
constexpr bool png_compiled = false;
#endif
#ifdef vexa_use_jpeg
constexpr bool jpeg_compiled = true;
#else
constexpr bool jpeg_compiled = false;
#endif
#ifdef vexa_use_tiff
constexpr bool tiff_compiled = true;
#else
constexpr bool tiff_compiled = false;
#endif
#ifdef vexa_use_webp
constexpr bool webp_compiled = true;
#else
constexpr bool webp_compiled = false;
#endif

// A name of a format: an extension, or for the ASCII forms a name that is only given explicitly.
struct format_name {
    const char* name;
    file_format format;
    bool extension;  // also chosen by a file's extension (and so listed in the messages)
    bool compiled;   // part of this build
};

// Every name load() and save() know, in the order the messages list them.
inline constexpr format_name format_names[] = {
    {"pgm", file_format::pgm, true, true},
    {"ppm", file_format::ppm, true, true},
    {"pnm", file_format::pnm, true, true},
    {"pam", file_format::pam, true, true},
    {"pfm", file_format::pfm, true, true},
    {"png", file_format::png, true, png_compiled},
    {"jpg", file_format::jpeg, true, jpeg_compiled},
    {"jpeg", file_format::jpeg, true, jpeg_compiled},
    {"jpe", file_format::jpeg, true, jpeg_compiled},
    {"bmp", file_format::bmp, true, true},
    {"tif", file_format::tiff, true, tiff_compiled},
    {"tiff", file_format::tiff, true, tiff_compiled},
    {"webp", file_format::webp, true, webp_compiled},
    {"pgm-ascii", file_format::pgm_ascii, false, true},
    {"ppm-ascii", file_format::ppm_ascii, false, true},
    {"pnm-ascii", file_format::pnm_ascii, false, true},
    {"tiff-none", file_format::tiff_none, false, tiff_compiled},
    {"tiff-lzw", file_format::tiff_lzw, false, tiff_compiled},
    {"tiff-deflate", file_format::tiff_deflate, false, tiff_compiled},
    {"tiff-packbits", file_format::tiff_packbits, false, tiff_compiled},
    {"webp-lossless", file_format::webp_lossless, false, webp_compiled},
    {"jpeg-444", file_format::jpeg_444, false, jpeg_compiled},
    {"jpeg-422", file_format::jpeg_422, false, jpeg_compiled},
    {"jpeg-420", file_format::jpeg_420, false, jpeg_compiled},
};

// The format of a name ("png", "JPG", "pgm-ascii", ...), compared without regard to case. A
// format this build leaves out is still known (its load or save says what it needs).
inline file_format format_from_name(const char* name) {
    if (!name) return file_format::unknown;
    for (const format_name& e : format_names) {
        std::size_t k = 0;
        for (; e.name[k] && name[k]; ++k) {
            char c = name[k];
            if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
            if (c != e.name[k]) break;
        }
        if (!e.name[k] && !name[k]) return e.format;
    }
    return file_format::unknown;
}

// The names every "unknown format" message lists: the extensions of the formats this build
// includes, as "pgm, ppm, pnm, pam, pfm, png, jpg, jpeg, jpe" (extensions true), or the names that
// are only given explicitly, as "pgm-ascii, ppm-ascii, pnm-ascii" (extensions false).
inline const char* known_formats(bool extensions = true) {
    struct list {
        char text[256] = "";
        explicit list(bool wanted) {
            std::size_t n = 0;
            for (const format_name& e : format_names)
                if (e.extension == wanted && e.compiled && n < sizeof(text))
                    n += (std::size_t)std::snprintf(text + n, sizeof(text) - n, "%s%s", n ? ", " : "", e.name);
        }
    };
    static const list by_extension(true), by_name(false);
    return extensions ? by_extension.text : by_name.text;
}

// The extension of a file name (the text after the last dot of its last component), or the
// empty string when it has none.
inline const char* extension_of(const char* filename) {
    const char* slash = std::strrchr(filename, '/');
    const char* base = slash ? slash + 1 : filename;
    const char* dot = std::strrchr(base, '.');
    return dot && dot != base ? dot + 1 : "";
}

// Throws VexaIOException with "<who> : File '<filename>' <reason>", the reason formatted
// printf-style. who is the failing member, as in "Vexa<float>::load()".
struct io_reason {
    char text[768];
};
[[noreturn]] inline void fail_with(const char* who, const char* filename, const io_reason& reason) {
    throw VexaIOException("%s : File '%s' %s", who, filename, reason.text);
}
[[noreturn]] inline void fail(const char* who, const char* filename, const char* format, ...) {
    io_reason reason;
    std::va_list ap;
    va_start(ap, format);
    detail::format_bounded(reason.text, sizeof(reason.text), format, ap);
    va_end(ap);
    fail_with(who, filename, reason);
}

// The format a load or save uses: the explicit name when given, else the file's extension.
inline file_format choose_format(const char* who, const char* filename, const char* format) {
    const char* name = format ? format : extension_of(filename);
    const file_format f = format_from_name(name);
    if (f == file_format::unknown) {
        if (format)
            fail(who, filename, ": unknown format '%s' (known: %s, and %s).", format, known_formats(),
                 known_formats(false));
        if (!*name) fail(who, filename, "has no extension to choose a format by (known: %s).", known_formats());
        fail(who, filename, "has the unknown extension '%s' (known: %s).", name, known_formats());
    }
    return f;
}

// A block of bytes from malloc: file contents, encoded files, interleaved rows. Not
// initialised on allocation; released by its destructor.
struct byte_buffer {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    byte_buffer() = default;
    byte_buffer(const byte_buffer&) = delete;
    byte_buffer& operator=(const byte_buffer&) = delete;
    ~byte_buffer() { std::free(data); }
    // Makes room for n bytes (their values undefined); throws std::bad_alloc when it cannot.
    void allocate(std::size_t n) {
        std::free(data);
        data = (unsigned char*)std::malloc(n ? n : 1);
        size = 0;
        if (!data) throw std::bad_alloc();
        size = n;
    }
    // Takes over a block that malloc gave (an encoder's output).
    void adopt(unsigned char* block, std::size_t n) {
        std::free(data);
        data = block;
        size = n;
    }
};

// Closes a descriptor when it goes out of scope.
struct descriptor {
    int fd;
    explicit descriptor(int f) : fd(f) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// ---- Reading: one context per load ---------------------------------------------------------

// The bytes a reading context asks the system for at a time, and at its first read.
constexpr std::size_t read_buffer_bytes = 64 << 10;
constexpr std::size_t first_read_bytes = 4 << 10;

// The reading context of one load, which every decoder reads through: who is loading and the
// file's name (for the messages), the value limit, and the bytes, taken from the file through a
// buffer of read_buffer_bytes, or from memory (the fuzz targets and the tests decode bytes that
// are no file). The whole file is never held: a decoder's memory is bounded by the image it
// builds, whatever the file's size.
//
// A decoder reads in one of three ways, which may be mixed:
// - read(), get() and peek() take bytes in order; skip() passes over bytes unread;
// - fill() and the window [next, end) lend the buffered bytes themselves (for a library that
//   wants a pointer to input, such as libjpeg's source manager): a decoder consumes them by
//   moving next, and they stay valid until the next call that reads;
// - read_at() reads at an offset without moving the position, from any thread at once (the
//   parallel body of a binary PNM file).
// Nothing here throws but fail(), open and check_dimensions(): a short read is a count smaller
// than asked for, and error() tells a read error (errno) from the end of the file (0), so the
// reads may run inside a C library's callbacks.
class reader {
  public:
    const char* const who;       // the failing member in messages, as "Vexa<float>::load()"
    const char* const filename;  // the file's name in messages
    // The largest number of values an image read here may have (vexa::file_max_values).
    unsigned long long max_values = vexa::file_max_values;
    // The reduction a decoder may do itself while decoding (VexaLoadOptions::reduce), and
    // whether it did.
    unsigned int reduce = 1;
    bool reduced = false;
    // Set by check_fits_type() when the file holds 16-bit values.
    mutable bool sixteen_bits = false;
    // Whether a decoder should look for the picture's orientation (VexaLoadOptions::orient), and
    // the one it found: an EXIF orientation, 1 (as stored) to 8.
    bool orient = false;
    unsigned int orientation = 1;
    // The buffered bytes not yet consumed.
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;

    // Opens a file: a missing or unreadable one, a directory, a device or a FIFO is a
    // VexaIOException naming it.
    // buffer_bytes is the size of each read from the file.
    reader(const char* who_, const char* filename_, std::size_t buffer_bytes = read_buffer_bytes)
        : who(who_), filename(filename_) {
        file_.fd = ::open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (file_.fd < 0) fail("cannot be opened for reading (%s).", std::strerror(errno));
        struct stat st;
        if (::fstat(file_.fd, &st) != 0) fail("cannot be read (%s).", std::strerror(errno));
        if (!S_ISREG(st.st_mode)) fail("is not a regular file.");
        size_ = (unsigned long long)st.st_size;
        buffer_.allocate(buffer_bytes);
    }
    // Reads size bytes of memory, which must outlive the reader.
    reader(const char* who_, const char* filename_, const unsigned char* data, std::size_t size)
        : who(who_), filename(filename_), next(data), end(data + size), memory_(data), size_(size), offset_(size) {}
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;

    // Bytes consumed so far: the offset in the file of the next byte to read.
    unsigned long long position() const { return offset_ - (unsigned long long)(end - next); }
    // Bytes between the position and the end of the file as it was opened: what a body can hold
    // at most, for the checks before allocation (a file that grows meanwhile is read to its end).
    unsigned long long remaining() const { return size_ > position() ? size_ - position() : 0; }
    // 0 while reads succeed or end at the end of the file; errno after a read error.
    int error() const { return error_; }

    // Makes bytes available in [next, end) when none are: returns how many are there, 0 at the
    // end of the file or on an error.
    std::size_t fill() {
        if (next < end || file_.fd < 0) return (std::size_t)(end - next);
        // The first read takes only what a header needs, so that a body read by positional reads
        // (a PNM body) is not read twice in its first 64 KiB.
        const long long n = read_some(buffer_.data, offset_ ? buffer_.size : std::min(buffer_.size, first_read_bytes));
        next = end = buffer_.data;
        if (n <= 0) return 0;
        end += n;
        offset_ += (unsigned long long)n;
        return (std::size_t)n;
    }
    // The next byte, or -1 at the end (or on an error), without consuming it.
    int peek() { return fill() ? *next : -1; }
    // The next byte consumed, or -1 at the end (or on an error).
    int get() { return fill() ? *next++ : -1; }
    // Copies up to n bytes to `to`; fewer only at the end of the file or on an error.
    std::size_t read(void* to, std::size_t n) {
        unsigned char* out = (unsigned char*)to;
        std::size_t done = take_buffered(out, n);
        while (done < n && file_.fd >= 0) {
            if (n - done >= buffer_.size) {
                // A large read goes straight to its destination, not through the buffer.
                const long long k = read_some(out + done, n - done);
                if (k <= 0) break;
                offset_ += (unsigned long long)k;
                done += (std::size_t)k;
            } else {
                if (!fill()) break;
                done += take_buffered(out + done, n - done);
            }
        }
        return done;
    }
    // Passes over n bytes; returns how many it passed (fewer only at the end or on an error).
    unsigned long long skip(unsigned long long n) {
        const std::size_t buffered = (std::size_t)std::min<unsigned long long>(n, (unsigned long long)(end - next));
        next += buffered;
        unsigned long long done = buffered;
        if (done < n && file_.fd >= 0) {
            // Within the file's size the system moves the position without reading.
            const unsigned long long jump = std::min(n - done, size_ > offset_ ? size_ - offset_ : 0);
            if (jump && ::lseek(file_.fd, (off_t)jump, SEEK_CUR) >= 0) {
                offset_ += jump;
                done += jump;
            }
            while (done < n && fill()) {
                const std::size_t k =
                    (std::size_t)std::min<unsigned long long>(n - done, (unsigned long long)(end - next));
                next += k;
                done += k;
            }
        }
        return done;
    }
    // Reads n bytes at offset into `to` without moving the position, safely from several threads.
    // Returns how many it read before the end of the file (n when it read them all), or -1 with
    // errno set on an error.
    long long read_at(unsigned char* to, std::size_t n, unsigned long long offset) const {
        if (file_.fd < 0) {
            const std::size_t k = offset >= size_ ? 0 : (std::size_t)std::min<unsigned long long>(n, size_ - offset);
            if (k) std::memcpy(to, memory_ + offset, k);
            return (long long)k;
        }
        std::size_t got = 0;
        while (got < n) {
            const ssize_t k = ::pread(file_.fd, to + got, n - got, (off_t)(offset + got));
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) return -1;
            if (k == 0) break;
            got += (std::size_t)k;
        }
        return (long long)got;
    }

    // Throws VexaIOException with "<who> : File '<filename>' <reason>", the reason formatted
    // printf-style.
    [[noreturn]] void fail(const char* format, ...) const {
        io_reason reason;
        std::va_list ap;
        va_start(ap, format);
        detail::format_bounded(reason.text, sizeof(reason.text), format, ap);
        va_end(ap);
        fail_with(who, filename, reason);
    }
    // The message of a body that ends early: a read error when there was one, else `truncated`
    // (a printf format with the arguments that follow).
    [[noreturn]] void fail_short(const char* truncated, ...) const {
        if (error_) fail("cannot be read (%s).", std::strerror(error_));
        io_reason reason;
        std::va_list ap;
        va_start(ap, truncated);
        detail::format_bounded(reason.text, sizeof(reason.text), truncated, ap);
        va_end(ap);
        fail_with(who, filename, reason);
    }
    // Checks the dimensions a file declares before anything is allocated: none may be zero, and
    // width x height x channels may not exceed max_values (which also keeps the count far from
    // overflowing). width and height come from the file as 64-bit values.
    void check_dimensions(unsigned long long width, unsigned long long height, unsigned long long channels) const {
        if (!width || !height || !channels)
            fail("declares an empty image (%llu x %llu pixels, %llu channels).", width, height, channels);
        const unsigned long long limit = max_values;
        if (width > limit || height > limit || channels > limit || width * height > limit ||
            width * height * channels > limit)
            fail(
                "declares %llu x %llu pixels of %llu channels, more than the %llu values a file may hold "
                "(vexa_file_max_values).",
                width, height, channels, limit);
    }

  private:
    const unsigned char* memory_ = nullptr;  // a reader of memory: the bytes
    descriptor file_{-1};                    // a reader of a file: its descriptor (closed with it)
    unsigned long long size_ = 0;            // the file's size when opened
    unsigned long long offset_ = 0;          // the file offset just past the buffered bytes
    int error_ = 0;
    byte_buffer buffer_;

    std::size_t take_buffered(unsigned char* out, std::size_t n) {
        const std::size_t k = std::min(n, (std::size_t)(end - next));
        if (k) std::memcpy(out, next, k);
        next += k;
        return k;
    }
    long long read_some(unsigned char* to, std::size_t n) {
        for (;;) {
            const ssize_t k = ::read(file_.fd, to, n);
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) error_ = errno;
            return (long long)k;
        }
    }
};

// ---- Saving: atomic replacement --------------------------------------------------------------

// The longest path a save handles (the target, what its links lead to, its temporary file).
constexpr std::size_t save_path_room = 4096 + 256;

// The most symbolic links a save follows from the name it is given to the file it replaces.
constexpr int save_link_hops = 40;

// Whether saves write their temporary file unnamed (O_TMPFILE) where the file system offers it.
// Always true in use; the tests turn it off to exercise the named temporary files of the file
// systems without it.
inline bool& save_unnamed_temporaries() {
    static bool on = true;
    return on;
}

// The parts of a save's target: the directory its temporary file goes in ("." for a bare name,
// with its slash otherwise) and its last component.
struct save_target {
    char path[save_path_room];  // the file replaced: the name given, or where its links lead
    char dir[save_path_room];   // its directory, without the last slash ("." or "/" alike)
    const char* base;           // its last component, inside path
};

// Follows the symbolic links a save's name leads through (a chain of them, relative ones from
// their own directory) to the file the save replaces, which need not exist yet. false with errno
// set when the chain is too long (ELOOP) or a path too long (ENAMETOOLONG).
inline bool resolve_save_target(const char* filename, save_target& t) {
    if (std::snprintf(t.path, sizeof(t.path), "%s", filename) >= (int)sizeof(t.path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int hop = 0;; ++hop) {
        char link[save_path_room];
        const ssize_t n = ::readlink(t.path, link, sizeof(link) - 1);
        if (n < 0) break;  // not a link (or nothing there, or not searchable: the writes will say)
        if (hop == save_link_hops) {
            errno = ELOOP;
            return false;
        }
        link[n] = 0;
        const char* slash = std::strrchr(t.path, '/');
        const int keep = link[0] == '/' || !slash ? 0 : (int)(slash - t.path + 1);
        char next[save_path_room];
        if (std::snprintf(next, sizeof(next), "%.*s%s", keep, t.path, link) >= (int)sizeof(next)) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::memcpy(t.path, next, std::strlen(next) + 1);
    }
    const char* slash = std::strrchr(t.path, '/');
    t.base = slash ? slash + 1 : t.path;
    if (!slash) std::snprintf(t.dir, sizeof(t.dir), ".");
    else if (slash == t.path) std::snprintf(t.dir, sizeof(t.dir), "/");
    else std::snprintf(t.dir, sizeof(t.dir), "%.*s", (int)(slash - t.path), t.path);
    return true;
}

// The host's name in temporary file names (so that a save on a shared folder never takes another
// machine's live temporary file for a dead one), made safe for a file name.
inline const char* save_host() {
    static const struct host {
        char name[72] = "host";
        host() {
            char raw[65] = "";
            if (::gethostname(raw, sizeof(raw) - 1) != 0 || !raw[0]) return;
            std::size_t n = 0;
            for (const char* p = raw; *p && n + 1 < sizeof(name); ++p) name[n++] = (*p == '/' || *p == '-') ? '_' : *p;
            name[n] = 0;
        }
    } h;
    return h.name;
}

// The name of a save's temporary file, in the target's directory: hidden, and saying whose it is
// and which target it is for, as ".frame.png.vexa-HOST-PID-N.tmp" (N counts the process's saves).
// Returns false when the name would not fit.
inline bool temporary_name(const save_target& t, unsigned int n, char* out, std::size_t size) {
    const int k = std::snprintf(out, size, "%.*s.%s.vexa-%s-%llu-%u.tmp", (int)(t.base - t.path), t.path, t.base,
                                save_host(), (unsigned long long)::getpid(), n);
    return k > 0 && (std::size_t)k < size;
}

// Whether a directory entry is the temporary file of a save of target `base` on this host, and
// then the id of the process that wrote it.
inline bool parse_temporary_name(const char* entry, const char* base, unsigned long long& pid) {
    const std::size_t base_length = std::strlen(base), host_length = std::strlen(save_host());
    if (entry[0] != '.' || std::strncmp(entry + 1, base, base_length) != 0) return false;
    const char* p = entry + 1 + base_length;
    if (std::strncmp(p, ".vexa-", 6) != 0 || std::strncmp(p + 6, save_host(), host_length) != 0) return false;
    p += 6 + host_length;
    if (*p++ != '-' || *p < '0' || *p > '9') return false;
    pid = 0;
    for (; *p >= '0' && *p <= '9'; ++p) pid = pid * 10 + (unsigned long long)(*p - '0');
    if (*p++ != '-' || *p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return std::strcmp(p, ".tmp") == 0;
}

// Removes what earlier saves of the same target left when their process ended before they were
// done (killed, or stopped by a file size limit): the temporary files of this host whose process
// is gone. Those of running processes (this one included) are theirs and kept. A process id
// used again by another program after a crash keeps its file until that program ends.
inline void remove_stale_temporaries(const save_target& t) {
    DIR* d = ::opendir(t.dir);
    if (!d) return;
    const unsigned long long self = (unsigned long long)::getpid();
    while (const struct dirent* e = ::readdir(d)) {
        unsigned long long pid = 0;
        if (!parse_temporary_name(e->d_name, t.base, pid) || pid == self || pid > 0x7FFFFFFFULL) continue;
        if (::kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;  // running (or not ours to ask)
        (void)::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// Writes n bytes to fd; false with errno set when a write fails.
inline bool write_all(int fd, const void* bytes, std::size_t n) {
    const unsigned char* p = (const unsigned char*)bytes;
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= (std::size_t)w;
    }
    return true;
}

// Removes a named temporary file when a save fails before the rename.
struct temporary_file {
    const char* name;
    bool keep = false;
    explicit temporary_file(const char* n) : name(n) {}
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    ~temporary_file() {
        if (!keep && name[0]) ::unlink(name);
    }
};

// How many names a save tries for its temporary file before it gives up (a name is taken only
// by a file some other save of this process made at the same moment, or one left by a crash).
constexpr unsigned int temporary_attempts = 100;

// The number of this process's next temporary file (the N of temporary_name).
inline unsigned int next_temporary() {
    static std::atomic<unsigned int> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

// What a save writes into its temporary file: the bytes, then the old file's owner, group and
// mode when there was one.
struct saved_file {
    const void* bytes;
    std::size_t size;
    const struct stat* old;  // null for a new file

    // false with errno set when the bytes cannot be written.
    bool write_to(int fd) const {
        if (!write_all(fd, bytes, size)) return false;
        if (old) {
            // The owner first: a change of owner clears the set-id bits, which the mode restores.
            if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) (void)!::fchown(fd, old->st_uid, old->st_gid);
            (void)::fchmod(fd, old->st_mode & 07777);
        }
        return true;
    }
};

// Gives a complete unnamed file (O_TMPFILE) its temporary name, through its /proc entry (as any
// user may) or by its descriptor (which needs privileges). false when neither works.
inline bool name_unnamed_file(const save_target& t, int fd, char* name, std::size_t size) {
    char self[64];
    std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
    for (unsigned int attempt = 0; attempt < temporary_attempts; ++attempt) {
        if (!temporary_name(t, next_temporary(), name, size)) return false;
        if (::linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return true;
        int error = errno;
#ifdef AT_EMPTY_PATH
        if (error != EEXIST) {
            if (::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return true;
            error = errno;
        }
#endif
        if (error != EEXIST) return false;
    }
    return false;
}

// Writes n bytes as the file, so that the target is always either its old self or the complete
// new file, whatever fails or stops the save:
// - A symbolic link is followed (a chain of them too) and the file it leads to is replaced; the
//   link stays. A target that exists must be a regular file the process may write (the system's
//   own rule, access(W_OK): root may write any), else the save is a VexaIOException and the file
//   is left as it was.
// - The bytes go into a temporary file in the target's directory: unnamed (O_TMPFILE) where the
//   file system offers it, given a name only once complete, so that a save stopped half-way
//   leaves nothing at all; elsewhere a hidden file named after the target, the host and the
//   process (".frame.png.vexa-HOST-PID-N.tmp"). The complete file is then renamed over the
//   target, which the system does in one step.
// - A process killed during a save (kill -9, a file size limit's SIGXFSZ) can leave such a named
//   file (on file systems without O_TMPFILE, or killed between the naming and the rename): the
//   next save of the same target removes those whose process is gone.
// - An existing target's permission bits are kept, and its owner and group where the process
//   may give them (root always; another user only a group of theirs); a new file gets 0666 less
//   the umask. The new file is a new inode: other hard links to the old file keep the old
//   picture.
// The name is used only in system calls, never handed to a shell or another program.
//
// The data are not forced to the disk (no fsync): the rename protects against a program that
// fails or is stopped, the file system's own ordering against most crashes.
//
// Note that a write past a file size limit (RLIMIT_FSIZE) raises SIGXFSZ, which ends the process
// unless the program ignores that signal; ignored, the write fails and the save throws.
inline void write_file_atomically(const char* who, const char* filename, const void* bytes, std::size_t n) {
    save_target t;
    if (!resolve_save_target(filename, t))
        fail(who, filename, "cannot be written (%s); it is left as it was.", std::strerror(errno));
    struct stat old;
    const bool exists = ::stat(t.path, &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        fail(who, filename, "cannot be replaced (Is a directory); it is left as it was.");
    if (exists && !S_ISREG(old.st_mode)) fail(who, filename, "is not a regular file; it is left as it was.");
    if (exists && ::faccessat(AT_FDCWD, t.path, W_OK, AT_EACCESS) != 0)
        fail(who, filename, "cannot be written (%s); it is left as it was.", std::strerror(errno));
    remove_stale_temporaries(t);

    char name[save_path_room + 128] = "";
    temporary_file cleanup(name);
    descriptor file(-1);
    const saved_file content{bytes, n, exists ? &old : nullptr};
#ifdef O_TMPFILE
    if (save_unnamed_temporaries()) {
        file.fd = ::open(t.dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, exists ? 0600 : 0666);
        // Only a file system (or kernel) without unnamed files falls back to a named one.
        if (file.fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail(who, filename, "cannot be written: no temporary file can be created in its directory (%s).",
                 std::strerror(errno));
        if (file.fd >= 0) {
            if (!content.write_to(file.fd))
                fail(who, filename, "cannot be written (%s); it is left as it was.", std::strerror(errno));
            if (!name_unnamed_file(t, file.fd, name, sizeof(name))) {
                // No way to name it here (no /proc, no privilege): written again, named.
                ::close(file.fd);
                file.fd = -1;
                name[0] = 0;
            }
        }
    }
#endif
    if (file.fd < 0) {
        for (unsigned int attempt = 0; file.fd < 0 && attempt < temporary_attempts; ++attempt) {
            if (!temporary_name(t, next_temporary(), name, sizeof(name)))
                fail(who, filename, "cannot be written: its name is too long.");
            file.fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
            if (file.fd < 0) {
                const int error = errno;
                name[0] = 0;
                if (error != EEXIST || attempt + 1 == temporary_attempts)
                    fail(who, filename, "cannot be written: no temporary file can be created in its directory (%s).",
                         std::strerror(error));
            }
        }
        if (!content.write_to(file.fd))
            fail(who, filename, "cannot be written (%s); it is left as it was.", std::strerror(errno));
    }
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) fail(who, filename, "cannot be written (%s); it is left as it was.", std::strerror(errno));
    if (::rename(name, t.path) != 0)
        fail(who, filename, "cannot be replaced (%s); it is left as it was.", std::strerror(errno));
    cleanup.keep = true;
}

// ---- Checks of loads and saves ----------------------------------------------------------------

// An unsigned char image cannot hold 16-bit values; it refuses them rather than scaling.
template <typename T> inline void check_fits_type(const reader& r, unsigned int bytes) {
    if (bytes == 2) r.sixteen_bits = true;
    if (std::is_same<T, unsigned char>::value && bytes == 2)
        r.fail(
            "holds 16-bit values, which an unsigned char image cannot hold; load it into a Vexa<unsigned int> "
            "or a Vexa<float>.");
}

// Moves a freshly decoded image into the target: an owned target takes the buffer, a shared one
// receives the values (and fails as assign() does when they do not fit its buffer).
template <typename T> inline void deliver(Vexa<T>& decoded, Vexa<T>& target) {
    if (target.is_shared) target.assign(decoded.data, decoded.width, decoded.height, decoded.depth, decoded.dim);
    else target = static_cast<Vexa<T>&&>(decoded);
}

// Refuses what a format cannot hold: a volume, a channel count outside [lowest, highest].
template <typename T>
inline void check_savable(const char* who, const char* filename, const Vexa<T>& img, const char* format_name,
                          unsigned int lowest, unsigned int highest) {
    if (img.is_empty()) fail(who, filename, "cannot be written from an empty image.");
    if (img.depth > 1)
        fail(who, filename, "cannot hold a volume of %u slices as %s; save the slices one by one.", img.depth,
             format_name);
    if (img.dim < lowest || img.dim > highest) {
        if (lowest == highest)
            fail(who, filename, "cannot hold %u channels as %s, which holds %u.", img.dim, format_name, lowest);
        fail(who, filename, "cannot hold %u channels as %s, which holds %u to %u.", img.dim, format_name, lowest,
             highest);
    }
}

}  // namespace io
}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
