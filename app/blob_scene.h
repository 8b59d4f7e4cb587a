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

#include <climits>
#include <cmath>
#include <vector>

namespace blob_editor {

// The pulse radius of a blob at phase alpha: radius * (1 + 0.05 cos(alpha * frequency)).
inline double pulse_radius(float radius, float frequency, float alpha) {
    return (double)radius * (1.0 + (double)0.05f * std::cos((double)alpha * (double)frequency));
}

// Truncates toward zero into an int; values outside int (and NaN) go to the nearest end
// (NaN to INT_MIN), which the window clipping then turns into an empty or a clipped window.
inline int _trunc_to_int(double v) {
    if (!(v == v) || v <= -2147483648.0) return INT_MIN;
    if (v >= 2147483647.0) return INT_MAX;
    return (int)v;
}

// Whether a coordinate is a whole number small enough for every distance to be an exact integer.
inline bool _is_whole(float v) { return std::floor(v) == v && std::fabs(v) < 16777216.0f; }

// Splats one blob with a non-integral centre: the direct evaluation, pixel by pixel.
inline void _splat_general(unsigned int* const planes[3], unsigned int W, float x, float y, double rho,
                           int x0, int x1, int y0, int y1, const unsigned int col[3]) {
    const float s = (float)(1.0 / (2.0 * rho * rho));
    const double r3 = 3.0 * rho, L = r3 * r3;
    double dy = (double)y0 - (double)y;
    for (int py = y0; py <= y1; ++py, dy += 1.0) {
        const std::size_t row = (std::size_t)py * W;
        double dx = (double)x0 - (double)x;
        for (int px = x0; px <= x1; ++px, dx += 1.0) {
            const double d2 = dx * dx + dy * dy;
            if (d2 < L) {
                const double w = std::exp(-d2 * (double)s);
                for (int c = 0; c < 3; ++c) planes[c][row + px] += (unsigned int)((double)col[c] * w);
            }
        }
    }
}

// Per-distance weights of one blob with a whole-number centre. With integral centres d^2 is an
// integer, so exp(-d^2 s) and the three truncated channel terms depend on d^2 alone: each is
// computed once, on first use, and reused for every pixel at that distance. The results are the
// very values the direct evaluation produces.
struct _SplatTable {
    std::vector<unsigned int> terms;  // 4 per d^2: the three channel terms, then the blob tag.
    unsigned int tag = 0;

    void prepare(std::size_t limit) {
        ++tag;
        if (terms.size() < 4 * limit) terms.assign(4 * limit, 0U);
        if (!tag) {  // The tag wrapped: forget every entry.
            std::fill(terms.begin(), terms.end(), 0U);
            tag = 1;
        }
    }
};

// The largest d^2 handled through the table; larger blobs take the direct path.
constexpr long long _table_limit = 1LL << 20;

// Splats one blob with a whole-number centre through the per-distance table.
inline void _splat_whole(unsigned int* const planes[3], unsigned int W, float x, float y, double rho,
                         int x0, int x1, int y0, int y1, const unsigned int col[3], _SplatTable& table) {
    const float s = (float)(1.0 / (2.0 * rho * rho));
    const double r3 = 3.0 * rho, L = r3 * r3;
    // Integers d2 with d2 < L are exactly those with d2 < ceil(L).
    const long long limit = (long long)std::ceil(L);
    table.prepare((std::size_t)limit);
    unsigned int* const terms = table.terms.data();
    const unsigned int tag = table.tag;
    const long long xi = (long long)x, yi = (long long)y;
    for (int py = y0; py <= y1; ++py) {
        const long long dy = py - yi, room = limit - 1 - dy * dy;  // dx^2 <= room inside the circle.
        if (room < 0) continue;
        long long reach = (long long)std::sqrt((double)room);
        while (reach * reach > room) --reach;
        while ((reach + 1) * (reach + 1) <= room) ++reach;
        const long long lo = xi - reach > x0 ? xi - reach : x0, hi = xi + reach < x1 ? xi + reach : x1;
        if (lo > hi) continue;
        const std::size_t row = (std::size_t)py * W;
        unsigned int *const r = planes[0] + row, *const g = planes[1] + row, *const b = planes[2] + row;
        const long long dy2 = dy * dy;
        for (long long px = lo; px <= hi; ++px) {
            const long long dx = px - xi;
            unsigned int* const t = terms + 4 * (dy2 + dx * dx);
            if (t[3] != tag) {
                const double w = std::exp(-(double)(dy2 + dx * dx) * (double)s);
                t[0] = (unsigned int)((double)col[0] * w);
                t[1] = (unsigned int)((double)col[1] * w);
                t[2] = (unsigned int)((double)col[2] * w);
                t[3] = tag;
            }
            r[px] += t[0];
            g[px] += t[1];
            b[px] += t[2];
        }
    }
}

// Shades the summed field: background gradient below 128^2, halved rim below 140^2, body clamped
// to 255 above. The counter k runs from 0 at the last pixel to W*H-1 at the first.
inline void _shade_field(unsigned int* r, unsigned int* g, unsigned int* b, unsigned int WH) {
    // Below this size 255*k never wraps, so the quotients can be stepped instead of divided.
    const bool exact_steps = WH <= 16843009U;
    unsigned int qr = 0, rr = 0, qg = 0, rg = 0;  // (255k)/WH and (180k)/WH with their remainders.
    for (unsigned int k = 0; k < WH; ++k) {
        const unsigned int i = WH - 1 - k;
        unsigned int R = r[i], G = g[i], B = b[i];
        const unsigned int N = R * R + G * G + B * B;
        if (N < 16384U) {
            if (exact_steps) {
                R = B = qr;
                G = qg;
            } else {
                R = B = (255U * k) / WH;
                G = (180U * k) / WH;
            }
        } else if (N < 19600U) {
            R >>= 1; G >>= 1; B >>= 1;
        } else {
            if (R > 255U) R = 255U;
            if (G > 255U) G = 255U;
            if (B > 255U) B = 255U;
        }
        r[i] = R; g[i] = G; b[i] = B;
        if (exact_steps) {
            rr += 255U;
            while (rr >= WH) { rr -= WH; ++qr; }
            rg += 180U;
            while (rg >= WH) { rg -= WH; ++qg; }
        }
    }
}

// Renders the blob field of one frame into img (W x H x 1 x 3) and returns the index of the blob
// nearest to (mx, my), or -1 when there is none. Blob k is the 1x4 image (x, y, radius,
// frequency) of blobs, its colour the 3x1 image of colors; a geometry entry with fewer than four
// values is skipped, and a missing colour counts as black.
inline int render_field(vexa_library::Vexa<unsigned int>& img, const vexa_library::VexaList<float>& blobs,
                        const vexa_library::VexaList<unsigned int>& colors, float alpha, int mx, int my) {
    img.fill(0);
    if (!blobs.data || !blobs.size) return -1;
    if (img.is_empty()) return -1;
    if (img.depth != 1 || img.dim < 3)
        throw vexa_library::VexaArgumentException(
            "render_field() : Frame image (%u,%u,%u,%u) is not a W x H x 1 x 3 colour image.", img.width, img.height,
            img.depth, img.dim);
    const unsigned int W = img.width, H = img.height;
    const std::size_t plane = (std::size_t)W * H;
    unsigned int* const planes[3] = {img.data, img.data + plane, img.data + 2 * plane};
    _SplatTable table;
    double min = (double)W * W + (double)H * H;
    int nearest = -1;
    for (unsigned int k = 0; k < blobs.size; ++k) {
        const vexa_library::Vexa<float>& blob = blobs.data[k];
        if (blob.is_empty() || blob.size() < 4) continue;
        const float x = blob.data[0], y = blob.data[1], radius = blob.data[2], frequency = blob.data[3];
        unsigned int col[3] = {0, 0, 0};
        if (k < colors.size && colors.data[k].data)
            for (unsigned int c = 0; c < 3 && c < colors.data[k].size(); ++c) col[c] = colors.data[k].data[c];
        const double rho = pulse_radius(radius, frequency, alpha), r3 = 3.0 * rho;
        int x1 = _trunc_to_int((double)x + r3), y1 = _trunc_to_int((double)y + r3);
        int y0 = _trunc_to_int((double)y - r3), x0 = _trunc_to_int((double)x - r3);
        if (y0 < 0) y0 = 0;
        if (x0 < 0) x0 = 0;
        if (x1 >= (int)W) x1 = (int)W - 1;
        if (y1 >= (int)H) y1 = (int)H - 1;
        if (y1 >= y0 && x1 >= x0) {
            if (_is_whole(x) && _is_whole(y) && r3 * r3 < (double)_table_limit)
                _splat_whole(planes, W, x, y, rho, x0, x1, y0, y1, col, table);
            else
                _splat_general(planes, W, x, y, rho, x0, x1, y0, y1, col);
        }
        const double D = ((double)x - mx) * ((double)x - mx) + ((double)y - my) * ((double)y - my);
        if (D < min) {
            min = D;
            nearest = (int)k;
        }
    }
    _shade_field(planes[0], planes[1], planes[2], (unsigned int)plane);
    return nearest;
}

}  // namespace blob_editor

#endif
