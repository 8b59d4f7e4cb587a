// The two resize methods without interpolation: -1 re-wraps the buffer in storage order, 0 pastes
// the source unscaled and fills the rest by the border condition.
#ifndef VEXA_TRANSFORM_RESIZE_PASTE_H
#define VEXA_TRANSFORM_RESIZE_PASTE_H

#include "../detail/begin.h"

#include <cstring>
#include <vector>

#include "../image/image.h"
#include "resize_common.h"

namespace vexa_library {
namespace vexa {

// Method -1: the first values of the buffer, in storage order, re-wrapped into the new shape.
template <typename T> Vexa<T> _resize_raw(const Vexa<T>& src, const unsigned int N[4]) {
    Vexa<T> res = _resize_zero_image<T>(N);
    const std::size_t n = res.size() < src.size() ? res.size() : src.size();
    std::memcpy((void*)res.data, (const void*)src.data, n * sizeof(T));
    return res;
}

// Method 0: the source pasted unscaled at an offset, the rest filled by the border condition.
// Each axis gets a table from output index to source index (-1 for zero fill); the three cases
// are: edge replication around the pasted box, periodic tiles anchored at the centred offset,
// and zero outside the pasted box.
template <typename T>
Vexa<T> _resize_paste(const Vexa<T>& src, const unsigned int N[4], int border_condition, bool center) {
    Vexa<T> res = _resize_zero_image<T>(N);
    const unsigned int S[4] = {src.width, src.height, src.depth, src.dim};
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
            else if (border_condition == 2) s = p % (long long)S[a];  // p >= 0 since o <= 0
            else s = (p < 0 || p >= (long long)S[a]) ? -1 : p;
            map[a][i] = s;
        }
    }
    T* out = res.data;
    for (unsigned int c = 0; c < N[3]; ++c)
        for (unsigned int z = 0; z < N[2]; ++z)
            for (unsigned int y = 0; y < N[1]; ++y, out += N[0]) {
                const long long sy = map[1][y], sz = map[2][z], sc = map[3][c];
                if (sy < 0 || sz < 0 || sc < 0) continue;
                const T* row = src.data + src.offset(0, (unsigned int)sy, (unsigned int)sz, (unsigned int)sc);
                for (unsigned int x = 0; x < N[0]; ++x) {
                    const long long sx = map[0][x];
                    if (sx >= 0) out[x] = row[sx];
                }
            }
    return res;
}

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
