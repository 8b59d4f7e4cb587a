// The per-frame scene steps of the Blobs Editor, usable without a window.
//
// The blob field: every blob is splatted into the frame as a coloured Gaussian whose radius
// pulses with the animation phase, the blob nearest to the mouse is found in the same pass, and
// the summed field is shaded by thresholds on its squared colour norm (body, dark rim, gradient
// background). The result is exact to the bit: the arithmetic below is the definition, and the
// fast paths only reorganise it.
#ifndef BLOB_EDITOR_BLOB_SCENE_H
#define BLOB_EDITOR_BLOB_SCENE_H

#include <vexa/Vexa>
#include <vexa/image/parallel.h>

#include "blob_build.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace blob_editor {

// No contraction of the float arithmetic below into fused multiply-adds (see blob_build.h):
// the field is exact to the bit whatever flags the editor is built with.
BLOB_EXACT_BEGIN

// The pulse radius of a blob at phase alpha: radius * (1 + 0.05 cos(alpha * frequency)).
inline double pulse_radius(float radius, float frequency, float alpha) {
    return (double)radius * (1.0 + (double)0.05f * std::cos((double)alpha * (double)frequency));
}

namespace detail {

// Truncates toward zero into an int; values outside int (and NaN) go to the nearest end
// (NaN to INT_MIN), which the window clipping then turns into an empty or a clipped window.
inline int trunc_to_int(double v) {
    if (!(v == v) || v <= -2147483648.0) return INT_MIN;
    if (v >= 2147483647.0) return INT_MAX;
    return (int)v;
}

// Whether a coordinate is a whole number small enough for every distance to be an exact integer.
inline bool is_whole(float v) { return std::floor(v) == v && std::fabs(v) < 16777216.0f; }

// What one blob adds to the frame, worked out once per frame before the pixels are visited.
struct BlobPlan {
    float x, y;
    double rho;
    float s;                 // 1/(2 rho^2) in single precision.
    double L;                // (3 rho)^2: the splat covers d^2 < L.
    int x0, x1, y0, y1;      // The window, clipped to the frame.
    unsigned int col[3];
    bool whole;              // Whole-number centre: served from precomputed rows of terms.
    bool narrow;             // Whole centres only: every channel <= 255, so terms fit in a byte.
    long long xi, yi, limit;  // Whole centres only: the centre and ceil(L).
    std::size_t rows;        // Whole centres only: index of this blob's first row of terms.
    double dy;               // Other centres: the row distance of the window's first row.
};

// A row of terms of a whole-centre blob: the terms for horizontal distances -reach..reach at one
// vertical distance, channel after channel, starting at `offset` in the term store.
struct TermRow {
    std::size_t offset;
    long long reach;  // -1 when the row is outside the circle or not visible.
};

// Scratch memory of the field step, kept between frames so that no frame pays for page faults.
struct FieldScratch {
    std::vector<BlobPlan> plans;
    std::vector<TermRow> term_rows;
    std::vector<unsigned int> terms;     // Row terms of whole-centre blobs with wide colours.
    std::vector<unsigned char> terms8;   // The same for blobs whose channels are at most 255.
    std::vector<unsigned int> distance;  // Wide colours: 4 per d^2, three channel terms and a tag.
    std::vector<unsigned int> distance8; // Narrow colours: 1 per d^2, three term bytes and a tag byte.
    std::vector<float> gauss;            // Narrow colours: exp(-j^2 s) for j = -R..R, see plan_rows.
    vexa_library::vexa::simd level = vexa_library::vexa::simd::plain;  // The frame's vector level.
    unsigned int tag = 0, tag8 = 0;
};

// The largest ceil(L) served through precomputed rows; wider blobs are evaluated directly.
constexpr long long table_limit = 1LL << 20;

// Largest r with r*r <= room (room >= 0), exact for every 64-bit input in range.
inline long long isqrt(long long room) {
    long long r = (long long)std::sqrt((double)room);
    while (r * r > room) --r;
    while ((r + 1) * (r + 1) <= room) ++r;
    return r;
}

// The three truncated channel terms trunc(c * exp(-d2 s)) of a blob at squared distance d2.
inline void terms_at(const BlobPlan& p, long long d2, unsigned int out[3]) {
    const double w = std::exp(-(double)d2 * (double)p.s);
    out[0] = (unsigned int)((double)p.col[0] * w);
    out[1] = (unsigned int)((double)p.col[1] * w);
    out[2] = (unsigned int)((double)p.col[2] * w);
}

// Fills one row of terms (horizontal distances -reach..reach at squared vertical distance dy2),
// channel after channel, for a blob whose channels exceed a byte. Each d^2 is looked up in the
// blob's per-distance table and computed on its first use.
inline void fill_row(unsigned int* out, long long reach, long long dy2, const BlobPlan& p, FieldScratch& scratch) {
    unsigned int* const table = scratch.distance.data();
    const unsigned int tag = scratch.tag;
    const std::size_t n = 2 * (std::size_t)reach + 1;
    for (long long adx = 0; adx <= reach; ++adx) {
        const long long d2 = dy2 + adx * adx;
        unsigned int* const t = table + 4 * d2;
        if (t[3] != tag) {
            terms_at(p, d2, t);
            t[3] = tag;
        }
        for (int c = 0; c < 3; ++c) out[c * n + (std::size_t)(reach + adx)] = out[c * n + (std::size_t)(reach - adx)] = t[c];
    }
}

// The same for a blob whose channels are at most 255: terms and table entries are bytes, and a
// table entry packs the three terms with a one-byte tag, so the table stays small enough for
// the first-level cache.
inline void fill_row(unsigned char* out, long long reach, long long dy2, const BlobPlan& p, FieldScratch& scratch) {
    unsigned int* const table = scratch.distance8.data();
    const unsigned int tag = scratch.tag8 << 24;
    const std::size_t n = 2 * (std::size_t)reach + 1;
    unsigned char *const o0 = out + reach, *const o1 = out + n + reach, *const o2 = out + 2 * n + reach;
    for (long long adx = 0; adx <= reach; ++adx) {
        const long long d2 = dy2 + adx * adx;
        unsigned int e = table[d2];
        if ((e & 0xFF000000U) != tag) {
            unsigned int t[3];
            terms_at(p, d2, t);
            e = t[0] | (t[1] << 8) | (t[2] << 16) | tag;
            table[d2] = e;
        }
        o0[adx] = o0[-adx] = (unsigned char)e;
        o1[adx] = o1[-adx] = (unsigned char)(e >> 8);
        o2[adx] = o2[-adx] = (unsigned char)(e >> 16);
    }
}

// Rows of byte terms without one exp per distance. The Gaussian factors along the axes,
// exp(-(dx^2 + dy^2) s) = exp(-dx^2 s) exp(-dy^2 s), so a row needs only the products of two
// factors from a short table g[j] = exp(-j^2 s), one exp per j. The product, and c times it, are
// worked out in single precision and are therefore not the terms themselves, but they are close:
// against the exact c exp(-d^2 s) each factor carries one float rounding of its double exp, the
// product and the scaling one more each: four roundings of 2^-24 (the double exps add under
// 1e-12), so the float value v is within 6.1e-5 of it for c <= 255, while the definition's own
// double(c) * exp(-double(d^2) * s) is within 3e-10 of it. The term is therefore
// trunc(v - M) whenever trunc(v - M) == trunc(v + M) with M = 2^-11 (the float sum v +- M itself
// rounds by at most 2^-17), and only the rare distances where the two disagree, v within M of a
// whole number (a few entries in a thousand, and the centre, where v is c), call exp and compute the
// term by the definition. The bound holds for any libm whose exp is within 1e-12 relative; glibc's
// is within one unit in the last place. Values are exactly those of the direct evaluation. (Over
// 110 million entries of radii 0.3 to 341, M = 2^-14 still gave the definition's terms and 2^-16
// did not: the margin is some eight times what those needed.)
constexpr float term_margin = 1.0f / 2048;

// The three terms of the entry at index i of a narrow row, from the definition.
inline void exact_narrow_term(unsigned char* out, std::size_t n, std::size_t i, long long reach, long long dy2,
                              const BlobPlan& p) {
    const long long dx = (long long)i - reach;
    unsigned int t[3];
    terms_at(p, dy2 + dx * dx, t);
    for (int c = 0; c < 3; ++c) out[(std::size_t)c * n + i] = (unsigned char)t[c];
}

// Entry i of a narrow row: w = gy * gs[i], the factored Gaussian at dx = i - reach.
inline void narrow_term(unsigned char* out, std::size_t n, std::size_t i, const float* gs, float gy,
                        const float cf[3], long long reach, long long dy2, const BlobPlan& p) {
    const float w = gy * gs[i];
    bool sure = true;
    for (int c = 0; c < 3; ++c) {
        const float v = cf[c] * w;
        const int lo = (int)(v - term_margin), hi = (int)(v + term_margin);
        sure = sure && lo == hi;
        out[(std::size_t)c * n + i] = (unsigned char)lo;
    }
    if (!sure) exact_narrow_term(out, n, i, reach, dy2, p);
}

#if defined(__SSE2__)
// Redoes by the definition the entries i + k of a narrow row whose bit k is set in `unsure`.
inline void fix_narrow_terms(unsigned char* out, std::size_t n, std::size_t i, unsigned int unsure, long long reach,
                             long long dy2, const BlobPlan& p) {
    for (unsigned int k = 0; unsure; ++k, unsure >>= 1)
        if (unsure & 1U) exact_narrow_term(out, n, i + k, reach, dy2, p);
}

// Sixteen entries of a narrow row at a time with AVX2, for processors that have it; the same
// float operations as narrow_term, lane by lane. Returns how many entries it wrote.
__attribute__((target("avx2"))) inline std::size_t narrow_terms_avx2(unsigned char* out, std::size_t n,
                                                                     const float* gs, float gy, const float cf[3],
                                                                     long long reach, long long dy2,
                                                                     const BlobPlan& p) {
    const __m256 vgy = _mm256_set1_ps(gy), margin = _mm256_set1_ps(term_margin);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 w0 = _mm256_mul_ps(vgy, _mm256_loadu_ps(gs + i));
        const __m256 w1 = _mm256_mul_ps(vgy, _mm256_loadu_ps(gs + i + 8));
        __m256i sure0 = _mm256_set1_epi32(-1), sure1 = sure0;
        for (int c = 0; c < 3; ++c) {
            const __m256 cc = _mm256_set1_ps(cf[c]);
            const __m256 v0 = _mm256_mul_ps(cc, w0), v1 = _mm256_mul_ps(cc, w1);
            const __m256i lo0 = _mm256_cvttps_epi32(_mm256_sub_ps(v0, margin));
            const __m256i lo1 = _mm256_cvttps_epi32(_mm256_sub_ps(v1, margin));
            sure0 = _mm256_and_si256(sure0, _mm256_cmpeq_epi32(lo0, _mm256_cvttps_epi32(_mm256_add_ps(v0, margin))));
            sure1 = _mm256_and_si256(sure1, _mm256_cmpeq_epi32(lo1, _mm256_cvttps_epi32(_mm256_add_ps(v1, margin))));
            // packs works within 128-bit halves; the permute puts the sixteen words back in order.
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo0, lo1), 0xD8);
            const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
            _mm_storeu_si128((__m128i*)(out + (std::size_t)c * n + i), bytes);
        }
        const unsigned int unsure = ~((unsigned int)_mm256_movemask_ps(_mm256_castsi256_ps(sure0)) |
                                      ((unsigned int)_mm256_movemask_ps(_mm256_castsi256_ps(sure1)) << 8)) &
                                    0xFFFFU;
        if (unsure) fix_narrow_terms(out, n, i, unsure, reach, dy2, p);
    }
    return i;
}
#endif

// Fills one row of byte terms (horizontal distances -reach..reach at squared vertical distance
// dy2), channel after channel, from the factor gy = g[dy] and the factors gs[0..2 reach] =
// g[-reach..reach]; sixteen entries at a time with SSE2 or AVX2.
inline void fill_row_factored(unsigned char* out, long long reach, long long dy2, const float* gs, float gy,
                              const BlobPlan& p, vexa_library::vexa::simd level = vexa_library::vexa::simd_level()) {
    const std::size_t n = 2 * (std::size_t)reach + 1;
    const float cf[3] = {(float)p.col[0], (float)p.col[1], (float)p.col[2]};
    std::size_t i = 0;
#if defined(__SSE2__)
    if (n >= 16 && level >= vexa_library::vexa::simd::avx2) i = narrow_terms_avx2(out, n, gs, gy, cf, reach, dy2, p);
    const std::size_t vector_end = level >= vexa_library::vexa::simd::sse2 ? n : 0;
    const __m128 vgy = _mm_set1_ps(gy), margin = _mm_set1_ps(term_margin);
    // The term trunc(v - M) of four entries, clearing the lanes of `sure` where trunc(v + M)
    // differs. (The four vectors of a step are named, not indexed by a loop: GCC's -O2 would keep
    // such arrays in memory.)
    auto terms4 = [&](__m128 v, __m128i& sure) BLOB_INLINE {
        const __m128i lo = _mm_cvttps_epi32(_mm_sub_ps(v, margin));
        sure = _mm_and_si128(sure, _mm_cmpeq_epi32(lo, _mm_cvttps_epi32(_mm_add_ps(v, margin))));
        return lo;
    };
    for (; i + 16 <= vector_end; i += 16) {
        const __m128 w0 = _mm_mul_ps(vgy, _mm_loadu_ps(gs + i)), w1 = _mm_mul_ps(vgy, _mm_loadu_ps(gs + i + 4));
        const __m128 w2 = _mm_mul_ps(vgy, _mm_loadu_ps(gs + i + 8)), w3 = _mm_mul_ps(vgy, _mm_loadu_ps(gs + i + 12));
        __m128i s0 = _mm_set1_epi32(-1), s1 = s0, s2 = s0, s3 = s0;
        for (int c = 0; c < 3; ++c) {
            const __m128 cc = _mm_set1_ps(cf[c]);
            const __m128i l0 = terms4(_mm_mul_ps(cc, w0), s0), l1 = terms4(_mm_mul_ps(cc, w1), s1);
            const __m128i l2 = terms4(_mm_mul_ps(cc, w2), s2), l3 = terms4(_mm_mul_ps(cc, w3), s3);
            // Terms are 0..255, so the saturating packs keep them as they are.
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(l0, l1), _mm_packs_epi32(l2, l3));
            _mm_storeu_si128((__m128i*)(out + (std::size_t)c * n + i), bytes);
        }
        const unsigned int known = (unsigned int)_mm_movemask_ps(_mm_castsi128_ps(s0)) |
                                   ((unsigned int)_mm_movemask_ps(_mm_castsi128_ps(s1)) << 4) |
                                   ((unsigned int)_mm_movemask_ps(_mm_castsi128_ps(s2)) << 8) |
                                   ((unsigned int)_mm_movemask_ps(_mm_castsi128_ps(s3)) << 12);
        if (known != 0xFFFFU) fix_narrow_terms(out, n, i, ~known & 0xFFFFU, reach, dy2, p);
    }
#endif
    for (; i < n; ++i) narrow_term(out, n, i, gs, gy, cf, reach, dy2, p);
}

// Fills scratch.gauss with g[j] = exp(-j^2 s) for j = -R..R (R = radius), mirrored so that a
// row's factors are one contiguous run. Returns a pointer to g[0].
inline const float* factor_table(const BlobPlan& p, long long radius, FieldScratch& scratch) {
    scratch.gauss.resize(2 * (std::size_t)radius + 1);
    float* const g = scratch.gauss.data() + radius;
    for (long long j = 0; j <= radius; ++j) g[j] = g[-j] = (float)std::exp(-(double)(j * j) * (double)p.s);
    return g;
}

// Starts a new blob in the per-distance table it uses, forgetting the previous blob's entries
// by a new tag (and clearing the table when the tag wraps).
inline void new_table_tag(const BlobPlan& p, FieldScratch& scratch) {
    const std::size_t limit = (std::size_t)p.limit;
    if (p.narrow) {
        if (scratch.distance8.size() < limit) scratch.distance8.assign(limit, 0U);
        if (++scratch.tag8 > 255) {
            std::fill(scratch.distance8.begin(), scratch.distance8.end(), 0U);
            scratch.tag8 = 1;
        }
    } else {
        if (scratch.distance.size() < 4 * limit) scratch.distance.assign(4 * limit, 0U);
        if (!++scratch.tag) {
            std::fill(scratch.distance.begin(), scratch.distance.end(), 0U);
            scratch.tag = 1;
        }
    }
}

// Computes the rows of terms of a whole-centre blob. With an integral centre d^2 is an integer,
// so exp(-d^2 s) and the three truncated channel terms depend on d^2 alone: each is computed once
// per blob and reused for every pixel at that distance, and the rows above and below the centre
// share one row of terms. The values are exactly those of the direct evaluation.
inline void plan_rows(BlobPlan& p, FieldScratch& scratch) {
    const long long reach_y = std::max(p.yi - p.y0, (long long)p.y1 - p.yi);
    const long long widest = std::max(p.xi - p.x0, (long long)p.x1 - p.xi);
    // Byte colours take the factored rows where vector instructions are at hand (one entry at a
    // time they cost more than a lookup in the per-distance table); a scale s that overflowed to
    // infinity (radii below about 1e-19) keeps the table, whose terms come from the definition.
    const bool factored = p.narrow && std::isfinite(p.s) && scratch.level >= vexa_library::vexa::simd::sse2;
    const float* g = nullptr;
    if (factored) g = factor_table(p, std::min(isqrt(p.limit - 1), std::max(reach_y, widest)), scratch);
    else new_table_tag(p, scratch);
    p.rows = scratch.term_rows.size();
    for (long long ady = 0; ady <= reach_y; ++ady) {
        const long long room = p.limit - 1 - ady * ady;  // dx^2 <= room inside the circle.
        const bool visible = (p.yi + ady >= p.y0 && p.yi + ady <= p.y1) || (p.yi - ady >= p.y0 && p.yi - ady <= p.y1);
        // Only the distances that reach into the window are needed.
        const long long reach = room < 0 || !visible ? -1 : std::min(isqrt(room), widest);
        if (reach < 0) {
            scratch.term_rows.push_back({0, -1});
            continue;
        }
        const long long dy2 = ady * ady;
        const std::size_t n = 2 * (std::size_t)reach + 1;
        if (p.narrow) {
            const std::size_t offset = scratch.terms8.size();
            scratch.term_rows.push_back({offset, reach});
            scratch.terms8.resize(offset + 3 * n);
            if (factored) fill_row_factored(scratch.terms8.data() + offset, reach, dy2, g - reach, g[ady], p, scratch.level);
            else fill_row(scratch.terms8.data() + offset, reach, dy2, p, scratch);
        } else {
            const std::size_t offset = scratch.terms.size();
            scratch.term_rows.push_back({offset, reach});
            scratch.terms.resize(offset + 3 * n);
            fill_row(scratch.terms.data() + offset, reach, dy2, p, scratch);
        }
    }
}

// Adds a row of terms to a row of one plane, with the wrap-around of the sum type: the plain
// form, used for the ends of rows and where no vector form exists.
template <typename Sum, typename Term>
inline void add_terms_plain(Sum* __restrict dst, const Term* __restrict terms, long long n) {
    for (long long j = 0; j < n; ++j) dst[j] = (Sum)(dst[j] + terms[j]);
}

#if defined(__SSE2__)
// Byte terms added to 16-bit sums 32 at a time with AVX2, for processors that have it; returns
// how many it added.
__attribute__((target("avx2"))) inline long long add_terms_avx2(std::uint16_t* __restrict dst,
                                                                const unsigned char* __restrict terms, long long n) {
    long long j = 0;
    for (; j + 32 <= n; j += 32) {
        const __m128i t0 = _mm_loadu_si128((const __m128i*)(terms + j));
        const __m128i t1 = _mm_loadu_si128((const __m128i*)(terms + j + 16));
        __m256i* const d = (__m256i*)(dst + j);
        _mm256_storeu_si256(d, _mm256_add_epi16(_mm256_loadu_si256(d), _mm256_cvtepu8_epi16(t0)));
        _mm256_storeu_si256(d + 1, _mm256_add_epi16(_mm256_loadu_si256(d + 1), _mm256_cvtepu8_epi16(t1)));
    }
    return j;
}
#endif

// The same, sixteen values at a time with SSE2 (the x86-64 baseline) for the sums of byte terms,
// which GCC's -O2 vectoriser leaves scalar: the bytes are widened with zeros to the sum's width
// and added lane by lane, with the same wrap-around.
template <typename Sum, typename Term>
inline void add_terms(Sum* __restrict dst, const Term* __restrict terms, long long n,
                      vexa_library::vexa::simd level = vexa_library::vexa::simd_level()) {
    long long j = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same<Term, unsigned char>::value &&
                  (std::is_same<Sum, std::uint16_t>::value || std::is_same<Sum, unsigned int>::value)) {
        if constexpr (std::is_same<Sum, std::uint16_t>::value)
            if (n >= 32 && level >= vexa_library::vexa::simd::avx2) j = add_terms_avx2(dst, terms, n);
        const __m128i zero = _mm_setzero_si128();
        const long long vector_end = level >= vexa_library::vexa::simd::sse2 ? n : 0;
        for (; j + 16 <= vector_end; j += 16) {
            const __m128i t = _mm_loadu_si128((const __m128i*)(terms + j));
            const __m128i lo = _mm_unpacklo_epi8(t, zero), hi = _mm_unpackhi_epi8(t, zero);
            __m128i* const d = (__m128i*)(dst + j);
            if constexpr (std::is_same<Sum, std::uint16_t>::value) {
                _mm_storeu_si128(d, _mm_add_epi16(_mm_loadu_si128(d), lo));
                _mm_storeu_si128(d + 1, _mm_add_epi16(_mm_loadu_si128(d + 1), hi));
            } else {
                _mm_storeu_si128(d, _mm_add_epi32(_mm_loadu_si128(d), _mm_unpacklo_epi16(lo, zero)));
                _mm_storeu_si128(d + 1, _mm_add_epi32(_mm_loadu_si128(d + 1), _mm_unpackhi_epi16(lo, zero)));
                _mm_storeu_si128(d + 2, _mm_add_epi32(_mm_loadu_si128(d + 2), _mm_unpacklo_epi16(hi, zero)));
                _mm_storeu_si128(d + 3, _mm_add_epi32(_mm_loadu_si128(d + 3), _mm_unpackhi_epi16(hi, zero)));
            }
        }
    }
#endif
    (void)level;
    add_terms_plain(dst + j, terms + j, n - j);
}

// Adds a whole-centre blob to one frame row from its row of terms (distances -reach..reach).
template <typename Sum, typename Term>
inline void splat_row_terms(Sum* const rows[3], const BlobPlan& p, const TermRow& h, const Term* terms,
                            vexa_library::vexa::simd level) {
    const long long lo = std::max(p.xi - h.reach, (long long)p.x0), hi = std::min(p.xi + h.reach, (long long)p.x1);
    if (lo > hi) return;
    const std::size_t n = 2 * (std::size_t)h.reach + 1;
    const long long first = lo - (p.xi - h.reach);
    for (int c = 0; c < 3; ++c) add_terms(rows[c] + lo, terms + c * n + first, hi - lo + 1, level);
}

// Adds a whole-centre blob to frame row py.
template <typename Sum>
inline void splat_row_whole(Sum* const rows[3], const BlobPlan& p, const FieldScratch& scratch, int py) {
    const long long ady = py >= p.yi ? py - p.yi : p.yi - py;
    const TermRow& h = scratch.term_rows[p.rows + (std::size_t)ady];
    if (h.reach < 0) return;
    if (p.narrow) splat_row_terms(rows, p, h, scratch.terms8.data() + h.offset, scratch.level);
    else splat_row_terms(rows, p, h, scratch.terms.data() + h.offset, scratch.level);
}

// Adds a blob with a non-integral centre (or too wide for the rows of terms) to a frame row at row
// distance dy by the direct evaluation. The caller advances dy by one addition per row from the
// window's top (p.dy), exactly as when the window is swept top to bottom.
inline void splat_row_general(unsigned int* const rows[3], const BlobPlan& p, double dy) {
    double dx = (double)p.x0 - (double)p.x;
    for (int px = p.x0; px <= p.x1; ++px, dx += 1.0) {
        const double d2 = dx * dx + dy * dy;
        if (d2 < p.L) {
            const double w = std::exp(-d2 * (double)p.s);
            for (int c = 0; c < 3; ++c) rows[c][px] += (unsigned int)((double)p.col[c] * w);
        }
    }
}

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

// The sums of a band of rows are gathered in a buffer of about this size, small enough to stay in
// cache while every blob that crosses the band is added, and then shaded into the frame.
constexpr unsigned int band_bytes = 192 * 1024;


// Sums and shades the frame band by band: the sums of a band gather in a small buffer that stays
// in cache while every blob that crosses the band is added, and each frame pixel is written
// once, by the shading. Bands are independent: a large frame shares them among the library's
// threads, each with its own band buffer (kept by the thread between frames). A blob with a
// non-integral centre advances its row distance by one addition per row from its window's top,
// as the sweep from the top does, whichever band a thread starts at.
template <typename Sum>
inline void sum_and_shade(const FieldScratch& scratch, unsigned int* const planes[3], unsigned int W, unsigned int H) {
    const std::size_t plane = (std::size_t)W * H;
    const unsigned int band = std::max(1U, std::min(H, (unsigned int)(band_bytes / (3 * sizeof(Sum) * W))));
    const std::size_t band_plane = (std::size_t)band * W;
    const std::size_t bands = (H + band - 1) / band;
    // About two units per pixel for the shading and the clearing, one per term added.
    std::size_t work = 2 * plane;
    for (const BlobPlan& p : scratch.plans) work += (std::size_t)(p.x1 - p.x0 + 1) * (std::size_t)(p.y1 - p.y0 + 1);
    vexa_library::vexa::parallel_for(bands, work, [&](std::size_t first_band, std::size_t last_band) {
        static thread_local std::vector<Sum> buffer;
        static thread_local std::vector<double> row_dy;
        if (buffer.size() < 3 * band_plane) buffer.resize(3 * band_plane);
        Sum* const sums[3] = {buffer.data(), buffer.data() + band_plane, buffer.data() + 2 * band_plane};
        // The row distance of each blob at row (int)row_dy's row: the window's top to start with.
        row_dy.assign(2 * scratch.plans.size(), 0.0);
        for (std::size_t k = 0; k < scratch.plans.size(); ++k) {
            row_dy[2 * k] = scratch.plans[k].y0;
            row_dy[2 * k + 1] = scratch.plans[k].dy;
        }
        for (std::size_t b = first_band; b < last_band; ++b) {
            const unsigned int top = (unsigned int)b * band, bottom = std::min(H, top + band);  // Rows top .. bottom-1.
            const std::size_t begin = (std::size_t)top * W, end = (std::size_t)bottom * W;
            for (int c = 0; c < 3; ++c) std::memset((void*)sums[c], 0, (end - begin) * sizeof(Sum));
            for (std::size_t k = 0; k < scratch.plans.size(); ++k) {
                const BlobPlan& p = scratch.plans[k];
                const int first = std::max(p.y0, (int)top), last = std::min(p.y1, (int)bottom - 1);
                for (int py = first; py <= last; ++py) {
                    const std::size_t row = (std::size_t)(py - (int)top) * W;
                    Sum* const rows[3] = {sums[0] + row, sums[1] + row, sums[2] + row};
                    if (p.whole) {
                        splat_row_whole(rows, p, scratch, py);
                    } else if constexpr (std::is_same<Sum, unsigned int>::value) {
                        double& at = row_dy[2 * k];
                        double& dy = row_dy[2 * k + 1];
                        for (; at < (double)py; at += 1.0) dy += 1.0;
                        splat_row_general(rows, p, dy);
                        dy += 1.0;
                        at += 1.0;
                    }
                    // (16-bit sums are used only when every blob is served from rows of terms.)
                }
            }
            shade_pixels(sums, planes, (unsigned int)plane, begin, end, scratch.level);
        }
    });
}

}  // namespace detail

// Renders the blob field of one frame into img (W x H x 1 x 3) and returns the index of the blob
// nearest to (mx, my), or -1 when there is none. Blob k is the 1x4 image (x, y, radius,
// frequency) of blobs, its colour the 3x1 image of colors; a geometry entry with fewer than four
// values is skipped, and a missing colour counts as black.
//
// The result is the one of the plain procedure: clear the frame, add every blob's splat
// trunc(c * exp(-d^2 s)) for d^2 < L over its window, then shade every pixel. The work is only
// reordered: band by band, and with the per-distance terms of whole-centre blobs computed once.
inline int render_field(vexa_library::Vexa<unsigned int>& img, const vexa_library::VexaList<float>& blobs,
                        const vexa_library::VexaList<unsigned int>& colors, float alpha, int mx, int my) {
    if (!blobs.data || !blobs.size || img.is_empty()) {
        img.fill(0);
        return -1;
    }
    if (img.depth != 1 || img.dim < 3)
        throw vexa_library::VexaArgumentException(
            "render_field() : Frame image (%u,%u,%u,%u) is not a W x H x 1 x 3 colour image.", img.width, img.height,
            img.depth, img.dim);
    const unsigned int W = img.width, H = img.height;
    const std::size_t plane = (std::size_t)W * H;
    unsigned int* const planes[3] = {img.data, img.data + plane, img.data + 2 * plane};
    if (img.dim > 3) std::memset((void*)(img.data + 3 * plane), 0, (img.dim - 3) * plane * sizeof(unsigned int));

    static thread_local detail::FieldScratch scratch;
    scratch.level = vexa_library::vexa::simd_level();
    scratch.plans.clear();
    scratch.term_rows.clear();
    scratch.terms.clear();
    scratch.terms8.clear();

    // Plan every blob and find the nearest one, in list order.
    double min = (double)W * W + (double)H * H;
    int nearest = -1;
    for (unsigned int k = 0; k < blobs.size; ++k) {
        const vexa_library::Vexa<float>& blob = blobs.data[k];
        if (blob.is_empty() || blob.size() < 4) continue;
        detail::BlobPlan p;
        p.x = blob.data[0];
        p.y = blob.data[1];
        const float radius = blob.data[2], frequency = blob.data[3];
        p.col[0] = p.col[1] = p.col[2] = 0;
        if (k < colors.size && colors.data[k].data)
            for (unsigned int c = 0; c < 3 && c < colors.data[k].size(); ++c) p.col[c] = colors.data[k].data[c];
        p.rho = pulse_radius(radius, frequency, alpha);
        const double r3 = 3.0 * p.rho;
        p.x1 = detail::trunc_to_int((double)p.x + r3);
        p.y1 = detail::trunc_to_int((double)p.y + r3);
        p.y0 = detail::trunc_to_int((double)p.y - r3);
        p.x0 = detail::trunc_to_int((double)p.x - r3);
        if (p.y0 < 0) p.y0 = 0;
        if (p.x0 < 0) p.x0 = 0;
        if (p.x1 >= (int)W) p.x1 = (int)W - 1;
        if (p.y1 >= (int)H) p.y1 = (int)H - 1;
        const double D = ((double)p.x - mx) * ((double)p.x - mx) + ((double)p.y - my) * ((double)p.y - my);
        if (D < min) {
            min = D;
            nearest = (int)k;
        }
        if (p.y1 < p.y0 || p.x1 < p.x0) continue;  // Adds nothing to the frame.
        p.s = (float)(1.0 / (2.0 * p.rho * p.rho));
        p.L = r3 * r3;
        p.dy = (double)p.y0 - (double)p.y;
        p.whole = detail::is_whole(p.x) && detail::is_whole(p.y) && p.L < (double)detail::table_limit;
        if (p.whole) {
            p.xi = (long long)p.x;
            p.yi = (long long)p.y;
            p.narrow = p.col[0] <= 255U && p.col[1] <= 255U && p.col[2] <= 255U;
            p.limit = (long long)std::ceil(p.L);  // Integers d2 < L are exactly those < ceil(L).
            if (p.limit <= 0) continue;
            detail::plan_rows(p, scratch);
        }
        scratch.plans.push_back(p);
    }

    // Sums of blobs whose channels fit a byte stay below 2^15 while at most 128 of them are added,
    // so such frames gather their sums in 16 bits: half the memory and twice the additions per
    // instruction, with the same values.
    bool small_sums = scratch.plans.size() <= 128;
    for (const detail::BlobPlan& p : scratch.plans) small_sums = small_sums && p.whole && p.narrow;
    if (small_sums) detail::sum_and_shade<std::uint16_t>(scratch, planes, W, H);
    else detail::sum_and_shade<unsigned int>(scratch, planes, W, H);
    return nearest;
}

BLOB_EXACT_END

}  // namespace blob_editor

#endif
