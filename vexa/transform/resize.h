// Resizing and interpolation: get_resize, resize and cubic_pix2d of Vexa<T>.
//
// Every method works on the planar layout (x fastest, then y, z, channel). The floating methods
// (moving average, linear, bicubic) compute in single precision and store by truncation toward
// zero, saturated at the type's range so that no conversion is ever out of range. The separable
// methods run one pass per axis that changes, in the order x, y, z, channel; an unchanged axis
// reuses the previous stage as it is.
//
// The entry points live here; each method's kernels have a header of their own (resize_paste.h for
// methods -1 and 0, resize_nearest.h, resize_average.h, resize_linear.h, resize_grid.h,
// resize_cubic.h), with what they share in resize_common.h. Their fast paths give bit-identical
// results to a plain element-by-element evaluation of the same formulas: every float operation is
// done in the same order on the same operands. They only reorganise the work (precomputed index
// and weight tables, whole rows at a time, cached horizontal interpolations, reuse of identical
// output rows and slices).
#ifndef VEXA_TRANSFORM_RESIZE_H
#define VEXA_TRANSFORM_RESIZE_H

#include "../detail/begin.h"

#include <utility>

#include "../simd/exact.h"
#include "../image/image.h"
#include "resize_common.h"
#include "resize_paste.h"
#include "resize_nearest.h"
#include "resize_average.h"
#include "resize_linear.h"
#include "resize_grid.h"
#include "resize_cubic.h"

namespace vexa_library {

namespace detail {

// The float kernels here are compiled without contraction into fused multiply-adds (see
// detail/exact.h); the dispatch and the integer methods stay outside that region, so that they
// inline as any other code does.
VEXA_EXACT_BEGIN

// Runs the separable passes of method 2 (average) or 3 (linear), a compile-time argument, over
// the axes x, y, z, channel that change size. A skipped axis leaves the current stage as it is;
// the first pass reads the instance itself. At least one axis changes when this is called. Each
// method has its own driver so that a call whose method is a constant (the usual get_resize(...,
// 3)) compiles only that method's kernels once the dispatch below is inlined into it.
template <int Interpolation, typename T>
Vexa<T> resize_separable(simd_level lv, const Vexa<T>& src, const unsigned int N[4], int border_condition) {
    static_assert(Interpolation == 2 || Interpolation == 3, "the separable methods are 2 and 3");
    Vexa<T> stage;
    const Vexa<T>* current = &src;
    int axis = 0;
    if (src.width != N[0] && src.height != N[1]) {
        if constexpr (Interpolation == 2) {
            stage = resize_average_xy(lv, src, N[0], N[1]);
            current = &stage;
            axis = 2;
        } else if (src.height > 1) {
            stage = resize_linear_xy(lv, src, N[0], N[1], border_condition);
            current = &stage;
            axis = 2;
        }
    }
    for (; axis < 4; ++axis) {
        const unsigned int dims[4] = {current->width, current->height, current->depth, current->dim};
        if (dims[axis] == N[axis]) continue;
        const resize_pass_shape p = resize_pass(dims, axis, N[axis]);
        Vexa<T> next;
        if constexpr (Interpolation == 2) next = resize_average_pass(lv, *current, p);
        else next = p.S == 1 ? resize_replicate_pass(*current, p) : resize_linear_pass(lv, *current, p, border_condition);
        stage = std::move(next);
        current = &stage;
    }
    if (current == &src) return resize_copy(src);
    return stage;
}

VEXA_EXACT_END

// The element count of a shape, exact up to 2^32 - 1 and saturated at 2^32 above: a wrapped
// product could falsely equal an existing count.
inline unsigned long long resize_count(const unsigned int N[4]) {
    unsigned long long n = 1;
    for (int a = 0; a < 4; ++a) {
        n *= N[a];
        if (n > 0xFFFFFFFFULL) return 0x100000000ULL;
    }
    return n;
}

// get_resize from sizes already converted (all at least 1): an unchanged size gives a copy, an
// empty instance a zero image; only then is the method read.
template <typename T>
Vexa<T> resize_to(const Vexa<T>& src, const unsigned int N[4], int interpolation, int border_condition, bool center) {
    if (N[0] == src.width && N[1] == src.height && N[2] == src.depth && N[3] == src.dim) return resize_copy(src);
    if (src.is_empty()) return resize_zero_image<T>(N);
    const simd_level lv = choose_level();
    switch (interpolation) {
    case -1: return resize_raw(src, N);
    case 0: return resize_paste(src, N, border_condition, center);
    case 1: return resize_nearest(lv, src, N);
    case 2: return resize_separable<2>(lv, src, N, border_condition);
    case 3: return resize_separable<3>(lv, src, N, border_condition);
    case 4: return resize_grid(src, N);
    case 5: return resize_cubic(lv, src, N, border_condition);
    default:
        throw VexaArgumentException("Vexa<%s>::resize() : Invalid interpolation method : %d specified.",
                                    vexa::type<T>::string(), interpolation);
    }
}

// The sizes of get_resize's result from its arguments: false when one argument is 0 (the result is
// empty); sizes that come out 0 after the percentage rule are raised to 1.
inline bool get_resize_sizes(const int args[4], const unsigned int current[4], unsigned int N[4]) {
    if (!args[0] || !args[1] || !args[2] || !args[3]) return false;
    for (int a = 0; a < 4; ++a) {
        N[a] = resize_axis(args[a], current[a]);
        if (!N[a]) N[a] = 1;
    }
    return true;
}

// get_resize and resize with interpolation 1 (nearest neighbour) and the same size rules, for the
// callers that never use another method (the projections, the display's 8-bit path): they then
// instantiate the nearest kernel alone for their pixel type, not every method's.
template <typename T> Vexa<T> get_resize_nearest(const Vexa<T>& src, int w, int h, int d, int v) {
    const int args[4] = {w, h, d, v};
    const unsigned int current[4] = {src.width, src.height, src.depth, src.dim};
    unsigned int N[4];
    if (!get_resize_sizes(args, current, N)) return Vexa<T>();
    if (N[0] == src.width && N[1] == src.height && N[2] == src.depth && N[3] == src.dim) return resize_copy(src);
    if (src.is_empty()) return resize_zero_image<T>(N);
    return resize_nearest(choose_level(), src, N);
}
template <typename T> void resize_nearest_in_place(Vexa<T>& img, int w, int h, int d, int v) {
    if (!w || !h || !d || !v) {
        img.assign();
        return;
    }
    const int args[4] = {w, h, d, v};
    const unsigned int current[4] = {img.width, img.height, img.depth, img.dim};
    unsigned int N[4];
    for (int a = 0; a < 4; ++a) N[a] = resize_axis(args[a], current[a]);
    if (N[0] == img.width && N[1] == img.height && N[2] == img.depth && N[3] == img.dim) return;
    if (!N[0] || !N[1] || !N[2] || !N[3]) {
        img.assign();
        return;
    }
    Vexa<T> res = img.is_empty() ? resize_zero_image<T>(N) : resize_nearest(choose_level(), img, N);
    if (img.is_shared) img.assign(res.data, res.width, res.height, res.depth, res.dim);
    else img = std::move(res);
}

}  // namespace detail

// Resizes into a new image. A zero size argument gives an empty image; sizes that come out 0
// after the percentage rule are raised to 1.
template <typename T>
Vexa<T> Vexa<T>::get_resize(int new_width, int new_height, int new_depth, int new_dim, int interpolation,
                            int border_condition, bool center) const {
    const int args[4] = {new_width, new_height, new_depth, new_dim};
    const unsigned int current[4] = {width, height, depth, dim};
    unsigned int N[4];
    if (!detail::get_resize_sizes(args, current, N)) return Vexa<T>();
    return detail::resize_to(*this, N, interpolation, border_condition, center);
}

// Resizes in place. A zero size empties the instance; a raw resize to the same element count only
// relabels the dimensions; otherwise the new values are computed first and then adopted (or, for
// a shared instance, copied into the viewed memory), so a failure leaves the instance unchanged.
template <typename T>
Vexa<T>& Vexa<T>::resize(int new_width, int new_height, int new_depth, int new_dim, int interpolation,
                         int border_condition, bool center) {
    if (!new_width || !new_height || !new_depth || !new_dim) return assign();
    const int args[4] = {new_width, new_height, new_depth, new_dim};
    const unsigned int current[4] = {width, height, depth, dim};
    unsigned int N[4];
    for (int a = 0; a < 4; ++a) N[a] = detail::resize_axis(args[a], current[a]);
    if (N[0] == width && N[1] == height && N[2] == depth && N[3] == dim) return *this;
    const bool any_zero = !N[0] || !N[1] || !N[2] || !N[3];
    if (interpolation == -1 && !any_zero && !is_empty() && detail::resize_count(N) == (unsigned long long)size()) {
        width = N[0]; height = N[1]; depth = N[2]; dim = N[3];
        return *this;
    }
    // A size that came out 0 makes the result empty, whatever the method.
    Vexa<T> res = !any_zero ? detail::resize_to(*this, N, interpolation, border_condition, center) : Vexa<T>();
    if (is_shared) return assign(res.data, res.width, res.height, res.depth, res.dim);
    return *this = std::move(res);
}

VEXA_EXACT_BEGIN

// Bicubic read with clamped coordinates: every neighbour lies inside the image.
template <typename T> float Vexa<T>::cubic_pix2d(float fx, float fy, int z, int v) const {
    const detail::cubic_taps tx = detail::cubic_taps_clamped(fx, width), ty = detail::cubic_taps_clamped(fy, height);
    const T* const slice = data + offset(0, 0, (unsigned int)z, (unsigned int)v);
    const std::size_t w = width;
    return detail::cubic_combine(tx, ty, [slice, w](long long i, long long j) { return (float)slice[(std::size_t)j * w + (std::size_t)i]; });
}

// Bicubic read in which neighbours outside the image in x or y read out_value.
template <typename T> float Vexa<T>::cubic_pix2d(float fx, float fy, int z, int v, T out_value) const {
    const float out = (float)out_value;
    detail::cubic_taps tx, ty;
    if (!detail::cubic_taps_outside(fx, width, tx) || !detail::cubic_taps_outside(fy, height, ty)) return out;
    const T* const slice = data + offset(0, 0, (unsigned int)z, (unsigned int)v);
    const unsigned int w = width, h = height;
    return detail::cubic_combine(tx, ty, [slice, w, h, out](long long i, long long j) {
        if (j < 0 || j >= (long long)h) return out;
        return detail::cubic_read(slice + (std::size_t)j * w, i, w, out);
    });
}

VEXA_EXACT_END

}  // namespace vexa_library

#include "../detail/end.h"
#endif
