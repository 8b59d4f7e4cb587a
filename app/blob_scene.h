// The per-frame scene steps of the Blobs Editor, usable without a window.
//
// The blob field: every blob is splatted into the frame as a coloured Gaussian whose radius
// pulses with the animation phase, the blob nearest to the mouse is found in the same pass, and
// the summed field is shaded by thresholds on its squared colour norm (body, dark rim, gradient
// background). The result is exact to the bit: the arithmetic is the definition, and the fast
// paths only reorganise it. The steps have headers of their own: blob_plan.h (what each blob
// adds, its rows of terms), blob_shading.h (the shading); this one sums the terms into bands of
// the frame, shades them and holds render_field.
#ifndef BLOB_EDITOR_BLOB_SCENE_H
#define BLOB_EDITOR_BLOB_SCENE_H

#include <vexa/Vexa>
#include <vexa/image/parallel.h>

#include <vexa/simd/simd.h>

#include "blob_plan.h"
#include "blob_shading.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <cmath>
#include <vector>

namespace blob_editor {

// No contraction of the float arithmetic below into fused multiply-adds (see vexa/simd/exact.h):
// the field is exact to the bit whatever flags the editor is built with.
VEXA_EXACT_BEGIN

// The pulse radius of a blob at phase alpha: radius * (1 + 0.05 cos(alpha * frequency)).
inline double pulse_radius(float radius, float frequency, float alpha) {
    return (double)radius * (1.0 + (double)0.05f * std::cos((double)alpha * (double)frequency));
}

namespace detail {

// Adds a row of terms to a row of one plane, with the wrap-around of the sum type: the plain
// form, used for the ends of rows and where no vector form exists.
template <typename Sum, typename Term>
inline void add_terms_plain(Sum* __restrict dst, const Term* __restrict terms, long long n) {
    for (long long j = 0; j < n; ++j) dst[j] = (Sum)(dst[j] + terms[j]);
}

// The row add once per vector level: SSE2 and AVX2 (the plain level is add_terms_plain).
namespace scene_kernels {
#define VEXA_SIMD_BODY "app/blob_scene_body.h"
#define VEXA_SIMD_LEVELS (VEXA_SIMD_SSE2_BIT | VEXA_SIMD_AVX2_BIT)
#include <vexa/simd/instantiate.h>
}  // namespace scene_kernels

// Adds a row of terms to a row of one plane: byte terms to 16- or 32-bit sums through the vector
// levels, the highest allowed first (GCC's -O2 vectoriser leaves this loop scalar), and whatever
// they leave through the plain form. The AVX2 path finishes the row and returns on its own: its
// kernel is a call (code compiled without AVX2 cannot inline it), and with the paths joined after
// it the registers kept across that call were saved and restored on every row of the SSE2 level
// too, which made rows of some 180 terms 7 % slower there.
template <typename Sum, typename Term>
inline void add_terms(Sum* __restrict dst, const Term* __restrict terms, long long n,
                      vexa_library::vexa::simd level = vexa_library::vexa::simd_level()) {
    using vexa_library::vexa::simd;
    long long j = 0;
    if constexpr (std::is_same<Term, unsigned char>::value &&
                  (std::is_same<Sum, std::uint16_t>::value || std::is_same<Sum, unsigned int>::value)) {
        auto step = [&](auto tag, long long at) { return add_terms(tag, dst, terms, at, n); };
        if (level >= simd::avx2) {
            j = vexa_library::vexa::run_levels<scene_kernels::levels>(level, j, step);
            add_terms_plain(dst + j, terms + j, n - j);
            return;
        }
        j = vexa_library::vexa::run_levels<scene_kernels::levels, simd::sse2>(level, j, step);
    }
    (void)level;
    add_terms_plain(dst + j, terms + j, n - j);
}

// Adds a whole-centre blob to one frame row from its row of terms (distances -reach..reach).
template <typename Sum, typename Term>
inline void splat_row_terms(Sum* const rows[3], const WholePlan& p, const TermRow& h, const Term* terms,
                            vexa_library::vexa::simd level) {
    const long long lo = std::max(p.xi - h.reach, (long long)p.x0), hi = std::min(p.xi + h.reach, (long long)p.x1);
    if (lo > hi) return;
    const std::size_t n = 2 * (std::size_t)h.reach + 1;
    const long long first = lo - (p.xi - h.reach);
    for (int c = 0; c < 3; ++c) add_terms(rows[c] + lo, terms + c * n + first, hi - lo + 1, level);
}

// Adds a whole-centre blob to frame row py.
template <typename Sum>
inline void splat_row_whole(Sum* const rows[3], const WholePlan& p, const FieldScratch& scratch, int py) {
    const long long ady = py >= p.yi ? py - p.yi : p.yi - py;
    const TermRow& h = scratch.term_rows[p.rows + (std::size_t)ady];
    if (h.reach < 0) return;
    if (p.narrow) splat_row_terms(rows, p, h, scratch.terms8.data() + h.offset, scratch.level);
    else splat_row_terms(rows, p, h, scratch.terms.data() + h.offset, scratch.level);
}

// Adds a blob with a non-integral centre (or too wide for the rows of terms) to a frame row at row
// distance dy by the direct evaluation. The caller advances dy by one addition per row from the
// window's top (p.dy), exactly as when the window is swept top to bottom.
inline void splat_row_general(unsigned int* const rows[3], const GeneralPlan& p, double dy) {
    double dx = (double)p.x0 - (double)p.x;
    for (int px = p.x0; px <= p.x1; ++px, dx += 1.0) {
        const double d2 = dx * dx + dy * dy;
        if (d2 < p.L) {
            const double w = std::exp(-d2 * (double)p.s);
            for (int c = 0; c < 3; ++c) rows[c][px] += (unsigned int)((double)p.col[c] * w);
        }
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
    auto area = [](const BlobPlan& p) { return (std::size_t)(p.x1 - p.x0 + 1) * (std::size_t)(p.y1 - p.y0 + 1); };
    for (const WholePlan& p : scratch.whole) work += area(p);
    for (const GeneralPlan& p : scratch.general) work += area(p);
    vexa_library::vexa::parallel_for(bands, work, [&](std::size_t first_band, std::size_t last_band) {
        static thread_local std::vector<Sum> buffer;
        static thread_local std::vector<double> row_dy;
        if (buffer.size() < 3 * band_plane) buffer.resize(3 * band_plane);
        Sum* const sums[3] = {buffer.data(), buffer.data() + band_plane, buffer.data() + 2 * band_plane};
        // Each general blob's next row and its row distance there: the window's top to start with.
        row_dy.assign(2 * scratch.general.size(), 0.0);
        for (std::size_t k = 0; k < scratch.general.size(); ++k) {
            row_dy[2 * k] = scratch.general[k].y0;
            row_dy[2 * k + 1] = scratch.general[k].dy;
        }
        for (std::size_t b = first_band; b < last_band; ++b) {
            const unsigned int top = (unsigned int)b * band, bottom = std::min(H, top + band);  // Rows top .. bottom-1.
            const std::size_t begin = (std::size_t)top * W, end = (std::size_t)bottom * W;
            for (int c = 0; c < 3; ++c) std::memset((void*)sums[c], 0, (end - begin) * sizeof(Sum));
            // (The sums are integers: the order in which blobs are added does not change them.)
            for (const WholePlan& p : scratch.whole) {
                const int first = std::max(p.y0, (int)top), last = std::min(p.y1, (int)bottom - 1);
                for (int py = first; py <= last; ++py) {
                    const std::size_t row = (std::size_t)(py - (int)top) * W;
                    Sum* const rows[3] = {sums[0] + row, sums[1] + row, sums[2] + row};
                    splat_row_whole(rows, p, scratch, py);
                }
            }
            // (16-bit sums are used only when every blob is served from rows of terms.)
            if constexpr (std::is_same<Sum, unsigned int>::value) {
                for (std::size_t k = 0; k < scratch.general.size(); ++k) {
                    const GeneralPlan& p = scratch.general[k];
                    const int first = std::max(p.y0, (int)top), last = std::min(p.y1, (int)bottom - 1);
                    double& at = row_dy[2 * k];
                    double& dy = row_dy[2 * k + 1];
                    for (int py = first; py <= last; ++py) {
                        const std::size_t row = (std::size_t)(py - (int)top) * W;
                        unsigned int* const rows[3] = {sums[0] + row, sums[1] + row, sums[2] + row};
                        for (; at < (double)py; at += 1.0) dy += 1.0;
                        splat_row_general(rows, p, dy);
                        dy += 1.0;
                        at += 1.0;
                    }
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
    scratch.whole.clear();
    scratch.general.clear();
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
        if (detail::is_whole(p.x) && detail::is_whole(p.y) && p.L < (double)detail::table_limit) {
            detail::WholePlan w;
            static_cast<detail::BlobPlan&>(w) = p;
            w.xi = (long long)p.x;
            w.yi = (long long)p.y;
            w.narrow = p.col[0] <= 255U && p.col[1] <= 255U && p.col[2] <= 255U;
            w.limit = (long long)std::ceil(p.L);  // Integers d2 < L are exactly those < ceil(L).
            if (w.limit <= 0) continue;
            detail::plan_rows(w, scratch);
            scratch.whole.push_back(w);
        } else {
            detail::GeneralPlan g;
            static_cast<detail::BlobPlan&>(g) = p;
            g.dy = (double)p.y0 - (double)p.y;
            scratch.general.push_back(g);
        }
    }

    // Sums of blobs whose channels fit a byte stay below 2^15 while at most 128 of them are added,
    // so such frames gather their sums in 16 bits: half the memory and twice the additions per
    // instruction, with the same values.
    bool small_sums = scratch.whole.size() <= 128 && scratch.general.empty();
    for (const detail::WholePlan& p : scratch.whole) small_sums = small_sums && p.narrow;
    if (small_sums) detail::sum_and_shade<std::uint16_t>(scratch, planes, W, H);
    else detail::sum_and_shade<unsigned int>(scratch, planes, W, H);
    return nearest;
}

VEXA_EXACT_END

}  // namespace blob_editor

#endif
