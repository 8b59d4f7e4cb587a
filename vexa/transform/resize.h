// Resizing and interpolation: get_resize, resize and cubic_pix2d of Vexa<T>.
//
// Every method works on the planar layout (x fastest, then y, z, channel). The floating methods
// (moving average, linear, bicubic) compute in single precision and store by truncation toward
// zero, saturated at the type's range so that no conversion is ever out of range. The separable
// methods run one pass per axis that changes, in the order x, y, z, channel (see
// resize_axis_order for the one exception); an unchanged axis reuses the previous stage as it is.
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

// The largest element count of an image (assign refuses more).
constexpr unsigned long long resize_max_values = 0xFFFFFFFFULL;

// The order of the separable passes of a resize from dimensions S to N, in `order` (the axes
// that change, first to last; returns their count). It is x, y, z, channel, unless an
// intermediate stage of that order would hold more than resize_max_values values (it grows an
// axis before it shrinks another: 20000x20000x1x3 to 40000x40000x1x2 would pass through
// 40000x40000x1x3); then the axes that shrink come first and those that grow last, each group
// in axis order, so that every stage holds at most as many values as the larger of the source
// and the result, and any result that an image can hold is made. Each pass stores its values in
// the pixel type, so the two orders can differ by the truncation between passes; the first
// order is the one of every resize whose stages fit. With `xy_sweep` (the method runs the x and
// y passes in one sweep when both change) the stage between those two never exists and is not
// counted.
inline int resize_axis_order(const unsigned int S[4], const unsigned int N[4], bool xy_sweep, int order[4]) {
    int count = 0;
    unsigned int stage[4] = {S[0], S[1], S[2], S[3]};
    bool fits = true;
    for (int a = 0; a < 4; ++a) {
        if (S[a] == N[a]) continue;
        order[count++] = a;
        stage[a] = N[a];
        if (a == 0 && xy_sweep && S[1] != N[1]) continue;
        unsigned long long values = 1;
        for (int b = 0; b < 4 && values <= resize_max_values; ++b) values *= stage[b];
        fits = fits && values <= resize_max_values;
    }
    if (fits) return count;
    count = 0;
    for (int a = 0; a < 4; ++a)
        if (N[a] < S[a]) order[count++] = a;
    for (int a = 0; a < 4; ++a)
        if (N[a] > S[a]) order[count++] = a;
    return count;
}

// The float kernels here are compiled without contraction into fused multiply-adds (see
// vexa/simd/exact.h); the dispatch and the integer methods stay outside that region, so that they
// inline as any other code does.
VEXA_EXACT_BEGIN

// Runs the separable passes of method 2 (average) or 3 (linear), a compile-time argument, over
// the axes that change size, in the order of resize_axis_order. A skipped axis leaves the
// current stage as it is; the first pass reads the instance itself. At least one axis changes
// when this is called. Where the x pass is followed by the y pass, one sweep does both.
// Each method has its own driver so that a call whose method is a constant (the usual
// get_resize(..., 3)) compiles only that method's kernels once the dispatch below is inlined
// into it.
template <int Interpolation, typename T>
Vexa<T> resize_separable(simd_level lv, const Vexa<T>& src, const unsigned int N[4], int border_condition) {
    static_assert(Interpolation == 2 || Interpolation == 3, "the separable methods are 2 and 3");
    const unsigned int S[4] = {src.width, src.height, src.depth, src.dim};
    // Linear interpolation sweeps x and y together unless y grows from a single row.
    const bool xy_sweep = Interpolation == 2 || src.height > 1;
    int order[4];
    const int passes = resize_axis_order(S, N, xy_sweep, order);
    Vexa<T> stage;
    const Vexa<T>* current = &src;
    for (int k = 0; k < passes; ++k) {
        const int axis = order[k];
        Vexa<T> next;
        if (xy_sweep && axis == 0 && k + 1 < passes && order[k + 1] == 1) {
            if constexpr (Interpolation == 2) next = resize_average_xy(lv, *current, N[0], N[1]);
            else next = resize_linear_xy(lv, *current, N[0], N[1], border_condition);
            ++k;
        } else {
            const unsigned int dims[4] = {current->width, current->height, current->depth, current->dim};
            const resize_pass_shape p = resize_pass(dims, axis, N[axis]);
            if constexpr (Interpolation == 2) next = resize_average_pass(lv, *current, p);
            else next = p.S == 1 ? resize_replicate_pass(*current, p) : resize_linear_pass(lv, *current, p, border_condition);
        }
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
        if (n > resize_max_values) return resize_max_values + 1;
    }
    return n;
}

// get_resize from sizes already converted (all at least 1): an unchanged size gives a copy; a
// result larger than an image can hold is refused with the size asked for, before any work;
// an empty instance gives a zero image; only then is the method read.
template <typename T>
Vexa<T> resize_to(const Vexa<T>& src, const unsigned int N[4], int interpolation, int border_condition, bool center) {
    if (N[0] == src.width && N[1] == src.height && N[2] == src.depth && N[3] == src.dim) return resize_copy(src);
    if (resize_count(N) > resize_max_values)
        throw VexaArgumentException("Vexa<%s>::assign() : Image size (%u,%u,%u,%u) exceeds 4294967295 elements.",
                                    vexa::type<T>::string(), N[0], N[1], N[2], N[3]);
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
