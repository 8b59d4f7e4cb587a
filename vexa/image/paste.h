// Opaque clipped pasting of one image into another, the placement that resizing without
// interpolation and the volume projections need. It copies whole clipped rows and does no
// arithmetic, so the values arrive bit-exact; it lives with the image because the transforms
// below the drawing layer need it too (the sprite drawing adds opacity, masks and overlap copies).
#ifndef VEXA_IMAGE_PASTE_H
#define VEXA_IMAGE_PASTE_H

#include "../detail/begin.h"

#include <cstring>

#include "image.h"

namespace vexa_library {
namespace detail {

// Clips a source extent s placed at offset p into a target extent n: the length that lands
// inside, the first target index and the first source index. Returns false when nothing lands
// inside. The arithmetic is 64-bit, so no offset or size overflows.
inline bool clip_axis(long long p, unsigned int s, unsigned int n, unsigned int& length, unsigned int& dst,
                      unsigned int& src) {
    const long long S = s, N = n;
    const long long l = S - (p + S > N ? p + S - N : 0) + (p < 0 ? p : 0);
    if (l <= 0) return false;
    length = (unsigned int)l;
    dst = p < 0 ? 0U : (unsigned int)p;
    src = p < 0 ? (unsigned int)(-p) : 0U;
    return true;
}

// Copies src into dst at offset (x0, y0, z0, c0), clipped to dst along all four axes. The two
// buffers must not overlap; an empty image on either side copies nothing.
template <typename T>
void paste(Vexa<T>& dst, const Vexa<T>& src, long long x0, long long y0, long long z0, long long c0) {
    if (dst.is_empty() || src.is_empty()) return;
    unsigned int l[4], d[4], s[4];
    if (!clip_axis(x0, src.width, dst.width, l[0], d[0], s[0]) || !clip_axis(y0, src.height, dst.height, l[1], d[1], s[1]) ||
        !clip_axis(z0, src.depth, dst.depth, l[2], d[2], s[2]) || !clip_axis(c0, src.dim, dst.dim, l[3], d[3], s[3]))
        return;
    const std::size_t row_bytes = (std::size_t)l[0] * sizeof(T);
    for (unsigned int c = 0; c < l[3]; ++c)
        for (unsigned int z = 0; z < l[2]; ++z)
            for (unsigned int y = 0; y < l[1]; ++y)
                std::memcpy((void*)dst.ptr(d[0], d[1] + y, d[2] + z, d[3] + c),
                            (const void*)src.ptr(s[0], s[1] + y, s[2] + z, s[3] + c), row_bytes);
}

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
