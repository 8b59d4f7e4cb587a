// Bicubic interpolation: the 4x4 reads behind cubic_pix2d and resize method 5, which computes the
// horizontal interpolation of each source row once and combines the rows vertically.
#ifndef VEXA_TRANSFORM_RESIZE_CUBIC_H
#define VEXA_TRANSFORM_RESIZE_CUBIC_H

#include "../detail/begin.h"

#include <cstring>
#include <type_traits>
#include <vector>

#include "../simd/exact.h"
#include "../detail/threads.h"
#include "../image/image.h"
#include "resize_common.h"
#include "resize_kernels.h"

namespace vexa_library {

// No contraction of the float arithmetic below into fused multiply-adds (see simd/exact.h).
VEXA_EXACT_BEGIN
namespace detail {

// The one-dimensional cubic through I1 (at d = 0) and I2 (at d = 1) with end slopes I1 - I0 and
// I3 - I2, evaluated with d, d^2 and d^3 given. The operation order is fixed: it defines the
// exact results of the bicubic method.
inline float cubic_blend(float I0, float I1, float I2, float I3, float d, float d2, float d3) {
    const float u0 = I1 - I0, u1 = I3 - I2;
    const float a = 2.0f * (I1 - I2) + u0 + u1;
    const float b = 3.0f * (I2 - I1) - 2.0f * u0 - u1;
    return a * d3 + b * d2 + u0 * d + I1;
}

// The four neighbour indices and the fraction of one coordinate of a bicubic read.
struct cubic_taps {
    long long i0, i1, i2, i3;
    float d;
};

// Taps of the clamped read: the coordinate is clamped to [0, size - 1] (NaN reads as 0) and every
// neighbour stays inside the axis. The integer part is bounded again after the truncation because
// size - 1 may round up to size in float for sizes above 2^24.
inline cubic_taps cubic_taps_clamped(float f, unsigned int size) {
    const float top = (float)(size - 1);
    const float nf = f != f ? 0.0f : (f < 0.0f ? 0.0f : (f < top ? f : top));
    long long i = (long long)nf;
    if (i > (long long)size - 1) i = (long long)size - 1;
    cubic_taps t;
    t.d = nf - (float)i;
    t.i1 = i;
    t.i0 = i > 0 ? i - 1 : 0;
    t.i2 = t.d > 0.0f ? (i + 1 < (long long)size ? i + 1 : (long long)size - 1) : i;
    t.i3 = i + 2 < (long long)size ? i + 2 : (long long)size - 1;
    return t;
}

// Taps of the read with an outside value: the integer part is the truncation, one less for
// negative coordinates, and the neighbours are not clamped. Returns false when all four
// neighbours lie outside [0, size), in which case every read is the outside value (this also
// covers NaN and coordinates too large for an integer).
inline bool cubic_taps_outside(float f, unsigned int size, cubic_taps& t) {
    if (!((double)f > -8.0 && (double)f < (double)size + 8.0)) return false;
    const long long i = (long long)f - (f < 0.0f ? 1 : 0);
    t.d = f - (float)i;
    t.i0 = i - 1; t.i1 = i; t.i2 = i + 1; t.i3 = i + 2;
    return t.i3 >= 0 && t.i0 < (long long)size;
}

// The value at a tap of the outside-value read: out when the tap lies outside the axis.
template <typename T>
inline float cubic_read(const T* row, long long i, unsigned int size, float out) {
    return (i < 0 || i >= (long long)size) ? out : (float)row[i];
}

// Bicubic combination of a 4x4 neighbourhood read through `read(i, j)`, rows first along x, then
// the four row results along y, and the result clamped into [min, max] of the 16 values.
template <typename Read>
inline float cubic_combine(const cubic_taps& tx, const cubic_taps& ty, Read read) {
    const long long cols[4] = {tx.i0, tx.i1, tx.i2, tx.i3}, rows[4] = {ty.i0, ty.i1, ty.i2, ty.i3};
    const float dx2 = tx.d * tx.d, dx3 = dx2 * tx.d, dy2 = ty.d * ty.d, dy3 = dy2 * ty.d;
    float r[4], lo = 0.0f, hi = 0.0f;
    for (int j = 0; j < 4; ++j) {
        float I[4];
        for (int i = 0; i < 4; ++i) {
            I[i] = read(cols[i], rows[j]);
            if (!i && !j) lo = hi = I[0];
            lo = I[i] < lo ? I[i] : lo;
            hi = I[i] > hi ? I[i] : hi;
        }
        r[j] = cubic_blend(I[0], I[1], I[2], I[3], tx.d, dx2, dx3);
    }
    float v = cubic_blend(r[0], r[1], r[2], r[3], ty.d, dy2, dy3);
    v = v < lo ? lo : v;
    return v > hi ? hi : v;
}

// Truncated running positions of the bicubic method along z or the channel axis, accumulated by
// repeated float addition; a position that drifts past the last index samples the last index.
inline std::vector<unsigned int> cubic_slices(unsigned int S, unsigned int N, int border_condition) {
    std::vector<unsigned int> idx(N);
    const float step = resize_step(S, N, border_condition);
    float pos = 0.0f;
    for (unsigned int i = 0; i < N; ++i, pos += step) {
        const long long j = (long long)pos;
        idx[i] = (unsigned int)(j > (long long)S - 1 ? (long long)S - 1 : j);
    }
    return idx;
}

// The taps of every output index along x or y of the bicubic method: positions accumulated by
// repeated float addition, then the clamped taps (border condition other than 0) or the taps
// with an outside value of 0. Outside taps are mapped to index -1.
struct cubic_axis_table {
    std::vector<cubic_taps> taps;
    std::vector<float> d2, d3;
};

// Builds the bicubic tap table of one of the two interpolated axes.
inline cubic_axis_table cubic_axis(unsigned int S, unsigned int N, int border_condition) {
    cubic_axis_table tab;
    tab.taps.resize(N); tab.d2.resize(N); tab.d3.resize(N);
    const float step = resize_step(S, N, border_condition);
    float pos = 0.0f;
    for (unsigned int i = 0; i < N; ++i, pos += step) {
        cubic_taps t;
        if (border_condition != 0) {
            t = cubic_taps_clamped(pos, S);
        } else if (!cubic_taps_outside(pos, S, t)) {
            t.i0 = t.i1 = t.i2 = t.i3 = -1;
            t.d = 0.0f;
        } else {
            long long* const k[4] = {&t.i0, &t.i1, &t.i2, &t.i3};
            for (int q = 0; q < 4; ++q)
                if (*k[q] < 0 || *k[q] >= (long long)S) *k[q] = -1;
        }
        tab.taps[i] = t;
        tab.d2[i] = t.d * t.d;
        tab.d3[i] = tab.d2[i] * t.d;
    }
    return tab;
}

// Horizontal bicubic interpolations of source rows for every output column, with the min and max
// of the four values each one read. A few rows are cached: consecutive output rows read
// overlapping windows of four source rows. Row -1 (outside, border 0) is a row of zeros.
template <typename T> class cubic_row_cache {
  public:
    cubic_row_cache(simd_level lv, const cubic_axis_table& xt, unsigned int width)
        : lv_(lv), xt_(xt), width_(width), N_(xt.taps.size()), stride_(N_ + kPad), padded_((std::size_t)width + 2),
          store_(kSlots * 3 * stride_), zeros_(N_, 0.0f) {
        ix_.resize(4 * N_);
        d_.resize(N_);
        for (std::size_t i = 0; i < N_; ++i) d_[i] = xt.taps[i].d;
        for (std::size_t i = 0; i < N_; ++i) {
            const cubic_taps& t = xt.taps[i];
            // Padded positions: 0 and width + 1 hold the outside value, source column k is k + 1.
            const long long k[4] = {t.i0, t.i1, t.i2, t.i3};
            for (int q = 0; q < 4; ++q) ix_[4 * i + q] = k[q] < 0 ? 0 : (unsigned int)(k[q] + 1);
        }
        reset(nullptr);
    }

    // Starts a new slice whose rows begin at `slice` (rows are `width` values apart).
    void reset(const T* slice) {
        slice_ = slice;
        for (int s = 0; s < kSlots; ++s) tag_[s] = -2;
    }

    // The interpolated row r (or the outside row) as three arrays, stride() floats apart: value,
    // min, max. Slots used by the rows in `keep` are not evicted.
    const float* row(long long r, const long long keep[4]) {
        if (r < 0) return nullptr;
        for (int s = 0; s < kSlots; ++s)
            if (tag_[s] == r) return slot(s);
        int victim = 0;
        for (int s = 0; s < kSlots; ++s) {
            bool needed = false;
            for (int q = 0; q < 4; ++q) needed = needed || tag_[s] == keep[q];
            if (!needed) { victim = s; break; }
        }
        compute(r, slot(victim));
        tag_[victim] = r;
        return slot(victim);
    }

    const float* zeros() const { return zeros_.data(); }
    std::size_t columns() const { return N_; }
    std::size_t stride() const { return stride_; }

  private:
    static const int kSlots = 5;
    // The arrays of the slots are padded by a cache line's worth of floats each: unpadded, the
    // twelve arrays a vertical pass reads lie a multiple of 4 KiB apart for power-of-two widths
    // and evict each other from the first-level cache.
    static const std::size_t kPad = 16;

    float* slot(int s) { return store_.data() + (std::size_t)s * 3 * stride_; }

    // Interpolates source row r along x at every output column.
    void compute(long long r, float* dst) {
        const T* src = slice_ + (std::size_t)r * width_;
        float* P = padded_.data();
        P[0] = 0.0f;
        if constexpr (std::is_same<T, unsigned char>::value) bytes_to_floats(lv_, src, P + 1, width_);
        else for (unsigned int k = 0; k < width_; ++k) P[k + 1] = (float)src[k];
        P[width_ + 1] = 0.0f;
        cubic_horizontal(lv_, P, ix_.data(), d_.data(), xt_.d2.data(), xt_.d3.data(), dst, dst + stride_, dst + 2 * stride_,
                         N_);
    }

    simd_level lv_;
    const cubic_axis_table& xt_;
    unsigned int width_;
    std::size_t N_, stride_;
    std::vector<float> padded_, store_, zeros_, d_;
    std::vector<unsigned int> ix_;
    long long tag_[kSlots];
    const T* slice_;
};

// Method 5: bicubic in x and y at running positions, z and channel sampled at their truncated
// running positions. The result equals cubic_pix2d at every output position: the horizontal
// interpolation of a source row at an output column does not depend on the output row, so it is
// computed once per source row and combined vertically for every output row that needs it.
// Output slices that sample the same source slice as the one before are copies of it.
template <typename T>
Vexa<T> resize_cubic(simd_level lv, const Vexa<T>& src, const unsigned int N[4], int border_condition) {
    Vexa<T> res(N[0], N[1], N[2], N[3]);
    const cubic_axis_table xt = cubic_axis(src.width, N[0], border_condition);
    const cubic_axis_table yt = cubic_axis(src.height, N[1], border_condition);
    const std::vector<unsigned int> zs = cubic_slices(src.depth, N[2], border_condition);
    const std::vector<unsigned int> cs = cubic_slices(src.dim, N[3], border_condition);
    const std::size_t nx = N[0], ny = N[1], slice_size = nx * ny;
    // The output slices, and which of them copy the slice before them.
    const std::size_t slices = (std::size_t)N[2] * N[3];
    std::vector<const T*> source(slices);
    std::vector<std::size_t> computed;  // the output slices that are interpolated
    for (std::size_t k = 0; k < slices; ++k) {
        source[k] = src.data + src.offset(0, 0, zs[k % N[2]], cs[k / N[2]]);
        if (!k || source[k] != source[k - 1]) computed.push_back(k);
    }
    // The rows of the interpolated slices are independent: large resizes share them among
    // threads, each part with its own row cache.
    const std::size_t work = cost::cubic(computed.size(), slice_size, (std::size_t)src.width * src.height);
    parallel_for(computed.size() * ny, work, [&](std::size_t first, std::size_t last) {
        cubic_row_cache<T> cache(lv, xt, src.width);
        const float* const zero = cache.zeros();
        std::vector<float> values(nx);
        const T* slice = nullptr;
        for (std::size_t r = first; r < last; ++r) {
            const std::size_t k = computed[r / ny];
            const unsigned int y = (unsigned int)(r % ny);
            if (source[k] != slice) {
                slice = source[k];
                cache.reset(slice);
            }
            const cubic_taps& t = yt.taps[y];
            const long long rows[4] = {t.i0, t.i1, t.i2, t.i3};
            const float* H[4];
            for (int q = 0; q < 4; ++q) H[q] = cache.row(rows[q], rows);
            const float *h[4], *lo[4], *hi[4];
            for (int q = 0; q < 4; ++q) {
                h[q] = H[q] ? H[q] : zero;
                lo[q] = H[q] ? H[q] + cache.stride() : zero;
                hi[q] = H[q] ? H[q] + 2 * cache.stride() : zero;
            }
            cubic_vertical(lv, h, lo, hi, t.d, yt.d2[y], yt.d3[y], values.data(), nx);
            store_clamped(lv, values.data(), res.data + k * slice_size + (std::size_t)y * nx, nx);
        }
    });
    // Output slices that sample the same source slice as the one before are copies of it.
    for (std::size_t k = 1; k < slices; ++k)
        if (source[k] == source[k - 1])
            std::memcpy((void*)(res.data + k * slice_size), (const void*)(res.data + (k - 1) * slice_size),
                        slice_size * sizeof(T));
    return res;
}

}  // namespace detail
VEXA_EXACT_END

}  // namespace vexa_library

#include "../detail/end.h"
#endif
