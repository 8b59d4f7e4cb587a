// Projections of volumes into one 2-D image.
//
// A volume cannot be shown in a window as it is, so the display flattens it into three orthogonal
// cuts through one point, laid out in an L around a shared corner:
//
//   +------+----+
//   |  XY  | ZY |    ZY shares the rows of XY (z runs to the right),
//   +------+----+    XZ shares its columns (z runs downwards),
//   |  XZ  |  0 |    and the corner stays 0.
//   +------+----+
#ifndef VEXA_TRANSFORM_PROJECTIONS_H
#define VEXA_TRANSFORM_PROJECTIONS_H

#include "../detail/begin.h"

#include <cstring>

#include "../image/image.h"
#include "../image/paste.h"
#include "resize.h"

namespace vexa_library {

// Builds the three cuts, scales each to its requested size by nearest neighbour, and pastes them.
template <typename T>
Vexa<T> Vexa<T>::get_projections2d(unsigned int cut_x, unsigned int cut_y, unsigned int cut_z, int size_x,
                                   int size_y, int size_z) const {
    if (is_empty()) return Vexa<T>();
    const unsigned int cx = cut_x >= width ? width - 1 : cut_x;
    const unsigned int cy = cut_y >= height ? height - 1 : cut_y;
    const unsigned int cz = cut_z >= depth ? depth - 1 : cut_z;

    Vexa<T> xy(width, height, 1, dim), zy(depth, height, 1, dim), xz(width, depth, 1, dim);
    for (unsigned int c = 0; c < dim; ++c) {
        // XY is one contiguous slice per channel.
        std::memcpy((void*)xy.ptr(0, 0, 0, c), (const void*)ptr(0, 0, cz, c), (std::size_t)width * height * sizeof(T));
        for (unsigned int y = 0; y < height; ++y)
            for (unsigned int z = 0; z < depth; ++z) zy(z, y, 0, c) = (*this)(cx, y, z, c);
        for (unsigned int z = 0; z < depth; ++z)
            std::memcpy((void*)xz.ptr(0, z, 0, c), (const void*)ptr(0, cy, z, c), (std::size_t)width * sizeof(T));
    }

    // -100 on the channel axis keeps every channel, whatever its count.
    // (resize with interpolation 1, without instantiating the other methods)
    detail::resize_nearest_in_place(xy, size_x, size_y, 1, -100);
    detail::resize_nearest_in_place(zy, size_z, size_y, 1, -100);
    detail::resize_nearest_in_place(xz, size_x, size_z, 1, -100);

    // An emptied view takes no room.
    const unsigned int xy_w = xy.is_empty() ? 0 : xy.width, xy_h = xy.is_empty() ? 0 : xy.height;
    const unsigned int zy_w = zy.is_empty() ? 0 : zy.width, xz_h = xz.is_empty() ? 0 : xz.height;
    Vexa<T> res(xy_w + zy_w, xy_h + xz_h, 1, dim, T(0));
    // Opaque clipped pastes, as an opacity-1 sprite draw places them (the views are separate buffers).
    detail::paste(res, xy, 0, 0, 0, 0);
    detail::paste(res, zy, xy_w, 0, 0, 0);
    detail::paste(res, xz, 0, xy_h, 0, 0);
    return res;
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
