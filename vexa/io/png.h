// PNG through libpng, when vexa_use_png is defined before the library is included (the CMake
// option VEXA_USE_PNG defines it and links libpng; by hand: -Dvexa_use_png ... -lpng, Debian
// package libpng-dev). 8 and 16 bits per value; grey, grey and alpha, RGB and RGBA; palette
// files and files of fewer than 8 bits are expanded (a palette with transparency to RGBA).
// Values are the file's samples as they are: no gamma or colour-space conversion.
//
// libpng reports errors through a callback that must not return. Here it jumps back (longjmp)
// to the function that called setjmp; those functions hold nothing with a destructor and call
// one worker each, so no C++ object is ever skipped, and the C++ caller throws afterwards.
// Damage is an error: a chunk CRC mismatch (critical or ancillary), a zlib error, a file that
// ends early, anything after the last row that is not well formed up to IEND.
//
// The file is read through the load's reading context (file.h), a few kilobytes at a time. Only
// the chunks the pixels need are handed to libpng's handlers (IHDR, PLTE, tRNS, IDAT, IEND);
// every other chunk (text, colour profiles, ...) is passed over unread but for its CRC, so no
// length field makes libpng allocate for it. The declared size is checked against the value
// limit right after the header chunks, before libpng allocates its rows.
#ifndef VEXA_IO_PNG_H
#define VEXA_IO_PNG_H

#include "../detail/begin.h"

#include "file.h"
#include "samples.h"

#ifdef vexa_use_png
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#endif

namespace vexa_library {
namespace detail {
namespace io {

// The message of every PNG operation without the library.
[[noreturn]] inline void png_unavailable(const char* who, const char* filename) {
    fail(who, filename,
         "is a PNG file, which needs the PNG library: define vexa_use_png before including the library and link "
         "with -lpng (Debian package libpng-dev), or configure with -DVEXA_USE_PNG=ON.");
}

#ifdef vexa_use_png

// What the callbacks share with the calling function: the bytes read or written, and where to
// jump with which message on an error.
struct png_session {
    reader* source;         // reading: the load's reading context
    unsigned char* output;  // writing: malloc'd, grown as needed, of `size` bytes
    std::size_t size;
    std::size_t capacity;
    char message[256];
    std::jmp_buf jump;
};

extern "C" {
inline void vexa_png_error(png_structp png, png_const_charp text) {
    png_session* s = (png_session*)png_get_error_ptr(png);
    std::snprintf(s->message, sizeof(s->message), "%s", text ? text : "unknown error");
    std::longjmp(s->jump, 1);
}
// Warnings are about recoverable oddities (unknown chunks, ignored profiles); damage is an
// error through the CRC settings below, so warnings are not shown.
inline void vexa_png_warning(png_structp, png_const_charp) {}
inline void vexa_png_read(png_structp png, png_bytep out, png_size_t n) {
    png_session* s = (png_session*)png_get_io_ptr(png);
    if (s->source->read(out, n) != n) png_error(png, s->source->error() ? "read error" : "the file ends early");
}
inline void vexa_png_write(png_structp png, png_bytep in, png_size_t n) {
    png_session* s = (png_session*)png_get_io_ptr(png);
    if (n > s->capacity - s->size) {
        std::size_t c = s->capacity ? s->capacity : 65536;
        while (c - s->size < n) c *= 2;
        unsigned char* grown = (unsigned char*)std::realloc(s->output, c);
        if (!grown) png_error(png, "out of memory");
        s->output = grown;
        s->capacity = c;
    }
    std::memcpy(s->output + s->size, in, n);
    s->size += n;
}
inline void vexa_png_flush(png_structp) {}
}

// The most libpng may allocate for one chunk. Only the chunks the pixels need are read (IHDR,
// PLTE, tRNS, IDAT, IEND); every other chunk is passed over unread (its CRC still checked), so
// this only bounds what a damaged length could ask for.
constexpr std::size_t png_chunk_room = 1 << 20;

// The layout of the rows libpng will deliver after its expansions.
struct png_layout {
    png_uint_32 width, height;
    unsigned int channels, bytes;  // samples per pixel, bytes per sample
    int passes;                    // 1, or 7 for an interlaced file (read pass by pass)
};

// Owns the read or write structures of libpng.
struct png_handle {
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool writing = false;
    png_handle() = default;
    png_handle(const png_handle&) = delete;
    png_handle& operator=(const png_handle&) = delete;
    ~png_handle() {
        if (writing) png_destroy_write_struct(&png, info ? &info : nullptr);
        else if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

inline void png_read_info_work(png_session& s, png_handle& h) {
    png_set_read_fn(h.png, &s, vexa_png_read);
    png_set_sig_bytes(h.png, 8);
    png_set_crc_action(h.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is skipped unread: text, profiles and the
    // like are not used, and a length field of up to 2 GiB in one of them can then allocate
    // nothing.
    png_set_keep_unknown_chunks(h.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(h.png, h.info);
}

// Reads the chunks up to the first IDAT; false with s.message on an error. Nothing sized by the
// picture is allocated yet.
inline bool png_read_info_chunks(png_session& s, png_handle& h) {
    if (setjmp(s.jump)) return false;
    png_read_info_work(s, h);
    return true;
}

// The samples per pixel the rows will have after the expansions png_expand sets.
inline unsigned int png_expanded_channels(png_handle& h) {
    const int color = png_get_color_type(h.png, h.info);
    const unsigned int alpha = png_get_valid(h.png, h.info, PNG_INFO_tRNS) ? 1 : 0;
    switch (color) {
    case PNG_COLOR_TYPE_GRAY: return 1 + alpha;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 3 + alpha;  // RGB and palette
    }
}

inline void png_expand_work(png_handle& h, png_layout& layout) {
    const int color = png_get_color_type(h.png, h.info), depth = png_get_bit_depth(h.png, h.info);
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(h.png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(h.png);
    if (png_get_valid(h.png, h.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(h.png);
    // Interlaced files are read as their seven reduced pictures, each pixel put straight where it
    // belongs (libpng's own interlace handling would need the whole picture in a buffer).
    layout.passes = png_get_interlace_type(h.png, h.info) == PNG_INTERLACE_ADAM7 ? 7 : 1;
    png_read_update_info(h.png, h.info);
    layout.width = png_get_image_width(h.png, h.info);
    layout.height = png_get_image_height(h.png, h.info);
    layout.channels = png_get_channels(h.png, h.info);
    layout.bytes = png_get_bit_depth(h.png, h.info) == 16 ? 2 : 1;
}

// Sets the expansions (palette to RGB, small grey to 8 bits, transparency to alpha; 16-bit
// samples stay big endian, as split_pixels takes them) and gives the rows' layout; false with
// s.message on an error. libpng allocates its row buffers here, so the declared size is checked
// before.
inline bool png_expand(png_session& s, png_handle& h, png_layout& layout) {
    if (setjmp(s.jump)) return false;
    png_expand_work(h, layout);
    return true;
}

// Where the rows go, one at a time, as they are read: row y of pass `pass` (-1 for a file
// without interlacing, whose rows are the picture's).
struct png_row_sink {
    void (*take)(void* context, int pass, png_uint_32 y, const unsigned char* row);
    void* context;
};

inline void png_stream_rows_work(png_handle& h, const png_layout& layout, unsigned char* row, png_row_sink sink) {
    if (layout.passes == 1)
        for (png_uint_32 y = 0; y < layout.height; ++y) {
            png_read_row(h.png, row, nullptr);
            sink.take(sink.context, -1, y, row);
        }
    else
        for (int pass = 0; pass < 7; ++pass) {
            // libpng skips the passes that hold no pixel of a small picture.
            if (!PNG_PASS_COLS(layout.width, pass)) continue;
            const png_uint_32 rows = PNG_PASS_ROWS(layout.height, pass);
            for (png_uint_32 y = 0; y < rows; ++y) {
                png_read_row(h.png, row, nullptr);
                sink.take(sink.context, pass, y, row);
            }
        }
    png_read_end(h.png, nullptr);
}

// Reads the rows (of every pass) into one row's buffer, each handed to the sink (which holds
// nothing with a destructor either), and the chunks up to IEND.
inline bool png_stream_rows(png_session& s, png_handle& h, const png_layout& layout, unsigned char* row,
                            png_row_sink sink) {
    if (setjmp(s.jump)) return false;
    png_stream_rows_work(h, layout, row, sink);
    return true;
}

// Puts a row of the file's samples (16-bit ones big endian) into the planes of img: a row of
// the picture through the one converter of every decoder (its vector form for 8-bit RGB into
// unsigned char), a row of an interlaced pass pixel by pixel to the places the pass covers.
template <typename T> struct png_planes {
    Vexa<T>* img;
    unsigned int bytes;
    simd_level level;
    static void take(void* context, int pass, png_uint_32 y, const unsigned char* row) {
        const png_planes& p = *static_cast<const png_planes*>(context);
        Vexa<T>& img = *p.img;
        if (pass < 0) return split_pixels(img, (std::size_t)y * img.width, img.width, row, p.bytes, p.level);
        const std::size_t plane = (std::size_t)img.width * img.height;
        T* const line = img.data + (std::size_t)PNG_ROW_FROM_PASS_ROW(y, pass) * img.width;
        const png_uint_32 columns = PNG_PASS_COLS(img.width, pass);
        for (png_uint_32 i = 0; i < columns; ++i) {
            T* const pixel = line + PNG_COL_FROM_PASS_COL(i, pass);
            for (unsigned int k = 0; k < img.dim; ++k, row += p.bytes)
                pixel[k * plane] = (T)(p.bytes == 1 ? row[0] : ((unsigned int)row[0] << 8 | row[1]));
        }
    }
};

template <typename T> inline void decode_png(reader& r, Vexa<T>& out) {
    static const unsigned char signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    unsigned char head[8];
    if (r.read(head, 8) != 8 || std::memcmp(head, signature, 8)) r.fail("is not a PNG file (bad signature).");
    png_session s{};
    s.source = &r;
    png_handle h;
    h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, vexa_png_error, vexa_png_warning);
    if (h.png) h.info = png_create_info_struct(h.png);
    if (!h.png || !h.info) r.fail("cannot be read: the PNG library is out of memory.");
    // The sizes are checked here, against the value limit, before anything is allocated for the
    // rows: libpng's own limit on the sides is lifted.
    png_set_user_limits(h.png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(h.png, png_chunk_room);
    if (!png_read_info_chunks(s, h)) r.fail("is a damaged PNG file (%s).", s.message);
    const unsigned int channels = png_expanded_channels(h);
    r.check_dimensions(png_get_image_width(h.png, h.info), png_get_image_height(h.png, h.info), channels);
    check_fits_type<T>(r, png_get_bit_depth(h.png, h.info) == 16 ? 2 : 1);
    png_layout layout{};
    if (!png_expand(s, h, layout)) r.fail("is a damaged PNG file (%s).", s.message);
    if (layout.channels != channels) r.fail("is a damaged PNG file (unexpected channel count).");
    const std::size_t row_bytes = (std::size_t)layout.width * layout.channels * layout.bytes;
    Vexa<T> img(layout.width, layout.height, 1, layout.channels);
    // Each row goes straight from libpng into the planes: no buffer of the whole image.
    byte_buffer row;
    row.allocate(row_bytes);
    png_planes<T> planes{&img, layout.bytes, choose_level()};
    if (!png_stream_rows(s, h, layout, row.data, png_row_sink{&png_planes<T>::take, &planes}))
        r.fail("is a damaged PNG file (%s).", s.message);
    deliver(img, out);
}

// Where the rows to write come from, one at a time: row(context, y) gives row y's samples.
struct png_row_source {
    const unsigned char* (*row)(void* context, png_uint_32 y);
    void* context;
};

inline void png_write_work(png_session& s, png_handle& h, const png_layout& layout, int level, bool fast,
                           png_row_source source) {
    static const int colors[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                 PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_write_fn(h.png, &s, vexa_png_write, vexa_png_flush);
    png_set_IHDR(h.png, h.info, layout.width, layout.height, layout.bytes * 8, colors[layout.channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(h.png, level);
    if (fast) {
        // The default save: every row filtered by SUB, zlib's run-length strategy (see
        // vexa::png_default_level).
        png_set_filter(h.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_compression_strategy(h.png, Z_RLE);
    } else {
        // zlib's own meaning of the level: libpng would otherwise choose Z_FILTERED for filtered
        // rows, which at levels 4 to 9 takes about 1.4 times as long for files about a tenth
        // smaller (a 1920x1080 photograph-like picture at level 6: 0.80 s and 2.86 MB against
        // 0.58 s and 3.17 MB); levels 1 to 3 are the same either way.
        png_set_compression_strategy(h.png, Z_DEFAULT_STRATEGY);
    }
    png_write_info(h.png, h.info);
    for (png_uint_32 y = 0; y < layout.height; ++y) png_write_row(h.png, source.row(source.context, y));
    png_write_end(h.png, nullptr);
}

inline bool png_write(png_session& s, png_handle& h, const png_layout& layout, int level, bool fast,
                      png_row_source source) {
    if (setjmp(s.jump)) return false;
    png_write_work(s, h, layout, level, fast, source);
    return true;
}

// Row y of an image as PNG's samples (big endian), for png_write_work.
template <typename T> inline const unsigned char* png_row_of(void* context, png_uint_32 y) {
    return static_cast<sample_block<T>*>(context)->row(y);
}

// level: the zlib compression level, 0 (none) to 9 (smallest), with libpng's choice of filter
// per row; -1 for the default (vexa::png_default_level with the SUB filter and zlib's run-length
// strategy).
template <typename T>
inline void encode_png(const char* who, const char* filename, const Vexa<T>& img, int level, byte_buffer& out) {
    check_savable(who, filename, img, "PNG", 1, 4);
    const bool fast = level == -1;
    if (fast) level = vexa::png_default_level;
    if (level < 0 || level > 9)
        fail(who, filename, "cannot be written with the PNG compression level %d, outside 0 to 9.", level);
    const png_layout layout{img.width, img.height, img.dim, largest_sample(img) > 255 ? 2U : 1U, 1};
    // A block of rows at a time from the planes into libpng: no interleaved copy of the whole image.
    sample_block<T> rows(sample_rows<T>(img, 0, samples_in_order(img.dim, layout.bytes, true)), img.height);
    png_session s{};
    png_handle h;
    h.writing = true;
    h.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, vexa_png_error, vexa_png_warning);
    if (h.png) h.info = png_create_info_struct(h.png);
    const bool created = h.png && h.info;
    const bool written =
        created && png_write(s, h, layout, level, fast, png_row_source{&png_row_of<T>, &rows});
    out.adopt(s.output, s.size);
    if (!created) fail(who, filename, "cannot be written: the PNG library is out of memory.");
    if (!written) fail(who, filename, "cannot be written (%s).", s.message);
}

#else

template <typename T> inline void decode_png(reader& r, Vexa<T>&) { png_unavailable(r.who, r.filename); }
template <typename T> inline void encode_png(const char* who, const char* filename, const Vexa<T>&, int, byte_buffer&) {
    png_unavailable(who, filename);
}

#endif

}  // namespace io
}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
