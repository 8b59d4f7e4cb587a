// Bicubic interpolation: the 4x4 reads behind cubic_pix2d and resize method 5, which computes the
// horizontal interpolation of each source row once and combines the rows vertically.
#ifndef VEXA_TRANSFORM_RESIZE_CUBIC_H
#define VEXA_TRANSFORM_RESIZE_CUBIC_H

#include "../detail/begin.h"

#include <cstring>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "../detail/exact.h"
#include "../image/image.h"
#include "resize_common.h"

namespace vexa_library {

// No contraction of the float arithmetic below into fused multiply-adds (see detail/exact.h).
VEXA_DETAIL_EXACT_BEGIN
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

#ifdef __SSE2__
// cubic_blend on four lanes, with its operations in its order.
inline __m128 cubic_blend4(__m128 I0, __m128 I1, __m128 I2, __m128 I3, __m128 d, __m128 d2, __m128 d3) {
    const __m128 two = _mm_set1_ps(2.0f), three = _mm_set1_ps(3.0f);
    const __m128 u0 = _mm_sub_ps(I1, I0), u1 = _mm_sub_ps(I3, I2);
    const __m128 a = _mm_add_ps(_mm_add_ps(_mm_mul_ps(two, _mm_sub_ps(I1, I2)), u0), u1);
    const __m128 b = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(three, _mm_sub_ps(I2, I1)), _mm_mul_ps(two, u0)), u1);
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a, d3), _mm_mul_ps(b, d2)), _mm_mul_ps(u0, d)), I1);
}
#endif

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

// Horizontal bicubic interpolations of a padded row P at outputs [begin, end): output i reads
// the four taps P[ix[4i]] .. P[ix[4i + 3]] and stores its blend in H[i] and the min and max of its
// taps in lo[i] and hi[i]. The plain form, for the ends of rows and processors without SSE2.
inline void cubic_horizontal_plain(const float* __restrict P, const unsigned int* __restrict ix,
                                   const float* __restrict D, const float* __restrict D2, const float* __restrict D3,
                                   float* __restrict H, float* __restrict lo, float* __restrict hi, std::size_t begin,
                                   std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        const float I0 = P[ix[4 * i]], I1 = P[ix[4 * i + 1]], I2 = P[ix[4 * i + 2]], I3 = P[ix[4 * i + 3]];
        H[i] = cubic_blend(I0, I1, I2, I3, D[i], D2[i], D3[i]);
        float m = I0, M = I0;
        m = I1 < m ? I1 : m; M = I1 > M ? I1 : M;
        m = I2 < m ? I2 : m; M = I2 > M ? I2 : M;
        m = I3 < m ? I3 : m; M = I3 > M ? I3 : M;
        lo[i] = m; hi[i] = M;
    }
}

// The same for outputs [0, n), four at a time with SSE2: the taps of four outputs are gathered
// one by one, transposed so that each vector holds one tap of the four, and blended with the
// plain form's operations in its order; the selections map onto the vector min and max exactly
// (x < m ? x : m is _mm_min_ps(x, m), x > M ? x : M is _mm_max_ps(x, M)), NaN included.
inline void cubic_horizontal(const float* __restrict P, const unsigned int* __restrict ix, const float* __restrict D,
                             const float* __restrict D2, const float* __restrict D3, float* __restrict H,
                             float* __restrict lo, float* __restrict hi, std::size_t n) {
    std::size_t i = 0;
#ifdef __SSE2__
    for (; i + 4 <= n; i += 4) {
        const unsigned int* const k = ix + 4 * i;
        __m128 I0 = _mm_setr_ps(P[k[0]], P[k[1]], P[k[2]], P[k[3]]);
        __m128 I1 = _mm_setr_ps(P[k[4]], P[k[5]], P[k[6]], P[k[7]]);
        __m128 I2 = _mm_setr_ps(P[k[8]], P[k[9]], P[k[10]], P[k[11]]);
        __m128 I3 = _mm_setr_ps(P[k[12]], P[k[13]], P[k[14]], P[k[15]]);
        _MM_TRANSPOSE4_PS(I0, I1, I2, I3);
        _mm_storeu_ps(H + i, cubic_blend4(I0, I1, I2, I3, _mm_loadu_ps(D + i), _mm_loadu_ps(D2 + i),
                                          _mm_loadu_ps(D3 + i)));
        __m128 m = I0, M = I0;
        m = _mm_min_ps(I1, m); M = _mm_max_ps(I1, M);
        m = _mm_min_ps(I2, m); M = _mm_max_ps(I2, M);
        m = _mm_min_ps(I3, m); M = _mm_max_ps(I3, M);
        _mm_storeu_ps(lo + i, m);
        _mm_storeu_ps(hi + i, M);
    }
#endif
    cubic_horizontal_plain(P, ix, D, D2, D3, H, lo, hi, i, n);
}

// Horizontal bicubic interpolations of source rows for every output column, with the min and max
// of the four values each one read. A few rows are cached: consecutive output rows read
// overlapping windows of four source rows. Row -1 (outside, border 0) is a row of zeros.
template <typename T> class cubic_row_cache {
  public:
    cubic_row_cache(const cubic_axis_table& xt, unsigned int width)
        : xt_(xt), width_(width), N_(xt.taps.size()), stride_(N_ + kPad), padded_((std::size_t)width + 2),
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
        if constexpr (std::is_same<T, unsigned char>::value) bytes_to_floats(src, P + 1, width_);
        else for (unsigned int k = 0; k < width_; ++k) P[k + 1] = (float)src[k];
        P[width_ + 1] = 0.0f;
        cubic_horizontal(P, ix_.data(), d_.data(), xt_.d2.data(), xt_.d3.data(), dst, dst + stride_, dst + 2 * stride_,
                         N_);
    }

    const cubic_axis_table& xt_;
    unsigned int width_;
    std::size_t N_, stride_;
    std::vector<float> padded_, store_, zeros_, d_;
    std::vector<unsigned int> ix_;
    long long tag_[kSlots];
    const T* slice_;
};

// Combines four horizontally interpolated rows (values h, minima lo, maxima hi) along y into n
// float results, each clamped into the range of its 16 source values. The plain form, for the
// ends of rows and processors without SSE2.
inline void cubic_vertical_plain(const float* const h[4], const float* const lo[4], const float* const hi[4],
                                 float d, float d2, float d3, float* __restrict v, std::size_t n) {
    const float *__restrict h0 = h[0], *__restrict h1 = h[1], *__restrict h2 = h[2], *__restrict h3 = h[3];
    const float *__restrict l0 = lo[0], *__restrict l1 = lo[1], *__restrict l2 = lo[2], *__restrict l3 = lo[3];
    const float *__restrict u0 = hi[0], *__restrict u1 = hi[1], *__restrict u2 = hi[2], *__restrict u3 = hi[3];
    for (std::size_t i = 0; i < n; ++i) {
        float r = cubic_blend(h0[i], h1[i], h2[i], h3[i], d, d2, d3);
        float m = l0[i], M = u0[i];
        m = l1[i] < m ? l1[i] : m; M = u1[i] > M ? u1[i] : M;
        m = l2[i] < m ? l2[i] : m; M = u2[i] > M ? u2[i] : M;
        m = l3[i] < m ? l3[i] : m; M = u3[i] > M ? u3[i] : M;
        r = r < m ? m : r;
        v[i] = r > M ? M : r;
    }
}


// The same, four results at a time with SSE2. The selections of the plain form map onto the
// vector min and max exactly, NaN included: x < m ? x : m is _mm_min_ps(x, m), x > M ? x : M is
// _mm_max_ps(x, M), r < m ? m : r is _mm_max_ps(m, r) and r > M ? M : r is _mm_min_ps(M, r).
inline void cubic_vertical(const float* const h[4], const float* const lo[4], const float* const hi[4], float d,
                           float d2, float d3, float* __restrict v, std::size_t n) {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128 vd = _mm_set1_ps(d), vd2 = _mm_set1_ps(d2), vd3 = _mm_set1_ps(d3);
    for (; i + 4 <= n; i += 4) {
        __m128 r = cubic_blend4(_mm_loadu_ps(h[0] + i), _mm_loadu_ps(h[1] + i), _mm_loadu_ps(h[2] + i),
                                _mm_loadu_ps(h[3] + i), vd, vd2, vd3);
        __m128 m = _mm_loadu_ps(lo[0] + i), M = _mm_loadu_ps(hi[0] + i);
        for (int q = 1; q < 4; ++q) {
            m = _mm_min_ps(_mm_loadu_ps(lo[q] + i), m);
            M = _mm_max_ps(_mm_loadu_ps(hi[q] + i), M);
        }
        r = _mm_max_ps(m, r);
        _mm_storeu_ps(v + i, _mm_min_ps(M, r));
    }
#endif
    const float *h4[4], *l4[4], *u4[4];
    for (int q = 0; q < 4; ++q) { h4[q] = h[q] + i; l4[q] = lo[q] + i; u4[q] = hi[q] + i; }
    cubic_vertical_plain(h4, l4, u4, d, d2, d3, v + i, n - i);
}

// Stores n clamped bicubic results into the pixel type; bytes go sixteen at a time with SSE2
// (a clamped result of byte values lies in [0, 255], where the vector truncation is the plain one).
template <typename T> inline void store_clamped(const float* __restrict v, T* __restrict out, std::size_t n) {
    std::size_t i = 0;
#ifdef __SSE2__
    if constexpr (std::is_same<T, unsigned char>::value) {
        for (; i + 16 <= n; i += 16) {
            store_bytes16(out + i, _mm_loadu_ps(v + i), _mm_loadu_ps(v + i + 4), _mm_loadu_ps(v + i + 8),
                          _mm_loadu_ps(v + i + 12));
        }
    }
#endif
    for (; i < n; ++i) out[i] = resize_store_bounded<T>(v[i]);
}

// Method 5: bicubic in x and y at running positions, z and channel sampled at their truncated
// running positions. The result equals cubic_pix2d at every output position: the horizontal
// interpolation of a source row at an output column does not depend on the output row, so it is
// computed once per source row and combined vertically for every output row that needs it.
// Output slices that sample the same source slice as the one before are copies of it.
template <typename T> Vexa<T> resize_cubic(const Vexa<T>& src, const unsigned int N[4], int border_condition) {
    Vexa<T> res(N[0], N[1], N[2], N[3]);
    const cubic_axis_table xt = cubic_axis(src.width, N[0], border_condition);
    const cubic_axis_table yt = cubic_axis(src.height, N[1], border_condition);
    const std::vector<unsigned int> zs = cubic_slices(src.depth, N[2], border_condition);
    const std::vector<unsigned int> cs = cubic_slices(src.dim, N[3], border_condition);
    cubic_row_cache<T> cache(xt, src.width);
    const std::size_t nx = N[0], slice_size = (std::size_t)N[0] * N[1];
    const float* const zero = cache.zeros();
    std::vector<float> values(N[0]);
    T* out = res.data;
    const T* previous_slice = nullptr;
    for (unsigned int c = 0; c < N[3]; ++c)
        for (unsigned int z = 0; z < N[2]; ++z, out += slice_size) {
            const T* slice = src.data + src.offset(0, 0, zs[z], cs[c]);
            if (slice == previous_slice) {
                std::memcpy((void*)out, (const void*)(out - slice_size), slice_size * sizeof(T));
                continue;
            }
            previous_slice = slice;
            cache.reset(slice);
            for (unsigned int y = 0; y < N[1]; ++y) {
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
                cubic_vertical(h, lo, hi, t.d, yt.d2[y], yt.d3[y], values.data(), nx);
                store_clamped(values.data(), out + (std::size_t)y * nx, nx);
            }
        }
    return res;
}

}  // namespace detail
VEXA_DETAIL_EXACT_END

}  // namespace vexa_library

#include "../detail/end.h"
#endif
