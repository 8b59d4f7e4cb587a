// Resize method 1, nearest neighbour: block replication when an axis grows, decimation when it
// shrinks, with precomputed source steps per axis.
#ifndef VEXA_TRANSFORM_RESIZE_NEAREST_H
#define VEXA_TRANSFORM_RESIZE_NEAREST_H

#include "../detail/begin.h"

#include <cstring>
#include <vector>

#include "../detail/threads.h"
#include "../image/image.h"
#include "nearest_index.h"
#include "resize_common.h"
#include "resize_kernels.h"

namespace vexa_library {
namespace detail {

// Copies N values of a row sampled at the precomputed source offsets. Unchanged, doubled and
// halved widths are special-cased: the same sampling, written so that it runs vectorised.
template <typename T>
inline void nearest_row(simd_level lv, T* out, const T* row, const std::size_t* xs, unsigned int S, unsigned int N) {
    if (N == S) {
        std::memcpy((void*)out, (const void*)row, (std::size_t)N * sizeof(T));
    } else if ((unsigned long long)N == 2ULL * S && (unsigned long long)N * S <= 0xFFFFFFFFULL) {
        // Exact halving of the index only while i * S does not wrap around.
        duplicate_each(lv, row, out, S);
    } else if ((unsigned long long)S == 2ULL * N && (unsigned long long)N * S <= 0xFFFFFFFFULL) {
        // Index 2i exactly while i * S does not wrap around.
        take_even(lv, row, out, N);
    } else {
        gather(lv, row, xs, out, N);
    }
}

// Method 1: nearest neighbour on all four axes at once. Output rows that read the same source row
// as the row before them are copies of it. Rows are independent (a part's first row is sampled,
// not copied): large resizes share them among threads.
template <typename T> Vexa<T> resize_nearest(simd_level lv, const Vexa<T>& src, const unsigned int N[4]) {
    Vexa<T> res(N[0], N[1], N[2], N[3]);
    const unsigned int S[4] = {src.width, src.height, src.depth, src.dim};
    const std::size_t stride[4] = {1, (std::size_t)S[0], (std::size_t)S[0] * S[1], (std::size_t)S[0] * S[1] * S[2]};
    std::vector<std::size_t> off[4];
    for (int a = 0; a < 4; ++a) {
        off[a].resize(N[a]);
        for (unsigned int i = 0; i < N[a]; ++i) off[a][i] = (std::size_t)nearest_index(i, S[a], N[a]) * stride[a];
    }
    const std::size_t rows = (std::size_t)N[1] * N[2] * N[3];
    const bool copies = N[0] == S[0] || (unsigned long long)N[0] == 2ULL * S[0] || (unsigned long long)S[0] == 2ULL * N[0];
    // The source rows read: one per output row.
    const std::size_t work = copies ? cost::nearest_copied(res.size()) : cost::nearest_sampled(rows * S[0], res.size());
    parallel_for(rows, work, [&](std::size_t first, std::size_t last) {
        const T* previous_row = nullptr;
        const T* previous_out = nullptr;
        // The row's coordinates are divided out once per part and then counted: three divisions
        // per row cost a tenth of a shrink's time.
        std::size_t y = first % N[1], z = first / N[1] % N[2], c = first / N[1] / N[2];
        for (std::size_t r = first; r < last; ++r) {
            const T* row = src.data + off[3][c] + off[2][z] + off[1][y];
            T* const out = res.data + r * N[0];
            if (row == previous_row) std::memcpy((void*)out, (const void*)previous_out, (std::size_t)N[0] * sizeof(T));
            else nearest_row(lv, out, row, off[0].data(), S[0], N[0]);
            previous_row = row;
            previous_out = out;
            if (++y == N[1]) {
                y = 0;
                if (++z == N[2]) {
                    z = 0;
                    ++c;
                }
            }
        }
    });
    return res;
}

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
