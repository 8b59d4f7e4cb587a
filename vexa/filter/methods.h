// Names for the derivative schemes of Vexa<T>::get_gradient_x(), get_gradient_y() and
// get_gradient_norm(). The border rules of the filters are those of vexa::border
// (vexa/transform/methods.h).
#ifndef VEXA_FILTER_METHODS_H
#define VEXA_FILTER_METHODS_H

#include "../detail/begin.h"

#include "../transform/methods.h"

namespace vexa_library {
namespace vexa {

/// The derivative schemes of the gradient filters.
namespace gradient {
/// 0: central differences, (in(x + 1) - in(x - 1)) / 2.
constexpr int central = 0;
/// 1: Sobel: {-1, 0, 1} along the derivative's axis, {1, 2, 1} across it.
constexpr int sobel = 1;
}  // namespace gradient

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
