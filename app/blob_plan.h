// The planning step of the blob field: what one blob adds to a frame, worked out once per frame
// before the pixels are visited (its window, its scale, and for whole-number centres its rows of
// terms, with the vector kernels that fill them).
#ifndef BLOB_EDITOR_BLOB_PLAN_H
#define BLOB_EDITOR_BLOB_PLAN_H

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

// No contraction of the float arithmetic below into fused multiply-adds (see vexa/simd/exact.h):
// the field is exact to the bit whatever flags the editor is built with.
VEXA_EXACT_BEGIN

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

// What one blob adds to the frame, worked out once per frame before the pixels are visited: the
// part every blob has.
struct BlobPlan {
    float x, y;
    double rho;
    float s;                 // 1/(2 rho^2) in single precision.
    double L;                // (3 rho)^2: the splat covers d^2 < L.
    int x0, x1, y0, y1;      // The window, clipped to the frame.
    unsigned int col[3];
};

// A blob with a whole-number centre (and d^2 < L within the table's reach): every d^2 is an
// integer, and its terms are served from precomputed rows.
struct WholePlan : BlobPlan {
    bool narrow;              // Every channel <= 255, so terms fit in a byte.
    long long xi, yi, limit;  // The centre and ceil(L).
    std::size_t rows;         // Index of this blob's first row of terms.
};

// A blob with any other centre, or too wide for the rows of terms: evaluated directly.
struct GeneralPlan : BlobPlan {
    double dy;  // The row distance of the window's first row.
};

// A row of terms of a whole-centre blob: the terms for horizontal distances -reach..reach at one
// vertical distance, channel after channel, starting at `offset` in the term store.
struct TermRow {
    std::size_t offset;
    long long reach;  // -1 when the row is outside the circle or not visible.
};

// Scratch memory of the field step, kept between frames so that no frame pays for page faults.
struct FieldScratch {
    std::vector<WholePlan> whole;
    std::vector<GeneralPlan> general;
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

// Redoes by the definition the entries i + k of a narrow row whose bit k is set in `unsure`.
inline void fix_narrow_terms(unsigned char* out, std::size_t n, std::size_t i, unsigned int unsure, long long reach,
                             long long dy2, const BlobPlan& p) {
    for (unsigned int k = 0; unsure; ++k, unsure >>= 1)
        if (unsure & 1U) exact_narrow_term(out, n, i + k, reach, dy2, p);
}

// The mask of the low `lanes` bits of a lane-bit word (lanes <= 32).
constexpr unsigned int low_lanes(std::size_t lanes) { return lanes >= 32 ? ~0U : (1U << lanes) - 1U; }

// The row kernel once per vector level.
namespace plan_kernels {
#define VEXA_SIMD_BODY "app/blob_plan_body.h"
#include <vexa/simd/instantiate.h>
}  // namespace plan_kernels

// Fills one row of byte terms (horizontal distances -reach..reach at squared vertical distance
// dy2), channel after channel, from the factor gy = g[dy] and the factors gs[0..2 reach] =
// g[-reach..reach]: the highest vector level allowed first, each lower one finishing the row.
inline void fill_row_factored(unsigned char* out, long long reach, long long dy2, const float* gs, float gy,
                              const BlobPlan& p, vexa_library::vexa::simd level = vexa_library::vexa::simd_level()) {
    const std::size_t n = 2 * (std::size_t)reach + 1;
    const float cf[3] = {(float)p.col[0], (float)p.col[1], (float)p.col[2]};
    vexa_library::vexa::run_levels<plan_kernels::levels>(level, std::size_t(0), [&](auto tag, std::size_t i) {
        return narrow_terms(tag, out, n, i, gs, gy, cf, reach, dy2, p);
    });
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
inline void new_table_tag(const WholePlan& p, FieldScratch& scratch) {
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
inline void plan_rows(WholePlan& p, FieldScratch& scratch) {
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

}  // namespace detail

VEXA_EXACT_END

}  // namespace blob_editor

#endif
