// The logo of the error dialog, in one place with its data: Vexa<T>::get_logo40x38 (declared in
// image/image.h, as a member must be) decodes the run-length records that tools/logogen writes
// (logo40x38.h beside this header) once, on the first request.
#ifndef VEXA_DRAW_LOGO_LOGO_H
#define VEXA_DRAW_LOGO_LOGO_H

#include "../../detail/begin.h"

#include <cstddef>

#include "../../image/image.h"
#include "logo40x38.h"

namespace vexa_library {
namespace detail {

// Applies run-length records (length, then one value per channel of three) to a planar
// three-channel buffer of `pixels` pixels per channel, in storage order. A run of 0 writes
// nothing; decoding stops once every pixel is written, so records after that point are not read
// and a run that would pass the end is cut there. Returns the number of pixels written.
template <typename T>
std::size_t decode_runs(const unsigned char* records, std::size_t record_count, T* data, std::size_t pixels) {
    std::size_t written = 0;
    for (std::size_t r = 0; r < record_count && written < pixels; ++r) {
        const unsigned char* record = records + 4 * r;
        std::size_t run = record[0];
        if (run > pixels - written) run = pixels - written;
        for (std::size_t c = 0; c < 3; ++c) {
            T* p = data + c * pixels + written;
            for (std::size_t k = 0; k < run; ++k) p[k] = (T)record[1 + c];
        }
        written += run;
    }
    return written;
}

}  // namespace detail

// Decodes the logo on the first request into a function-static image, then hands out copies.
template <typename T> Vexa<T> Vexa<T>::get_logo40x38() {
    static Vexa<T> logo;
    static bool decoded = false;
    if (!decoded) {
        logo.assign(40, 38, 1, 3);
        logo.fill(T(0));
        detail::decode_runs(vexa::logo40x38, sizeof(vexa::logo40x38) / 4, logo.data, (std::size_t)40 * 38);
        decoded = true;
    }
    return Vexa<T>(logo);
}

}  // namespace vexa_library

#include "../../detail/end.h"
#endif
