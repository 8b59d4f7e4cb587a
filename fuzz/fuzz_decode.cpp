// libFuzzer target for one file decoder, chosen when it is built: -DVEXA_FUZZ_PNM (PGM, PPM, PAM
// and PFM, binary and ASCII), -DVEXA_FUZZ_PNG or -DVEXA_FUZZ_JPEG. Each input is decoded as a
// whole file into an unsigned char and a float image. The library's VexaIOException is the
// expected answer to a damaged file; anything else (a sanitizer report, a crash, a leak, a hang,
// an allocation beyond the limit) is a finding. A file that decodes must give an image of the
// size it declares, and for the PNM family one that the encoder writes and the decoder reads
// back unchanged; a simple binary PGM or PPM, which load() reads through its own buffered road
// (stream.h), must give there exactly what the decoder gives.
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

template <typename T> bool decode(const uint8_t* data, size_t size, Vexa<T>& img) {
    const char* who = "fuzz";
    try {
#if defined(VEXA_FUZZ_PNM)
        detail::io::decode_pnm(who, "input", data, size, img);
#elif defined(VEXA_FUZZ_PNG)
        detail::io::decode_png(who, "input", data, size, img);
#elif defined(VEXA_FUZZ_JPEG)
        detail::io::decode_jpeg(who, "input", data, size, img);
#else
#error "define VEXA_FUZZ_PNM, VEXA_FUZZ_PNG or VEXA_FUZZ_JPEG"
#endif
    } catch (const VexaIOException&) {
        return false;
    }
    if (img.is_empty() || img.depth != 1 || (unsigned long long)img.size() > vexa::file_max_values) __builtin_trap();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexa::exception_mode() = 0;
    Vexa<unsigned char> bytes;
    decode(data, size, bytes);
    Vexa<float> floats;
    if (!decode(data, size, floats)) return 0;
#if defined(VEXA_FUZZ_PNM)
    // What was read is written and read again: PFM keeps the floats, PAM any channel count of
    // integer samples (the values of an integer file are whole numbers up to 65535).
    detail::io::byte_buffer out;
    const bool floating = size >= 2 && (data[1] == 'f' || data[1] == 'F');
    if (floating) detail::io::encode_pfm("fuzz", "output", floats, out);
    else detail::io::encode_pnm("fuzz", "output", floats, detail::io::file_format::pam, out);
    Vexa<float> again;
    if (!decode(out.data, out.size, again)) __builtin_trap();
    detail::io::simple_header header;
    if (detail::io::parse_simple_header(data, size, header)) {
        // The same bytes as a file (in memory, through its /proc name).
        static const int fd = memfd_create("fuzz.ppm", 0);
        if (fd < 0 || ftruncate(fd, 0) || pwrite(fd, data, size, 0) != (ssize_t)size) __builtin_trap();
        char name[64];
        std::snprintf(name, sizeof(name), "/proc/self/fd/%d", fd);
        Vexa<float> streamed;
        try {
            if (!detail::io::load_simple_pnm("fuzz", name, streamed))
                detail::io::decode_pnm("fuzz", name, data, size, streamed);
        } catch (const VexaIOException&) {
            __builtin_trap();  // the decoder read these bytes without an error
        }
        if (streamed.width != floats.width || streamed.height != floats.height || streamed.dim != floats.dim ||
            std::memcmp(streamed.data, floats.data, (size_t)floats.size() * sizeof(float)))
            __builtin_trap();
        // 8-bit files also into bytes, through the vector split of RGB: the same values.
        if (header.maxval == 255) {
            Vexa<unsigned char> bytes;
            try {
                if (!detail::io::load_simple_pnm("fuzz", name, bytes)) detail::io::decode_pnm("fuzz", name, data, size, bytes);
            } catch (const VexaIOException&) {
                __builtin_trap();
            }
            if (bytes.size() != floats.size()) __builtin_trap();
            for (unsigned int k = 0; k < bytes.size(); ++k)
                if ((float)bytes.data[k] != floats.data[k]) __builtin_trap();
        }
    }
    if (again.width != floats.width || again.height != floats.height || again.dim != floats.dim ||
        std::memcmp(again.data, floats.data, (size_t)floats.size() * sizeof(float)))
        __builtin_trap();
#endif
    return 0;
}
