// The shading step of the blob field: a pixel's colour from its summed field, by thresholds on
// the squared colour norm (body, dark rim, gradient background), with its vector kernels.
#ifndef BLOB_EDITOR_BLOB_SHADING_H
#define BLOB_EDITOR_BLOB_SHADING_H

#include <vexa/Vexa>

#include <vexa/simd/simd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace blob_editor {

VEXA_EXACT_BEGIN

namespace detail {

// The thresholds of the squared colour norm N: the background below 128^2, the rim below 140^2.
constexpr unsigned int background_norm = 128U * 128U, rim_norm = 140U * 140U;

// The shading of one pixel: background (qr, qg, qr) below background_norm, the halved values
// below rim_norm (rim), each value clamped to 255 above (body). N wraps in unsigned 32-bit
// arithmetic.
template <typename Sum>
inline void shade_one(const Sum* const src[3], unsigned int* const dst[3], std::size_t i, unsigned int qr,
                      unsigned int qg) {
    const unsigned int R = src[0][i], G = src[1][i], B = src[2][i];
    const unsigned int N = R * R + G * G + B * B;
    if (N < background_norm) {
        dst[0][i] = qr; dst[1][i] = qg; dst[2][i] = qr;
    } else if (N < rim_norm) {
        dst[0][i] = R >> 1; dst[1][i] = G >> 1; dst[2][i] = B >> 1;
    } else {
        dst[0][i] = R > 255U ? 255U : R;
        dst[1][i] = G > 255U ? 255U : G;
        dst[2][i] = B > 255U ? 255U : B;
    }
}

// The span shading once per vector level: SSE2 and AVX2 (the plain level is shade_one).
namespace shading_kernels {
#define VEXA_SIMD_BODY "app/blob_shading_body.h"
#define VEXA_SIMD_LEVELS (VEXA_SIMD_SSE2_BIT | VEXA_SIMD_AVX2_BIT)
#include <vexa/simd/instantiate.h>
}  // namespace shading_kernels

// Shades pixels [begin, end) of src into dst, all with the background values (qr, qg): the
// highest vector level allowed first, each lower one and then shade_one finishing the span.
template <typename Sum>
inline void shade_span(const Sum* const src[3], unsigned int* const dst[3], std::size_t begin, std::size_t end,
                       unsigned int qr, unsigned int qg,
                       vexa_library::vexa::simd level = vexa_library::vexa::simd_level()) {
    std::size_t i = vexa_library::vexa::run_levels<shading_kernels::levels>(
        level, begin, [&](auto tag, std::size_t at) { return shade_span(tag, src, dst, at, end, qr, qg); });
    for (; i < end; ++i) shade_one(src, dst, i, qr, qg);
}

// Shades the pixels [begin, end) of a frame of WH pixels from src (indexed from begin) into the
// frame planes dst. Pixel i has the counter k = WH-1-i, and its background is (255k/WH,
// 180k/WH, 255k/WH) in unsigned 32-bit arithmetic. Those quotients change only a few hundred
// times over the frame, so pixels are shaded in spans of constant quotients; above 16843009
// pixels 255k wraps, and each pixel then divides on its own.
template <typename Sum>
inline void shade_pixels(Sum* const band[3], unsigned int* const frame[3], unsigned int WH,
                         std::size_t begin, std::size_t end, vexa_library::vexa::simd level) {
    const Sum* const src[3] = {band[0] - begin, band[1] - begin, band[2] - begin};
    if (WH > 16843009U) {
        for (std::size_t i = begin; i < end; ++i) {
            const unsigned int k = WH - 1 - (unsigned int)i;
            shade_span(src, frame, i, i + 1, (255U * k) / WH, (180U * k) / WH, level);
        }
        return;
    }
    // Walk the counters from the span's last pixel (smallest k) to its first.
    unsigned long long k = WH - end;
    const unsigned long long k_end = WH - begin;
    while (k < k_end) {
        const unsigned long long qr = 255 * k / WH, qg = 180 * k / WH;
        // The first k at which either quotient grows: ceil((q + 1) WH / factor).
        const unsigned long long kr = ((qr + 1) * WH + 254) / 255, kg = ((qg + 1) * WH + 179) / 180;
        const unsigned long long next = std::min(std::min(kr, kg), k_end);
        // Counters k .. next-1 are the pixels WH-next .. WH-1-k.
        shade_span(src, frame, (std::size_t)(WH - next), (std::size_t)(WH - k), (unsigned int)qr, (unsigned int)qg,
                   level);
        k = next;
    }
}

}  // namespace detail

VEXA_EXACT_END

}  // namespace blob_editor

#endif
