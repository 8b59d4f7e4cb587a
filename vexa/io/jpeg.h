// JPEG through libjpeg, when vexa_use_jpeg is defined before the library is included (the CMake
// option VEXA_USE_JPEG defines it and links libjpeg; by hand: -Dvexa_use_jpeg ... -ljpeg, Debian
// package libjpeg-dev). Grey and RGB, 8 bits per value, with a quality setting on save; CMYK and
// YCCK files load as RGB.
//
// libjpeg's default error handler ends the process; here its error exit jumps back (longjmp) to
// the function that called setjmp, which holds nothing with a destructor, and the C++ caller
// throws. libjpeg only warns about damage it can work around - data that end early (it then
// fills the rest of the picture with grey), corrupt entropy data, extraneous bytes - and a
// damaged file is an error here, not a picture: every warning is turned into an error.
#ifndef VEXA_IO_JPEG_H
#define VEXA_IO_JPEG_H

#include "../detail/begin.h"

#include "file.h"
#include "samples.h"

#ifdef vexa_use_jpeg
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
#endif

namespace vexa_library {
namespace detail {
namespace io {

// The chroma subsampling of a colour JPEG save, by the format's name: "jpg" and "jpeg" are 4:2:0
// (the colour at half the resolution both ways, libjpeg's default); "jpeg-422" halves it across
// only; "jpeg-444" keeps it whole.
enum class jpeg_sampling { s420, s422, s444 };

// The message of every JPEG operation without the library.
[[noreturn]] inline void jpeg_unavailable(const char* who, const char* filename) {
    fail(who, filename,
         "is a JPEG file, which needs the JPEG library: define vexa_use_jpeg before including the library and "
         "link with -ljpeg (Debian package libjpeg-dev), or configure with -DVEXA_USE_JPEG=ON.");
}

#ifdef vexa_use_jpeg

// libjpeg's error manager, extended with where to jump and the message.
struct jpeg_failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" {
inline void vexa_jpeg_error_exit(j_common_ptr info) {
    jpeg_failure* f = (jpeg_failure*)(void*)info->err;
    (*info->err->format_message)(info, f->message);
    std::longjmp(f->jump, 1);
}
// Level -1 is a warning (recoverable damage): an error here. Other levels are trace messages.
inline void vexa_jpeg_emit_message(j_common_ptr info, int level) {
    if (level < 0) vexa_jpeg_error_exit(info);
}
}

// Sets up an error manager that never ends the process (jpeg_std_error's defaults, with the
// error exit and the messages replaced).
inline void init_failure(jpeg_failure& f) {
    jpeg_std_error(&f.manager);
    f.manager.error_exit = vexa_jpeg_error_exit;
    f.manager.emit_message = vexa_jpeg_emit_message;
    f.message[0] = 0;
}

// Owns a decompression structure once created.
struct jpeg_reader {
    jpeg_decompress_struct info;
    jpeg_failure failure;
    bool created = false;
    jpeg_reader() {}
    jpeg_reader(const jpeg_reader&) = delete;
    jpeg_reader& operator=(const jpeg_reader&) = delete;
    ~jpeg_reader() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// libjpeg's source manager over the load's reading context: libjpeg reads the context's
// buffer in place, and a skip (of a marker's data) passes over the bytes unread.
struct jpeg_source {
    jpeg_source_mgr manager;
    reader* source;
};

extern "C" {
inline void vexa_jpeg_init_source(j_decompress_ptr) {}
inline void vexa_jpeg_term_source(j_decompress_ptr) {}
// Called when libjpeg has used every byte it was lent. At the end of the file libjpeg is handed
// an end-of-image marker after a warning, which is an error here.
inline boolean vexa_jpeg_fill_input_buffer(j_decompress_ptr info) {
    jpeg_source* s = (jpeg_source*)(void*)info->src;
    reader& r = *s->source;
    r.next = r.end;
    if (!r.fill()) {
        static const JOCTET end_of_image[2] = {0xFF, JPEG_EOI};
        WARNMS(info, JWRN_JPEG_EOF);
        s->manager.next_input_byte = end_of_image;
        s->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    s->manager.next_input_byte = r.next;
    s->manager.bytes_in_buffer = (std::size_t)(r.end - r.next);
    return TRUE;
}
inline void vexa_jpeg_skip_input_data(j_decompress_ptr info, long count) {
    jpeg_source* s = (jpeg_source*)(void*)info->src;
    if (count <= 0) return;
    if ((std::size_t)count <= s->manager.bytes_in_buffer) {
        s->manager.next_input_byte += count;
        s->manager.bytes_in_buffer -= (std::size_t)count;
        return;
    }
    reader& r = *s->source;
    const unsigned long long rest = (unsigned long long)count - s->manager.bytes_in_buffer;
    r.next = r.end;
    s->manager.bytes_in_buffer = 0;
    if (r.skip(rest) != rest) vexa_jpeg_fill_input_buffer(info);  // the end of the file: its warning
}
}

// The EXIF orientation of a JPEG file: the first APP1 segment that holds EXIF data is kept (at
// most 64 KiB, in a buffer of the reading), the others passed over.
struct jpeg_exif {
    byte_buffer data;  // the segment after its length: "Exif\0\0", then a TIFF structure
    std::size_t size = 0;
};

// The orientation tag (0x0112) of the first directory of EXIF data, or 1 when there is none or
// the data are damaged.
inline unsigned int exif_orientation(const unsigned char* p, std::size_t n) {
    if (n < 14 || std::memcmp(p, "Exif\0\0", 6)) return 1;
    const unsigned char* t = p + 6;
    n -= 6;
    const bool little = t[0] == 'I' && t[1] == 'I';
    if (!little && !(t[0] == 'M' && t[1] == 'M')) return 1;
    auto u16 = [little](const unsigned char* q) {
        return little ? (unsigned int)q[0] | (unsigned int)q[1] << 8 : (unsigned int)q[1] | (unsigned int)q[0] << 8;
    };
    auto u32 = [little, &u16](const unsigned char* q) {
        return little ? u16(q) | u16(q + 2) << 16 : u16(q + 2) | u16(q) << 16;
    };
    if (u16(t + 2) != 42) return 1;
    const std::size_t ifd = u32(t + 4);
    if (ifd > n - 2) return 1;
    const std::size_t count = u16(t + ifd);
    for (std::size_t k = 0; k < count && ifd + 2 + 12 * (k + 1) <= n; ++k) {
        const unsigned char* e = t + ifd + 2 + 12 * k;
        if (u16(e) == 0x0112 && u16(e + 2) == 3) {
            const unsigned int v = u16(e + 8);
            return v >= 1 && v <= 8 ? v : 1;
        }
    }
    return 1;
}

extern "C" {
// libjpeg's processor of APP1 segments: reads the first EXIF one into the jpeg_exif that
// client_data points to, skips the others.
inline boolean vexa_jpeg_app1(j_decompress_ptr info) {
    jpeg_source_mgr* src = info->src;
    auto byte = [info, src]() -> unsigned int {
        if (!src->bytes_in_buffer) src->fill_input_buffer(info);  // never fails: at the end, an EOI
        --src->bytes_in_buffer;
        return *src->next_input_byte++;
    };
    const unsigned int high = byte(), low = byte(), length = high << 8 | low;
    if (length < 2) return TRUE;
    std::size_t left = length - 2;
    jpeg_exif* exif = (jpeg_exif*)info->client_data;
    if (exif && !exif->size && left >= 6) {
        for (std::size_t k = 0; k < left; ++k) exif->data.data[k] = (unsigned char)byte();
        exif->size = std::memcmp(exif->data.data, "Exif\0\0", 6) ? 0 : left;
        return TRUE;
    }
    if (left) src->skip_input_data(info, (long)left);
    return TRUE;
}
}

inline void jpeg_header_work(jpeg_reader& r, jpeg_source& source) {
    jpeg_create_decompress(&r.info);
    r.created = true;
    source.manager.init_source = vexa_jpeg_init_source;
    source.manager.fill_input_buffer = vexa_jpeg_fill_input_buffer;
    source.manager.skip_input_data = vexa_jpeg_skip_input_data;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = vexa_jpeg_term_source;
    source.manager.next_input_byte = source.source->next;
    source.manager.bytes_in_buffer = (std::size_t)(source.source->end - source.source->next);
    r.info.src = &source.manager;
    if (r.info.client_data) jpeg_set_marker_processor(&r.info, JPEG_APP0 + 1, vexa_jpeg_app1);
    jpeg_read_header(&r.info, TRUE);
    // Grey stays grey; YCbCr and RGB become RGB; CMYK and YCCK come as CMYK (libjpeg turns YCCK
    // into CMYK), which the rows' conversion turns into RGB.
    if (r.info.num_components == 1) r.info.out_color_space = JCS_GRAYSCALE;
    else if (r.info.num_components == 3) r.info.out_color_space = JCS_RGB;
    else if (r.info.jpeg_color_space == JCS_CMYK || r.info.jpeg_color_space == JCS_YCCK)
        r.info.out_color_space = JCS_CMYK;
}

// Reads the header; false with the message on an error.
inline bool jpeg_header(jpeg_reader& r, jpeg_source& source) {
    init_failure(r.failure);
    r.info.err = &r.failure.manager;
    if (setjmp(r.failure.jump)) return false;
    jpeg_header_work(r, source);
    return true;
}

// Receives each decoded row; may not throw (it runs between libjpeg's calls).
typedef void (*jpeg_row_sink)(void* target, unsigned int y, const unsigned char* row);

template <typename T> inline void jpeg_row_to_image(void* target, unsigned int y, const unsigned char* row) {
    Vexa<T>& img = *(Vexa<T>*)target;
    split_pixels(img, (std::size_t)y * img.width, img.width, row, 1, choose_level());
}

// A CMYK row as RGB, in place (the first three quarters of the row receive the RGB samples).
// Adobe's files (those with its APP14 marker, which every CMYK writer in use adds) store each
// ink inverted, 255 - ink: then red = c k / 255, and so on, rounded to nearest; without the
// marker the inks are stored as they are and red = (255 - c) (255 - k) / 255.
inline void jpeg_cmyk_to_rgb(unsigned char* row, unsigned int width, bool inverted) {
    for (unsigned int x = 0; x < width; ++x) {
        const unsigned char* p = row + 4 * x;
        const unsigned int k = inverted ? p[3] : 255U - p[3];
        unsigned char rgb[3];
        for (unsigned int j = 0; j < 3; ++j) {
            const unsigned int c = inverted ? p[j] : 255U - p[j];
            rgb[j] = (unsigned char)((c * k + 127) / 255);
        }
        std::memcpy(row + 3 * x, rgb, 3);
    }
}

// The sink of CMYK rows: each converted, then given to the image's sink.
template <typename T> struct jpeg_cmyk_target {
    Vexa<T>* img;
    bool inverted;
};
template <typename T> inline void jpeg_cmyk_row_to_image(void* target, unsigned int y, const unsigned char* row) {
    jpeg_cmyk_target<T>& t = *(jpeg_cmyk_target<T>*)target;
    unsigned char* writable = const_cast<unsigned char*>(row);  // the decoder's own row buffer
    jpeg_cmyk_to_rgb(writable, t.img->width, t.inverted);
    jpeg_row_to_image<T>(t.img, y, writable);
}

inline void jpeg_rows_work(jpeg_reader& r, unsigned char* row, jpeg_row_sink sink, void* target) {
    jpeg_start_decompress(&r.info);
    while (r.info.output_scanline < r.info.output_height) {
        JSAMPROW rows[1] = {row};
        const unsigned int y = r.info.output_scanline;
        if (jpeg_read_scanlines(&r.info, rows, 1) != 1) ERREXIT(&r.info, JERR_INPUT_EOF);
        sink(target, y, row);
    }
    jpeg_finish_decompress(&r.info);
}

inline bool jpeg_rows(jpeg_reader& r, unsigned char* row, jpeg_row_sink sink, void* target) {
    if (setjmp(r.failure.jump)) return false;
    jpeg_rows_work(r, row, sink, target);
    return true;
}

template <typename T> inline void decode_jpeg(reader& in, Vexa<T>& out) {
    if (in.fill() < 3 || in.next[0] != 0xFF || in.next[1] != 0xD8 || in.next[2] != 0xFF)
        in.fail("is not a JPEG file (bad signature).");
    jpeg_reader r;
    jpeg_source source{};
    source.source = &in;
    jpeg_exif exif;
    if (in.orient) exif.data.allocate(1 << 16);
    r.info.client_data = in.orient ? &exif : nullptr;
    if (!jpeg_header(r, source)) in.fail("is a damaged JPEG file (%s).", r.failure.message);
    in.orientation = exif_orientation(exif.data.data, exif.size);
    const unsigned int components = (unsigned int)r.info.num_components;
    const bool cmyk = r.info.out_color_space == JCS_CMYK;
    if (components != 1 && components != 3 && !cmyk)
        in.fail("is a JPEG file of %u components; only grey, RGB, CMYK and YCCK ones are supported.", components);
    const unsigned int channels = cmyk ? 3 : components;
    // Checked before libjpeg allocates anything for the picture (a progressive file's coefficients).
    in.check_dimensions(r.info.image_width, r.info.image_height, components);
    // A reduced load: libjpeg's scaled inverse DCT gives ceil(width / reduce) x ceil(height / reduce).
    r.info.scale_num = 1;
    r.info.scale_denom = in.reduce;
    jpeg_calc_output_dimensions(&r.info);
    in.reduced = in.reduce > 1;
    Vexa<T> img(r.info.output_width, r.info.output_height, 1, channels);
    byte_buffer row;
    row.allocate((std::size_t)r.info.output_width * components);
    jpeg_cmyk_target<T> cmyk_target{&img, r.info.saw_Adobe_marker != 0};
    const bool decoded = cmyk ? jpeg_rows(r, row.data, jpeg_cmyk_row_to_image<T>, &cmyk_target)
                              : jpeg_rows(r, row.data, jpeg_row_to_image<T>, &img);
    if (!decoded) in.fail("is a damaged JPEG file (%s).", r.failure.message);
    deliver(img, out);
}

// Owns a compression structure once created, and the output libjpeg allocates.
struct jpeg_writer {
    jpeg_compress_struct info;
    jpeg_failure failure;
    unsigned char* output = nullptr;
    unsigned long size = 0;
    bool created = false;
    jpeg_writer() {}
    jpeg_writer(const jpeg_writer&) = delete;
    jpeg_writer& operator=(const jpeg_writer&) = delete;
    ~jpeg_writer() {
        if (created) jpeg_destroy_compress(&info);
        std::free(output);
    }
};

// Gives row y of the image as interleaved 8-bit samples.
typedef unsigned char* (*jpeg_row_source)(void* context, unsigned int y);

template <typename T> inline unsigned char* jpeg_row_of(void* context, unsigned int y) {
    return static_cast<sample_block<T>*>(context)->row(y);
}

inline void jpeg_write_work(jpeg_writer& w, unsigned int width, unsigned int height, unsigned int components,
                            int quality, jpeg_sampling sampling, jpeg_row_source source, void* context) {
    jpeg_create_compress(&w.info);
    w.created = true;
    jpeg_mem_dest(&w.info, &w.output, &w.size);
    w.info.image_width = width;
    w.info.image_height = height;
    w.info.input_components = (int)components;
    w.info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&w.info);
    jpeg_set_quality(&w.info, quality, TRUE);
    if (components == 3) {
        // Luma's sampling factors against the chroma's 1 x 1.
        w.info.comp_info[0].h_samp_factor = sampling == jpeg_sampling::s444 ? 1 : 2;
        w.info.comp_info[0].v_samp_factor = sampling == jpeg_sampling::s420 ? 2 : 1;
    }
    jpeg_start_compress(&w.info, TRUE);
    while (w.info.next_scanline < w.info.image_height) {
        JSAMPROW rows[1] = {source(context, w.info.next_scanline)};
        jpeg_write_scanlines(&w.info, rows, 1);
    }
    jpeg_finish_compress(&w.info);
}

inline bool jpeg_write(jpeg_writer& w, unsigned int width, unsigned int height, unsigned int components, int quality,
                       jpeg_sampling sampling, jpeg_row_source source, void* context) {
    init_failure(w.failure);
    w.info.err = &w.failure.manager;
    if (setjmp(w.failure.jump)) return false;
    jpeg_write_work(w, width, height, components, quality, sampling, source, context);
    return true;
}

// quality: 1 (smallest file) to 100 (best picture); -1 for the default. Values above 255 are
// saturated to 255, as the 8 bits of the format require. sampling applies to colour images.
template <typename T>
inline void encode_jpeg(const char* who, const char* filename, const Vexa<T>& img, int quality, byte_buffer& out,
                        jpeg_sampling sampling = jpeg_sampling::s420) {
    check_savable(who, filename, img, "JPEG", 1, 0xFFFFFFFFU);
    if (img.dim != 1 && img.dim != 3)
        fail(who, filename, "cannot hold %u channels as JPEG, which holds 1 or 3.", img.dim);
    if (quality == -1) quality = vexa::jpeg_default_quality;
    if (quality < 1 || quality > 100)
        fail(who, filename, "cannot be written with the JPEG quality %d, outside 1 to 100.", quality);
    if (img.width > JPEG_MAX_DIMENSION || img.height > JPEG_MAX_DIMENSION)
        fail(who, filename, "cannot hold %u x %u pixels as JPEG, which holds at most %u on a side.", img.width,
             img.height, (unsigned int)JPEG_MAX_DIMENSION);
    // A block of rows at a time, saturated to 8 bits.
    sample_block<T> rows(sample_rows<T>(img, 0, samples_in_order(img.dim, 1, true)), img.height);
    jpeg_writer w;
    if (!jpeg_write(w, img.width, img.height, img.dim, quality, sampling, jpeg_row_of<T>, &rows))
        fail(who, filename, "cannot be written (%s).", w.failure.message);
    out.adopt(w.output, w.size);
    w.output = nullptr;
}

#else

template <typename T> inline void decode_jpeg(reader& r, Vexa<T>&) { jpeg_unavailable(r.who, r.filename); }
template <typename T>
inline void encode_jpeg(const char* who, const char* filename, const Vexa<T>&, int, byte_buffer&,
                        jpeg_sampling = jpeg_sampling::s420) {
    jpeg_unavailable(who, filename);
}

#endif

}  // namespace io
}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
