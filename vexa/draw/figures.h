// Figures: rectangles (filled and outlined), filled polygons, filled ellipses, thick lines, and
// the measure of a text's box.
//
// Every filled figure is drawn row by row as spans of _draw_scanline (slice 0, colour value k to
// channel k, the opacity rule of every shape), each pixel at most once, so a translucent figure
// blends each pixel once. Only the rows inside the image are visited: a figure far outside costs
// nothing but its checks. The geometry is decided at the pixel centres, which are the integer
// coordinates.
#ifndef VEXA_DRAW_FIGURES_H
#define VEXA_DRAW_FIGURES_H

#include "../detail/begin.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "../simd/exact.h"
#include "../detail/math.h"
#include "../image/image.h"
#include "../image/list.h"
#include "shapes.h"
#include "text.h"

namespace vexa_library {

namespace vexa {

/// The size of a text's box, as text_box() measures it.
struct text_size {
    /// Width of the widest line, in pixels.
    unsigned int width;
    /// Total height of the lines, in pixels.
    unsigned int height;
};

/// The box that draw_text() fills for a text with a font list: the width of its widest line and
/// the height of its lines (the size draw_text() gives an empty image for a text at (0, 0)).
/// Nothing is drawn. Tabs count four space widths, each line feed ends a line of the space's
/// height, codes the font has no image for count nothing.
/// @tparam T the font's pixel type
/// @param text a NUL-terminated string of 8-bit codes
/// @param font glyphs of codes 0-255, then their masks (VexaList::get_font())
/// @return the width and height, 0 x 0 for an empty text or font; capped at 4294967295
/// @throws VexaArgumentException "vexa::text_box() : Specified input string is (null)." when text is null.
template <typename T> text_size text_box(const char* text, const VexaList<T>& font) {
    if (!text) throw VexaArgumentException("vexa::text_box() : Specified input string is (null).");
    const Vexa<T>* const space = font.size > 32 ? &font.data[32] : nullptr;
    long long widest = 0, total = 0;
    detail::measure_text((const unsigned char*)text, font, space ? space->width : 0, space ? space->height : 0, widest,
                         total);
    return text_size{detail::text_extent(0, widest), detail::text_extent(0, total)};
}

/// The box of a text in a built-in font of a size, as text_box(text, VexaList<unsigned
/// char>::get_font(font_size, variable_width)) measures it: the font draw_text() uses for the same
/// size has glyphs of the same sizes whatever its pixel type.
/// @param text a NUL-terminated string of 8-bit codes
/// @param font_size the requested font height in pixels (see VexaList::get_font())
/// @param variable_width whether the font's glyphs are cropped to their ink
/// @return the width and height
/// @throws VexaArgumentException "vexa::text_box() : Specified input string is (null)." when text is null.
inline text_size text_box(const char* text, unsigned int font_size, bool variable_width = false) {
    if (!text) throw VexaArgumentException("vexa::text_box() : Specified input string is (null).");
    return text_box(text, VexaList<unsigned char>::get_font(font_size, variable_width));
}

}  // namespace vexa

namespace detail {

template <typename T> void check_color(const T* color, const char* member) {
    if (!color)
        throw VexaArgumentException("Vexa<%s>::%s() : Specified color is (null).", vexa::type<T>::string(), member);
}

// The rows of [first, last] that lie in an image of `height` rows, as [r0, r1]; false when none.
inline bool visible_rows(long long first, long long last, unsigned int height, long long& r0, long long& r1) {
    r0 = std::max(first, 0LL);
    r1 = std::min(last, (long long)height - 1);
    return r0 <= r1;
}

// A span of columns [x0, x1] (64-bit, clamped to int: _draw_scanline clips them).
template <typename T> void figure_span(Vexa<T>& img, long long x0, long long x1, long long y, const T* color, float opacity) {
    if (x1 < x0 || x1 < 0 || x0 >= (long long)img.width) return;
    img._draw_scanline(clamp_to_int(x0), clamp_to_int(x1), (int)y, color, opacity, 1.0f, false);
}

// The smallest integer at least num / den (den > 0), exactly, for numerators up to 2^66.
__extension__ typedef __int128 wide_int;
inline long long ceil_ratio(wide_int num, wide_int den) {
    wide_int q = num / den;
    if (q * den < num) ++q;
    const wide_int lo = (wide_int)LLONG_MIN / 2, hi = (wide_int)LLONG_MAX / 2;
    return (long long)(q < lo ? lo : q > hi ? hi : q);
}

template <typename T> void check_finite(double v, const char* member, const char* what) {
    if (!is_finite(v))
        throw VexaArgumentException("Vexa<%s>::%s() : Invalid %s : %g specified.", vexa::type<T>::string(), member, what, v);
}

VEXA_EXACT_BEGIN

// The columns of row dy (from the centre) of the ellipse (u/a)^2 + (v/b)^2 <= 1 with
// u = dx cos + dy sin, v = -dx sin + dy cos: the roots of A dx^2 + B dx + C = 0 in double.
inline bool ellipse_span(double dy, double a, double b, double s, double c, long long& x0, long long& x1) {
    const double ia = 1.0 / (a * a), ib = 1.0 / (b * b);
    const double A = c * c * ia + s * s * ib;
    const double B = 2.0 * dy * c * s * (ia - ib);
    const double C = dy * dy * (s * s * ia + c * c * ib) - 1.0;
    const double D = B * B - 4.0 * A * C;
    if (D < 0.0) return false;
    const double r = sqrt_of(D);
    const double lo = -floor_of((B + r) / (2.0 * A)), hi = floor_of((r - B) / (2.0 * A));
    // lo = ceil((-B - r) / 2A)
    const double cap = 4.0e18;
    x0 = (long long)std::max(-cap, std::min(cap, lo));
    x1 = (long long)std::max(-cap, std::min(cap, hi));
    return x0 <= x1;
}

// The interval of columns x with lo <= p * x + q <= hi (an empty interval when p = 0 and q is
// outside), intersected into [x0, x1].
inline void clip_linear(double p, double q, double lo, double hi, double& x0, double& x1) {
    if (p == 0.0) {
        if (q < lo || q > hi) { x0 = 1.0; x1 = 0.0; }
        return;
    }
    double a = (lo - q) / p, b = (hi - q) / p;
    if (p < 0.0) std::swap(a, b);
    x0 = std::max(x0, a);
    x1 = std::min(x1, b);
}

// The columns [a, b] of row y of the thick segment from (x0, y0) to (x1, y1), two distinct
// points: the pixels p with |e x (p - P0)| <= L t / 2 and 0 <= e . (p - P0) <= L^2, e = P1 - P0,
// L = |e| (the rectangle of width t around the segment, ending at its ends). False when the row
// holds none.
inline bool thick_segment_span(int x0, int y0, int x1, int y1, float thickness, long long y, long long& a, long long& b) {
    const double ex = (double)x1 - x0, ey = (double)y1 - y0, L2 = ex * ex + ey * ey;
    const double half = 0.5 * (double)thickness * sqrt_of(L2);
    const double dy = (double)(y - y0);
    double lo = -1.0e19, hi = 1.0e19;
    // e x (p - P0) = ex dy - ey dx and e . (p - P0) = ex dx + ey dy, linear in dx.
    clip_linear(-ey, ex * dy, -half, half, lo, hi);
    clip_linear(ex, ey * dy, 0.0, L2, lo, hi);
    if (!(lo <= hi)) return false;
    const double first = -floor_of(-lo), last = floor_of(hi);
    if (first > last) return false;
    a = x0 + (long long)std::max(first, -4.0e18);
    b = x0 + (long long)std::min(last, 4.0e18);
    return true;
}

VEXA_EXACT_END

}  // namespace detail

template <typename T>
Vexa<T>& Vexa<T>::draw_rectangle(int x0, int y0, int x1, int y1, const T* color, float opacity) {
    if (is_empty()) return *this;
    detail::check_color(color, "draw_rectangle");
    long long r0, r1;
    if (!detail::visible_rows(std::min(y0, y1), std::max(y0, y1), height, r0, r1)) return *this;
    _draw_scanline(0, 0, 0, color, opacity, 1.0f, true);
    for (long long y = r0; y <= r1; ++y) detail::figure_span(*this, std::min(x0, x1), std::max(x0, x1), y, color, opacity);
    return *this;
}

template <typename T>
Vexa<T>& Vexa<T>::draw_rectangle(int x0, int y0, int x1, int y1, const T* color, float opacity, unsigned int pattern) {
    if (is_empty()) return *this;
    detail::check_color(color, "draw_rectangle");
    const int xa = std::min(x0, x1), xb = std::max(x0, x1), ya = std::min(y0, y1), yb = std::max(y0, y1);
    if (xa == xb || ya == yb) return draw_line(xa, ya, xb, yb, color, opacity, pattern, true);
    // Four edges that meet without overlapping, clockwise from the top-left corner, so that the
    // pattern runs on around the corners and no pixel is drawn twice.
    draw_line(xa, ya, xb, ya, color, opacity, pattern, true);
    draw_line(xb, ya + 1, xb, yb, color, opacity, pattern, false);
    draw_line(xb - 1, yb, xa, yb, color, opacity, pattern, false);
    if (yb - 1 >= ya + 1) draw_line(xa, yb - 1, xa, ya + 1, color, opacity, pattern, false);
    return *this;
}

template <typename T>
Vexa<T>& Vexa<T>::draw_polygon(const int* points, unsigned int count, const T* color, float opacity) {
    if (is_empty() || !count) return *this;
    if (!points)
        throw VexaArgumentException("Vexa<%s>::draw_polygon() : Specified points are (null).", vexa::type<T>::string());
    detail::check_color(color, "draw_polygon");
    long long ymin = points[1], ymax = points[1];
    for (unsigned int k = 1; k < count; ++k) {
        ymin = std::min<long long>(ymin, points[2 * k + 1]);
        ymax = std::max<long long>(ymax, points[2 * k + 1]);
    }
    long long r0, r1;
    if (!detail::visible_rows(ymin, ymax - 1, height, r0, r1)) return *this;
    _draw_scanline(0, 0, 0, color, opacity, 1.0f, true);
    std::vector<long long> cross;
    for (long long y = r0; y <= r1; ++y) {
        cross.clear();
        for (unsigned int k = 0; k < count; ++k) {
            const unsigned int n = k + 1 == count ? 0 : k + 1;
            long long xa = points[2 * k], ya = points[2 * k + 1], xb = points[2 * n], yb = points[2 * n + 1];
            if (ya == yb) continue;
            if (ya > yb) { std::swap(xa, xb); std::swap(ya, yb); }
            if (y < ya || y >= yb) continue;
            // The edge crosses row y at xa + (y - ya) (xb - xa) / (yb - ya); the pixels from the
            // crossing's ceiling on lie right of it.
            const detail::wide_int num = (detail::wide_int)xa * (yb - ya) + (detail::wide_int)(y - ya) * (xb - xa);
            cross.push_back(detail::ceil_ratio(num, yb - ya));
        }
        std::sort(cross.begin(), cross.end());
        for (std::size_t i = 0; i + 1 < cross.size(); i += 2)
            detail::figure_span(*this, cross[i], cross[i + 1] - 1, y, color, opacity);
    }
    return *this;
}

template <typename T>
Vexa<T>& Vexa<T>::draw_ellipse(int x0, int y0, float radius_x, float radius_y, float angle, const T* color,
                               float opacity) {
    return draw_ellipse(x0, y0, radius_x, radius_y, angle, color, opacity, false);
}

template <typename T>
Vexa<T>& Vexa<T>::draw_ellipse(int x0, int y0, float radius_x, float radius_y, float angle, const T* color,
                               float opacity, bool outline) {
    detail::check_finite<T>(radius_x, "draw_ellipse", "radius");
    detail::check_finite<T>(radius_y, "draw_ellipse", "radius");
    detail::check_finite<T>(angle, "draw_ellipse", "angle");
    if (is_empty()) return *this;
    detail::check_color(color, "draw_ellipse");
    if (radius_x < 0.0f || radius_y < 0.0f) return *this;
    const double a = std::max(0.5, (double)radius_x), b = std::max(0.5, (double)radius_y);
    double s, c;
    detail::sin_cos_degrees(angle, s, c);
    // The rows the ellipse can reach: |dy| <= sqrt((a sin)^2 + (b cos)^2), with a pixel to spare.
    const double reach = detail::sqrt_of(a * a * s * s + b * b * c * c) + 1.0;
    const long long ry = reach > 4.0e9 ? 4000000000LL : (long long)reach;
    long long r0, r1;
    if (!detail::visible_rows((long long)y0 - ry, (long long)y0 + ry, height, r0, r1)) return *this;
    _draw_scanline(0, 0, 0, color, opacity, 1.0f, true);
    const auto span = [&](long long y, long long& xa, long long& xb) {
        return detail::ellipse_span((double)(y - y0), a, b, s, c, xa, xb);
    };
    for (long long y = r0; y <= r1; ++y) {
        long long xa, xb;
        if (!span(y, xa, xb)) continue;
        if (!outline) {
            detail::figure_span(*this, x0 + xa, x0 + xb, y, color, opacity);
            continue;
        }
        // The inner pixels of the row: not at its ends, and inside the rows above and below
        // (rows are intervals, so these are one interval [p, q]); the rest is the outline.
        long long ua, ub, da, db, p = xa + 1, q = xb - 1;
        if (span(y - 1, ua, ub) && span(y + 1, da, db)) {
            p = std::max(p, std::max(ua, da));
            q = std::min(q, std::min(ub, db));
        } else {
            q = p - 1;
        }
        if (p > q) {
            detail::figure_span(*this, x0 + xa, x0 + xb, y, color, opacity);
            continue;
        }
        detail::figure_span(*this, x0 + xa, x0 + p - 1, y, color, opacity);
        detail::figure_span(*this, x0 + q + 1, x0 + xb, y, color, opacity);
    }
    return *this;
}

template <typename T>
Vexa<T>& Vexa<T>::draw_line(int x0, int y0, int x1, int y1, float thickness, const T* color, float opacity) {
    detail::check_finite<T>(thickness, "draw_line", "thickness");
    if (is_empty()) return *this;
    detail::check_color(color, "draw_line");
    if (thickness < 0.0f) return *this;
    if (thickness <= 1.0f) return draw_line(x0, y0, x1, y1, color, opacity, 0xFFFFFFFFU, true);
    if (x0 == x1 && y0 == y1) return draw_ellipse(x0, y0, 0.5f * thickness, 0.5f * thickness, 0.0f, color, opacity);
    const double reach = std::min(0.5 * (double)thickness + 1.0, 4.0e9);
    long long r0, r1;
    if (!detail::visible_rows((long long)(std::min(y0, y1) - reach), (long long)(std::max(y0, y1) + reach), height, r0, r1))
        return *this;
    _draw_scanline(0, 0, 0, color, opacity, 1.0f, true);
    for (long long y = r0; y <= r1; ++y) {
        long long a, b;
        if (detail::thick_segment_span(x0, y0, x1, y1, thickness, y, a, b)) detail::figure_span(*this, a, b, y, color, opacity);
    }
    return *this;
}

template <typename T>
Vexa<T>& Vexa<T>::draw_polyline(const int* points, unsigned int count, float thickness, const T* color, float opacity) {
    detail::check_finite<T>(thickness, "draw_polyline", "thickness");
    if (is_empty() || count == 0) return *this;
    if (!points)
        throw VexaArgumentException("Vexa<%s>::draw_polyline() : Specified points are (null).", vexa::type<T>::string());
    detail::check_color(color, "draw_polyline");
    if (thickness < 0.0f) return *this;
    if (thickness <= 1.0f || count == 1) {
        if (count == 1) return draw_line(points[0], points[1], points[0], points[1], thickness, color, opacity);
        for (unsigned int k = 0; k + 1 < count; ++k)
            draw_line(points[2 * k], points[2 * k + 1], points[2 * k + 2], points[2 * k + 3], color, opacity);
        return *this;
    }
    // The rows the figure can reach, and per row the spans of every segment and of the discs at
    // the inner points (and at the points of zero-length segments), merged so that each pixel is
    // drawn once.
    const double radius = 0.5 * (double)thickness, reach = std::min(radius + 1.0, 4.0e9);
    int ylo = points[1], yhi = points[1];
    for (unsigned int k = 1; k < count; ++k) {
        ylo = std::min(ylo, points[2 * k + 1]);
        yhi = std::max(yhi, points[2 * k + 1]);
    }
    long long r0, r1;
    if (!detail::visible_rows((long long)(ylo - reach), (long long)(yhi + reach), height, r0, r1)) return *this;
    _draw_scanline(0, 0, 0, color, opacity, 1.0f, true);
    std::vector<std::pair<long long, long long>> spans;
    for (long long y = r0; y <= r1; ++y) {
        spans.clear();
        long long a, b;
        for (unsigned int k = 0; k < count; ++k) {
            const int px = points[2 * k], py = points[2 * k + 1];
            if (k + 1 < count) {
                const int qx = points[2 * k + 2], qy = points[2 * k + 3];
                if ((px != qx || py != qy) && detail::thick_segment_span(px, py, qx, qy, thickness, y, a, b))
                    spans.emplace_back(a, b);
            }
            const bool inner = k > 0 && k + 1 < count;
            const bool lone = (k + 1 < count && px == points[2 * k + 2] && py == points[2 * k + 3]);
            if ((inner || lone) && detail::ellipse_span((double)(y - py), radius, radius, 0.0, 1.0, a, b))
                spans.emplace_back(px + a, px + b);
        }
        std::sort(spans.begin(), spans.end());
        for (std::size_t i = 0; i < spans.size();) {
            long long first = spans[i].first, last = spans[i].second;
            for (++i; i < spans.size() && spans[i].first <= last + 1; ++i) last = std::max(last, spans[i].second);
            detail::figure_span(*this, first, last, y, color, opacity);
        }
    }
    return *this;
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
