// What the resize methods share: the size rule, the stores of floating results, the step of the
// running positions and the shape of one separable pass. Their vector kernels, the row copies
// among them, are in resize_kernels.h.
#ifndef VEXA_TRANSFORM_RESIZE_COMMON_H
#define VEXA_TRANSFORM_RESIZE_COMMON_H

#include "../detail/begin.h"

#include <cstring>
#include <type_traits>

#include "../image/image.h"

namespace vexa_library {
namespace detail {

// One axis size after the percentage rule: a negative argument -p means p percent of the current
// size, with the product taken in 32-bit unsigned arithmetic and the division truncating.
// -INT_MIN is formed without signed overflow.
inline unsigned int resize_axis(int argument, unsigned int current) {
    if (argument >= 0) return (unsigned int)argument;
    const unsigned int percent = 0U - (unsigned int)argument;
    return percent * current / 100U;
}

// Stores a floating result into the pixel type: truncation toward zero, saturated at the range
// (NaN gives 0). The unsigned char version is written with comparisons the compiler can turn
// into vector min/max; it gives the same value as saturate_cast for every input.
template <typename T> inline T resize_store(float v) { return saturate_cast<T>(v); }
template <> inline unsigned char resize_store<unsigned char>(float v) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return (unsigned char)(int)v;
}

// Stores a result known to lie in [min, max] of values of the type (a linear combination with
// weights in [0, 1], or a clamped bicubic value). For unsigned char such a value lies in
// [0, 256) even after the float roundings, so the truncation alone gives the saturated value and
// the vector code needs no min/max; other types go through the saturation.
template <typename T> inline T resize_store_bounded(float v) { return resize_store<T>(v); }
template <> inline unsigned char resize_store_bounded<unsigned char>(float v) { return (unsigned char)(int)v; }

// The step of the running positions of linear and bicubic interpolation along one axis: corner
// alignment when a negative border condition enlarges the axis, S/N otherwise.
inline float resize_step(unsigned int S, unsigned int N, int border_condition) {
    if (border_condition < 0 && N > S) return (float)(S - 1) / (float)(N - 1);
    return (float)S / (float)N;
}

// Geometry of one separable pass: the pass runs along `axis`, whose elements are `inner` values
// apart; `outer` blocks of inner * S values are turned into blocks of inner * N values.
struct resize_pass_shape {
    std::size_t inner, outer;
    unsigned int S, N;
    unsigned int dims[4];  // dimensions of the pass's output
};

// The shape of a pass along `axis` from dimensions `in` to size N on that axis.
inline resize_pass_shape resize_pass(const unsigned int in[4], int axis, unsigned int N) {
    resize_pass_shape p;
    p.inner = 1; p.outer = 1;
    for (int a = 0; a < axis; ++a) p.inner *= in[a];
    for (int a = axis + 1; a < 4; ++a) p.outer *= in[a];
    p.S = in[axis]; p.N = N;
    for (int a = 0; a < 4; ++a) p.dims[a] = in[a];
    p.dims[axis] = N;
    return p;
}

// A zero-filled image of the given dimensions (assign rejects counts above 2^32 - 1).
template <typename T> inline Vexa<T> resize_zero_image(const unsigned int dims[4]) {
    Vexa<T> res(dims[0], dims[1], dims[2], dims[3]);
    res.fill(T(0));
    return res;
}

// An owned copy of the image's values (empty for an image without a buffer).
template <typename T> inline Vexa<T> resize_copy(const Vexa<T>& src) {
    Vexa<T> res;
    if (src.data) res.assign(src.data, src.width, src.height, src.depth, src.dim);
    return res;
}

// Whether every value of T converts to float and back unchanged, so that a weight-1 linear
// sample (1 * v + 0 * w) stores v itself and can be copied.
template <typename T> struct float_exact { static const bool value = false; };
template <> struct float_exact<unsigned char> { static const bool value = true; };

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
