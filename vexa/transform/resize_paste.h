// The two resize methods without interpolation: -1 re-wraps the buffer in storage order, 0 pastes
// the source unscaled and fills the rest by the border condition.
#ifndef VEXA_TRANSFORM_RESIZE_PASTE_H
#define VEXA_TRANSFORM_RESIZE_PASTE_H

#include "../detail/begin.h"

#include <cstring>
#include <vector>

#include "../image/image.h"
#include "../image/paste.h"
#include "resize_common.h"

namespace vexa_library {
namespace detail {

// Method -1: the first values of the buffer, in storage order, re-wrapped into the new shape.
template <typename T> Vexa<T> resize_raw(const Vexa<T>& src, const unsigned int N[4]) {
    Vexa<T> res = resize_zero_image<T>(N);
    const std::size_t n = res.size() < src.size() ? res.size() : src.size();
    std::memcpy((void*)res.data, (const void*)src.data, n * sizeof(T));
    return res;
}

// Method 0: the source pasted unscaled at an offset, the rest filled by the border condition.
// Zero outside the pasted box is one clipped paste into the zero image. Edge replication around
// the box and periodic tiles anchored at the centred offset give each axis a table from output
// index to source index.
template <typename T>
Vexa<T> resize_paste(const Vexa<T>& src, const unsigned int N[4], int border_condition, bool center) {
    const unsigned int S[4] = {src.width, src.height, src.depth, src.dim};
    if (border_condition != 1 && border_condition != 2) {
        Vexa<T> res = resize_zero_image<T>(N);
        long long O[4] = {0, 0, 0, 0};
        // The difference is a signed 32-bit value and the halving truncates toward zero.
        if (center)
            for (int a = 0; a < 4; ++a) O[a] = (long long)((int)(N[a] - S[a]) / 2);
        detail::paste(res, src, O[0], O[1], O[2], O[3]);
        return res;
    }
    // Both border rules give every output position a source position, so no zero fill is needed.
    Vexa<T> res(N[0], N[1], N[2], N[3]);
    std::vector<long long> map[4];
    for (int a = 0; a < 4; ++a) {
        // The difference is a signed 32-bit value and the halving truncates toward zero.
        const long long centred = (long long)((int)(N[a] - S[a]) / 2);
        long long o = center ? centred : 0;
        if (border_condition == 2) {
            o = centred;
            if (o > 0) o -= (o / (long long)S[a] + 1) * (long long)S[a];
        }
        map[a].resize(N[a]);
        for (unsigned int i = 0; i < N[a]; ++i) {
            const long long p = (long long)i - o;
            long long s;
            if (border_condition == 1) s = p < 0 ? 0 : (p >= (long long)S[a] ? (long long)S[a] - 1 : p);
            else s = p % (long long)S[a];  // border 2: p >= 0 since o <= 0
            map[a][i] = s;
        }
    }
    T* out = res.data;
    for (unsigned int c = 0; c < N[3]; ++c)
        for (unsigned int z = 0; z < N[2]; ++z)
            for (unsigned int y = 0; y < N[1]; ++y, out += N[0]) {
                const T* row = src.data + src.offset(0, (unsigned int)map[1][y], (unsigned int)map[2][z], (unsigned int)map[3][c]);
                for (unsigned int x = 0; x < N[0]; ++x) out[x] = row[map[0][x]];
            }
    return res;
}

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
