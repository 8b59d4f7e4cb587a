// Geometry: regions (get_crop, crop), mirrors, transposition and rotation of Vexa<T>.
//
// Every operation here moves values without changing them, except a rotation by an angle that is
// not a multiple of 90 degrees, which interpolates. Reads past an edge go through
// detail::border_index, the library's one mapping of an outside index under each border rule.
// The work is split into rows (or tiles of rows) that the thread pool runs in parallel; every
// output value is computed by the same operations whichever part holds it, so the bytes do not
// depend on the thread count.
#ifndef VEXA_TRANSFORM_GEOMETRY_H
#define VEXA_TRANSFORM_GEOMETRY_H

#include "../detail/begin.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "../detail/border.h"
#include "../simd/exact.h"
#include "../simd/simd.h"
#include "../detail/math.h"
#include "../detail/threads.h"
#include "../image/image.h"
#include "resize_common.h"
#include "resize_cubic.h"

namespace vexa_library {
namespace detail {

// Makes img hold res: an owned image takes res's buffer, a shared one receives its values (and
// refuses a result larger than its view, as assign does).
template <typename T> inline Vexa<T>& adopt_result(Vexa<T>& img, Vexa<T>&& res) {
    if (img.is_shared) return img.assign(res.data, res.width, res.height, res.depth, res.dim);
    return img = std::move(res);
}

// The border rules a region or rotation accepts: vexa::border::zero, repeat, periodic, mirror.
inline bool is_region_border(int rule) { return rule >= 0 && rule <= 3; }

// One axis of a region: the first and last index in any order, as the lower first and the count.
// False when the count does not fit in 32 bits.
inline bool region_axis(int a, int b, long long& first, unsigned int& count) {
    first = std::min(a, b);
    const long long n = (long long)std::max(a, b) - first + 1;
    if (n > 0xFFFFFFFFLL) return false;
    count = (unsigned int)n;
    return true;
}

// The region [first[a], first[a] + N[a]) of every axis a, read under a border rule.
template <typename T>
Vexa<T> crop_region(const Vexa<T>& src, const long long first[4], const unsigned int N[4], int rule) {
    Vexa<T> res(N[0], N[1], N[2], N[3]);
    const long long w = src.width, h = src.height, d = src.depth, v = src.dim;
    const std::size_t W = N[0];
    // The columns of the row that lie inside the source, [in0, in1), copied as one block.
    const long long in0 = std::min<long long>(std::max<long long>(-first[0], 0), (long long)W);
    const long long in1 = std::max<long long>(std::min<long long>(w - first[0], (long long)W), in0);
    const std::size_t rows = (std::size_t)N[1] * N[2] * N[3];
    parallel_for(rows, cost::copy(rows * W * sizeof(T)), [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r) {
            T* const out = res.data + r * W;
            const long long y = (long long)(r % N[1]), z = (long long)(r / N[1] % N[2]), c = (long long)(r / N[1] / N[2]);
            const long long sy = border_index(first[1] + y, h, rule), sz = border_index(first[2] + z, d, rule),
                            sc = border_index(first[3] + c, v, rule);
            if (sy < 0 || sz < 0 || sc < 0) {
                std::memset((void*)out, 0, W * sizeof(T));
                continue;
            }
            const T* const row = src.data + (std::size_t)(sy + h * (sz + d * sc)) * (std::size_t)w;
            for (long long x = 0; x < in0; ++x) {
                const long long sx = border_index(first[0] + x, w, rule);
                out[x] = sx < 0 ? T(0) : row[sx];
            }
            if (in1 > in0) std::memcpy((void*)(out + in0), (const void*)(row + first[0] + in0), (std::size_t)(in1 - in0) * sizeof(T));
            for (long long x = in1; x < (long long)W; ++x) {
                const long long sx = border_index(first[0] + x, w, rule);
                out[x] = sx < 0 ? T(0) : row[sx];
            }
        }
    });
    return res;
}

// get_crop's checks and region: axis k runs from first[k] for N[k] values (each at most 2^32 - 1).
template <typename T>
Vexa<T> get_crop_of(const Vexa<T>& src, const long long first[4], const unsigned int N[4], bool fits, int rule) {
    if (src.is_empty()) return Vexa<T>();
    if (!is_region_border(rule))
        throw VexaArgumentException("Vexa<%s>::crop() : Invalid border condition : %d specified.",
                                    vexa::type<T>::string(), rule);
    const unsigned long long n01 = (unsigned long long)N[0] * N[1], n012 = n01 * N[2];
    if (!fits || n01 > 0xFFFFFFFFULL || n012 > 0xFFFFFFFFULL || n012 * N[3] > 0xFFFFFFFFULL)
        throw VexaArgumentException(
            "Vexa<%s>::crop() : Region of (%lld,%lld,%lld,%lld) values from (%lld,%lld,%lld,%lld) exceeds 4294967295 elements.",
            vexa::type<T>::string(), fits ? (long long)N[0] : -1LL, fits ? (long long)N[1] : -1LL,
            fits ? (long long)N[2] : -1LL, fits ? (long long)N[3] : -1LL, first[0], first[1], first[2], first[3]);
    return crop_region(src, first, N, rule);
}

// Eight bytes read from p, in the order of an integer whose first byte is p[0] (memcpy
// compiles to one load), and stored so.
inline unsigned long long load_word(const unsigned char* p) {
    unsigned long long v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store_word(unsigned char* p, unsigned long long v) { std::memcpy(p, &v, sizeof v); }

// The 8 x 8 block of out(X, Y) = s[X * sx + Y * sy] at (X0, Y0), for bytes with sy = +-1: each
// source column X0 + i of the block is one word (eight bytes in a row of the source, read
// backwards for sy = -1), and the eight words are transposed as an 8 x 8 matrix of bytes by
// swapping bytes, pairs and quads between words (three steps of masks and shifts).
template <typename T>
inline void transpose_bytes8(const T* s, T* o, std::size_t W, std::size_t X0, std::size_t Y0, long long sx, long long sy) {
    unsigned long long r[8];
    for (int i = 0; i < 8; ++i) {
        const unsigned char* p = (const unsigned char*)s + (long long)(X0 + i) * sx + (long long)Y0 * sy;
        r[i] = sy == 1 ? load_word(p) : __builtin_bswap64(load_word(p - 7));
    }
    // r[i] byte j is out(X0 + i, Y0 + j); after the transpose r[j] byte i is.
    const unsigned long long m1 = 0x00FF00FF00FF00FFULL, m2 = 0x0000FFFF0000FFFFULL, m4 = 0x00000000FFFFFFFFULL;
    for (int i = 0; i < 8; i += 2) {
        const unsigned long long t = ((r[i] >> 8) ^ r[i + 1]) & m1;
        r[i + 1] ^= t;
        r[i] ^= t << 8;
    }
    for (int i : {0, 1, 4, 5}) {
        const unsigned long long t = ((r[i] >> 16) ^ r[i + 2]) & m2;
        r[i + 2] ^= t;
        r[i] ^= t << 16;
    }
    for (int i = 0; i < 4; ++i) {
        const unsigned long long t = ((r[i] >> 32) ^ r[i + 4]) & m4;
        r[i + 4] ^= t;
        r[i] ^= t << 32;
    }
    for (int j = 0; j < 8; ++j) store_word((unsigned char*)o + (Y0 + j) * W + X0, r[j]);
}

VEXA_EXACT_BEGIN

// The linear rotation's rows inside the source and the transposition of 4-byte values, on the
// vector system.
namespace rotate_kernels {
#define VEXA_SIMD_BODY "../detail/kernels/rotate.h"
#include "../simd/instantiate.h"
}  // namespace rotate_kernels

VEXA_EXACT_END

// Swaps two rows of n bytes that do not overlap, through vector registers (rotate_kernels).
inline void swap_rows(simd_level lv, void* a, void* b, std::size_t n) {
    vexa::run_levels<rotate_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
        return swap_runs(tag, (unsigned char*)a, (unsigned char*)b, i, n);
    });
}

// Copies the plane of w x h values at src into the plane of H x W values at out (out's rows
// are W long) with out(X, Y) = src[base + X * sx + Y * sy]: transpositions and quarter turns,
// walked in square tiles so that both sides stay in the cache. Rows of tiles run in parallel.
// Bytes move in 8 x 8 blocks of words, 4-byte values in vector blocks (rotate_kernels).
template <typename T>
void strided_plane(const T* src, T* out, std::size_t W, std::size_t H, long long base, long long sx, long long sy,
                   std::size_t planes, std::size_t in_plane) {
    // A tile's source and result of values up to 4 bytes stay in a 48 KB L1 (2 x 16 KB at 64).
    constexpr std::size_t tile = sizeof(T) <= 4 ? 64 : 32;
    const simd_level lv = choose_level();
    const std::size_t bands = (H + tile - 1) / tile;
    parallel_for(planes * bands, cost::copy(planes * W * H * sizeof(T)) * 4, [&](std::size_t b0, std::size_t b1) {
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t p = b / bands, Y0 = (b % bands) * tile, Y1 = std::min(H, Y0 + tile);
            const T* const s = src + p * in_plane + base;
            T* const o = out + p * W * H;
            for (std::size_t X0 = 0; X0 < W; X0 += tile) {
                const std::size_t X1 = std::min(W, X0 + tile);
                if constexpr (sizeof(T) == 1)
                    if ((sy == 1 || sy == -1) && X1 - X0 == tile && Y1 - Y0 == tile) {
                        for (std::size_t Y = Y0; Y < Y1; Y += 8)
                            for (std::size_t X = X0; X < X1; X += 8) transpose_bytes8(s, o, W, X, Y, sx, sy);
                        continue;
                    }
                if (sy == 1 || sy == -1) {
                    vexa::run_levels<rotate_kernels::levels>(lv, Y0, [&](auto tag, std::size_t Y) {
                        return transpose_rows(tag, s, o, W, X0, X1, sx, sy, Y, Y1);
                    });
                    continue;
                }
                for (std::size_t Y = Y0; Y < Y1; ++Y) {
                    T* const row = o + Y * W;
                    const T* const from = s + (long long)Y * sy;
                    for (std::size_t X = X0; X < X1; ++X) row[X] = from[(long long)X * sx];
                }
            }
        }
    });
}

// Turns every slice and channel of src by q quarter turns clockwise (q = 1, 3), or transposes
// it (q = 0).
template <typename T> Vexa<T> quarter_turn(const Vexa<T>& src, int q) {
    const long long w = src.width, h = src.height;
    Vexa<T> res(src.height, src.width, src.depth, src.dim);
    long long base = 0, sx = w, sy = 1;                  // transpose: out(X, Y) = in(Y, X)
    if (q == 1) { base = (h - 1) * w; sx = -w; sy = 1; } // out(X, Y) = in(Y, h - 1 - X)
    if (q == 3) { base = w - 1; sx = w; sy = -1; }       // out(X, Y) = in(w - 1 - Y, X)
    strided_plane(src.data, res.data, src.height, src.width, base, sx, sy, (std::size_t)src.depth * src.dim,
                  (std::size_t)w * h);
    return res;
}

// Copies rows from src to out, out row r being src row map(r), for mirrors along y, z and c.
template <typename T, typename Map>
void permute_rows(const T* src, T* out, std::size_t rows, std::size_t w, const Map& map) {
    parallel_for(rows, cost::copy(rows * w * sizeof(T)), [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r) std::memcpy((void*)(out + r * w), (const void*)(src + map(r) * w), w * sizeof(T));
    });
}

// A row of w values reversed into o (o != s). Bytes move eight at a time: a word read from the
// end, its bytes swapped, is the reversed run of eight.
template <typename T> void reverse_row(const T* s, T* o, std::size_t w) {
    std::size_t x = 0;
    if constexpr (sizeof(T) == 1) {
        const unsigned char* const sb = (const unsigned char*)s;
        unsigned char* const ob = (unsigned char*)o;
        for (; x + 8 <= w; x += 8) store_word(ob + x, __builtin_bswap64(load_word(sb + w - 8 - x)));
    }
    for (; x < w; ++x) o[x] = s[w - 1 - x];
}

// A row of w values reversed in place: words from both ends swapped and their bytes reversed,
// then the middle.
template <typename T> void reverse_row_in_place(T* o, std::size_t w) {
    std::size_t lo = 0, hi = w;
    if constexpr (sizeof(T) == 1) {
        unsigned char* const b = (unsigned char*)o;
        for (; lo + 16 <= hi; lo += 8, hi -= 8) {
            const unsigned long long front = load_word(b + lo), back = load_word(b + hi - 8);
            store_word(b + lo, __builtin_bswap64(back));
            store_word(b + hi - 8, __builtin_bswap64(front));
        }
    }
    std::reverse(o + lo, o + hi);
}

// Writes each row of src reversed into out (which may be src itself: the row is then reversed
// in place).
template <typename T> void reverse_rows(const T* src, T* out, std::size_t rows, std::size_t w) {
    parallel_for(rows, cost::copy(rows * w * sizeof(T)), [&](std::size_t r0, std::size_t r1) {
        for (std::size_t r = r0; r < r1; ++r) {
            if (src == out) reverse_row_in_place(out + r * w, w);
            else reverse_row(src + r * w, out + r * w, w);
        }
    });
}

// The axis of a mirror as its index (x 0, y 1, z 2, c 3), or -1.
inline int mirror_axis(char axis) {
    return axis == 'x' ? 0 : axis == 'y' ? 1 : axis == 'z' ? 2 : axis == 'c' ? 3 : -1;
}

// The mirror of src along axis a (0..3) into out, of src's shape (out may be src).
template <typename T> void mirror_into(const Vexa<T>& src, T* out, int a) {
    const std::size_t w = src.width, h = src.height, d = src.depth, v = src.dim;
    if (a == 0) return reverse_rows(src.data, out, h * d * v, w);
    // Rows are numbered y + h * (z + d * c); the mirrored index is reversed on the one axis.
    const std::size_t rows = h * d * v;
    auto map = [=](std::size_t r) {
        std::size_t y = r % h, z = r / h % d, c = r / h / d;
        if (a == 1) y = h - 1 - y;
        else if (a == 2) z = d - 1 - z;
        else c = v - 1 - c;
        return y + h * (z + d * c);
    };
    if (src.data != out) return permute_rows(src.data, out, rows, w, map);
    // In place: swap each row with its mirror, the work split over the pairs (not over the rows,
    // half of which have nothing to do). With the mirrored axis of length L and the rows of one
    // step along it S apart, pair p is the rows s + S (k + L o) and s + S (L - 1 - k + L o),
    // for s < S, k < L / 2 and o over the rest.
    const std::size_t L = a == 1 ? h : a == 2 ? d : v, S = a == 1 ? 1 : a == 2 ? h : h * d;
    const std::size_t half = L / 2, pairs = rows / L * half;
    const simd_level lv = choose_level();
    parallel_for(pairs, cost::row_swap(pairs * 2 * w * sizeof(T)), [&](std::size_t p0, std::size_t p1) {
        std::size_t s = p0 % S, k = p0 / S % half, o = p0 / S / half;  // stepped, not divided, per pair
        for (std::size_t p = p0; p < p1; ++p) {
            swap_rows(lv, out + (s + S * (k + L * o)) * w, out + (s + S * (L - 1 - k + L * o)) * w, w * sizeof(T));
            if (++s == S) {
                s = 0;
                if (++k == half) {
                    k = 0;
                    ++o;
                }
            }
        }
    });
}

// The number of quarter turns of an angle in degrees that is a whole multiple of 90, else -1.
inline int quarter_turns(double degrees) {
    const double a = degrees_in_turn(degrees);
    for (int q = 0; q < 4; ++q)
        if (a == 90.0 * q) return q;
    return -1;
}

// The extent of a rotated axis: the smallest size that holds the turned bounding box, with a
// tolerance of 1e-9 pixel so that sizes the sine and cosine only miss by their rounding are not
// raised by one. At least 1.
inline unsigned int rotated_extent(double a, double b) {
    constexpr double tolerance = 1e-9;
    const double e = a + b - tolerance;
    const double n = -floor_of(-e);
    if (!(n >= 1.0)) return 1;
    return n > 4294967295.0 ? 0xFFFFFFFFU : (unsigned int)n;
}

// The first column in [1, n) where a condition that changes at most once along [0, n) differs
// from its value at 0, or n.
template <typename F> inline std::size_t first_change(std::size_t n, F holds) {
    const bool first = holds(0);
    std::size_t a = 0, b = n;  // holds(a) == first; the change lies in (a, b]
    while (b - a > 1) {
        const std::size_t m = a + (b - a) / 2;
        if (holds(m) == first) a = m;
        else b = m;
    }
    return b;
}

VEXA_EXACT_BEGIN

// The rotation of every slice and channel of src by an angle that is not a multiple of 90
// degrees, into a W x H result. The output pixel (X, Y), at (dx, dy) = (X - (W - 1) / 2,
// Y - (H - 1) / 2) from the result's centre, reads the source at
//   sx = (w - 1) / 2 + dx * cos + dy * sin,   sy = (h - 1) / 2 - dx * sin + dy * cos
// (double, no fused multiply-adds, added left to right), which turns the picture clockwise on
// the screen (y pointing down). Nearest reads floor(s + 1/2); linear weighs the four neighbours
// floor(s), floor(s) + 1 by 1 - f and f with f = s - floor(s) in float, along x then y; bicubic
// blends the 4 x 4 neighbours as resize method 5 does (cubic_blend along x, then y) and clamps
// to their range. Taps outside the source read through the border rule. Stores saturate and
// truncate toward zero.
//
// The first two terms of each position depend on X alone and are computed once per image; a
// row adds its own third term. Each row finds the run of pixels whose taps all lie inside the
// source, which need no border rule (a linear run goes through the vector kernel, all channels
// reading the offsets and fractions found once); the pixels before and after it take the
// general path.
template <typename T>
Vexa<T> rotate_general(const Vexa<T>& src, double s, double c, unsigned int W, unsigned int H, int interpolation,
                       int rule) {
    Vexa<T> res(W, H, src.depth, src.dim);
    const long long w = src.width, h = src.height;
    const double icx = 0.5 * (double)(w - 1), icy = 0.5 * (double)(h - 1);
    const double ocx = 0.5 * ((double)W - 1.0), ocy = 0.5 * ((double)H - 1.0);
    const std::size_t in_plane = (std::size_t)w * h,
                      out_plane = (std::size_t)W * H;
    const std::size_t rows = (std::size_t)H * src.depth;
    const std::size_t first_step = (std::size_t)src.depth * in_plane, out_step = (std::size_t)src.depth * out_plane;
    // The terms of X: icx + dx cos and icy - dx sin.
    std::vector<double> ax(W), ay(W);
    for (std::size_t X = 0; X < W; ++X) {
        const double dx = (double)X - ocx;
        ax[X] = icx + dx * c;
        ay[X] = icy - dx * s;
    }
    // The run's offsets in a plane are 32-bit.
    const bool runs = in_plane <= 0xFFFFFFFFULL;
    // A position whose taps all lie inside: t = s + shift with floor(t) in [lo, hi): nearest
    // reads floor(s + 1/2) in [0, n), linear floor(s) in [0, n - 1), bicubic floor(s) in
    // [1, n - 2). floor(t) >= lo exactly when t >= lo, and floor(t) < hi when t < hi.
    const double shift = interpolation == 1 ? 0.5 : 0.0, lo = interpolation == 5 ? 1.0 : 0.0;
    const double hx = (double)w - (interpolation == 1 ? 0.0 : interpolation == 3 ? 1.0 : 2.0),
                 hy = (double)h - (interpolation == 1 ? 0.0 : interpolation == 3 ? 1.0 : 2.0);
    // A position whose nearest or linear taps all lie outside: floor(t) outside [out_lo, out_hi]
    // for nearest [0, n - 1], for linear [-1, n - 1] (the second tap is floor(t) + 1).
    const double out_lo = interpolation == 1 ? 0.0 : -1.0, out_hx = (double)w, out_hy = (double)h;
    const simd_level lv = choose_level();
    const std::size_t cost = interpolation == 1 ? 2 : interpolation == 3 ? 4 : 16;
    parallel_for(rows, (std::size_t)W * rows * src.dim * cost + 1, [&](std::size_t r0, std::size_t r1) {
        const bool linear_runs = runs && interpolation == 3;
        std::vector<unsigned int> offsets(linear_runs ? W : 0);
        std::vector<float> fxs(linear_runs ? W : 0), fys(linear_runs ? W : 0);
        for (std::size_t r = r0; r < r1; ++r) {
            const std::size_t Y = r % H, z = r / H;
            const double dy = (double)Y - ocy;
            const double dys = dy * s, dyc = dy * c;
            const T* const in = src.data + z * in_plane;
            T* const row = res.data + z * out_plane + Y * W;
            // The general path: any position, taps through the border rule.
            const auto pixel = [&](std::size_t X) {
                const double sx = ax[X] + dys, sy = ay[X] + dyc;
                T* out = row + X;
                if (interpolation == 1) {
                    const long long bx = border_index((long long)floor_of(sx + 0.5), w, rule),
                                    by = border_index((long long)floor_of(sy + 0.5), h, rule);
                    const long long o = (bx < 0 || by < 0) ? -1 : by * w + bx;
                    const T* p = in;
                    for (std::size_t k = 0; k < src.dim; ++k, p += first_step, out += out_step)
                        *out = o < 0 ? T(0) : p[o];
                    return;
                }
                const double flx = floor_of(sx), fly = floor_of(sy);
                const long long i = (long long)flx, j = (long long)fly;
                const float fx = (float)(sx - flx), fy = (float)(sy - fly);
                if (interpolation == 3) {
                    const long long x0 = border_index(i, w, rule), x1 = border_index(i + 1, w, rule),
                                    y0 = border_index(j, h, rule), y1 = border_index(j + 1, h, rule);
                    const long long o00 = x0 < 0 || y0 < 0 ? -1 : y0 * w + x0, o10 = x1 < 0 || y0 < 0 ? -1 : y0 * w + x1,
                                    o01 = x0 < 0 || y1 < 0 ? -1 : y1 * w + x0, o11 = x1 < 0 || y1 < 0 ? -1 : y1 * w + x1;
                    const float gx = 1.0f - fx, gy = 1.0f - fy;
                    const T* p = in;
                    for (std::size_t k = 0; k < src.dim; ++k, p += first_step, out += out_step) {
                        const float v00 = o00 < 0 ? 0.0f : (float)p[o00], v10 = o10 < 0 ? 0.0f : (float)p[o10],
                                    v01 = o01 < 0 ? 0.0f : (float)p[o01], v11 = o11 < 0 ? 0.0f : (float)p[o11];
                        const float top = gx * v00 + fx * v10;
                        const float bottom = gx * v01 + fx * v11;
                        *out = resize_store<T>(gy * top + fy * bottom);
                    }
                    return;
                }
                long long xs[4], ys[4];
                for (int q = 0; q < 4; ++q) {
                    xs[q] = border_index(i - 1 + q, w, rule);
                    ys[q] = border_index(j - 1 + q, h, rule);
                }
                const cubic_taps tx{0, 1, 2, 3, fx}, ty{0, 1, 2, 3, fy};
                const T* p = in;
                for (std::size_t k = 0; k < src.dim; ++k, p += first_step, out += out_step) {
                    *out = resize_store<T>(cubic_combine(tx, ty, [&](long long a, long long b) {
                        return (xs[a] < 0 || ys[b] < 0) ? 0.0f : (float)p[ys[b] * w + xs[a]];
                    }));
                }
            };
            if (!runs) {
                for (std::size_t X = 0; X < W; ++X) pixel(X);
                continue;
            }
            // The runs of a row, from conditions on one coordinate each: a position grows or
            // falls with X (every rounding keeps the order), so each condition holds on a prefix
            // or a suffix of the row, and the columns where all of them hold are one run.
            // [Z0, Z1): some tap inside (under the zero rule, nearest and linear; else every
            // column); [X0, X1): every tap inside, which needs no border rule.
            std::size_t Z0 = 0, Z1 = W, X0 = 0, X1 = W;
            const auto keep = [&](double limit, bool above, bool of_x, std::size_t& a, std::size_t& b) {
                // The run where t >= limit (above) or t < limit, t the x or y position.
                const auto holds = [&](std::size_t X) {
                    const double t = (of_x ? ax[X] + dys : ay[X] + dyc) + shift;
                    return above ? t >= limit : t < limit;
                };
                const std::size_t change = first_change(W, holds);
                if (holds(0)) b = std::min(b, change);
                else a = std::max(a, change);
            };
            if (rule == 0 && interpolation != 5) {
                keep(out_lo, true, true, Z0, Z1);
                keep(out_hx, false, true, Z0, Z1);
                keep(out_lo, true, false, Z0, Z1);
                keep(out_hy, false, false, Z0, Z1);
                if (Z1 < Z0) Z1 = Z0;
            }
            keep(lo, true, true, X0, X1);
            keep(hx, false, true, X0, X1);
            keep(lo, true, false, X0, X1);
            keep(hy, false, false, X0, X1);
            X0 = std::max(X0, Z0);
            X1 = std::max(std::min(X1, Z1), X0);
            for (std::size_t k = 0; k < src.dim; ++k) {
                std::fill(row + k * out_step, row + k * out_step + Z0, T(0));
                std::fill(row + k * out_step + Z1, row + k * out_step + W, T(0));
            }
            for (std::size_t X = Z0; X < X0; ++X) pixel(X);
            for (std::size_t X = X1; X < Z1; ++X) pixel(X);
            if (interpolation == 1) {
                for (std::size_t X = X0; X < X1; ++X) {
                    // floor(s + 1/2) of a value at least 0 is its truncation.
                    const std::size_t o = (std::size_t)(ay[X] + dyc + 0.5) * (std::size_t)w + (std::size_t)(ax[X] + dys + 0.5);
                    const T* p = in + o;
                    T* out = row + X;
                    for (std::size_t k = 0; k < src.dim; ++k, p += first_step, out += out_step) *out = *p;
                }
            } else if (interpolation == 3) {
                for (std::size_t X = X0; X < X1; ++X) {
                    const double sx = ax[X] + dys, sy = ay[X] + dyc;
                    const unsigned int i = (unsigned int)sx, j = (unsigned int)sy;
                    offsets[X] = j * (unsigned int)w + i;
                    fxs[X] = (float)(sx - (double)i);
                    fys[X] = (float)(sy - (double)j);
                }
                const T* p = in;
                T* out = row;
                for (std::size_t k = 0; k < src.dim; ++k, p += first_step, out += out_step) {
                    const auto step = [&](auto tag, std::size_t X) {
                        return rotate_linear(tag, p, (std::size_t)w, offsets.data(), fxs.data(), fys.data(), out, X, X1);
                    };
                    constexpr bool vectors = std::is_same<T, unsigned char>::value || std::is_same<T, float>::value;
                    vexa::run_levels<rotate_kernels::levels, vectors ? vexa::simd::avx2 : vexa::simd::plain>(lv, X0, step);
                }
            } else {
                for (std::size_t X = X0; X < X1; ++X) {
                    const double sx = ax[X] + dys, sy = ay[X] + dyc;
                    const double flx = floor_of(sx), fly = floor_of(sy);
                    const long long i = (long long)flx, j = (long long)fly;
                    const cubic_taps tx{0, 1, 2, 3, (float)(sx - flx)}, ty{0, 1, 2, 3, (float)(sy - fly)};
                    const T* p = in + (j - 1) * w + (i - 1);
                    T* out = row + X;
                    for (std::size_t k = 0; k < src.dim; ++k, p += first_step, out += out_step)
                        *out = resize_store<T>(cubic_combine(tx, ty, [&](long long a, long long b) { return (float)p[b * w + a]; }));
                }
            }
        }
    });
    return res;
}

VEXA_EXACT_END

// The sizes that no rotation of a finite image exceeds are checked by rotated_extent; a position
// of a pixel far from a huge source still fits a long long, since |sx| < 2^33.
template <typename T> Vexa<T> get_rotate_of(const Vexa<T>& src, float angle, int interpolation, int rule) {
    if (!is_finite(angle))
        throw VexaArgumentException("Vexa<%s>::rotate() : Invalid angle : %g specified.", vexa::type<T>::string(),
                                    (double)angle);
    if (interpolation != 1 && interpolation != 3 && interpolation != 5)
        throw VexaArgumentException("Vexa<%s>::rotate() : Invalid interpolation method : %d specified.",
                                    vexa::type<T>::string(), interpolation);
    if (!is_region_border(rule))
        throw VexaArgumentException("Vexa<%s>::rotate() : Invalid border condition : %d specified.",
                                    vexa::type<T>::string(), rule);
    if (src.is_empty()) return Vexa<T>();
    const int q = quarter_turns(angle);
    if (q == 0) return resize_copy(src);
    if (q == 1 || q == 3) return quarter_turn(src, q);
    if (q == 2) {
        Vexa<T> res(src.width, src.height, src.depth, src.dim);
        // Half a turn: the plane read backwards, element for element.
        const std::size_t n = (std::size_t)src.width * src.height;
        const std::size_t planes = (std::size_t)src.depth * src.dim;
        reverse_rows(src.data, res.data, planes, n);
        return res;
    }
    double s, c;
    sin_cos_degrees(angle, s, c);
    const unsigned int W = rotated_extent(src.width * abs_of(c), src.height * abs_of(s));
    const unsigned int H = rotated_extent(src.width * abs_of(s), src.height * abs_of(c));
    Vexa<T>::_checked_count(W, H, src.depth, src.dim);
    return rotate_general(src, s, c, W, H, interpolation, rule);
}

}  // namespace detail

// The region between two corners, in every slice and channel; see the declaration.
template <typename T>
Vexa<T> Vexa<T>::get_crop(int x0, int y0, int x1, int y1, int border_condition) const {
    long long first[4] = {0, 0, 0, 0};
    unsigned int N[4] = {1, 1, depth, dim};
    const bool fits = detail::region_axis(x0, x1, first[0], N[0]) && detail::region_axis(y0, y1, first[1], N[1]);
    return detail::get_crop_of(*this, first, N, fits, border_condition);
}

// The region between two corners along all four axes; see the declaration.
template <typename T>
Vexa<T> Vexa<T>::get_crop(int x0, int y0, int z0, int c0, int x1, int y1, int z1, int c1, int border_condition) const {
    long long first[4] = {0, 0, 0, 0};
    unsigned int N[4] = {1, 1, 1, 1};
    const bool fits = detail::region_axis(x0, x1, first[0], N[0]) && detail::region_axis(y0, y1, first[1], N[1]) &&
                      detail::region_axis(z0, z1, first[2], N[2]) && detail::region_axis(c0, c1, first[3], N[3]);
    return detail::get_crop_of(*this, first, N, fits, border_condition);
}

template <typename T> Vexa<T>& Vexa<T>::crop(int x0, int y0, int x1, int y1, int border_condition) {
    if (is_empty()) return *this;
    return detail::adopt_result(*this, get_crop(x0, y0, x1, y1, border_condition));
}

template <typename T>
Vexa<T>& Vexa<T>::crop(int x0, int y0, int z0, int c0, int x1, int y1, int z1, int c1, int border_condition) {
    if (is_empty()) return *this;
    return detail::adopt_result(*this, get_crop(x0, y0, z0, c0, x1, y1, z1, c1, border_condition));
}

template <typename T> Vexa<T> Vexa<T>::get_mirror(char axis) const {
    const int a = detail::mirror_axis(axis);
    if (a < 0)
        throw VexaArgumentException("Vexa<%s>::mirror() : Invalid axis '%c' specified (should be 'x', 'y', 'z' or 'c').",
                                    vexa::type<T>::string(), axis);
    if (is_empty()) return Vexa();
    Vexa res(width, height, depth, dim);
    detail::mirror_into(*this, res.data, a);
    return res;
}

template <typename T> Vexa<T>& Vexa<T>::mirror(char axis) {
    const int a = detail::mirror_axis(axis);
    if (a < 0)
        throw VexaArgumentException("Vexa<%s>::mirror() : Invalid axis '%c' specified (should be 'x', 'y', 'z' or 'c').",
                                    vexa::type<T>::string(), axis);
    if (!is_empty()) detail::mirror_into(*this, data, a);
    return *this;
}

template <typename T> Vexa<T> Vexa<T>::get_transpose() const {
    if (is_empty()) return Vexa();
    return detail::quarter_turn(*this, 0);
}

template <typename T> Vexa<T>& Vexa<T>::transpose() {
    if (is_empty()) return *this;
    if (width == 1 || height == 1) {
        std::swap(width, height);
        return *this;
    }
    return detail::adopt_result(*this, get_transpose());
}

template <typename T> Vexa<T> Vexa<T>::get_rotate(float angle, int interpolation, int border_condition) const {
    return detail::get_rotate_of(*this, angle, interpolation, border_condition);
}

template <typename T> Vexa<T>& Vexa<T>::rotate(float angle, int interpolation, int border_condition) {
    Vexa res = get_rotate(angle, interpolation, border_condition);
    if (is_empty()) return *this;
    return detail::adopt_result(*this, std::move(res));
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
