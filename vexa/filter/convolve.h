// Linear filters of Vexa<T>: correlation and convolution with a 2-D kernel or one kernel per
// axis, the Gaussian and box blurs, the unsharp-mask sharpen, the first derivatives (central
// differences and Sobel), the gradient's magnitude and the Laplacian.
//
// Every filter works on each 2-D plane (one slice of one channel) of the image alone, in the
// working type of detail::filter_work (float for unsigned char and float images, double for the
// others), and stores its result by detail::filter_store (integers rounded to nearest, halves
// away from zero, and saturated). A kernel's taps are applied in ascending order, each sum
// starting at 0, so every output has one sequence of operations: the threads split the rows, the
// sequence stays, and the result is the same bytes for every thread count. The Gaussian of
// unsigned char images of small radius is defined in fixed point instead (gaussian_bytes_fixed),
// and the byte filters whose float sums are exact integers (Sobel and other small integer taps,
// box windows up to 16 x 16) run in 16-bit integers, which give those same bytes.
#ifndef VEXA_FILTER_CONVOLVE_H
#define VEXA_FILTER_CONVOLVE_H

#include "../detail/begin.h"

#include <climits>
#include <cstdint>

#include "../simd/exact.h"
#include "../simd/simd.h"
#include "../image/image.h"
#include "detail/common.h"

namespace vexa_library {

namespace detail {

// The largest standard deviation blur() accepts: its kernel has 2 * 3000 + 1 taps per axis.
constexpr double blur_max_sigma = 1000.0;
// The Gaussian kernel is truncated at this many standard deviations on each side.
constexpr double blur_truncation = 3.0;
// The largest side blur_box() accepts (keeps every exact sum of 32-bit values within 64 bits).
constexpr unsigned int box_max_side = 65535;
// Byte windows up to this width sum their rows through the taps kernel, wider ones by running sums.
constexpr std::size_t box_direct_width = 16;
// Byte windows of fewer values than this are summed in float, where their sums are exact.
constexpr unsigned long long box_float_area = 65536;

VEXA_EXACT_BEGIN

// The row kernels of float work, once per vector level (plain, SSE2, AVX2).
namespace filter_kernels {
#define VEXA_SIMD_BODY "../detail/kernels/filter.h"
#include "../simd/instantiate.h"
}  // namespace filter_kernels

// The fixed-point Gaussian of bytes (get_blur of unsigned char images whose radius on each axis
// is at most gaussian_fixed_radius): weights of gaussian_weight_bits fraction bits, the x pass's
// values kept with gaussian_mid_bits, so the x pass drops gaussian_mid_shift bits and the y pass
// gaussian_out_shift.
constexpr int gaussian_weight_bits = 14, gaussian_mid_bits = 7;
constexpr int gaussian_mid_shift = gaussian_weight_bits - gaussian_mid_bits;
constexpr int gaussian_out_shift = gaussian_weight_bits + gaussian_mid_bits;
constexpr std::size_t gaussian_fixed_radius = 7;
// The rows between the passes hold h - gaussian_mid_offset (h is below 2^15).
constexpr std::int32_t gaussian_mid_offset = 1 << 14;

// The taps of the fixed-point Gaussian's x pass, for the kernels: the kernel of kw = 2r + 1
// symmetric weights as `folded` pairs of taps (2m, 2m + 1) added to their mirrors
// (kw - 1 - 2m, kw - 2 - 2m), of weights fold[m] (low half the weight of tap 2m), m < folded =
// r / 2, and the taps left in the middle, from 2 folded on, as pairs of weights middle[m]
// (0 past the last tap), m < middles.
struct gauss_taps {
    const std::uint32_t* fold;
    std::size_t folded;
    const std::uint32_t* middle;
    std::size_t middles, kw;
};

// The row kernels of the separable filters of bytes in 16-bit integers.
namespace convolve_kernels {
#define VEXA_SIMD_BODY "../detail/kernels/convolve.h"
#include "../simd/instantiate.h"
}  // namespace convolve_kernels

// acc[x] = acc[x] + c * src[x] for x < n: the float rows through the kernels at level lv, the
// double rows (images of 32-bit integers and doubles) by the plain loop.
inline void axpy_row(simd_level lv, float* acc, float c, const float* src, std::size_t n) {
    vexa::run_levels<filter_kernels::levels>(lv, std::size_t(0),
                                             [&](auto tag, std::size_t i) { return axpy(tag, acc, c, src, i, n); });
}
inline void axpy_row(simd_level, double* acc, double c, const double* src, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) acc[x] = acc[x] + c * src[x];
}

// out[x] = sum over t of k[t] * src[x + t] for x < n (the taps along a row), and
// out[x] = sum over t of k[t] * rows[t][x] (the taps across rows), each sum from 0 in ascending t:
// the float rows through the kernels, the double ones by the plain loops.
// taps_along adds onto out instead of starting from 0 when `onto` is set (the rows of a 2-D
// kernel after its first).
inline void taps_along(simd_level lv, float* out, const float* src, const float* k, std::size_t taps, std::size_t n,
                       bool onto = false) {
    vexa::run_levels<filter_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
        return taps_row(tag, out, src, k, taps, onto, i, n);
    });
}
inline void taps_along(simd_level lv, double* out, const double* src, const double* k, std::size_t taps, std::size_t n,
                       bool onto = false) {
    if (!onto) std::fill(out, out + n, 0.0);
    for (std::size_t t = 0; t < taps; ++t) axpy_row(lv, out, k[t], src + t, n);
}
inline void taps_across(simd_level lv, float* out, const float* const* rows, const std::vector<float>& k, std::size_t n) {
    vexa::run_levels<filter_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
        return taps_rows(tag, out, rows, k.data(), k.size(), i, n);
    });
}
inline void taps_across(simd_level lv, double* out, const double* const* rows, const std::vector<double>& k, std::size_t n) {
    std::fill(out, out + n, 0.0);
    for (std::size_t t = 0; t < k.size(); ++t) axpy_row(lv, out, k[t], rows[t], n);
}

// out[x] = filter_store<T>(row[x]) for x < n, bytes from floats through the kernels.
template <typename T, typename W> inline void store_row(simd_level lv, const W* row, T* out, std::size_t n) {
    if constexpr (std::is_same<T, unsigned char>::value && std::is_same<W, float>::value)
        vexa::run_levels<filter_kernels::levels>(lv, std::size_t(0),
                                                 [&](auto tag, std::size_t i) { return store_bytes(tag, row, out, i, n); });
    else
        for (std::size_t x = 0; x < n; ++x) out[x] = filter_store<T>(row[x]);
}

// out[x] = (W)src[x] for x < n, bytes to floats through the kernels.
template <typename T, typename W> inline void widen_row(simd_level lv, const T* src, W* out, std::size_t n) {
    if constexpr (std::is_same<T, unsigned char>::value && std::is_same<W, float>::value)
        vexa::run_levels<filter_kernels::levels>(lv, std::size_t(0),
                                                 [&](auto tag, std::size_t i) { return widen_bytes(tag, src, out, i, n); });
    else
        for (std::size_t x = 0; x < n; ++x) out[x] = (W)src[x];
}

// extend_line of a contiguous line, its own values widened through the kernels.
template <typename T, typename W>
inline void extend_line(simd_level lv, const T* line, std::size_t stride, std::size_t n, std::size_t left_pad,
                        std::size_t right_pad, int rule, W* out) {
    extend_pads(line, stride, n, left_pad, right_pad, rule, out);
    if (stride == 1) widen_row(lv, line, out + left_pad, n);
    else
        for (std::size_t k = 0; k < n; ++k) out[left_pad + k] = (W)line[k * stride];
}

// The values of a kernel image in storage order, converted to the working type.
template <typename W, typename K> std::vector<W> kernel_taps(const Vexa<K>& kernel) {
    std::vector<W> taps(kernel.size());
    for (std::size_t k = 0; k < taps.size(); ++k) taps[k] = (W)kernel.data[k];
    return taps;
}

// The taps of the Gaussian of standard deviation sigma > 0: radius r = ceil(3 sigma), tap i of
// 2r + 1 is exp(-(i - r)^2 / (2 sigma^2)) divided by the sum of all taps, in double, then
// converted to W. sigma = 0 gives the one tap 1.
template <typename W> std::vector<W> gaussian_taps(double sigma) {
    if (!(sigma > 0)) return std::vector<W>(1, W(1));
    const double limit = __builtin_ceil(blur_truncation * sigma);
    const std::size_t r = (std::size_t)limit;
    std::vector<double> g(2 * r + 1);
    const double two_var = 2.0 * sigma * sigma;
    double sum = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        const double d = (double)i - (double)r;
        g[i] = i == r ? 1.0 : exp_nonpositive(-(d * d) / two_var);
        sum = sum + g[i];
    }
    std::vector<W> taps(g.size());
    for (std::size_t i = 0; i < g.size(); ++i) taps[i] = (W)(g[i] / sum);
    return taps;
}

// Correlation of every plane of src with a 2-D kernel of kw x kh taps (row by row) whose tap
// (cx, cy) sits on the output pixel:
//   out(x, y) = sum over j = 0..kh-1, then i = 0..kw-1, of k[i + kw j] * in(x + i - cx, y + j - cy),
// the sum starting at 0, in W; positions outside read through border_index (0 under the zero
// rule). store(plane, y, row) receives each output row of W values.
template <typename W, typename T, typename Store>
void correlate_planes(simd_level lv, const Vexa<T>& src, const std::vector<W>& k, std::size_t kw, std::size_t kh,
                      std::size_t cx, std::size_t cy, int border, const Store& store) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    const std::size_t ext_len = w + kw - 1;
    for_rows(planes, h, cost::filter_taps_row(w, kw * kh, std::is_same<W, float>::value), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        std::vector<W> acc(w), ext(ext_len);
        const T* const base = src.data + plane * w * h;
        for (std::size_t y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), W(0));
            for (std::size_t j = 0; j < kh; ++j) {
                const long long r = border_index((long long)y + (long long)j - (long long)cy, (long long)h, border);
                if (r < 0) std::fill(ext.begin(), ext.end(), W(0));
                else extend_line(lv, base + (std::size_t)r * w, 1, w, cx, kw - 1 - cx, border, ext.data());
                taps_along(lv, acc.data(), ext.data(), k.data() + j * kw, kw, w, true);
            }
            store(plane, y, acc.data());
        }
    });
}

// Separable correlation of every plane: first along x with kx (its tap cx on the output),
//   h(x, y) = sum over i of kx[i] * in(x + i - cx, y),
// kept in W, then along y with ky,
//   out(x, y) = sum over j of ky[j] * h(x, y + j - cy),
// rows outside read through border_index (a zero row under the zero rule). Each sum starts at 0.
// An empty kx (ky) skips that axis: h = in (out = h). store(plane, y, row) receives each output
// row of W values.
template <typename W, typename T, typename Store>
void separable_planes(simd_level lv, const Vexa<T>& src, const std::vector<W>& kx, std::size_t cx,
                      const std::vector<W>& ky, std::size_t cy, int border, const Store& store) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    const std::size_t kwx = kx.size(), khy = ky.size();
    // The x pass of one row into out[0 .. w).
    auto x_pass = [&](const T* line, W* ext, W* out) {
        extend_line(lv, line, 1, w, cx, kwx - 1 - cx, border, ext);
        taps_along(lv, out, ext, kx.data(), kwx, w);
    };
    if (!khy) {
        for_rows(planes, h, cost::filter_taps_row(w, kwx, std::is_same<W, float>::value), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
            std::vector<W> ext(w + kwx - 1), out(w);
            for (std::size_t y = y0; y < y1; ++y) {
                x_pass(src.data + (plane * h + y) * w, ext.data(), out.data());
                store(plane, y, out.data());
            }
        });
        return;
    }
    // The rows the y pass reads: the x pass's results, or the image itself in W.
    std::vector<W> mid((std::size_t)src.size());
    for_rows(planes, h, cost::filter_taps_row(w, kwx + 1, std::is_same<W, float>::value), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        std::vector<W> ext(kwx ? w + kwx - 1 : 0);
        for (std::size_t y = y0; y < y1; ++y) {
            const std::size_t o = (plane * h + y) * w;
            if (kwx) x_pass(src.data + o, ext.data(), mid.data() + o);
            else widen_row(lv, src.data + o, mid.data() + o, w);
        }
    });
    const std::vector<W> zero_row(w, W(0));
    for_rows(planes, h, cost::filter_taps_row(w, khy, std::is_same<W, float>::value), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        std::vector<W> acc(w);
        std::vector<const W*> rows(khy);
        const W* const base = mid.data() + plane * w * h;
        for (std::size_t y = y0; y < y1; ++y) {
            for (std::size_t j = 0; j < khy; ++j) {
                const long long r = border_index((long long)y + (long long)j - (long long)cy, (long long)h, border);
                rows[j] = r < 0 ? zero_row.data() : base + (std::size_t)r * w;
            }
            taps_across(lv, acc.data(), rows.data(), ky, w);
            store(plane, y, acc.data());
        }
    });
}

// A store that rounds each output row into the same place of an image of the source's shape.
template <typename T> struct store_into {
    Vexa<T>& out;
    simd_level lv;
    template <typename W> void operator()(std::size_t plane, std::size_t y, const W* row) const {
        store_row(lv, row, out.data + (plane * out.height + y) * out.width, out.width);
    }
};

// A store that keeps each output row in W, in an image of W values.
template <typename W> struct store_work {
    std::vector<W>& out;
    std::size_t width, height;
    void operator()(std::size_t plane, std::size_t y, const W* row) const {
        std::copy(row, row + width, out.data() + (plane * height + y) * width);
    }
};

// Every plane of src box-summed over a window of bw x bh with its tap (cx, cy) on the output, in
// the accumulator type A (exact 64-bit integers for integer images, double for floating ones),
// and divided by the window's area:
//   hs(x, y): the first output of a row sums its window from left to right; each next one is
//   (previous + the value entering) - the value leaving;
//   vs(x, y): the same down each column of hs;
//   out = vs / (bw * bh), rounded to nearest (halves away from zero) exactly for integers, in
//   double then stored for floating types.
// Integer sums are exact, so this is the mean of the window's values for every algorithm;
// floating sums follow this order. Cost per pixel does not depend on the window.
template <typename A, typename T>
void box_planes(const Vexa<T>& src, std::size_t bw, std::size_t bh, int border, Vexa<T>& out) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    const std::size_t cx = bw / 2, cy = bh / 2;
    std::vector<A> hs((std::size_t)src.size());
    for_rows(planes, h, cost::box_row(w, bw), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        std::vector<A> ext(w + bw - 1);
        for (std::size_t y = y0; y < y1; ++y) {
            const std::size_t o = (plane * h + y) * w;
            extend_line(src.data + o, 1, w, cx, bw - 1 - cx, border, ext.data());
            A s = A(0);
            for (std::size_t i = 0; i < bw; ++i) s = s + ext[i];
            hs[o] = s;
            for (std::size_t x = 1; x < w; ++x) {
                s = (s + ext[x + bw - 1]) - ext[x - 1];
                hs[o + x] = s;
            }
        }
    });
    // Down the columns, in blocks of columns so that the threads split the columns (each column's
    // running sum is one sequence from its first row).
    constexpr std::size_t block = 64;
    const std::size_t blocks = (w + block - 1) / block;
    const A area = (A)bw * (A)bh;
    const std::vector<A> zero_row(w, A(0));
    parallel_for(planes * blocks, planes * blocks * cost::box_columns(h, bh, block, false), [&](std::size_t b0, std::size_t b1) {
        std::vector<A> s(block);
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t plane = b / blocks, x0 = (b % blocks) * block, x1 = std::min(w, x0 + block);
            const std::size_t n = x1 - x0;
            const A* const base = hs.data() + plane * w * h;
            auto row = [&](long long y) -> const A* {
                const long long r = border_index(y, (long long)h, border);
                return r < 0 ? zero_row.data() + x0 : base + (std::size_t)r * w + x0;
            };
            T* const dst = out.data + plane * w * h + x0;
            std::fill(s.begin(), s.end(), A(0));
            for (std::size_t j = 0; j < bh; ++j) {
                const A* const r = row((long long)j - (long long)cy);
                for (std::size_t x = 0; x < n; ++x) s[x] = s[x] + r[x];
            }
            for (std::size_t y = 0; y < h; ++y) {
                if (y) {
                    const A* const in = row((long long)y + (long long)(bh - 1 - cy));
                    const A* const gone = row((long long)y - 1 - (long long)cy);
                    for (std::size_t x = 0; x < n; ++x) s[x] = (s[x] + in[x]) - gone[x];
                }
                T* const d = dst + y * w;
                for (std::size_t x = 0; x < n; ++x) {
                    if constexpr (std::is_integral<A>::value) {
                        // Rounded to nearest, halves away from zero, on the magnitude.
                        const bool neg = s[x] < A(0);
                        const unsigned long long m = neg ? 0ULL - (unsigned long long)s[x] : (unsigned long long)s[x];
                        const unsigned long long a = (unsigned long long)area;
                        unsigned long long q = m / a;
                        if (2 * (m % a) >= a) ++q;
                        d[x] = neg ? (T)(0LL - (long long)q) : (T)q;
                    } else {
                        d[x] = (T)(s[x] / area);
                    }
                }
            }
        }
    });
}

// box_planes for bytes over a window of fewer than 2^16 values, in float: every sum is an
// integer below 2^24, so exact, and the quotient sum / area in float lies on the same side of
// every half as the exact one (a half is at least 1 / (2 area) > 2^-17 away from any other
// quotient, more than the division's error), so the rounded mean is the exact one. The columns'
// running sums and the division go through the row kernels.
inline void box_bytes_in_float(simd_level lv, const Vexa<unsigned char>& src, std::size_t bw, std::size_t bh, int border,
                               Vexa<unsigned char>& out) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    const std::size_t cx = bw / 2, cy = bh / 2;
    std::vector<float> hs((std::size_t)src.size());
    // Exact sums in any order: short rows of the window through the taps kernel (all taps 1).
    const std::vector<float> ones(bw <= box_direct_width ? bw : 0, 1.0f);
    for_rows(planes, h, cost::box_row(w, bw), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        std::vector<float> ext(w + bw - 1);
        for (std::size_t y = y0; y < y1; ++y) {
            const std::size_t o = (plane * h + y) * w;
            extend_line(lv, src.data + o, 1, w, cx, bw - 1 - cx, border, ext.data());
            float* const row = hs.data() + o;
            if (!ones.empty()) {
                taps_along(lv, row, ext.data(), ones.data(), bw, w);
                continue;
            }
            float s = 0.0f;
            for (std::size_t i = 0; i < bw; ++i) s = s + ext[i];
            row[0] = s;
            for (std::size_t x = 1; x < w; ++x) {
                s = (s + ext[x + bw - 1]) - ext[x - 1];
                row[x] = s;
            }
        }
    });
    constexpr std::size_t block = 256;
    const std::size_t blocks = (w + block - 1) / block;
    const float area = (float)(bw * bh);
    const std::vector<float> zero_row(w, 0.0f);
    parallel_for(planes * blocks, planes * blocks * cost::box_columns(h, bh, block, true), [&](std::size_t b0, std::size_t b1) {
        std::vector<float> s(block);
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t plane = b / blocks, x0 = (b % blocks) * block, n = std::min(w, x0 + block) - x0;
            const float* const base = hs.data() + plane * w * h;
            auto row = [&](long long y) -> const float* {
                const long long r = border_index(y, (long long)h, border);
                return r < 0 ? zero_row.data() + x0 : base + (std::size_t)r * w + x0;
            };
            unsigned char* const dst = out.data + plane * w * h + x0;
            std::fill(s.begin(), s.end(), 0.0f);
            for (std::size_t j = 0; j < bh; ++j) axpy_row(lv, s.data(), 1.0f, row((long long)j - (long long)cy), n);
            for (std::size_t y = 0; y < h; ++y) {
                if (y) {
                    const float* const in = row((long long)y + (long long)(bh - 1 - cy));
                    const float* const gone = row((long long)y - 1 - (long long)cy);
                    vexa::run_levels<filter_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                        return slide_rows(tag, s.data(), in, gone, i, n);
                    });
                }
                vexa::run_levels<filter_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                    return mean_bytes(tag, s.data(), area, dst + y * w, i, n);
                });
            }
        }
    });
}

VEXA_EXACT_END

// ---- Separable filters of bytes in 16-bit integers -------------------------------------------

// out[0 .. w + left_pad + right_pad) = the byte line line[0 .. w) extended by the border rule
// (extend_pads) as 16-bit values.
template <typename T>
inline void extend_line16(simd_level lv, const T* line, std::size_t w, std::size_t left_pad,
                          std::size_t right_pad, int rule, std::int16_t* out) {
    extend_pads(line, 1, w, left_pad, right_pad, rule, out);
    vexa::run_levels<convolve_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
        return widen16_bytes(tag, line, out + left_pad, i, w);
    });
}

// Runs a separable filter of bytes into out, plane by plane, in parts of rows (the threads'
// split). x_pass = make_x() (one per part, with its own buffers) computes x_pass(line, row): the
// x pass of the source row `line` as w 16-bit values. y_pass(rows, o) computes the output row o
// from rows[j], j < kh, the x pass of the virtual row y - cy + j, which reads the source row that
// border_index gives (a row of zeros where the zero rule reads outside); rows[kh] repeats
// rows[kh - 1]. Each part keeps the rows of the x pass that its y pass reads: in a ring of kh
// slots, one per virtual row, or, where its virtual rows (its rows + kh - 1) are at least the
// plane's h rows (a kernel about as tall as the image or taller), in one slot per source row. So a
// part computes at most min(its rows + kh - 1, h) rows of the x pass, each row's values the same
// whichever part computes it.
template <typename T, typename MakeX, typename YPass>
void banded_bytes(const Vexa<T>& src, std::size_t kh, std::size_t cy, int border, std::size_t work_per_row,
                  const MakeX& make_x, const YPass& y_pass, Vexa<T>& out) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    // The x pass of a row of zeros, for the rows outside under the zero rule.
    std::vector<std::int16_t> zero_row(w);
    make_x()(std::vector<T>(w, T(0)).data(), zero_row.data());
    for_rows(planes, h, work_per_row, [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        auto x_pass = make_x();
        const bool by_source = (y1 - y0) + kh - 1 >= h;
        const std::size_t slots = by_source ? h : kh;
        std::vector<std::int16_t> store(slots * w);
        std::vector<long long> held(slots, LLONG_MIN);
        std::vector<const std::int16_t*> rows(kh + 1);
        const T* const base = src.data + plane * w * h;
        for (std::size_t y = y0; y < y1; ++y) {
            // The ring's slot of virtual row v is v mod kh.
            const long long first = (long long)y - (long long)cy;
            std::size_t ring_slot = (std::size_t)(((first % (long long)kh) + (long long)kh) % (long long)kh);
            for (std::size_t j = 0; j < kh; ++j, ring_slot = ring_slot + 1 == kh ? 0 : ring_slot + 1) {
                const long long v = first + (long long)j;
                const long long r = border_index(v, (long long)h, border);
                if (r < 0) {
                    rows[j] = zero_row.data();
                    continue;
                }
                const long long key = by_source ? r : v;
                const std::size_t slot = by_source ? (std::size_t)r : ring_slot;
                std::int16_t* const row = store.data() + slot * w;
                if (held[slot] != key) {
                    x_pass(base + (std::size_t)r * w, row);
                    held[slot] = key;
                }
                rows[j] = row;
            }
            rows[kh] = rows[kh - 1];
            y_pass(rows.data(), out.data + (plane * h + y) * w);
        }
    });
}

// The taps as 16-bit integers when the separable correlation of bytes with them is exact in
// 16-bit integers: each tap an integer, and sum |kx| * 255 and sum |kx| * sum |ky| * 255 at most
// 32767 (an empty kernel counts as the one tap 1). Every partial sum of either pass then fits, and
// the definition's float sums are these integers exactly, so the bytes are the definition's.
// Otherwise both are left empty.
template <typename W>
inline bool small_integer_taps(const std::vector<W>& kx, const std::vector<W>& ky, std::vector<std::int16_t>& ix,
                               std::vector<std::int16_t>& iy) {
    double sx = 0, sy = 0;
    auto convert = [](const std::vector<W>& k, std::vector<std::int16_t>& out, double& sum) {
        if (k.empty()) {
            out.assign(1, 1);
            sum = 1;
            return true;
        }
        for (W t : k) {
            if (!(t == __builtin_floor(t) && t >= W(-32767) && t <= W(32767))) return false;
            out.push_back((std::int16_t)t);
            sum += t < 0 ? -(double)t : (double)t;
        }
        return true;
    };
    if (convert(kx, ix, sx) && convert(ky, iy, sy) && sx * 255 <= 32767 && sx * sy * 255 <= 32767) return true;
    ix.clear();
    iy.clear();
    return false;
}

// The separable correlation of bytes with small integer taps (small_integer_taps) in 16-bit
// integers: h = the sum of ix[i] in(x + i - cx, y), out = the sum of iy[j] h(x, y + j - cy),
// saturated to 0..255: the definition's bytes.
template <typename T>
inline void separable_bytes_exact(simd_level lv, const Vexa<T>& src, const std::vector<std::int16_t>& ix,
                                  std::size_t cx, const std::vector<std::int16_t>& iy, std::size_t cy, int border,
                                  Vexa<T>& out) {
    const std::size_t w = src.width, kw = ix.size(), kh = iy.size();
    banded_bytes(
        src, kh, cy, border, cost::filter_fixed_row(w, kw + kh),
        [&] {
            return [&, ext = std::vector<std::int16_t>(w + kw - 1)](const T* line, std::int16_t* row) mutable {
                extend_line16(lv, line, w, cx, kw - 1 - cx, border, ext.data());
                vexa::run_levels<convolve_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                    return taps16(tag, row, ext.data(), ix.data(), kw, i, w);
                });
            };
        },
        [&](const std::int16_t* const* rows, T* o) {
            vexa::run_levels<convolve_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                return rows16_bytes(tag, o, rows, iy.data(), kh, i, w);
            });
        },
        out);
}

// The box blur of bytes in 16-bit integers, for windows of sides up to box_direct_width whose
// sums plus half the area stay below 2^16: the rows summed directly, then the columns, then
// q = floor((s + area / 2) / area) by a multiplication and a shift, floor(floor(n m / 2^16) /
// 2^shift) with m = ceil(2^(16 + shift) / area), which is that quotient for every n up to the
// largest sum n_max when n_max (m area - 2^(16 + shift)) < 2^(16 + shift). This is the rounded
// mean of the definition (halves up). Returns false, doing nothing, where it does not apply.
template <typename T>
inline bool box_bytes_16(simd_level lv, const Vexa<T>& src, std::size_t bw, std::size_t bh, int border, Vexa<T>& out) {
    const std::size_t area = bw * bh, top = 255 * area + area / 2;
    if (bw > box_direct_width || bh > box_direct_width || top > 0xFFFF) return false;
    unsigned long long magic = 0;
    int shift = -1;
    for (int s = 0; s < 16; ++s) {
        const unsigned long long k = 1ULL << (16 + s), m = (k + area - 1) / area;
        if (m > 0xFFFF) break;
        if (top * (m * area - k) < k) {
            magic = m;
            shift = s;
            break;
        }
    }
    if (shift < 0) return false;
    const std::size_t w = src.width;
    const std::vector<std::int16_t> ones(bw, 1);
    banded_bytes(
        src, bh, bh / 2, border, cost::filter_fixed_row(w, bw + bh),
        [&] {
            return [&, ext = std::vector<std::int16_t>(w + bw - 1)](const T* line, std::int16_t* row) mutable {
                extend_line16(lv, line, w, bw / 2, bw - 1 - bw / 2, border, ext.data());
                vexa::run_levels<convolve_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                    return taps16(tag, row, ext.data(), ones.data(), bw, i, w);
                });
            };
        },
        [&](const std::int16_t* const* rows, T* o) {
            vexa::run_levels<convolve_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                return box16_bytes(tag, o, rows, bh, (std::uint16_t)(area / 2), (std::uint16_t)magic, shift, i, w);
            });
        },
        out);
    return true;
}

// The weights of the fixed-point Gaussian of standard deviation sigma (0: the one weight 2^14):
// with g = gaussian_taps<double>(sigma) (2r + 1 taps), each tap but the centre is
// floor(g[i] 2^14 + 0.5) and the centre 2^14 minus their sum, so the weights sum to 2^14 exactly
// and keep the taps' symmetry. Each side weight is within 2^-15 of its tap (in units of 2^14), the
// centre within 2r 2^-15.
template <typename I = std::int16_t> std::vector<I> gaussian_weights(double sigma) {
    const std::vector<double> g = sigma > 0 ? gaussian_taps<double>(sigma) : std::vector<double>(1, 1.0);
    const std::size_t r = g.size() / 2;
    const double unit = (double)(1 << gaussian_weight_bits);
    std::vector<I> w(g.size());
    long long sides = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (i == r) continue;
        w[i] = (I)__builtin_floor(g[i] * unit + 0.5);
        sides += w[i];
    }
    w[r] = (I)((1LL << gaussian_weight_bits) - sides);
    return w;
}

// Two 16-bit weights as one pair for the kernels, a in the low half.
inline std::uint32_t weight_pair(std::int16_t a, std::int16_t b) {
    return (std::uint32_t)(std::uint16_t)a | (std::uint32_t)(std::uint16_t)b << 16;
}

// Whether get_blur of bytes takes the fixed-point form: both radii (ceil(3 sigma), 0 for sigma
// 0) at most gaussian_fixed_radius and one sigma above 0.
inline bool gaussian_is_fixed(double sx, double sy) {
    return (sx > 0 || sy > 0) && __builtin_ceil(blur_truncation * sx) <= (double)gaussian_fixed_radius &&
           __builtin_ceil(blur_truncation * sy) <= (double)gaussian_fixed_radius;
}

// The fixed-point Gaussian of bytes: with the weights wx, wy (gaussian_weights), rx = wx.size() / 2,
//   X(x, y) = sum over i of wx[i] in(x + i - rx, y)          (in(x, y) read by the border rule),
//   h(x, y) = (X + 2^6) >> 7                                  (7 fraction bits kept),
//   S(x, y) = sum over j of wy[j] h(x, y + j - ry)           (h = 0 outside under the zero rule),
//   out = (S + 2^20) >> 21,
// all exact integers. The kernels add the symmetric taps' values before multiplying; the rows of
// the x pass hold h - gaussian_mid_offset (so that two of them add within 16 signed bits), which
// the y pass's bias gives back: the same integers.
template <typename T>
inline void gaussian_bytes_fixed(simd_level lv, const Vexa<T>& src, double sx, double sy, int border, Vexa<T>& out) {
    const std::vector<std::int16_t> wx = gaussian_weights(sx), wy = gaussian_weights(sy);
    const std::size_t w = src.width, kw = wx.size(), kh = wy.size(), rx = kw / 2, ry = kh / 2;
    // The x pass's taps: the folded pairs, then the middle ones by pairs.
    std::vector<std::uint32_t> fold, middle, py;
    for (std::size_t m = 0; m < rx / 2; ++m) fold.push_back(weight_pair(wx[2 * m], wx[2 * m + 1]));
    const std::size_t last = kw - 1 - 2 * fold.size();
    for (std::size_t t = 2 * fold.size(); t <= last; t += 2) middle.push_back(weight_pair(wx[t], t + 1 <= last ? wx[t + 1] : 0));
    const gauss_taps taps{fold.data(), fold.size(), middle.data(), middle.size(), kw};
    // The y pass's sources by pairs (see gauss_y).
    for (std::size_t m = 0; 2 * m <= ry; ++m) py.push_back(weight_pair(wy[2 * m], 2 * m + 1 <= ry ? wy[2 * m + 1] : 0));
    const std::int32_t bias_x = (1 << (gaussian_mid_shift - 1)) - (gaussian_mid_offset << gaussian_mid_shift);
    const std::int32_t bias_y = (1 << (gaussian_out_shift - 1)) + (gaussian_mid_offset << gaussian_weight_bits);
    const std::vector<std::int16_t> zeros(w, 0);
    banded_bytes(
        src, kh, ry, border, cost::filter_fixed_row(w, kw + kh),
        [&] {
            // The extended line with one more value (0) for the last pair's second tap of weight 0.
            return [&, ext = std::vector<T>(w + kw, T(0)), p = std::vector<std::uint32_t>(w + kw - 1),
                    q = std::vector<std::uint32_t>(w + kw - 1)](const T* line, std::int16_t* row) mutable {
                // The pairs of the extended line: those within the line from the line itself, the
                // others from the pads and the line's end values.
                extend_pads(line, 1, w, rx, rx, border, ext.data());
                ext[rx] = line[0];
                ext[rx + w - 1] = line[w - 1];
                vexa::run_levels<convolve_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                    return pairs16(tag, p.data(), q.data(), ext.data(), i, rx);
                });
                vexa::run_levels<convolve_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                    return pairs16(tag, p.data() + rx, q.data() + rx, line, i, w - 1);
                });
                vexa::run_levels<convolve_kernels::levels>(lv, rx + w - 1, [&](auto tag, std::size_t i) {
                    return pairs16(tag, p.data(), q.data(), ext.data(), i, w + kw - 1);
                });
                vexa::run_levels<convolve_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                    return gauss_x(tag, row, p.data(), q.data(), taps, bias_x, i, w);
                });
            };
        },
        [&](const std::int16_t* const* rows, T* o) {
            // The sources of the y pass by pairs: row j and its mirror 2 ry - j for j < ry, the
            // centre row and a row of zeros, then (to fill the last pair, of weight 0) zeros.
            const std::int16_t* a[2 * gaussian_fixed_radius + 2];
            const std::int16_t* b[2 * gaussian_fixed_radius + 2];
            for (std::size_t j = 0; j < 2 * py.size(); ++j) {
                a[j] = j <= ry ? rows[j] : zeros.data();
                b[j] = j < ry ? rows[2 * ry - j] : zeros.data();
            }
            vexa::run_levels<convolve_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                return gauss_y(tag, o, a, b, py.data(), py.size(), bias_y, i, w);
            });
        },
        out);
}

// The accumulator of box_planes for each pixel type.
template <typename T> struct box_accumulator { using type = double; };
template <> struct box_accumulator<unsigned char> { using type = unsigned long long; };
template <> struct box_accumulator<unsigned int> { using type = unsigned long long; };
template <> struct box_accumulator<int> { using type = long long; };

// Refuses a kernel that has no values.
template <typename T, typename K> void check_kernel(const char* member, const Vexa<K>& kernel, const char* which) {
    if (kernel.is_empty())
        throw VexaArgumentException("Vexa<%s>::%s() : Specified %s (%u,%u,%u,%u,%p) is empty.", vexa::type<T>::string(),
                                    member, which, kernel.width, kernel.height, kernel.depth, kernel.dim,
                                    (void*)kernel.data);
}

// Refuses a 2-D kernel that is not one slice of one channel.
template <typename T, typename K> void check_kernel_2d(const char* member, const Vexa<K>& kernel) {
    check_kernel<T>(member, kernel, "kernel");
    if (kernel.depth != 1 || kernel.dim != 1)
        throw VexaArgumentException(
            "Vexa<%s>::%s() : Specified kernel (%u,%u,%u,%u,%p) is not a 2-D one-channel image.",
            vexa::type<T>::string(), member, kernel.width, kernel.height, kernel.depth, kernel.dim, (void*)kernel.data);
}

// Refuses a border rule that vexa::border does not name for the filters (0 to 3).
template <typename T> void check_filter_border(const char* member, int border) {
    if (border < 0 || border > 3)
        throw VexaArgumentException("Vexa<%s>::%s() : Invalid border condition : %d specified.",
                                    vexa::type<T>::string(), member, border);
}

// The result of a filter whose every output row comes from store_into.
template <typename T, typename Run> Vexa<T> filtered(simd_level lv, const Vexa<T>& src, const Run& run) {
    Vexa<T> out(src.width, src.height, src.depth, src.dim);
    run(store_into<T>{out, lv});
    return out;
}

// An in-place filter: the result replaces the instance (copied into a shared one's buffer).
template <typename T> Vexa<T>& adopt_filtered(Vexa<T>& img, Vexa<T>&& res) {
    if (img.is_shared) return img.assign(res.data, res.width, res.height, res.depth, res.dim);
    return img = std::move(res);
}

// The 2-D correlation of src with `kernel` with centre (cx, cy); flip rotates the kernel by 180
// degrees first.
template <typename T, typename K>
Vexa<T> correlate_image(const Vexa<T>& src, const Vexa<K>& kernel, bool flip, int border) {
    using W = typename filter_work<T>::type;
    std::vector<W> k = kernel_taps<W>(kernel);
    if (flip) std::reverse(k.begin(), k.end());
    const std::size_t kw = kernel.width, kh = kernel.height;
    const std::size_t cx = flip ? kw - 1 - kw / 2 : kw / 2, cy = flip ? kh - 1 - kh / 2 : kh / 2;
    const simd_level lv = choose_level();
    return filtered(lv, src, [&](const store_into<T>& s) { correlate_planes<W>(lv, src, k, kw, kh, cx, cy, border, s); });
}

// The separable correlation of src (separable_planes, stored into an image), bytes with small
// integer taps in 16-bit integers (the same bytes).
template <typename T, typename W>
Vexa<T> separable_filtered(simd_level lv, const Vexa<T>& src, const std::vector<W>& kx, std::size_t cx,
                           const std::vector<W>& ky, std::size_t cy, int border) {
    if constexpr (std::is_same<T, unsigned char>::value) {
        std::vector<std::int16_t> ix, iy;
        if (small_integer_taps(kx, ky, ix, iy)) {
            Vexa<T> out(src.width, src.height, src.depth, src.dim);
            separable_bytes_exact(lv, src, ix, kx.empty() ? 0 : cx, iy, ky.empty() ? 0 : cy, border, out);
            return out;
        }
    }
    return filtered(lv, src, [&](const store_into<T>& s) { separable_planes<W>(lv, src, kx, cx, ky, cy, border, s); });
}

// The separable correlation (or, with flip, convolution) with the taps of two kernel images.
template <typename T, typename K>
Vexa<T> separable_image(const Vexa<T>& src, const Vexa<K>& kx, const Vexa<K>& ky, bool flip, int border) {
    using W = typename filter_work<T>::type;
    std::vector<W> tx = kernel_taps<W>(kx), ty = kernel_taps<W>(ky);
    if (flip) {
        std::reverse(tx.begin(), tx.end());
        std::reverse(ty.begin(), ty.end());
    }
    const std::size_t cx = flip ? tx.size() - 1 - tx.size() / 2 : tx.size() / 2;
    const std::size_t cy = flip ? ty.size() - 1 - ty.size() / 2 : ty.size() / 2;
    return separable_filtered(choose_level(), src, tx, cx, ty, cy, border);
}

// Refuses standard deviations that are negative, NaN, infinite or above blur_max_sigma.
template <typename T> void check_sigma(const char* member, double sx, double sy) {
    if (!(sx >= 0 && sx <= blur_max_sigma && sy >= 0 && sy <= blur_max_sigma))
        throw VexaArgumentException(
            "Vexa<%s>::%s() : Invalid standard deviation (%g,%g) : each must be between 0 and %g.",
            vexa::type<T>::string(), member, sx, sy, blur_max_sigma);
}

// The Gaussian blur in W (store gets its rows): an axis with sigma 0 is left as it is.
template <typename W, typename T, typename Store>
void gaussian_planes(simd_level lv, const Vexa<T>& src, double sx, double sy, int border, const Store& store) {
    const std::vector<W> gx = sx > 0 ? gaussian_taps<W>(sx) : std::vector<W>();
    const std::vector<W> gy = sy > 0 ? gaussian_taps<W>(sy) : std::vector<W>();
    if (gx.empty() && gy.empty()) {
        // No axis to blur: the rows as they are.
        const std::size_t w = src.width, h = src.height;
        for_rows((std::size_t)src.depth * src.dim, h, cost::filter_copy_row(w), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
            std::vector<W> row(w);
            for (std::size_t y = y0; y < y1; ++y) {
                widen_row(lv, src.data + (plane * h + y) * w, row.data(), w);
                store(plane, y, row.data());
            }
        });
        return;
    }
    separable_planes<W>(lv, src, gx, gx.size() / 2, gy, gy.size() / 2, border, store);
}

// The schemes of the first derivatives.
enum gradient_scheme_id : int { gradient_central = 0, gradient_sobel = 1 };

// Refuses an unknown derivative scheme.
template <typename T> void check_gradient_scheme(const char* member, int scheme) {
    if (scheme != gradient_central && scheme != gradient_sobel)
        throw VexaArgumentException("Vexa<%s>::%s() : Invalid gradient scheme : %d specified.",
                                    vexa::type<T>::string(), member, scheme);
}

// The derivative along x (axis 0) or y (axis 1) in W: central differences (in(+1) - in(-1)) / 2
// as the taps {-0.5, 0, 0.5}, or Sobel, {-1, 0, 1} along the axis and {1, 2, 1} across it (the
// x pass first, as separable_planes does).
template <typename W> void derivative_taps(int axis, int scheme, std::vector<W>& kx, std::vector<W>& ky) {
    const std::vector<W> diff = scheme == gradient_sobel ? std::vector<W>{W(-1), W(0), W(1)}
                                                         : std::vector<W>{W(-0.5), W(0), W(0.5)};
    const std::vector<W> smooth = scheme == gradient_sobel ? std::vector<W>{W(1), W(2), W(1)} : std::vector<W>();
    kx = axis == 0 ? diff : smooth;
    ky = axis == 0 ? smooth : diff;
}
template <typename W, typename T, typename Store>
void derivative_planes(simd_level lv, const Vexa<T>& src, int axis, int scheme, int border, const Store& store) {
    std::vector<W> kx, ky;
    derivative_taps(axis, scheme, kx, ky);
    separable_planes<W>(lv, src, kx, 1, ky, 1, border, store);
}
// The derivative as an image (separable_filtered: Sobel of bytes in 16-bit integers).
template <typename W, typename T> Vexa<T> derivative_image(simd_level lv, const Vexa<T>& src, int axis, int scheme, int border) {
    std::vector<W> kx, ky;
    derivative_taps(axis, scheme, kx, ky);
    return separable_filtered(lv, src, kx, 1, ky, 1, border);
}

}  // namespace detail

// ---- Correlation and convolution ------------------------------------------------------------

// (Doxygen does not match a member template defined out of class with its declaration, which
// documents it, so the definitions are kept out of the reference.)
/// @cond

template <typename T>
template <typename K>
Vexa<T> Vexa<T>::get_correlate(const Vexa<K>& kernel, int border) const {
    detail::check_filter_border<T>("correlate", border);
    detail::check_kernel_2d<T>("correlate", kernel);
    if (is_empty()) return Vexa<T>();
    return detail::correlate_image(*this, kernel, false, border);
}
template <typename T>
template <typename K>
Vexa<T>& Vexa<T>::correlate(const Vexa<K>& kernel, int border) {
    return detail::adopt_filtered(*this, get_correlate(kernel, border));
}

template <typename T>
template <typename K>
Vexa<T> Vexa<T>::get_convolve(const Vexa<K>& kernel, int border) const {
    detail::check_filter_border<T>("convolve", border);
    detail::check_kernel_2d<T>("convolve", kernel);
    if (is_empty()) return Vexa<T>();
    return detail::correlate_image(*this, kernel, true, border);
}
template <typename T>
template <typename K>
Vexa<T>& Vexa<T>::convolve(const Vexa<K>& kernel, int border) {
    return detail::adopt_filtered(*this, get_convolve(kernel, border));
}

template <typename T>
template <typename K>
Vexa<T> Vexa<T>::get_correlate(const Vexa<K>& kernel_x, const Vexa<K>& kernel_y, int border) const {
    detail::check_filter_border<T>("correlate", border);
    detail::check_kernel<T>("correlate", kernel_x, "kernel_x");
    detail::check_kernel<T>("correlate", kernel_y, "kernel_y");
    if (is_empty()) return Vexa<T>();
    return detail::separable_image(*this, kernel_x, kernel_y, false, border);
}
template <typename T>
template <typename K>
Vexa<T>& Vexa<T>::correlate(const Vexa<K>& kernel_x, const Vexa<K>& kernel_y, int border) {
    return detail::adopt_filtered(*this, get_correlate(kernel_x, kernel_y, border));
}

template <typename T>
template <typename K>
Vexa<T> Vexa<T>::get_convolve(const Vexa<K>& kernel_x, const Vexa<K>& kernel_y, int border) const {
    detail::check_filter_border<T>("convolve", border);
    detail::check_kernel<T>("convolve", kernel_x, "kernel_x");
    detail::check_kernel<T>("convolve", kernel_y, "kernel_y");
    if (is_empty()) return Vexa<T>();
    return detail::separable_image(*this, kernel_x, kernel_y, true, border);
}
template <typename T>
template <typename K>
Vexa<T>& Vexa<T>::convolve(const Vexa<K>& kernel_x, const Vexa<K>& kernel_y, int border) {
    return detail::adopt_filtered(*this, get_convolve(kernel_x, kernel_y, border));
}
/// @endcond

// ---- Blurs ----------------------------------------------------------------------------------

template <typename T> Vexa<T> Vexa<T>::get_blur(float sigma_x, float sigma_y, int border) const {
    detail::check_filter_border<T>("blur", border);
    detail::check_sigma<T>("blur", sigma_x, sigma_y);
    if (is_empty()) return Vexa<T>();
    using W = typename detail::filter_work<T>::type;
    const detail::simd_level lv = detail::choose_level();
    if constexpr (std::is_same<T, unsigned char>::value) {
        if (detail::gaussian_is_fixed(sigma_x, sigma_y)) {
            Vexa<T> out(width, height, depth, dim);
            detail::gaussian_bytes_fixed(lv, *this, sigma_x, sigma_y, border, out);
            return out;
        }
    }
    return detail::filtered(lv, *this, [&](const detail::store_into<T>& s) {
        detail::gaussian_planes<W>(lv, *this, sigma_x, sigma_y, border, s);
    });
}
template <typename T> Vexa<T>& Vexa<T>::blur(float sigma_x, float sigma_y, int border) {
    return detail::adopt_filtered(*this, get_blur(sigma_x, sigma_y, border));
}
template <typename T> Vexa<T> Vexa<T>::get_blur(float sigma, int border) const { return get_blur(sigma, sigma, border); }
template <typename T> Vexa<T>& Vexa<T>::blur(float sigma, int border) { return blur(sigma, sigma, border); }

template <typename T> Vexa<T> Vexa<T>::get_blur_box(unsigned int box_width, unsigned int box_height, int border) const {
    detail::check_filter_border<T>("blur_box", border);
    if (!box_width || !box_height || box_width > detail::box_max_side || box_height > detail::box_max_side)
        throw VexaArgumentException("Vexa<%s>::blur_box() : Invalid box size %ux%u : each side must be 1 to %u.",
                                    vexa::type<T>::string(), box_width, box_height, detail::box_max_side);
    if (is_empty()) return Vexa<T>();
    Vexa<T> out(width, height, depth, dim);
    if constexpr (std::is_same<T, unsigned char>::value) {
        const detail::simd_level lv = detail::choose_level();
        if (detail::box_bytes_16(lv, *this, box_width, box_height, border, out)) return out;
        if ((unsigned long long)box_width * box_height < detail::box_float_area) {
            detail::box_bytes_in_float(lv, *this, box_width, box_height, border, out);
            return out;
        }
    }
    detail::box_planes<typename detail::box_accumulator<T>::type>(*this, box_width, box_height, border, out);
    return out;
}
template <typename T> Vexa<T>& Vexa<T>::blur_box(unsigned int box_width, unsigned int box_height, int border) {
    return detail::adopt_filtered(*this, get_blur_box(box_width, box_height, border));
}

// ---- Sharpen --------------------------------------------------------------------------------

VEXA_EXACT_BEGIN

template <typename T> Vexa<T> Vexa<T>::get_sharpen(float amount, float sigma, int border) const {
    detail::check_filter_border<T>("sharpen", border);
    detail::check_sigma<T>("sharpen", sigma, sigma);
    if (!detail::is_finite(amount))
        throw VexaArgumentException("Vexa<%s>::sharpen() : Invalid amount %g : it must be finite.",
                                    vexa::type<T>::string(), (double)amount);
    if (is_empty()) return Vexa<T>();
    using W = typename detail::filter_work<T>::type;
    Vexa<T> out(width, height, depth, dim);
    const W a = (W)amount;
    detail::gaussian_planes<W>(detail::choose_level(), *this, sigma, sigma, border, [&](std::size_t plane, std::size_t y, const W* blurred) {
        const std::size_t o = (plane * height + y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const W v = (W)data[o + x];
            out.data[o + x] = detail::filter_store<T>(v + a * (v - blurred[x]));
        }
    });
    return out;
}

VEXA_EXACT_END

template <typename T> Vexa<T>& Vexa<T>::sharpen(float amount, float sigma, int border) {
    return detail::adopt_filtered(*this, get_sharpen(amount, sigma, border));
}

// ---- Derivatives ----------------------------------------------------------------------------

template <typename T> Vexa<T> Vexa<T>::get_gradient_x(int scheme, int border) const {
    detail::check_filter_border<T>("gradient_x", border);
    detail::check_gradient_scheme<T>("gradient_x", scheme);
    if (is_empty()) return Vexa<T>();
    using W = typename detail::filter_work<T>::type;
    return detail::derivative_image<W>(detail::choose_level(), *this, 0, scheme, border);
}
template <typename T> Vexa<T>& Vexa<T>::gradient_x(int scheme, int border) {
    return detail::adopt_filtered(*this, get_gradient_x(scheme, border));
}

template <typename T> Vexa<T> Vexa<T>::get_gradient_y(int scheme, int border) const {
    detail::check_filter_border<T>("gradient_y", border);
    detail::check_gradient_scheme<T>("gradient_y", scheme);
    if (is_empty()) return Vexa<T>();
    using W = typename detail::filter_work<T>::type;
    return detail::derivative_image<W>(detail::choose_level(), *this, 1, scheme, border);
}
template <typename T> Vexa<T>& Vexa<T>::gradient_y(int scheme, int border) {
    return detail::adopt_filtered(*this, get_gradient_y(scheme, border));
}

VEXA_EXACT_BEGIN

template <typename T> Vexa<T> Vexa<T>::get_gradient_norm(int scheme, int border) const {
    detail::check_filter_border<T>("gradient_norm", border);
    detail::check_gradient_scheme<T>("gradient_norm", scheme);
    if (is_empty()) return Vexa<T>();
    using W = typename detail::filter_work<T>::type;
    std::vector<W> gx((std::size_t)size());
    const detail::simd_level lv = detail::choose_level();
    detail::derivative_planes<W>(lv, *this, 0, scheme, border, detail::store_work<W>{gx, width, height});
    Vexa<T> out(width, height, depth, dim);
    detail::derivative_planes<W>(lv, *this, 1, scheme, border, [&](std::size_t plane, std::size_t y, const W* gy) {
        const std::size_t o = (plane * height + y) * width;
        for (std::size_t x = 0; x < width; ++x) {
            const W a = gx[o + x], b = gy[x];
            out.data[o + x] = detail::filter_store<T>((W)detail::sqrt_of((double)(a * a + b * b)));
        }
    });
    return out;
}

VEXA_EXACT_END

template <typename T> Vexa<T>& Vexa<T>::gradient_norm(int scheme, int border) {
    return detail::adopt_filtered(*this, get_gradient_norm(scheme, border));
}

template <typename T> Vexa<T> Vexa<T>::get_laplacian(int border) const {
    detail::check_filter_border<T>("laplacian", border);
    if (is_empty()) return Vexa<T>();
    using W = typename detail::filter_work<T>::type;
    const std::vector<W> k{W(0), W(1), W(0), W(1), W(-4), W(1), W(0), W(1), W(0)};
    const detail::simd_level lv = detail::choose_level();
    return detail::filtered(lv, *this, [&](const detail::store_into<T>& s) {
        detail::correlate_planes<W>(lv, *this, k, 3, 3, 1, 1, border, s);
    });
}
template <typename T> Vexa<T>& Vexa<T>::laplacian(int border) {
    return detail::adopt_filtered(*this, get_laplacian(border));
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
