// What the filters share: the working type of each pixel type, the rounding store into the pixel
// type, the border-extended line, the deterministic exponential of the Gaussian weights, and the
// loop over the lines of an image on the library's threads.
#ifndef VEXA_FILTER_DETAIL_COMMON_H
#define VEXA_FILTER_DETAIL_COMMON_H

#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

#include "../../detail/border.h"
#include "../../simd/exact.h"
#include "../../detail/math.h"
#include "../../detail/threads.h"

namespace vexa_library {
namespace detail {

// The type a filter computes in: float for unsigned char and float images (every 8-bit value
// and every float is exact in it), double for unsigned int, int and double images (whose 32-bit
// values a float would round).
template <typename T> struct filter_work { using type = double; };
template <> struct filter_work<unsigned char> { using type = float; };
template <> struct filter_work<float> { using type = float; };

// BT.601 luma weights (the grey of RGB).
constexpr double luma_r = 0.299, luma_g = 0.587, luma_b = 0.114;

// The YCbCr coefficients (full range, as JPEG): Cb = (ycbcr_cb_r R - ycbcr_cb_g G) + B / 2,
// Cr = (R / 2 - ycbcr_cr_g G) - ycbcr_cr_b B, and back R = Y + ycbcr_r_cr Cr,
// G = (Y - ycbcr_g_cb Cb) - ycbcr_g_cr Cr, B = Y + ycbcr_b_cb Cb (chroma less its offset).
constexpr double ycbcr_cb_r = -0.168736, ycbcr_cb_g = 0.331264, ycbcr_cr_g = 0.418688, ycbcr_cr_b = 0.081312;
constexpr double ycbcr_r_cr = 1.402, ycbcr_g_cb = 0.344136, ycbcr_g_cr = 0.714136, ycbcr_b_cb = 1.772;

// The constants of L*a*b* in float (filter/colour.h, rgb_to_lab): the sRGB slope below the knee
// 1 / 12.92 and the scale 1 / 1.055 above it; the bounds t is held in before its power (below
// every t above the knee, and 2^40); the start of the bits of a^(-1/5); 216 / 24389; the start of
// the cube root's bits; the slope and offset of f below 216 / 24389, 24389 / 27 / 116 and
// 16 / 116; the rows of the RGB -> XYZ matrix, X and Z divided by the white point's.
constexpr float lab_low_slope = (float)(1.0 / 12.92), lab_t_scale = (float)(1.0 / 1.055);
constexpr float lab_low_t = 0.0625f, lab_high_t = 1099511627776.0f, lab_root_start = 1277970000.0f;
constexpr float lab_epsilon_float = (float)(216.0 / 24389.0), lab_cbrt_start = 709921077.0f;
constexpr float lab_linear_slope = (float)(24389.0 / 27.0 / 116.0), lab_linear_offset = (float)(16.0 / 116.0);
constexpr float lab_xyz[9] = {(float)(0.412453 / 0.950456), (float)(0.357580 / 0.950456), (float)(0.180423 / 0.950456),
                              (float)0.212671,              (float)0.715160,              (float)0.072169,
                              (float)(0.019334 / 1.088754), (float)(0.119193 / 1.088754), (float)(0.950227 / 1.088754)};

// Stores a working value into the pixel type. Integer types: rounded to the nearest integer,
// halves away from zero, saturated at the type's range, NaN giving 0. Floating types: the plain
// conversion (float from double rounds to nearest; infinities and NaN stay).
template <typename T, typename W> inline T filter_store(W v) {
    if constexpr (std::is_same<T, unsigned char>::value) {
        // The same rule without branches: the clamps as selections (NaN fails the first
        // comparison and gives 0), the half as a comparison added.
        const W c0 = v > W(0) ? v : W(0);
        const W c = c0 < W(255) ? c0 : W(255);
        const int r = (int)c;
        return (T)(r + (c - (W)r >= (W)0.5 ? 1 : 0));
    } else if constexpr (std::is_integral<T>::value) {
        if (!(v == v)) return T(0);
        if (v <= (W)std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
        if (v >= (W)std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
        // v - its truncation is exact (both lie within one binade of v's integer part), so the
        // half is decided on the true fraction: adding 0.5 first would round 0.49999997f up.
        long long r = (long long)v;
        const W frac = v - (W)r;
        if (frac >= (W)0.5) ++r;
        else if (frac <= (W)-0.5) --r;
        return (T)r;
    } else {
        return (T)v;
    }
}

// The index of the first tap's input for output 0 of a kernel of n taps centred on tap n / 2:
// output x reads inputs x - n / 2 .. x - n / 2 + n - 1.
inline long long kernel_left(unsigned long long taps) { return -(long long)(taps / 2); }

// Fills the pads of an extended line: out[0 .. left_pad) and out[left_pad + n .. + right_pad)
// with the values of line[0 .. n) (elements `stride` apart) that the border rule reads there,
// out[k] = line[border_index(k - left_pad, n, rule)], or 0 where the zero rule reads outside.
// Each pad repeats with the rule's period (1 for the constant pads of the zero and repeat rules,
// n periodic, 2n mirror): its first period (next to the line) is read by that rule, the rest
// copied from it, doubling what is filled, so a pad much longer than the line costs copies.
template <typename T, typename W>
inline void extend_pads(const T* line, std::size_t stride, std::size_t n, std::size_t left_pad, std::size_t right_pad,
                        int rule, W* out) {
    const long long nn = (long long)n, lp = (long long)left_pad;
    const std::size_t period = rule == 2 ? n : rule == 3 ? 2 * n : 1;
    auto value = [&](long long position) {
        const long long i = border_index(position, nn, rule);
        return i < 0 ? W(0) : (W)line[(std::size_t)i * stride];
    };
    // The left pad from its right end: out[left_pad - filled, left_pad) is filled.
    const std::size_t left_first = std::min(period, left_pad);
    for (std::size_t k = left_pad - left_first; k < left_pad; ++k) out[k] = value((long long)k - lp);
    for (std::size_t filled = left_first; filled < left_pad;) {
        const std::size_t c = std::min(filled, left_pad - filled);
        std::copy(out + (left_pad - c), out + left_pad, out + (left_pad - filled - c));
        filled += c;
    }
    // The right pad from its left end: right[0, filled) is filled.
    W* const right = out + left_pad + n;
    const std::size_t right_first = std::min(period, right_pad);
    for (std::size_t k = 0; k < right_first; ++k) right[k] = value(nn + (long long)k);
    for (std::size_t filled = right_first; filled < right_pad;) {
        const std::size_t c = std::min(filled, right_pad - filled);
        std::copy(right, right + c, right + filled);
        filled += c;
    }
}

// Fills out[0 .. n + left_pad + right_pad) with the line line[0 .. n) (elements `stride` apart)
// extended by the border rule: the pads of extend_pads around the line's own values.
template <typename T, typename W>
inline void extend_line(const T* line, std::size_t stride, std::size_t n, std::size_t left_pad, std::size_t right_pad,
                        int rule, W* out) {
    extend_pads(line, stride, n, left_pad, right_pad, rule, out);
    W* const mid = out + left_pad;
    if (stride == 1)
        for (std::size_t k = 0; k < n; ++k) mid[k] = (W)line[k];
    else
        for (std::size_t k = 0; k < n; ++k) mid[k] = (W)line[k * stride];
}

// Runs body(plane, y0, y1) over the rows of every plane (a slice of a channel) of an image of
// `planes` planes of `rows` rows, split among the library's threads by whole rows; `work_per_row`
// is the estimated cost of one row (see detail::parallel_for). A row's result never depends on
// the split.
template <typename Body>
inline void for_rows(std::size_t planes, std::size_t rows, std::size_t work_per_row, const Body& body) {
    const std::size_t n = planes * rows;
    parallel_for(n, n * work_per_row, [&](std::size_t begin, std::size_t end) {
        while (begin < end) {
            const std::size_t plane = begin / rows, y0 = begin % rows;
            const std::size_t y1 = std::min<std::size_t>(rows, y0 + (end - begin));
            body(plane, y0, y1);
            begin += y1 - y0;
        }
    });
}

VEXA_EXACT_BEGIN

// e^x for x <= 0, computed by one fixed sequence of double operations (so every compiler, flag
// set and C library gives the same bits): x = k ln 2 + r with |r| <= ln 2 / 2, e^r by its Taylor
// series to the 17th power (error below 2^-60 of the result), times 2^k. Below -745 (where the
// true value is under the smallest double) and for -infinity it gives 0; NaN gives NaN.
inline double exp_nonpositive(double x) {
    if (!(x == x)) return x;
    if (x < -745.0) return 0.0;
    const double ln2_hi = 6.93147180369123816490e-01, ln2_lo = 1.90821492927058770002e-10;
    const double inv_ln2 = 1.44269504088896338700e+00;
    const double kd = __builtin_floor(x * inv_ln2 + 0.5);
    const double r = (x - kd * ln2_hi) - kd * ln2_lo;
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 17; ++n) {
        term = term * r / (double)n;
        sum = sum + term;
    }
    // 2^k in two steps: k may be below the smallest normal exponent.
    const int k = (int)kd;
    const int k1 = k / 2, k2 = k - k1;
    return __builtin_ldexp(__builtin_ldexp(sum, k1), k2);
}

// HSV from RGB on the scale F: V = max(R, G, B), S = (V - min) / V (0 when V = 0), hue in
// degrees from the largest component (R, then G, then B on ties): 60 (G - B) / delta,
// 120 + 60 (B - R) / delta or 240 + 60 (R - G) / delta, plus 360 when negative, 0 when delta = 0.
// Stored: H * hue_scale (1 for floating types: degrees in [0, 360); 255 / 360 for integers),
// S * F, V.
template <typename W> struct rgb_to_hsv {
    W F, hue_scale;
    void operator()(const W* in, W* out) const {
        const W r = in[0], g = in[1], b = in[2];
        const W M = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const W m = r < g ? (r < b ? r : b) : (g < b ? g : b);
        const W delta = M - m;
        W hue = 0;
        if (delta > 0) {
            if (M == r) hue = (W)60 * (g - b) / delta;
            else if (M == g) hue = (W)120 + (W)60 * (b - r) / delta;
            else hue = (W)240 + (W)60 * (r - g) / delta;
            if (hue < 0) hue = hue + (W)360;
        }
        out[0] = hue * hue_scale;
        out[1] = M > 0 ? delta / M * F : W(0);
        out[2] = M;
    }
};

VEXA_EXACT_END

}  // namespace detail
}  // namespace vexa_library

#endif
