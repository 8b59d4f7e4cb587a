// Resize method 4, grid: every source value scattered to its scaled position in a zero image.
#ifndef VEXA_TRANSFORM_RESIZE_GRID_H
#define VEXA_TRANSFORM_RESIZE_GRID_H

#include "../detail/begin.h"

#include <vector>

#include "../image/image.h"
#include "resize_common.h"

namespace vexa_library {
namespace detail {

// Method 4: every source value written at its scaled position in a zero image, in storage order,
// so that the last of several sources landing on one output stays. The 32-bit products keep
// every index below N by the argument given for nearest_index.
template <typename T> Vexa<T> resize_grid(const Vexa<T>& src, const unsigned int N[4]) {
    Vexa<T> res = resize_zero_image<T>(N);
    const unsigned int S[4] = {src.width, src.height, src.depth, src.dim};
    std::vector<std::size_t> off[4];
    const std::size_t stride[4] = {1, (std::size_t)N[0], (std::size_t)N[0] * N[1], (std::size_t)N[0] * N[1] * N[2]};
    for (int a = 0; a < 4; ++a) {
        off[a].resize(S[a]);
        for (unsigned int i = 0; i < S[a]; ++i) off[a][i] = (std::size_t)(i * N[a] / S[a]) * stride[a];
    }
    const T* in = src.data;
    for (unsigned int c = 0; c < S[3]; ++c)
        for (unsigned int z = 0; z < S[2]; ++z)
            for (unsigned int y = 0; y < S[1]; ++y, in += S[0]) {
                T* row = res.data + off[3][c] + off[2][z] + off[1][y];
                for (unsigned int x = 0; x < S[0]; ++x) row[off[0][x]] = in[x];
            }
    return res;
}

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
