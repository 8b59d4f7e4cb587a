// The source index of nearest-neighbour sampling along one axis: what the nearest resize method
// and the built-in fonts' space (draw/font.h) both sample by, in a header of its own so that the
// fonts need not include the whole resize.
#ifndef VEXA_TRANSFORM_NEAREST_INDEX_H
#define VEXA_TRANSFORM_NEAREST_INDEX_H

#include "../detail/begin.h"

namespace vexa_library {
namespace detail {

// Source index of output index i along an axis for nearest sampling, floor(i * S / N) with the
// 32-bit unsigned product. The result is always below S: without wrap-around it is at most
// floor((N - 1) * S / N), and a wrapped product is below 2^32 <= S * N.
inline unsigned int nearest_index(unsigned int i, unsigned int S, unsigned int N) { return i * S / N; }

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
