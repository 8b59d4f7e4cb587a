// Shapes: horizontal spans, filled discs and patterned lines, drawn in slice 0 of an image with
// colour value k going to channel k.
//
// _draw_scanline is the span filler under the discs. It keeps a small state that a shape primes
// once (opacity coefficients, the plane size) and then issues spans against, so the per-span work
// is only the clipping and a tight loop per channel. draw_line keeps its dash position in a
// static bit, so a dotted rectangle drawn edge by edge keeps its rhythm around the corners.
//
// All coordinate arithmetic is done in 64 bits: any int coordinate or radius, however far outside
// the image, clips without overflowing, and nothing is ever written outside the image.
#ifndef VEXA_DRAW_SHAPES_H
#define VEXA_DRAW_SHAPES_H

#include "../detail/begin.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "../simd/exact.h"
#include "../detail/math.h"
#include "../image/image.h"

namespace vexa_library {

// No contraction of the float arithmetic below into fused multiply-adds (see simd/exact.h).
VEXA_EXACT_BEGIN
namespace detail {

// The primed state of _draw_scanline, one per pixel type, shared by every image and call: the
// blend coefficients of the current shape, the plane size of the image that primed it, the colour
// of the current span and the pixel type's largest value (the target of brightening).
template <typename T> struct scanline_state {
    float nopacity = 1.0f;
    float copacity = 0.0f;
    std::size_t whz = 0;
    const T* col = nullptr;
    T maxval = vexa::type<T>::max();
};

template <typename T> inline scanline_state<T>& scanline() {
    static scanline_state<T> state;
    return state;
}

// The dash position of draw_line, one per pixel type: a single set bit, read against the pattern
// from its highest bit down, one bit per point.
template <typename T> inline unsigned int& line_hatch() {
    static unsigned int hatch = 0x80000000U;
    return hatch;
}

// The value of colour c at brightness b: c itself at 1, brightened toward the type's largest value
// M above 1, darkened toward 0 below 1; truncated toward zero.
template <typename T> inline T brightened(T c, float b, T M) {
    if (b == 1.0f) return c;
    if (b > 1.0f) return detail::cast_value<T>((double)(b - 1.0f) * (double)M + (double)(2.0f - b) * (double)c);
    return detail::cast_value<T>((double)b * (double)c);
}

// The blend of a new value over an old one with the coefficients of one shape, formed in double
// and truncated toward zero.
template <typename T> inline T blended(T value, T old, float nopacity, float copacity) {
    const double a = (double)nopacity * (double)value;
    const double b = (double)copacity * (double)old;
    return detail::cast_value<T>(a + b);
}

// Clamps a 64-bit coordinate into int, keeping its side of the image: every value beyond the int
// range lies outside any image addressable with int coordinates.
inline int clamp_to_int(long long v) {
    return v < (long long)INT_MIN ? INT_MIN : v > (long long)INT_MAX ? INT_MAX : (int)v;
}

// The largest s with s * s <= n, exactly, for any 64-bit n: the floating-point root is only a
// first guess, corrected in integers.
inline unsigned long long isqrt(unsigned long long n) {
    unsigned long long s = (unsigned long long)detail::sqrt_of((double)n);
    const unsigned long long largest_root = 0xFFFFFFFFULL;  // (2^32)^2 no longer fits
    if (s > largest_root) s = largest_root;
    while (s * s > n) --s;
    while (s < largest_root && (s + 1) * (s + 1) <= n) ++s;
    return s;
}

// The half-widths of the rows of a filled disc of radius r, exactly as the midpoint circle walk
// draws them, for any row without walking to it.
//
// The walk starts at x = 0, y = r with f = 1 - r and, while x < y: if f >= 0 it draws rows +-y
// with half-width x and decrements y; then it increments x and, unless y met x, draws rows +-x
// with half-width y. At the top of each step f = (x+1)^2 + y^2 - y - r^2 (it starts so, and
// every update keeps it so), and in this octant y needs at most one decrement per step. So:
//   - a row d reached as "x" (the rows near the centre) gets the largest y >= 0 with
//     d^2 + y^2 - y < r^2;
//   - a row d reached as "y" (the rows near the top and bottom) is drawn when y steps down from
//     d, which happens at the first x with (x+1)^2 + d^2 - d >= r^2: it gets the largest x >= 0
//     with x^2 + d^2 - d < r^2;
// and the walk's state at any step xs is y = the first of these for d = xs, f from the identity.
// Only the last steps, near the diagonal, see the special cases (y meeting x, a decrement that
// ends the walk): those few rows are taken from the walk itself, started from its state at
// xs a little before the diagonal. Rows 1..xs come from the first formula, the walk's tail covers
// xs+1..ys, and rows ys+1..r come from the second (the walk fills every row exactly once).
// r <= INT_MAX, so r^2 and every intermediate below fit in 64 bits.
class disc_rows {
  public:
    explicit disc_rows(long long r) : r_(r), r2_((unsigned long long)(r * r)) {
        if (r_ <= 0) return;
        // A step safely before the walk's end (which is near r / sqrt 2), where it still runs.
        long long xs = (long long)isqrt(r2_ / 2);
        xs = xs > tail_margin ? xs - tail_margin : 0;
        while (xs > 0 && !(xs < near_centre(xs))) --xs;
        xs_ = xs;
        ys_ = near_centre(xs);  // r at xs = 0: the walk's start
        long long x = xs, y = ys_, f = (x + 1) * (x + 1) + y * y - y - (long long)r2_, ddFy = -2 * y;
        while (x < y) {
            if (f >= 0) {
                record(y, x);
                ddFy += 2;
                --y;
                f += ddFy;
            }
            const bool diagonal = (y == x);
            ++x;
            f += 2 * x + 1;
            if (!diagonal) record(x, y);
        }
    }

    // The half-width of the row d rows from the centre, 0 <= d <= r.
    long long half_width(long long d) const {
        if (d == 0) return r_;
        if (d <= xs_) return near_centre(d);
        if (d > ys_) return near_edge(d);
        return tail_[d - xs_ - 1];
    }

  private:
    // How many steps before the diagonal the walk's tail starts, and the rows it can cover.
    static constexpr long long tail_margin = 2;
    static constexpr int tail_rows = 16;

    // The largest y >= 0 with d^2 + y^2 - y < r^2 (1 <= d <= r): y(y-1) < R is met by
    // y = isqrt(R) and perhaps by one more.
    long long near_centre(long long d) const {
        const unsigned long long R = r2_ - (unsigned long long)(d * d);
        const unsigned long long s = isqrt(R);
        return (long long)((s + 1) * s < R ? s + 1 : s);
    }
    // The largest x >= 0 with x^2 < r^2 - d^2 + d (1 <= d <= r, where the right side is at least r).
    long long near_edge(long long d) const {
        return (long long)isqrt(r2_ - (unsigned long long)(d * d) + (unsigned long long)d - 1);
    }
    void record(long long d, long long h) {
        const long long k = d - xs_ - 1;
        if (k >= 0 && k < tail_rows) tail_[k] = h;
    }

    long long r_;
    unsigned long long r2_;
    long long xs_ = 0, ys_ = 0;
    long long tail_[tail_rows] = {};
};

}  // namespace detail

// Primes the span state (init = true, nothing drawn) or fills columns x0..x1 of row y in every
// channel (init = false), clipped to the image's columns. A span whose row lies outside the image
// draws nothing.
template <typename T>
Vexa<T>& Vexa<T>::_draw_scanline(int x0, int x1, int y, const T* color, float opacity, float brightness,
                                 bool init) {
    detail::scanline_state<T>& s = detail::scanline<T>();
    if (init) {
        s.nopacity = detail::abs_of(opacity);
        s.copacity = 1.0f - std::max(opacity, 0.0f);
        s.whz = (std::size_t)width * height * depth;
        return *this;
    }
    if (is_empty() || !color || y < 0 || (long long)y >= (long long)height) return *this;
    const long long first = std::max(x0, 0);
    const long long last = (long long)x1 < (long long)width ? (long long)x1 : (long long)width - 1;
    if (last < first) return *this;
    s.col = color;
    // The planes are stepped with this image's own plane size: a span issued on an image other
    // than the one that primed the state then still stays inside its own buffer.
    const std::size_t plane = (std::size_t)width * height * depth;
    const std::size_t n = (std::size_t)(last - first + 1);
    T* row = data + (std::size_t)first + (std::size_t)y * width;
    for (unsigned int k = 0; k < dim; ++k, row += plane) {
        const T base = detail::brightened(s.col[k], brightness, s.maxval);
        if (opacity >= 1) {
            std::fill(row, row + n, base);
        } else {
            const float a = s.nopacity, c = s.copacity;
            for (std::size_t i = 0; i < n; ++i) row[i] = detail::blended(base, row[i], a, c);
        }
    }
    return *this;
}

// A filled disc of the given radius centred on (x0, y0), built from horizontal spans by the
// midpoint circle algorithm. Every row of the disc is filled exactly once, so a translucent disc
// blends each of its pixels once.
template <typename T>
Vexa<T>& Vexa<T>::draw_circle(int x0, int y0, int radius, const T* color, float opacity) {
    if (is_empty()) return *this;
    if (!color)
        throw VexaArgumentException("Vexa<%s>::draw_circle : Specified color is (null).", vexa::type<T>::string());
    _draw_scanline(0, 0, 0, color, opacity, 1.0f, true);
    const long long cx = x0, cy = y0, r = radius, H = height;
    if (r < 0 || cx - r >= (long long)width || cy + r < 0 || cy - r >= H) return *this;
    // Only the rows that meet the image are visited, each with the half-width the midpoint walk
    // gives it (detail::disc_rows), so a disc costs what it draws, however far its centre and
    // however large its radius. Every row is drawn once: a translucent disc blends once.
    const detail::disc_rows rows(r);
    const long long first = std::max(cy - r, 0LL), last = std::min(cy + r, H - 1);
    for (long long row = first; row <= last; ++row) {
        const long long h = rows.half_width(row < cy ? cy - row : row - cy);
        _draw_scanline(detail::clamp_to_int(cx - h), detail::clamp_to_int(cx + h), (int)row, color, opacity, 1.0f,
                       false);
    }
    return *this;
}

// A straight line from (x0, y0) to (x1, y1), both ends included, clipped to the image. Points are
// plotted where the 32-bit pattern has a bit set at the current dash position; the position runs
// on across calls unless init_hatch starts it again at the pattern's highest bit.
template <typename T>
Vexa<T>& Vexa<T>::draw_line(int x0, int y0, int x1, int y1, const T* color, float opacity, unsigned int pattern,
                            bool init_hatch) {
    if (is_empty()) return *this;
    if (!color)
        throw VexaArgumentException("Vexa<%s>::draw_line() : Specified color is (null)", vexa::type<T>::string());
    unsigned int& hatch = detail::line_hatch<T>();
    if (init_hatch) hatch = 0x80000000U;
    // The clipping works on copies of the ends, named by their roles: the left and right ends
    // along x, the up and down ends along y. 64-bit arithmetic keeps the products exact.
    long long nx0 = x0, ny0 = y0, nx1 = x1, ny1 = y1;
    long long &xleft = x0 < x1 ? nx0 : nx1, &yleft = x0 < x1 ? ny0 : ny1;
    long long &xright = x0 < x1 ? nx1 : nx0, &yright = x0 < x1 ? ny1 : ny0;
    long long &xup = y0 < y1 ? nx0 : nx1, &yup = y0 < y1 ? ny0 : ny1;
    long long &xdown = y0 < y1 ? nx1 : nx0, &ydown = y0 < y1 ? ny1 : ny0;
    const long long W = width, H = height;
    if (xright < 0 || xleft >= W) return *this;
    if (xleft < 0) {
        yleft -= xleft * (yright - yleft) / (xright - xleft);
        xleft = 0;
    }
    if (xright >= W) {
        yright -= (xright - W) * (yright - yleft) / (xright - xleft);
        xright = W - 1;
    }
    if (ydown < 0 || yup >= H) return *this;
    if (yup < 0) {
        xup -= yup * (xdown - xup) / (ydown - yup);
        yup = 0;
    }
    if (ydown >= H) {
        xdown -= (ydown - H) * (xdown - xup) / (ydown - yup);
        ydown = H - 1;
    }
    // Both ends now lie inside the image, so every point between them does too.
    const std::ptrdiff_t start = (std::ptrdiff_t)nx0 + (std::ptrdiff_t)ny0 * (std::ptrdiff_t)width;
    long long dx = xright - xleft, dy = ydown - yup;
    const bool steep = dy > dx;
    if (steep) {
        std::swap(nx0, ny0);
        std::swap(nx1, ny1);
        std::swap(dx, dy);
    }
    const std::ptrdiff_t offx = (nx0 < nx1 ? 1 : -1) * (steep ? (std::ptrdiff_t)width : 1);
    const std::ptrdiff_t offy = (ny0 < ny1 ? 1 : -1) * (steep ? 1 : (std::ptrdiff_t)width);
    if (dx < 0) return *this;
    const std::size_t plane = (std::size_t)width * height * depth;
    const float nopacity = detail::abs_of(opacity), copacity = 1.0f - std::max(opacity, 0.0f);
    const bool solid = pattern == 0xFFFFFFFFU;
    std::ptrdiff_t at = start;
    long long error = dx >> 1;
    for (long long i = 0; i <= dx; ++i) {
        if (solid || (pattern & hatch)) {
            T* p = data + at;
            for (unsigned int k = 0; k < dim; ++k, p += plane)
                *p = opacity >= 1 ? color[k] : detail::blended(color[k], *p, nopacity, copacity);
        }
        if (!solid) {
            hatch >>= 1;
            if (!hatch) hatch = 0x80000000U;
        }
        at += offx;
        error -= dy;
        if (error < 0) {
            at += offy;
            error += dx;
        }
    }
    return *this;
}

VEXA_EXACT_END

}  // namespace vexa_library

#include "../detail/end.h"
#endif
