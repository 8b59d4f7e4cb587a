// Names for the interpolation methods and border conditions of get_resize() and resize(). They
// are plain int constants, usable wherever the number goes:
//
//     img.get_resize(640, 480, -100, -100, vexa::interpolation::cubic, vexa::border::repeat);
#ifndef VEXA_TRANSFORM_METHODS_H
#define VEXA_TRANSFORM_METHODS_H

#include "../detail/begin.h"

namespace vexa_library {
namespace vexa {

/// The interpolation methods of Vexa<T>::get_resize() and resize().
namespace interpolation {
/// -1: the buffer is re-wrapped in storage order, cut or padded with zeros; no coordinate is mapped.
constexpr int raw = -1;
/// 0: the image is pasted unscaled (at the origin, or centred) and the rest filled by the border condition.
constexpr int none = 0;
/// 1: nearest neighbour: blocks are replicated when growing, samples dropped when shrinking.
constexpr int nearest = 1;
/// 2: moving average, an area-weighted box filter along each axis.
constexpr int average = 2;
/// 3: linear, along each axis in turn.
constexpr int linear = 3;
/// 4: grid: the source values are scattered onto a zero image.
constexpr int grid = 4;
/// 5: bicubic in x and y (truncating positions in z and channel), clamped to the source's range.
constexpr int cubic = 5;
}  // namespace interpolation

/// The border conditions of Vexa<T>::get_resize() and resize().
namespace border {
/// -1 (any negative value): zeros outside for the unscaled paste; for linear and bicubic the
/// border value repeats, and a growing axis aligns its first and last samples with the source's
/// corners. The value every caller of the library passes.
constexpr int aligned = -1;
/// 0: the outside of the image reads as zero.
constexpr int zero = 0;
/// 1: the nearest border value is repeated.
constexpr int repeat = 1;
/// 2: the image repeats periodically (for resizing: the unscaled paste only).
constexpr int periodic = 2;
/// 3: the image is reflected at its edges, the edge value repeated: along an axis of n values,
/// index -1 reads 0, -2 reads 1, n reads n - 1 (the period is 2n). Not a resize condition.
constexpr int mirror = 3;
}  // namespace border

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
