// The shading step of the blob field: a pixel's colour from its summed field, by thresholds on
// the squared colour norm (body, dark rim, gradient background), with its vector kernels.
#ifndef BLOB_EDITOR_BLOB_SHADING_H
#define BLOB_EDITOR_BLOB_SHADING_H

#include <vexa/Vexa>

#include "blob_build.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace blob_editor {

BLOB_EXACT_BEGIN

namespace detail {

// The shading of one pixel: background (qr, qg, qr) below 128^2, the halved values below 140^2
// (rim), each value clamped to 255 above (body). N wraps in unsigned 32-bit arithmetic.
template <typename Sum>
inline void shade_one(const Sum* const src[3], unsigned int* const dst[3], std::size_t i, unsigned int qr,
                      unsigned int qg) {
    const unsigned int R = src[0][i], G = src[1][i], B = src[2][i];
    const unsigned int N = R * R + G * G + B * B;
    if (N < 16384U) {
        dst[0][i] = qr; dst[1][i] = qg; dst[2][i] = qr;
    } else if (N < 19600U) {
        dst[0][i] = R >> 1; dst[1][i] = G >> 1; dst[2][i] = B >> 1;
    } else {
        dst[0][i] = R > 255U ? 255U : R;
        dst[1][i] = G > 255U ? 255U : G;
        dst[2][i] = B > 255U ? 255U : B;
    }
}

#if defined(__SSE2__)
// One channel of four shaded pixels: select among background, rim and clamped body.
inline __m128i shade_channel_sse2(__m128i v, __m128i background, __m128i rim, __m128i q) {
    const __m128i c255 = _mm_set1_epi32(255);
    const __m128i over = _mm_cmpgt_epi32(v, c255);  // Values are below 2^15 here: signed is fine.
    const __m128i body = _mm_or_si128(_mm_and_si128(over, c255), _mm_andnot_si128(over, v));
    const __m128i edge = _mm_or_si128(_mm_and_si128(rim, _mm_srli_epi32(v, 1)), _mm_andnot_si128(rim, body));
    return _mm_or_si128(_mm_and_si128(background, q), _mm_andnot_si128(background, edge));
}
#endif

#if defined(__SSE2__)
// Four sums as 32-bit lanes.
inline __m128i load4(const unsigned int* p) { return _mm_loadu_si128((const __m128i*)p); }
inline __m128i load4(const std::uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
}

// The vector part of shade_span for 32-bit sums: four pixels whose values are all below 2^15
// are shaded at once (each square then fits a 16-bit multiply-add and their sum cannot wrap, so
// N is exact); other groups go one by one. Returns where it stopped.
inline std::size_t shade_span_sse2(const unsigned int* const src[3], unsigned int* const dst[3], std::size_t i,
                                   std::size_t end, unsigned int qr, unsigned int qg) {
    const __m128i high = _mm_set1_epi32((int)0xFFFF8000U), zero = _mm_setzero_si128();
    const __m128i sign = _mm_set1_epi32((int)0x80000000U);
    const __m128i t_background = _mm_set1_epi32((int)(16384U ^ 0x80000000U));
    const __m128i t_rim = _mm_set1_epi32((int)(19600U ^ 0x80000000U));
    const __m128i vqr = _mm_set1_epi32((int)qr), vqg = _mm_set1_epi32((int)qg);
    for (; i + 4 <= end; i += 4) {
        const __m128i R = load4(src[0] + i), G = load4(src[1] + i), B = load4(src[2] + i);
        const __m128i big = _mm_and_si128(_mm_or_si128(_mm_or_si128(R, G), B), high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(big, zero)) != 0xFFFF) {
            for (std::size_t j = i; j < i + 4; ++j) shade_one(src, dst, j, qr, qg);
            continue;
        }
        const __m128i N = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(R, R), _mm_madd_epi16(G, G)), _mm_madd_epi16(B, B));
        const __m128i Ns = _mm_xor_si128(N, sign);  // Unsigned comparison through the sign flip.
        const __m128i background = _mm_cmplt_epi32(Ns, t_background), rim = _mm_cmplt_epi32(Ns, t_rim);
        _mm_storeu_si128((__m128i*)(dst[0] + i), shade_channel_sse2(R, background, rim, vqr));
        _mm_storeu_si128((__m128i*)(dst[1] + i), shade_channel_sse2(G, background, rim, vqg));
        _mm_storeu_si128((__m128i*)(dst[2] + i), shade_channel_sse2(B, background, rim, vqr));
    }
    return i;
}

// One channel of eight shaded pixels in 16-bit lanes: background, rim or clamped body, widened
// to the frame's 32 bits and stored.
inline void shade_channel8(unsigned int* out, __m128i v, __m128i background, __m128i rim, __m128i q) {
    const __m128i body = _mm_min_epi16(v, _mm_set1_epi16(255));  // Values below 2^15: signed is fine.
    const __m128i edge = _mm_or_si128(_mm_and_si128(rim, _mm_srli_epi16(v, 1)), _mm_andnot_si128(rim, body));
    const __m128i shaded = _mm_or_si128(_mm_and_si128(background, q), _mm_andnot_si128(background, edge));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128((__m128i*)out, _mm_unpacklo_epi16(shaded, zero));
    _mm_storeu_si128((__m128i*)(out + 4), _mm_unpackhi_epi16(shaded, zero));
}

// The vector part of shade_span for 16-bit sums, which are all below 2^15: eight pixels at a
// time, N from the multiply-adds of (R, G) and (B, 0) pairs (exact, and wrapping as the plain N
// does), the selections made on 16-bit lanes.
inline std::size_t shade_span_sse2(const std::uint16_t* const src[3], unsigned int* const dst[3], std::size_t i,
                                   std::size_t end, unsigned int qr, unsigned int qg) {
    const __m128i zero = _mm_setzero_si128(), sign = _mm_set1_epi32((int)0x80000000U);
    const __m128i t_background = _mm_set1_epi32((int)(16384U ^ 0x80000000U));
    const __m128i t_rim = _mm_set1_epi32((int)(19600U ^ 0x80000000U));
    const __m128i vqr = _mm_set1_epi16((short)qr), vqg = _mm_set1_epi16((short)qg);
    for (; i + 8 <= end; i += 8) {
        const __m128i R = _mm_loadu_si128((const __m128i*)(src[0] + i));
        const __m128i G = _mm_loadu_si128((const __m128i*)(src[1] + i));
        const __m128i B = _mm_loadu_si128((const __m128i*)(src[2] + i));
        const __m128i rg0 = _mm_unpacklo_epi16(R, G), rg1 = _mm_unpackhi_epi16(R, G);
        const __m128i b0 = _mm_unpacklo_epi16(B, zero), b1 = _mm_unpackhi_epi16(B, zero);
        const __m128i N0 = _mm_xor_si128(_mm_add_epi32(_mm_madd_epi16(rg0, rg0), _mm_madd_epi16(b0, b0)), sign);
        const __m128i N1 = _mm_xor_si128(_mm_add_epi32(_mm_madd_epi16(rg1, rg1), _mm_madd_epi16(b1, b1)), sign);
        // The 32-bit masks (all ones or zeros) narrow to 16-bit masks unchanged.
        const __m128i background =
            _mm_packs_epi32(_mm_cmplt_epi32(N0, t_background), _mm_cmplt_epi32(N1, t_background));
        const __m128i rim = _mm_packs_epi32(_mm_cmplt_epi32(N0, t_rim), _mm_cmplt_epi32(N1, t_rim));
        shade_channel8(dst[0] + i, R, background, rim, vqr);
        shade_channel8(dst[1] + i, G, background, rim, vqg);
        shade_channel8(dst[2] + i, B, background, rim, vqr);
    }
    return i;
}

// The same for 16-bit sums, sixteen pixels at a time with AVX2, for processors that have it. The
// unpacks and packs of AVX2 work within 128-bit halves; a pack undoes its unpack there, so the
// masks come out in pixel order.
__attribute__((target("avx2"))) inline std::size_t shade_span_avx2(const std::uint16_t* const src[3],
                                                                   unsigned int* const dst[3], std::size_t i,
                                                                   std::size_t end, unsigned int qr,
                                                                   unsigned int qg) {
    const __m256i zero = _mm256_setzero_si256(), sign = _mm256_set1_epi32((int)0x80000000U);
    const __m256i t_background = _mm256_set1_epi32((int)(16384U ^ 0x80000000U));
    const __m256i t_rim = _mm256_set1_epi32((int)(19600U ^ 0x80000000U));
    const __m256i vq[3] = {_mm256_set1_epi16((short)qr), _mm256_set1_epi16((short)qg), _mm256_set1_epi16((short)qr)};
    const __m256i c255 = _mm256_set1_epi16(255);
    for (; i + 16 <= end; i += 16) {
        const __m256i v[3] = {_mm256_loadu_si256((const __m256i*)(src[0] + i)),
                              _mm256_loadu_si256((const __m256i*)(src[1] + i)),
                              _mm256_loadu_si256((const __m256i*)(src[2] + i))};
        const __m256i rg0 = _mm256_unpacklo_epi16(v[0], v[1]), rg1 = _mm256_unpackhi_epi16(v[0], v[1]);
        const __m256i b0 = _mm256_unpacklo_epi16(v[2], zero), b1 = _mm256_unpackhi_epi16(v[2], zero);
        const __m256i N0 =
            _mm256_xor_si256(_mm256_add_epi32(_mm256_madd_epi16(rg0, rg0), _mm256_madd_epi16(b0, b0)), sign);
        const __m256i N1 =
            _mm256_xor_si256(_mm256_add_epi32(_mm256_madd_epi16(rg1, rg1), _mm256_madd_epi16(b1, b1)), sign);
        const __m256i background =
            _mm256_packs_epi32(_mm256_cmpgt_epi32(t_background, N0), _mm256_cmpgt_epi32(t_background, N1));
        const __m256i rim = _mm256_packs_epi32(_mm256_cmpgt_epi32(t_rim, N0), _mm256_cmpgt_epi32(t_rim, N1));
        for (int c = 0; c < 3; ++c) {
            const __m256i body = _mm256_min_epi16(v[c], c255);
            const __m256i edge = _mm256_blendv_epi8(body, _mm256_srli_epi16(v[c], 1), rim);
            const __m256i shaded = _mm256_blendv_epi8(edge, vq[c], background);
            _mm256_storeu_si256((__m256i*)(dst[c] + i), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(shaded)));
            _mm256_storeu_si256((__m256i*)(dst[c] + i + 8), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(shaded, 1)));
        }
    }
    return i;
}
#endif

// Shades pixels [begin, end) of src into dst, all with the background values (qr, qg): the
// vector form where there is one, one by one for the rest.
template <typename Sum>
inline void shade_span(const Sum* const src[3], unsigned int* const dst[3], std::size_t begin, std::size_t end,
                       unsigned int qr, unsigned int qg,
                       vexa_library::vexa::simd level = vexa_library::vexa::simd_level()) {
    std::size_t i = begin;
#if defined(__SSE2__)
    if constexpr (std::is_same<Sum, std::uint16_t>::value)
        if (level >= vexa_library::vexa::simd::avx2) i = shade_span_avx2(src, dst, i, end, qr, qg);
    if (level >= vexa_library::vexa::simd::sse2) i = shade_span_sse2(src, dst, i, end, qr, qg);
#endif
    (void)level;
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

BLOB_EXACT_END

}  // namespace blob_editor

#endif
