// Morphology and rank filters of Vexa<T>: erosion and dilation by a rectangle or by a mask image,
// opening and closing, and the median.
//
// Values are ordered by value, and float and double values by the total order of IEEE 754
// (-NaN < -infinity < ... < -0 < +0 < ... < +infinity < +NaN), so that a minimum or maximum is
// one value whatever order its window is read in: every algorithm, vector level and thread count
// gives the same bytes. Each 2-D plane (one slice of one channel) is filtered alone; positions
// outside the image read through detail::border_index (0 under the zero rule). Under the repeat
// rule (the default) the outside changes nothing: every window holds the edge value it would read.
//
// A structuring element B is a set of offsets; erosion takes min over b in B of in(p + b) and
// dilation max over b in B of in(p - b), so that an opening (erosion then dilation) never exceeds
// the image and a closing never falls below it, whatever the shape.
#ifndef VEXA_FILTER_MORPHOLOGY_H
#define VEXA_FILTER_MORPHOLOGY_H

#include "../detail/begin.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "../simd/simd.h"
#include "../image/image.h"
#include "../transform/methods.h"
#include "convolve.h"
#include "detail/common.h"
#include "detail/median_networks.h"

namespace vexa_library {

namespace detail {

// The row kernels of byte morphology and of the byte median, once per vector level (plain,
// SSE2, AVX2).
namespace morphology_kernels {
#define VEXA_SIMD_BODY "../detail/kernels/morphology.h"
#include "../simd/instantiate.h"
}  // namespace morphology_kernels

// The key of a value in the order of the morphology: the value itself for integers; for floating
// types a signed integer of the same width whose order is IEEE 754's total order.
template <typename T> inline T order_key(T v) { return v; }
inline int order_key(float v) {
    int k;
    std::memcpy(&k, &v, sizeof k);
    return k < 0 ? k ^ 0x7FFFFFFF : k;
}
inline long long order_key(double v) {
    long long k;
    std::memcpy(&k, &v, sizeof k);
    return k < 0 ? k ^ 0x7FFFFFFFFFFFFFFFLL : k;
}

// The smaller (Max false) or larger (Max true) of two values in that order.
template <bool Max, typename T> inline T extreme_of(T a, T b) {
    if constexpr (Max) return order_key(b) > order_key(a) ? b : a;
    else return order_key(b) < order_key(a) ? b : a;
}

// The running minimum or maximum of one line over a window of m values whose first is `left`
// before the output, in time independent of m: ext holds the line extended by left and m - 1 -
// left values (extend_line), g the prefix extremes within blocks of m, s the suffix ones, and
// out[x] = extreme(s[x], g[x + m - 1]) covers ext[x .. x + m - 1] (van Herk / Gil-Werman).
template <bool Max, typename T>
void window_extreme_line(const T* line, std::size_t stride, std::size_t n, std::size_t m, std::size_t left, int border,
                         T* ext, T* g, T* s, T* out, std::size_t out_stride) {
    const std::size_t N = n + m - 1;
    extend_line(line, stride, n, left, m - 1 - left, border, ext);
    // Block by block, without a division per element.
    for (std::size_t b = 0; b < N; b += m) {
        const std::size_t e = std::min(N, b + m);
        g[b] = ext[b];
        for (std::size_t k = b + 1; k < e; ++k) g[k] = extreme_of<Max>(g[k - 1], ext[k]);
        s[e - 1] = ext[e - 1];
        for (std::size_t k = e - 1; k-- > b;) s[k] = extreme_of<Max>(ext[k], s[k + 1]);
    }
    for (std::size_t x = 0; x < n; ++x) out[x * out_stride] = extreme_of<Max>(s[x], g[x + m - 1]);
}

// A window longer than 2n + 1 along an axis of n values reads every value of the axis and
// something outside on both sides from every output: its extreme is that of the window 2n + 1,
// centred. The window of m values whose first is `left` before the output, shortened so.
inline void shorten_window(std::size_t n, std::size_t& m, std::size_t& left) {
    if (m > 2 * n + 1) {
        m = 2 * n + 1;
        left = n;
    }
}

// out[x] = extreme_of<Max>(a[x], b[x]) for x < n, bytes through the row kernels (out may be a).
template <bool Max>
inline void extreme_row(simd_level lv, unsigned char* out, const unsigned char* a, const unsigned char* b, std::size_t n) {
    const unsigned char* const rows[2] = {a, b};
    vexa::run_levels<morphology_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
        return extreme_rows(tag, std::integral_constant<bool, Max>(), out, rows, 2, i, n);
    });
}

// Windows up to this side are taken directly, one vector row operation per element of the
// window (bytes); longer ones by the running extremes, whose cost does not grow with the side.
constexpr std::size_t direct_window = 16;

// The pass along x of rectangle_morphology for one row of bytes, m values from `left` before
// each output: directly through the row kernels for short windows.
template <bool Max>
inline void extreme_row_pass(simd_level lv, const unsigned char* line, std::size_t w, std::size_t m, std::size_t left,
                             int border, unsigned char* ext, unsigned char* g, unsigned char* s, unsigned char* out) {
    if (m > direct_window) return window_extreme_line<Max>(line, 1, w, m, left, border, ext, g, s, out, 1);
    extend_line(line, 1, w, left, m - 1 - left, border, ext);
    std::copy(ext, ext + w, out);
    for (std::size_t i = 1; i < m; ++i) extreme_row<Max>(lv, out, out, ext + i, w);
}

// rows[j] = row y - before + j of the w x h plane at base as the border rule reads it, for
// j < count: zero_row (w zeros) where the zero rule reads outside.
template <typename T>
inline void rows_read(const T* base, std::size_t w, std::size_t h, std::size_t y, std::size_t before, std::size_t count,
                      int border, const T* zero_row, const T** rows) {
    for (std::size_t j = 0; j < count; ++j) {
        const long long r = border_index((long long)y + (long long)j - (long long)before, (long long)h, border);
        rows[j] = r < 0 ? zero_row : base + (std::size_t)r * w;
    }
}

// Erosion (Max false) or dilation (Max true) of the byte planes of src into out by a rectangle
// of rw x rh values (both at most direct_window) whose first is lx before the output along x and
// ly along y, in one pass per pair of output rows: the extreme down the rh rows each row reads
// (each through the border rule, a zero row where the zero rule reads outside; the rh - 1 rows
// two consecutive output rows share are taken once for both), then along the rw
// values of that result extended by the border rule. Both steps are exact, and the extreme of a
// rectangle taken across then along is the extreme of its values; the outside reads along x are
// those of the columns the border rule maps them to, whose extremes down the rows are the
// extended result's pads.
template <bool Max>
void small_rectangle_bytes(const Vexa<unsigned char>& src, Vexa<unsigned char>& out, std::size_t rw, std::size_t rh,
                           std::size_t lx, std::size_t ly, int border) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    const simd_level lv = choose_level();
    const std::vector<unsigned char> zero_row(border == vexa::border::zero ? w : 0, 0);
    for_rows(planes, h, cost::morph_row_fused(w, rw, rh), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        // Two extended rows of the extremes down the rows: output rows go in pairs, which share
        // rh - 1 of the rows they read.
        std::vector<unsigned char> ext(2 * (w + rw - 1));
        unsigned char* const ext_of[2] = {ext.data(), ext.data() + w + rw - 1};
        unsigned char* const across[2] = {ext_of[0] + lx, ext_of[1] + lx};
        const unsigned char* rows[direct_window + 1];
        const unsigned char* const base = src.data + plane * w * h;
        for (std::size_t y = y0; y < y1; y += 2) {
            const std::size_t count = std::min<std::size_t>(2, y1 - y);
            rows_read(base, w, h, y, ly, rh + count - 1, border, zero_row.data(), rows);
            vexa::run_levels<morphology_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                if (count == 2 && rh > 1)
                    return extreme_rows_pair(tag, std::integral_constant<bool, Max>(), across[0], across[1], rows, rh + 1, i, w);
                return extreme_rows(tag, std::integral_constant<bool, Max>(), across[0], rows, rh, i, w);
            });
            if (count == 2 && rh == 1) std::copy(rows[1], rows[1] + w, across[1]);
            for (std::size_t k = 0; k < count; ++k) {
                extend_pads(across[k], 1, w, lx, rw - 1 - lx, border, ext_of[k]);
                unsigned char* const dst = out.data + (plane * h + y + k) * w;
                vexa::run_levels<morphology_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                    return extreme_along(tag, std::integral_constant<bool, Max>(), dst, ext_of[k], rw, i, w);
                });
            }
        }
    });
}

// Replaces every byte plane of img by its extremes down windows of m rows whose first is `left`
// before the output (m at most 2h + 1), the running extremes of window_extreme_line taken on
// whole rows: strips of column_strip columns, each strip's rows extended by the border rule
// (zero rows where the zero rule reads outside) as N = h + m - 1 rows, g the extremes of the rows
// from the start of each block of m, s to its end, and out[y] = extreme(s[y], g[y + m - 1]),
// every step one row operation of the kernels. Each strip reads all its rows before it writes
// them; the strips are the threads' parts. The cost per value does not depend on m.
constexpr std::size_t column_strip = 64;
template <bool Max> void running_extremes_down(Vexa<unsigned char>& img, std::size_t m, std::size_t left, int border) {
    const std::size_t w = img.width, h = img.height, planes = (std::size_t)img.depth * img.dim;
    const std::size_t N = h + m - 1, strips = (w + column_strip - 1) / column_strip;
    const simd_level lv = choose_level();
    const std::vector<unsigned char> zero_row(border == vexa::border::zero ? column_strip : 0, 0);
    parallel_for(planes * strips, planes * strips * cost::morph_column_strip(N, column_strip), [&](std::size_t b0, std::size_t b1) {
        std::vector<unsigned char> g(N * column_strip), s(N * column_strip);
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t x0 = (b % strips) * column_strip, n = std::min(column_strip, w - x0);
            unsigned char* const base = img.data + (b / strips) * w * h + x0;
            auto row = [&](std::size_t k) -> const unsigned char* {
                const long long r = border_index((long long)k - (long long)left, (long long)h, border);
                return r < 0 ? zero_row.data() : base + (std::size_t)r * w;
            };
            auto G = [&](std::size_t k) { return g.data() + k * column_strip; };
            auto S = [&](std::size_t k) { return s.data() + k * column_strip; };
            for (std::size_t start = 0; start < N; start += m) {
                const std::size_t end = std::min(N, start + m);
                std::copy(row(start), row(start) + n, G(start));
                for (std::size_t k = start + 1; k < end; ++k) extreme_row<Max>(lv, G(k), G(k - 1), row(k), n);
                std::copy(row(end - 1), row(end - 1) + n, S(end - 1));
                for (std::size_t k = end - 1; k-- > start;) extreme_row<Max>(lv, S(k), row(k), S(k + 1), n);
            }
            for (std::size_t y = 0; y < h; ++y) extreme_row<Max>(lv, base + y * w, S(y), G(y + m - 1), n);
        }
    });
}

// Erosion (Max false) or dilation (Max true) of every plane by the rectangle of rw x rh offsets
// [-rw/2, rw - 1 - rw/2] x [-rh/2, rh - 1 - rh/2] (dilation reads them reflected): along x,
// then along y on the result, both exact.
template <bool Max, typename T> Vexa<T> rectangle_morphology(const Vexa<T>& src, std::size_t rw, std::size_t rh, int border) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    std::size_t lx = Max ? rw - 1 - rw / 2 : rw / 2, ly = Max ? rh - 1 - rh / 2 : rh / 2;
    shorten_window(w, rw, lx);
    shorten_window(h, rh, ly);
    Vexa<T> out(src.width, src.height, src.depth, src.dim);
    const std::size_t nx = w + rw - 1, ny = h + rh - 1;
    if constexpr (std::is_same<T, unsigned char>::value) {
        // Bytes: short windows along both axes in one pass, through the row kernels.
        if (rw <= direct_window && rh <= direct_window) {
            small_rectangle_bytes<Max>(src, out, rw, rh, lx, ly, border);
            return out;
        }
        const simd_level lv = choose_level();
        Vexa<T> mid(src.width, src.height, src.depth, src.dim);
        Vexa<T>& along_x = rh <= direct_window && rh > 1 ? mid : out;
        for_rows(planes, h, cost::morph_row_direct(nx), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
            std::vector<T> ext(nx), g(nx), s(nx);
            for (std::size_t y = y0; y < y1; ++y) {
                const std::size_t o = (plane * h + y) * w;
                extreme_row_pass<Max>(lv, src.data + o, w, rw, lx, border, ext.data(), g.data(), s.data(), along_x.data + o);
            }
        });
        if (rh == 1) return out;
        if (&along_x == &mid) {
            const std::vector<T> zero_row(w, T(0));
            for_rows(planes, h, cost::morph_rows_direct(w, rh), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
                const T* const base = mid.data + plane * w * h;
                auto row = [&](long long y) {
                    const long long r = border_index(y, (long long)h, border);
                    return r < 0 ? zero_row.data() : base + (std::size_t)r * w;
                };
                for (std::size_t y = y0; y < y1; ++y) {
                    T* const dst = out.data + (plane * h + y) * w;
                    const long long first = (long long)y - (long long)ly;
                    std::copy(row(first), row(first) + w, dst);
                    for (std::size_t j = 1; j < rh; ++j) extreme_row<Max>(lv, dst, dst, row(first + (long long)j), w);
                }
            });
            return out;
        }
        running_extremes_down<Max>(out, rh, ly, border);
        return out;
    } else {
        for_rows(planes, h, cost::morph_row_running(nx), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
            std::vector<T> ext(nx), g(nx), s(nx);
            for (std::size_t y = y0; y < y1; ++y) {
                const std::size_t o = (plane * h + y) * w;
                window_extreme_line<Max>(src.data + o, 1, w, rw, lx, border, ext.data(), g.data(), s.data(), out.data + o, 1);
            }
        });
        if (rh == 1) return out;
    }
    // Along the columns, in place: each column is read whole into the line buffer first.
    parallel_for(planes * w, planes * w * cost::morph_column(ny), [&](std::size_t c0, std::size_t c1) {
        std::vector<T> ext(ny), g(ny), s(ny), col(h);
        for (std::size_t c = c0; c < c1; ++c) {
            T* const top = out.data + (c / w) * w * h + c % w;
            for (std::size_t y = 0; y < h; ++y) col[y] = top[y * w];
            window_extreme_line<Max>(col.data(), 1, h, rh, ly, border, ext.data(), g.data(), s.data(), top, w);
        }
    });
    return out;
}

// Erosion (Max false) or dilation (Max true) of every plane by the nonzero values of a mask of
// mw x mh centred on (mw/2, mh/2): erosion takes the minimum of in(x + i - mw/2, y + j - mh/2)
// over the mask's nonzero (i, j), dilation the maximum of in(x - i + mw/2, y - j + mh/2).
template <bool Max, typename T, typename M>
Vexa<T> mask_morphology(const Vexa<T>& src, const Vexa<M>& mask, int border) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    const std::size_t mw = mask.width, mh = mask.height;
    // The offsets as (column, row) of the element read, relative to the first of its window.
    std::vector<std::size_t> cols, rows;
    for (std::size_t j = 0; j < mh; ++j)
        for (std::size_t i = 0; i < mw; ++i)
            if (mask.data[j * mw + i] != M(0)) {
                cols.push_back(Max ? mw - 1 - i : i);
                rows.push_back(Max ? mh - 1 - j : j);
            }
    const std::size_t cx = Max ? mw - 1 - mw / 2 : mw / 2, cy = Max ? mh - 1 - mh / 2 : mh / 2;
    Vexa<T> out(src.width, src.height, src.depth, src.dim);
    const std::size_t ext_len = w + mw - 1;
    for_rows(planes, h, cost::morph_mask_row(w, cols.size(), mh), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        // The offsets come grouped by row: one extended row at a time.
        std::vector<T> acc(w), ext(ext_len);
        const T* const base = src.data + plane * w * h;
        for (std::size_t y = y0; y < y1; ++y) {
            std::size_t current = mh;
            for (std::size_t k = 0; k < cols.size(); ++k) {
                const std::size_t j = rows[k];
                if (j != current) {
                    const long long r = border_index((long long)y + (long long)j - (long long)cy, (long long)h, border);
                    if (r < 0) std::fill(ext.begin(), ext.end(), T(0));
                    else extend_line(base + (std::size_t)r * w, 1, w, cx, mw - 1 - cx, border, ext.data());
                    current = j;
                }
                const T* const p = ext.data() + cols[k];
                if (k == 0) std::copy(p, p + w, acc.begin());
                else
                    for (std::size_t x = 0; x < w; ++x) acc[x] = extreme_of<Max>(acc[x], p[x]);
            }
            std::copy(acc.begin(), acc.end(), out.data + (plane * h + y) * w);
        }
    });
    return out;
}


// The median of the byte planes of src into out over windows of N x N (2 <= N <= 7, the sizes
// median_networks.h holds) whose first value is N / 2 before the output on both axes, by comparator
// networks, one output row at a time: each column of the N rows the row reads (through the
// border rule, a zero row where the zero rule reads outside) is sorted once, the sorted columns
// extended along x by the border rule (the sorted column a position outside reads is that of the
// column it maps to), and each window's median is taken from its N sorted columns
// (median_networks.h).
template <std::size_t N> void median_small_bytes(const Vexa<unsigned char>& src, Vexa<unsigned char>& out, int border) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    const std::size_t c = N / 2, ext_len = w + N - 1;
    const simd_level lv = choose_level();
    const std::vector<unsigned char> zero_row(border == vexa::border::zero ? w : 0, 0);
    for_rows(planes, h, cost::median_row_network(w, median_window<N>::count + median_columns<N>::count), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        std::vector<unsigned char> buffer(N * ext_len);
        unsigned char* sorted[N];
        unsigned char* sorted_inside[N];
        for (std::size_t r = 0; r < N; ++r) {
            sorted[r] = buffer.data() + r * ext_len;
            sorted_inside[r] = sorted[r] + c;
        }
        const unsigned char* rows[N];
        const unsigned char* const base = src.data + plane * w * h;
        for (std::size_t y = y0; y < y1; ++y) {
            rows_read(base, w, h, y, c, N, border, zero_row.data(), rows);
            vexa::run_levels<morphology_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                return sort_columns(tag, std::integral_constant<std::size_t, N>(), rows, sorted_inside, i, w);
            });
            for (std::size_t r = 0; r < N; ++r) extend_pads(sorted_inside[r], 1, w, c, N - 1 - c, border, sorted[r]);
            unsigned char* const dst = out.data + (plane * h + y) * w;
            vexa::run_levels<morphology_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                return median_of_columns(tag, std::integral_constant<std::size_t, N>(), sorted, dst, i, w);
            });
        }
    });
}

// The largest side of median()'s window.
constexpr unsigned int median_max_size = 255;
static_assert((unsigned long)median_max_size * median_max_size <= 65535, "the counts of a window fit 16 bits");

// Windows of other types than bytes from this side on take the median by ranks (median_by_ranks),
// below it by selecting among the window's values.
constexpr std::size_t median_rank_side = 6;

// Counts of ranks 0 .. n - 1 in a Fenwick tree (tree[i] holds the count of the ranks
// [i - (i & -i), i), from 1), with the rank of a given order among the counted ones. A window
// holds at most median_max_size^2 = 65025 values, so 16-bit counts hold every sum (and halve
// the tree's share of the cache).
class rank_counts {
public:
    explicit rank_counts(std::size_t n) : tree_(n + 1, 0), top_(1) {
        while (top_ * 2 <= n) top_ *= 2;
    }
    void add(std::uint32_t rank) {
        for (std::size_t i = (std::size_t)rank + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
    }
    void remove(std::uint32_t rank) {
        for (std::size_t i = (std::size_t)rank + 1; i < tree_.size(); i += i & (~i + 1)) --tree_[i];
    }
    // The rank r with fewer than k + 1 counted ranks below r + 1 and at least k + 1 up to it: the
    // (k + 1)-th smallest counted rank (k less than the count).
    std::size_t smallest(std::size_t k) const {
        std::size_t pos = 0;
        for (std::size_t step = top_; step; step /= 2)
            if (pos + step < tree_.size() && tree_[pos + step] <= k) {
                pos += step;
                k -= tree_[pos];
            }
        return pos;
    }

private:
    std::vector<std::uint16_t> tree_;
    std::size_t top_;
};

// The counts of the byte values in a window, with its median m and the count of values below m
// kept from one window to the next: the median moves by as many values as the window changed.
class value_counts {
public:
    void add(unsigned char v) {
        ++hist_[v];
        if (v < m_) ++below_;
    }
    void remove(unsigned char v) {
        --hist_[v];
        if (v < m_) --below_;
    }
    // The (k + 1)-th smallest counted value (k less than the count).
    std::size_t smallest(std::size_t k) {
        while (below_ > k) below_ -= hist_[--m_];
        while (below_ + hist_[m_] <= k) below_ += hist_[m_++];
        return m_;
    }

private:
    // (Counts of another type than the median and the count below it, which the compiler then
    // keeps in registers: a store to a count cannot change them.)
    unsigned int hist_[256] = {};
    std::size_t below_ = 0, m_ = 0;
};

// Moves a window of size x size over rows [0, rows) of a part, as a serpentine (along the first
// row, down one, back along the next...), keeping the counts of the window's keys: keys holds
// the part's window rows (from its first window row), each of ext_len extended columns (output x
// reads columns x .. x + size - 1). Each step removes size keys and adds size;
// store(y, x, key) receives the key of rank (size^2 - 1) / 2 of the window of output (x, y).
template <typename Counts, typename K, typename Store>
void serpentine_median(const K* keys, std::size_t ext_len, std::size_t rows, std::size_t w, std::size_t size,
                       Counts& counts, const Store& store) {
    const std::size_t rank = (size * size - 1) / 2;
    for (std::size_t j = 0; j < size; ++j)
        for (std::size_t i = 0; i < size; ++i) counts.add(keys[j * ext_len + i]);
    std::size_t x = 0;
    for (std::size_t y = 0; y < rows; ++y) {
        const K* const top = keys + y * ext_len;  // the window's first row
        if (y) {
            const K *gone = top - ext_len + x, *in = top + (size - 1) * ext_len + x;
            for (std::size_t i = 0; i < size; ++i) {
                counts.remove(gone[i]);
                counts.add(in[i]);
            }
        }
        store(y, x, counts.smallest(rank));
        // One column out on one side, one in on the other.
        if (y % 2 == 0) {
            for (; x + 1 < w; ++x) {
                const K *gone = top + x, *in = top + x + size;
                for (std::size_t j = 0; j < size; ++j, gone += ext_len, in += ext_len) {
                    counts.remove(*gone);
                    counts.add(*in);
                }
                store(y, x + 1, counts.smallest(rank));
            }
        } else {
            for (; x > 0; --x) {
                const K *gone = top + x + size - 1, *in = top + x - 1;
                for (std::size_t j = 0; j < size; ++j, gone += ext_len, in += ext_len) {
                    counts.remove(*gone);
                    counts.add(*in);
                }
                store(y, x - 1, counts.smallest(rank));
            }
        }
    }
}

// The median of the byte planes of src into out over windows of size x size, first value
// size / 2 before the output on both axes, by the counts of the 256 values (value_counts) in a
// window moved over each part of rows as serpentine_median does: per pixel 2 size updates and
// the median's moves, whatever the image's width (the window is filled once per part). The
// memory is the part's rows (plus size - 1) extended by the border rule.
inline void median_by_histogram(const Vexa<unsigned char>& src, Vexa<unsigned char>& out, std::size_t size, int border) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    const std::size_t c = size / 2, ext_len = w + size - 1;
    for_rows(planes, h, cost::median_row(w, size, ext_len, true), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        const unsigned char* const base = src.data + plane * w * h;
        const std::size_t window_rows = y1 - y0 + size - 1;
        std::vector<unsigned char> ext(window_rows * ext_len);
        for (std::size_t i = 0; i < window_rows; ++i) {
            unsigned char* const e = ext.data() + i * ext_len;
            const long long r = border_index((long long)(y0 + i) - (long long)c, (long long)h, border);
            if (r < 0) std::fill(e, e + ext_len, (unsigned char)0);
            else extend_line(base + (std::size_t)r * w, 1, w, c, size - 1 - c, border, e);
        }
        value_counts counts;
        unsigned char* const dst = out.data + (plane * h + y0) * w;
        serpentine_median(ext.data(), ext_len, y1 - y0, w, size, counts,
                          [&](std::size_t y, std::size_t x, std::size_t v) { dst[y * w + x] = (unsigned char)v; });
    });
}

// The median of the planes of src (any type) into out over windows of size x size, first value
// size / 2 before the output on both axes, by ranks, with a cost per pixel that grows with the
// side, not the area. Each part of rows of a plane that a thread takes sorts the distinct values
// its windows read (the rows they reach through the border rule, and 0 under the zero rule), in
// the order of order_key, and replaces each value by its rank among them (equal keys are equal
// values); serpentine_median then moves the window over the part with the counts of its ranks
// (rank_counts), and the output is the value of the window's rank (size^2 - 1) / 2. Per pixel
// 2 size + 1 operations of O(log D) for D distinct values read, and per part the sort of the
// values it reads; the memory is the part's rows (plus size - 1) of ranks.
template <typename T> void median_by_ranks(const Vexa<T>& src, Vexa<T>& out, std::size_t size, int border) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    const std::size_t c = size / 2, ext_len = w + size - 1;
    const auto before = [](T a, T b) { return order_key(a) < order_key(b); };
    for_rows(planes, h, cost::median_row_ranks(w, size), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        const T* const base = src.data + plane * w * h;
        const std::size_t window_rows = y1 - y0 + size - 1;
        // The source row of each window row of the part (-1 for a zero row), and the values read.
        std::vector<long long> source(window_rows);
        for (std::size_t i = 0; i < window_rows; ++i)
            source[i] = border_index((long long)(y0 + i) - (long long)c, (long long)h, border);
        std::vector<long long> distinct_rows;
        for (long long r : source)
            if (r >= 0) distinct_rows.push_back(r);
        std::sort(distinct_rows.begin(), distinct_rows.end());
        distinct_rows.erase(std::unique(distinct_rows.begin(), distinct_rows.end()), distinct_rows.end());
        std::vector<T> values;
        values.reserve(distinct_rows.size() * w + 1);
        for (long long r : distinct_rows) values.insert(values.end(), base + (std::size_t)r * w, base + (std::size_t)r * w + w);
        if (border == vexa::border::zero) values.push_back(T(0));
        std::sort(values.begin(), values.end(), before);
        values.erase(std::unique(values.begin(), values.end(), [](T a, T b) { return order_key(a) == order_key(b); }),
                     values.end());
        const auto rank_of = [&](T v) {
            return (std::uint32_t)(std::lower_bound(values.begin(), values.end(), v, before) - values.begin());
        };
        // The window rows as ranks, extended along x by the border rule.
        std::vector<std::uint32_t> ranks(window_rows * ext_len);
        const std::uint32_t zero_rank = border == vexa::border::zero ? rank_of(T(0)) : 0;
        for (std::size_t i = 0; i < window_rows; ++i) {
            std::uint32_t* const e = ranks.data() + i * ext_len;
            if (source[i] < 0) {
                std::fill(e, e + ext_len, zero_rank);
                continue;
            }
            const T* const line = base + (std::size_t)source[i] * w;
            for (std::size_t x = 0; x < w; ++x) e[c + x] = rank_of(line[x]);
            if (border == vexa::border::zero) {
                std::fill(e, e + c, zero_rank);
                std::fill(e + c + w, e + ext_len, zero_rank);
            } else {
                extend_pads(e + c, 1, w, c, size - 1 - c, border, e);
            }
        }
        rank_counts counts(values.size());
        T* const dst = out.data + (plane * h + y0) * w;
        serpentine_median(ranks.data(), ext_len, y1 - y0, w, size, counts,
                          [&](std::size_t y, std::size_t x, std::size_t r) { dst[y * w + x] = values[r]; });
    });
}

// The median of every plane over the window of size x size offsets [-size/2, size - 1 - size/2]
// in both axes: the value of rank (size^2 - 1) / 2, from 0, of the window's values in the order
// of order_key (for an even count, the lower of the two middle values). Bytes: sides up to 7 by
// the comparator networks (median_small_bytes), larger ones keep a histogram of the window that
// slides along each row, one column in and one out per pixel (cost per pixel proportional to the
// side, not to the area). Other types: from median_rank_side on by ranks (median_by_ranks, also
// proportional to the side), below it by selecting the rank among the window's values
// (std::nth_element; equal keys are equal values, so the result does not depend on how).
template <typename T> Vexa<T> median_planes(const Vexa<T>& src, std::size_t size, int border) {
    const std::size_t w = src.width, h = src.height, planes = (std::size_t)src.depth * src.dim;
    const std::size_t c = size / 2, ext_len = w + size - 1, count = size * size, rank = (count - 1) / 2;
    Vexa<T> out(src.width, src.height, src.depth, src.dim);
    if constexpr (std::is_same<T, unsigned char>::value) {
        // Bytes: the comparator networks up to 7 x 7, the counts of the 256 values above.
        switch (size) {
        case 1: std::copy(src.data, src.data + src.size(), out.data); return out;
        case 2: median_small_bytes<2>(src, out, border); return out;
        case 3: median_small_bytes<3>(src, out, border); return out;
        case 4: median_small_bytes<4>(src, out, border); return out;
        case 5: median_small_bytes<5>(src, out, border); return out;
        case 6: median_small_bytes<6>(src, out, border); return out;
        case 7: median_small_bytes<7>(src, out, border); return out;
        default: median_by_histogram(src, out, size, border); return out;
        }
    } else if (size >= median_rank_side) {
        median_by_ranks(src, out, size, border);
        return out;
    }
    // Small windows of other types: the rank selected among the window's values.
    for_rows(planes, h, cost::median_row(w, size, ext_len, false), [&](std::size_t plane, std::size_t y0, std::size_t y1) {
        std::vector<T> ext(size * ext_len);
        std::vector<T> window(count);
        const T* const base = src.data + plane * w * h;
        for (std::size_t y = y0; y < y1; ++y) {
            for (std::size_t j = 0; j < size; ++j) {
                T* const e = ext.data() + j * ext_len;
                const long long r = border_index((long long)y + (long long)j - (long long)c, (long long)h, border);
                if (r < 0) std::fill(e, e + ext_len, T(0));
                else extend_line(base + (std::size_t)r * w, 1, w, c, size - 1 - c, border, e);
            }
            T* const dst = out.data + (plane * h + y) * w;
            for (std::size_t x = 0; x < w; ++x) {
                for (std::size_t j = 0; j < size; ++j)
                    std::copy(ext.data() + j * ext_len + x, ext.data() + j * ext_len + x + size, window.data() + j * size);
                std::nth_element(window.begin(), window.begin() + (long)rank, window.end(),
                                 [](T a, T b) { return order_key(a) < order_key(b); });
                dst[x] = window[rank];
            }
        }
    });
    return out;
}

// Refuses a rectangle with a zero side.
template <typename T> void check_rectangle(const char* member, unsigned int rw, unsigned int rh) {
    if (!rw || !rh)
        throw VexaArgumentException("Vexa<%s>::%s() : Invalid structuring element %ux%u : each side must be at least 1.",
                                    vexa::type<T>::string(), member, rw, rh);
}

// Refuses a mask that is empty, not 2-D and one-channel, or without a nonzero value.
template <typename T, typename M> void check_mask(const char* member, const Vexa<M>& mask) {
    if (mask.is_empty() || mask.depth != 1 || mask.dim != 1)
        throw VexaArgumentException(
            "Vexa<%s>::%s() : Specified mask (%u,%u,%u,%u,%p) is not a non-empty 2-D one-channel image.",
            vexa::type<T>::string(), member, mask.width, mask.height, mask.depth, mask.dim, (void*)mask.data);
    for (unsigned int k = 0; k < mask.size(); ++k)
        if (mask.data[k] != M(0)) return;
    throw VexaArgumentException("Vexa<%s>::%s() : Specified mask (%u,%u,%u,%u,%p) has no nonzero value.",
                                vexa::type<T>::string(), member, mask.width, mask.height, mask.depth, mask.dim,
                                (void*)mask.data);
}

}  // namespace detail

// ---- By a rectangle -------------------------------------------------------------------------

template <typename T> Vexa<T> Vexa<T>::get_erode(unsigned int rw, unsigned int rh, int border) const {
    detail::check_filter_border<T>("erode", border);
    detail::check_rectangle<T>("erode", rw, rh);
    if (is_empty()) return Vexa<T>();
    return detail::rectangle_morphology<false>(*this, rw, rh, border);
}
template <typename T> Vexa<T>& Vexa<T>::erode(unsigned int rw, unsigned int rh, int border) {
    return detail::adopt_filtered(*this, get_erode(rw, rh, border));
}
template <typename T> Vexa<T> Vexa<T>::get_dilate(unsigned int rw, unsigned int rh, int border) const {
    detail::check_filter_border<T>("dilate", border);
    detail::check_rectangle<T>("dilate", rw, rh);
    if (is_empty()) return Vexa<T>();
    return detail::rectangle_morphology<true>(*this, rw, rh, border);
}
template <typename T> Vexa<T>& Vexa<T>::dilate(unsigned int rw, unsigned int rh, int border) {
    return detail::adopt_filtered(*this, get_dilate(rw, rh, border));
}
template <typename T> Vexa<T> Vexa<T>::get_opening(unsigned int rw, unsigned int rh, int border) const {
    detail::check_filter_border<T>("opening", border);
    detail::check_rectangle<T>("opening", rw, rh);
    if (is_empty()) return Vexa<T>();
    return detail::rectangle_morphology<true>(detail::rectangle_morphology<false>(*this, rw, rh, border), rw, rh, border);
}
template <typename T> Vexa<T>& Vexa<T>::opening(unsigned int rw, unsigned int rh, int border) {
    return detail::adopt_filtered(*this, get_opening(rw, rh, border));
}
template <typename T> Vexa<T> Vexa<T>::get_closing(unsigned int rw, unsigned int rh, int border) const {
    detail::check_filter_border<T>("closing", border);
    detail::check_rectangle<T>("closing", rw, rh);
    if (is_empty()) return Vexa<T>();
    return detail::rectangle_morphology<false>(detail::rectangle_morphology<true>(*this, rw, rh, border), rw, rh, border);
}
template <typename T> Vexa<T>& Vexa<T>::closing(unsigned int rw, unsigned int rh, int border) {
    return detail::adopt_filtered(*this, get_closing(rw, rh, border));
}

// ---- Median ----------------------------------------------------------------------------------

template <typename T> Vexa<T> Vexa<T>::get_median(unsigned int size, int border) const {
    detail::check_filter_border<T>("median", border);
    if (!size || size > detail::median_max_size)
        throw VexaArgumentException("Vexa<%s>::median() : Invalid window size %u : it must be 1 to %u.",
                                    vexa::type<T>::string(), size, detail::median_max_size);
    if (is_empty()) return Vexa<T>();
    return detail::median_planes(*this, size, border);
}
template <typename T> Vexa<T>& Vexa<T>::median(unsigned int size, int border) {
    return detail::adopt_filtered(*this, get_median(size, border));
}

// ---- By a mask ------------------------------------------------------------------------------

// (Doxygen does not match a member template defined out of class with its declaration, which
// documents it, so the definitions are kept out of the reference.)
/// @cond

template <typename T>
template <typename M>
Vexa<T> Vexa<T>::get_erode(const Vexa<M>& mask, int border) const {
    detail::check_filter_border<T>("erode", border);
    detail::check_mask<T>("erode", mask);
    if (is_empty()) return Vexa<T>();
    return detail::mask_morphology<false>(*this, mask, border);
}
template <typename T>
template <typename M>
Vexa<T>& Vexa<T>::erode(const Vexa<M>& mask, int border) {
    return detail::adopt_filtered(*this, get_erode(mask, border));
}
template <typename T>
template <typename M>
Vexa<T> Vexa<T>::get_dilate(const Vexa<M>& mask, int border) const {
    detail::check_filter_border<T>("dilate", border);
    detail::check_mask<T>("dilate", mask);
    if (is_empty()) return Vexa<T>();
    return detail::mask_morphology<true>(*this, mask, border);
}
template <typename T>
template <typename M>
Vexa<T>& Vexa<T>::dilate(const Vexa<M>& mask, int border) {
    return detail::adopt_filtered(*this, get_dilate(mask, border));
}
template <typename T>
template <typename M>
Vexa<T> Vexa<T>::get_opening(const Vexa<M>& mask, int border) const {
    detail::check_filter_border<T>("opening", border);
    detail::check_mask<T>("opening", mask);
    if (is_empty()) return Vexa<T>();
    return detail::mask_morphology<true>(detail::mask_morphology<false>(*this, mask, border), mask, border);
}
template <typename T>
template <typename M>
Vexa<T>& Vexa<T>::opening(const Vexa<M>& mask, int border) {
    return detail::adopt_filtered(*this, get_opening(mask, border));
}
template <typename T>
template <typename M>
Vexa<T> Vexa<T>::get_closing(const Vexa<M>& mask, int border) const {
    detail::check_filter_border<T>("closing", border);
    detail::check_mask<T>("closing", mask);
    if (is_empty()) return Vexa<T>();
    return detail::mask_morphology<false>(detail::mask_morphology<true>(*this, mask, border), mask, border);
}
template <typename T>
template <typename M>
Vexa<T>& Vexa<T>::closing(const Vexa<M>& mask, int border) {
    return detail::adopt_filtered(*this, get_closing(mask, border));
}
/// @endcond

}  // namespace vexa_library

#include "../detail/end.h"
#endif
