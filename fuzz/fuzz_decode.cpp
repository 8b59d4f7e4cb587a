// libFuzzer target for one file decoder, chosen when it is built: -DVEXA_FUZZ_PNM (PGM, PPM, PAM
// and PFM, binary and ASCII), -DVEXA_FUZZ_PNG, -DVEXA_FUZZ_JPEG, -DVEXA_FUZZ_BMP, -DVEXA_FUZZ_TIFF or -DVEXA_FUZZ_WEBP. Each input is decoded from
// memory, through the reading context every load uses, into an unsigned char and a float image.
// The library's VexaIOException is the expected answer to a damaged file; anything else (a
// sanitizer report, a crash, a leak, a hang, an allocation beyond the limit) is a finding. A
// file that decodes must give an image of the size it declares, and for the PNM family one that
// the encoder writes and the decoder reads back unchanged; the same bytes loaded as a file
// (through the context's buffer and, for binary bodies, its positional reads) must give exactly
// what the decoder gave from memory, or fail as it did.
//
// The value limit is lowered to 2^22 so that no input may ask for more than a few megabytes;
// the checks before allocation are the same whatever the limit.
#define vexa_file_max_values (1ULL << 22)

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <vexa/Vexa>

using namespace vexa_library;

namespace {

#if defined(VEXA_FUZZ_PNM)
constexpr detail::io::file_format format = detail::io::file_format::pnm;
constexpr const char* format_name = "pnm";
#elif defined(VEXA_FUZZ_PNG)
constexpr detail::io::file_format format = detail::io::file_format::png;
constexpr const char* format_name = "png";
#elif defined(VEXA_FUZZ_JPEG)
constexpr detail::io::file_format format = detail::io::file_format::jpeg;
constexpr const char* format_name = "jpeg";
#elif defined(VEXA_FUZZ_BMP)
constexpr detail::io::file_format format = detail::io::file_format::bmp;
constexpr const char* format_name = "bmp";
#elif defined(VEXA_FUZZ_TIFF)
constexpr detail::io::file_format format = detail::io::file_format::tiff;
constexpr const char* format_name = "tiff";
#elif defined(VEXA_FUZZ_WEBP)
constexpr detail::io::file_format format = detail::io::file_format::webp;
constexpr const char* format_name = "webp";
#else
#error "define VEXA_FUZZ_PNM, VEXA_FUZZ_PNG, VEXA_FUZZ_JPEG, VEXA_FUZZ_BMP, VEXA_FUZZ_TIFF or VEXA_FUZZ_WEBP"
#endif

template <typename T> bool decode(const uint8_t* data, size_t size, Vexa<T>& img) {
    try {
        detail::io::reader r("fuzz", "input", data, size);
        r.orient = true;  // JPEG: the EXIF segment is read too (the orientation is not applied here)
        detail::io::decode(r, format, img);
    } catch (const VexaIOException&) {
        return false;
    }
    // Only TIFF holds several pages (the slices of the image).
    const bool pages = format == detail::io::file_format::tiff;
    if (img.is_empty() || (img.depth != 1 && !pages) || (unsigned long long)img.size() > vexa::file_max_values)
        __builtin_trap();
    return true;
}

// The same bytes as a file (in memory, through its /proc name), loaded as load() does.
template <typename T> bool load_as_file(const uint8_t* data, size_t size, Vexa<T>& img) {
    static const int fd = memfd_create("fuzz.input", 0);
    if (fd < 0 || ftruncate(fd, 0) || (size && pwrite(fd, data, size, 0) != (ssize_t)size)) __builtin_trap();
    char name[64];
    std::snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);
    try {
        detail::io::load_file("fuzz", name, format_name, img);
    } catch (const VexaIOException&) {
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexa::exception_mode() = 0;
    Vexa<unsigned char> bytes;
    const bool bytes_decoded = decode(data, size, bytes);
    Vexa<float> floats;
    const bool decoded = decode(data, size, floats);
    // From a file: the same answer and the same values.
    Vexa<float> from_file;
    if (load_as_file(data, size, from_file) != decoded) __builtin_trap();
    if (decoded &&
        (from_file.width != floats.width || from_file.height != floats.height || from_file.depth != floats.depth ||
         from_file.dim != floats.dim ||
         std::memcmp(from_file.data, floats.data, (size_t)floats.size() * sizeof(float))))
        __builtin_trap();
    // An unsigned char image gives the float image's values (truncated and saturated, from the
    // floats of a PFM or TIFF file), or refuses what it cannot hold.
    if (bytes_decoded) {
        if (!decoded || bytes.size() != floats.size()) __builtin_trap();
        for (unsigned int k = 0; k < bytes.size(); ++k)
            if (bytes.data[k] != detail::io::from_float<unsigned char>(floats.data[k])) __builtin_trap();
    }
    if (!decoded) return 0;
#if defined(VEXA_FUZZ_PNM)
    // What was read is written and read again: PFM keeps the floats, PAM any channel count of
    // integer samples (the values of an integer file are whole numbers up to 65535).
    detail::io::byte_buffer out;
    const bool floating = size >= 2 && (data[1] == 'f' || data[1] == 'F');
    if (floating) detail::io::encode_pfm("fuzz", "output", floats, out);
    else detail::io::encode_pnm("fuzz", "output", floats, detail::io::file_format::pam, out);
    Vexa<float> again;
    if (!decode(out.data, out.size, again)) __builtin_trap();
    if (again.width != floats.width || again.height != floats.height || again.dim != floats.dim ||
        std::memcmp(again.data, floats.data, (size_t)floats.size() * sizeof(float)))
        __builtin_trap();
#elif defined(VEXA_FUZZ_BMP)
    // A BMP image (1, 3 or 4 channels of 8-bit values) is written and read back unchanged.
    detail::io::byte_buffer out;
    detail::io::encode_bmp("fuzz", "output", bytes, out);
    Vexa<unsigned char> again;
    if (!decode(out.data, out.size, again) || again.width != bytes.width || again.height != bytes.height ||
        again.dim != bytes.dim || std::memcmp(again.data, bytes.data, (size_t)bytes.size()))
        __builtin_trap();
#elif defined(VEXA_FUZZ_TIFF)
    // Written as float pages and read back: the same floats.
    detail::io::byte_buffer out;
    detail::io::encode_tiff("fuzz", "output", &floats, 1, detail::io::tiff_compression::lzw, out);
    Vexa<float> again;
    if (!decode(out.data, out.size, again) || again.width != floats.width || again.height != floats.height ||
        again.depth != floats.depth || again.dim != floats.dim ||
        std::memcmp(again.data, floats.data, (size_t)floats.size() * sizeof(float)))
        __builtin_trap();
#elif defined(VEXA_FUZZ_WEBP)
    // Written losslessly and read back: the same values.
    detail::io::byte_buffer out;
    detail::io::encode_webp("fuzz", "output", bytes, -1, true, out);
    Vexa<unsigned char> again;
    if (!decode(out.data, out.size, again) || again.width != bytes.width || again.height != bytes.height ||
        again.dim != bytes.dim || std::memcmp(again.data, bytes.data, (size_t)bytes.size()))
        __builtin_trap();
#endif
    return 0;
}
