// Resize method 3, linear interpolation: one separable pass per axis that changes, at positions
// accumulated by repeated float addition; an axis of size 1 is stretched by replication.
#ifndef VEXA_TRANSFORM_RESIZE_LINEAR_H
#define VEXA_TRANSFORM_RESIZE_LINEAR_H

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

// Sample positions of a linear pass: source index j and fraction a (with 1 - a) of every output
// index. Positions are accumulated by repeated float addition. The accumulated sum may drift past
// the last sample for long axes; such a position reads the value outside the image (0 for border
// condition 0, the last sample otherwise) instead of reading beyond the buffer.
struct linear_table {
    std::vector<unsigned int> j;
    std::vector<float> a, b;  // b = 1 - a
    bool whole = false;       // every fraction is 0
    bool even = false;        // every fraction is 0 and output i samples 2i
    // Every eight consecutive outputs read within 16 samples (j[i + 7] + 1 - j[i] < 16): a byte
    // row's pairs can be read straight from it, a vector's worth at a time.
    bool narrow = false;
    // The outputs before this one read runs of bytes that lie within the row
    // (j[i] + linear_run_bytes <= S): they can be read from the row itself.
    unsigned int inside = 0;
};

// The byte pairs of every eight consecutive outputs read as one run of this many bytes.
constexpr unsigned int linear_run_bytes = 16;

// Builds the sample table of a linear pass from S to N samples.
inline linear_table linear_positions(unsigned int S, unsigned int N, int border_condition) {
    linear_table tab;
    tab.j.resize(N); tab.a.resize(N); tab.b.resize(N);
    tab.whole = true;
    tab.even = N > 0;
    const float step = resize_step(S, N, border_condition);
    float pos = 0.0f;
    for (unsigned int i = 0; i < N; ++i, pos += step) {
        long long j = (long long)pos;
        float a = pos - (float)j;
        if (j > (long long)S - 1) { j = (long long)S - 1; a = border_condition == 0 ? 1.0f : 0.0f; }
        tab.j[i] = (unsigned int)j;
        tab.a[i] = a;
        tab.b[i] = 1.0f - a;
        tab.whole = tab.whole && a == 0.0f;
        tab.even = (i ? tab.even : true) && a == 0.0f && j == 2LL * i;
    }
    tab.narrow = true;
    for (unsigned int i = 0; i + 7 < N; ++i) tab.narrow = tab.narrow && tab.j[i + 7] + 1 - tab.j[i] < linear_run_bytes;
    while (tab.inside < N && (unsigned long long)tab.j[tab.inside] + linear_run_bytes <= S) ++tab.inside;
    return tab;
}

// The floats of scratch a linear row pass needs for a row of S values: a float copy of the row
// and its pad, or a byte copy of its end, the pad and the bytes a run may read past it.
inline std::size_t linear_scratch_floats(unsigned int S) {
    return (std::size_t)S + 1 + (linear_run_bytes + sizeof(float) - 1) / sizeof(float);
}

// Linear interpolation of one row of S values (S > 1) into N values. The row, padded with the
// right neighbour of the last sample (0 or the sample itself), lets every output read two
// values: bytes read in place (and a padded copy of the row's end in the scratch P) when the
// table is narrow and the level reads a run of bytes per vector, a float copy in P otherwise
// (P holds linear_scratch_floats(S) floats). When every fraction is 0 and values survive the
// float round trip, the samples are copied.
template <typename T>
inline void linear_row(simd_level lv, const T* __restrict src, T* __restrict out, float* __restrict P, unsigned int S,
                       unsigned int N, const linear_table& tab, int border_condition) {
    const unsigned int* __restrict J = tab.j.data();
    if (float_exact<T>::value && tab.even) {
        take_even(lv, src, out, N);
        return;
    }
    if (float_exact<T>::value && tab.whole) {
        gather(lv, src, J, out, N);
        return;
    }
    if constexpr (std::is_same<T, unsigned char>::value) {
        // Only AVX2 reads a vector's pairs as one run. SSE2 has no byte shuffle, and its pair
        // loads with their conversions cost more than the float row's (enlarging rows ran up to
        // 1.3x slower so), as do the plain form's; those levels serve only the row's tail here.
        if (tab.narrow && lv == simd_level::avx2) {
            // The outputs whose runs lie within the row read it in place; the others read a
            // copy of the row's end at the same offsets in the scratch, padded, which holds
            // more than S + linear_run_bytes bytes (those past the pad are read with a run but
            // never used).
            const unsigned int m = tab.inside;
            interpolate_bytes(lv, src, J, tab.b.data(), tab.a.data(), out, m);
            if (m < N) {
                unsigned char* Q = reinterpret_cast<unsigned char*>(P);
                std::memcpy(Q + J[m], src + J[m], S - J[m]);
                Q[S] = border_condition == 0 ? 0 : src[S - 1];
                interpolate_bytes(lv, Q, J + m, tab.b.data() + m, tab.a.data() + m, out + m, N - m);
            }
            return;
        }
    }
    if constexpr (std::is_same<T, unsigned char>::value) bytes_to_floats(lv, src, P, S);
    else for (unsigned int s = 0; s < S; ++s) P[s] = (float)src[s];
    P[S] = border_condition == 0 ? 0.0f : P[S - 1];
    interpolate_row(lv, P, J, tab.b.data(), tab.a.data(), out, N);
}

// Combines two rows L and R (R null: the outside row, 0 for border condition 0, L otherwise)
// with weights b = 1 - a and a into one output row of n values.
template <typename T>
inline void linear_combine(simd_level lv, const T* __restrict L, const T* __restrict R, T* __restrict out,
                           std::size_t n, float a, float b, int border_condition) {
    if (float_exact<T>::value && a == 0.0f) {
        std::memcpy((void*)out, (const void*)L, n * sizeof(T));
    } else if (R) {
        blend_rows(lv, L, R, out, n, a, b);
    } else if (border_condition == 0) {
        for (std::size_t k = 0; k < n; ++k) out[k] = resize_store_bounded<T>(b * (float)L[k] + a * 0.0f);
    } else {
        blend_rows(lv, L, L, out, n, a, b);
    }
}

// One linear pass (S > 1, N != S), row by row along x or as whole-row combinations otherwise.
// Rows (or output lines) are independent: large passes share them among threads.
template <typename T>
Vexa<T> resize_linear_pass(simd_level lv, const Vexa<T>& in, const resize_pass_shape& p, int border_condition) {
    Vexa<T> res(p.dims[0], p.dims[1], p.dims[2], p.dims[3]);
    const linear_table tab = linear_positions(p.S, p.N, border_condition);
    const std::size_t work = cost::linear_pass(in.size(), res.size());
    if (p.inner == 1) {
        parallel_for(p.outer, work, [&](std::size_t first, std::size_t last) {
            std::vector<float> padded(linear_scratch_floats(p.S));
            for (std::size_t o = first; o < last; ++o)
                linear_row(lv, in.data + o * p.S, res.data + o * p.N, padded.data(), p.S, p.N, tab, border_condition);
        });
        return res;
    }
    const std::size_t inner = p.inner, N = p.N;
    // Output line k is line i = k % N of block o = k / N.
    parallel_for(p.outer * N, work, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) {
            const std::size_t o = k / N, i = k % N;
            const T* L = in.data + o * inner * p.S + (std::size_t)tab.j[i] * inner;
            const T* R = tab.j[i] + 1 < p.S ? L + inner : nullptr;
            linear_combine(lv, L, R, res.data + k * inner, inner, tab.a[i], tab.b[i], border_condition);
        }
    });
    return res;
}

// The x and y passes of linear interpolation in one sweep, when both axes change and the height
// is above 1. Rows of the x pass are computed only when the y pass reads them (two are kept), so
// the intermediate image never exists and rows that no output reads are never computed. The
// values are those of the two passes run one after the other.
template <typename T>
Vexa<T> resize_linear_xy(simd_level lv, const Vexa<T>& in, unsigned int Nx, unsigned int Ny, int border_condition) {
    const unsigned int Sx = in.width, Sy = in.height;
    Vexa<T> res(Nx, Ny, in.depth, in.dim);
    // A width of 1 is replicated; the others are interpolated with this table.
    const linear_table tx = Sx > 1 ? linear_positions(Sx, Nx, border_condition) : linear_table();
    const linear_table ty = linear_positions(Sy, Ny, border_condition);
    const std::size_t slices = (std::size_t)in.depth * in.dim;
    // Output rows are independent: large resizes share them among threads, each part with its own
    // row cache (a part recomputes the x-pass rows it needs, with the same values).
    const std::size_t work =
        tx.even && ty.even ? cost::linear_halving(res.size()) : cost::linear_xy(in.size(), res.size());
    parallel_for(slices * Ny, work, [&](std::size_t first, std::size_t last) {
        std::vector<float> padded(linear_scratch_floats(Sx));
        std::vector<T> rows(2 * (std::size_t)Nx);
        long long tag[2] = {-1, -1};
        const T* slice = nullptr;
        // The x-pass row r of the current slice, computed into a slot not holding row `keep`.
        auto x_row = [&](long long r, long long keep) -> const T* {
            for (int s = 0; s < 2; ++s)
                if (tag[s] == r) return rows.data() + (std::size_t)s * Nx;
            const int s = tag[0] == keep ? 1 : 0;
            T* dst = rows.data() + (std::size_t)s * Nx;
            const T* src = slice + (std::size_t)r * Sx;
            if (Sx == 1) for (unsigned int i = 0; i < Nx; ++i) dst[i] = src[0];
            else linear_row(lv, src, dst, padded.data(), Sx, Nx, tx, border_condition);
            tag[s] = r;
            return dst;
        };
        for (std::size_t k = first; k < last; ++k) {
            const std::size_t sl = k / Ny;
            const unsigned int i = (unsigned int)(k % Ny);
            const T* const here = in.data + sl * (std::size_t)Sx * Sy;
            if (here != slice) {
                slice = here;
                tag[0] = tag[1] = -1;
            }
            const unsigned int j = ty.j[i];
            T* const orow = res.data + k * Nx;
            if (float_exact<T>::value && ty.a[i] == 0.0f && tag[0] != j && tag[1] != j && Sx > 1) {
                // A row of weight 1 that is not cached: the x pass writes it in place.
                linear_row(lv, slice + (std::size_t)j * Sx, orow, padded.data(), Sx, Nx, tx, border_condition);
                continue;
            }
            const T* L = x_row(j, -1);
            const T* R = nullptr;
            if (j + 1 < Sy && !(float_exact<T>::value && ty.a[i] == 0.0f)) R = x_row(j + 1, j);
            else if (j + 1 < Sy) R = L;  // weight 0: copied, never read
            linear_combine(lv, L, R, orow, Nx, ty.a[i], ty.b[i], border_condition);
        }
    });
    return res;
}

// Stretches an axis of size 1 to N by replication (the nearest-neighbour result of that axis).
template <typename T> Vexa<T> resize_replicate_pass(const Vexa<T>& in, const resize_pass_shape& p) {
    Vexa<T> res(p.dims[0], p.dims[1], p.dims[2], p.dims[3]);
    const std::size_t inner = p.inner;
    for (std::size_t o = 0; o < p.outer; ++o) {
        const T* src = in.data + o * inner;
        T* out = res.data + o * inner * p.N;
        if (inner == 1) {
            const T v = *src;
            for (unsigned int i = 0; i < p.N; ++i) out[i] = v;
        } else {
            for (unsigned int i = 0; i < p.N; ++i)
                std::memcpy((void*)(out + (std::size_t)i * inner), (const void*)src, inner * sizeof(T));
        }
    }
    return res;
}

}  // namespace detail
VEXA_EXACT_END

}  // namespace vexa_library

#include "../detail/end.h"
#endif
