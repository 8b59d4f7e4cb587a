// Arithmetic on the values of Vexa<T>: + - * / with a scalar or with an image of the same
// dimensions, their compound forms, and cut (clamping into a range).
//
// The one definition, for every pixel type: the result of a op b is computed in double (every
// value of every pixel type converts to double exactly, and so does every sum, difference and
// product of two 32-bit integers; a quotient of two such integers rounded to double never reaches
// the next integer), then stored into T:
// - integer types: truncated toward zero and saturated to the type's range; a division by zero
//   gives the type's largest value for a positive dividend, its lowest for a negative one and 0
//   for 0 (the infinite or undefined quotient saturated, NaN as 0). For unsigned char:
//   200 + 100 -> 255, 10 - 20 -> 0, 7 / 2 -> 3, 7 * 0.5 -> 3, 5 / 0 -> 255, 0 / 0 -> 0.
// - float: the double result rounded to float, which for a float operand is the float operation
//   itself (double holds more than twice float's precision), IEEE rules included: overflow gives
//   an infinity, 0 / 0 a NaN.
// - double: the double operation.
// The loops below are faster forms of this definition (integer arithmetic, tables) that give its
// values exactly; the tests check each against the definition.
#ifndef VEXA_IMAGE_ARITHMETIC_H
#define VEXA_IMAGE_ARITHMETIC_H

#include "../detail/begin.h"

#include <type_traits>

#include "../simd/exact.h"
#include "../simd/simd.h"
#include "../detail/threads.h"
#include "image.h"

namespace vexa_library {
namespace detail {

// The vector forms: saturated byte sums and differences, and the four float operations.
namespace arithmetic_kernels {
#define VEXA_SIMD_BODY "../detail/kernels/arithmetic.h"
#include "../simd/instantiate.h"
}  // namespace arithmetic_kernels

// The four operations, as template arguments.
enum arithmetic_operation { op_add = 0, op_sub = 1, op_mul = 2, op_div = 3 };

VEXA_EXACT_BEGIN

// The definition: a op b in double.
template <int Op> inline double arithmetic_double(double a, double b) {
    return Op == op_add ? a + b : Op == op_sub ? a - b : Op == op_mul ? a * b : a / b;
}

VEXA_EXACT_END

// The definition's store of a double result into T.
template <typename T> inline typename std::enable_if<std::is_integral<T>::value, T>::type arithmetic_store(double v) {
    return saturate_cast<T>(v);
}
template <typename T> inline typename std::enable_if<!std::is_integral<T>::value, T>::type arithmetic_store(double v) {
    return (T)v;
}

// a op b for two values of an integer type, in 64-bit integers: the definition's value. The
// operands are below 2^32 in magnitude, so no sum or difference overflows, nor a product of
// 32-bit signed values; the product of two unsigned ones, up to 2^64 - 2^33 + 1, is saturated in
// unsigned 64-bit arithmetic.
template <int Op, typename T> inline T integer_operation(T a, T b) {
    const long long x = a, y = b;
    long long r;
    if (Op == op_add) r = x + y;
    else if (Op == op_sub) r = x - y;
    else if (Op == op_mul && std::is_unsigned<T>::value) {
        const unsigned long long p = (unsigned long long)a * (unsigned long long)b;
        return p > (unsigned long long)vexa::type<T>::max() ? vexa::type<T>::max() : (T)p;
    } else if (Op == op_mul) r = x * y;
    else if (y == 0) r = x > 0 ? (long long)vexa::type<T>::max() : x < 0 ? (long long)vexa::type<T>::min() : 0;
    else r = x / y;  // truncates toward zero; -2^31 / -1 fits in 64 bits
    const long long lo = (long long)vexa::type<T>::min(), hi = (long long)vexa::type<T>::max();
    return (T)(r < lo ? lo : r > hi ? hi : r);
}

// a op b for two values of T.
template <int Op, typename T> inline typename std::enable_if<std::is_integral<T>::value, T>::type value_operation(T a, T b) {
    return integer_operation<Op>(a, b);
}
template <int Op, typename T> inline typename std::enable_if<!std::is_integral<T>::value, T>::type value_operation(T a, T b) {
    return arithmetic_store<T>(arithmetic_double<Op>((double)a, (double)b));
}

// Runs f(begin, end) over the n elements in parallel parts, with `work` 16ths of the thread
// pool's unit per element (cost::elements).
template <typename F> inline void for_elements(std::size_t n, const F& f, std::size_t work = 8) {
    parallel_for((n + 4095) / 4096, cost::elements(n, work), [&](std::size_t b0, std::size_t b1) {
        f(b0 * 4096, b1 * 4096 < n ? b1 * 4096 : n);
    });
}

// out[i] = a[i] op b[i] for i in [i, n) (out may be a or b), one element at a time.
template <int Op, typename T> void operation_loop(const T* a, const T* b, T* out, std::size_t i, std::size_t n) {
    for (; i < n; ++i) out[i] = value_operation<Op>(a[i], b[i]);
}

// out[i] = a[i] op b[i] over n elements (out may be a or b): byte sums and differences and every
// float operation through the vector kernels of the level lv, the rest element by element.
template <int Op, typename T> void image_operation(simd_level lv, const T* a, const T* b, T* out, std::size_t n) {
    for_elements(n, [=](std::size_t i0, std::size_t i1) {
        const std::integral_constant<int, Op> op;
        if constexpr (std::is_same<T, unsigned char>::value && (Op == op_add || Op == op_sub))
            vexa::run_levels<arithmetic_kernels::levels>(
                lv, i0, [&](auto tag, std::size_t i) { return byte_operation(tag, op, a, b, out, i, i1); });
        else if constexpr (std::is_same<T, float>::value)
            vexa::run_levels<arithmetic_kernels::levels>(
                lv, i0, [&](auto tag, std::size_t i) { return float_operation(tag, op, a, b, out, i, i1); });
        else
            operation_loop<Op>(a, b, out, i0, i1);
    }, (std::is_same<T, unsigned char>::value && Op <= op_sub) || std::is_same<T, float>::value ? 1 : 16);
}

// out[i] = a[i] op value over n elements. Byte images read a table of the 256 results; float
// images with a value that float holds exactly run the float operation, vector kernels included.
template <int Op, typename T> void scalar_operation(simd_level lv, const T* a, double value, T* out, std::size_t n) {
    if constexpr (std::is_same<T, unsigned char>::value) {
        T table[256];
        for (unsigned int k = 0; k < 256; ++k) table[k] = arithmetic_store<T>(arithmetic_double<Op>((double)k, value));
        for_elements(n, [&](std::size_t i0, std::size_t i1) {
            const T* const t = table;
            for (std::size_t i = i0; i < i1; ++i) out[i] = t[(unsigned int)a[i]];
        }, 4);
        return;
    }
    if constexpr (std::is_same<T, float>::value) {
        const float v = (float)value;
        if ((double)v == value) {
            for_elements(n, [=](std::size_t i0, std::size_t i1) {
                const std::integral_constant<int, Op> op;
                vexa::run_levels<arithmetic_kernels::levels>(
                    lv, i0, [&](auto tag, std::size_t i) { return float_scalar(tag, op, a, v, out, i, i1); });
            }, 1);
            return;
        }
    }
    for_elements(n, [=](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) out[i] = arithmetic_store<T>(arithmetic_double<Op>((double)a[i], value));
    });
}

// The check of an image operand: the same four dimensions as the instance.
template <typename T> void check_operand(const Vexa<T>& img, const Vexa<T>& other, const char* op) {
    if (img.width != other.width || img.height != other.height || img.depth != other.depth || img.dim != other.dim)
        throw VexaArgumentException(
            "Vexa<%s>::operator%s() : Instance image (%u,%u,%u,%u,%p) and argument image (%u,%u,%u,%u,%p) have "
            "different dimensions.",
            vexa::type<T>::string(), op, img.width, img.height, img.depth, img.dim, (void*)img.data, other.width,
            other.height, other.depth, other.dim, (void*)other.data);
}

template <int Op> inline const char* operator_name() {
    return Op == op_add ? "+=" : Op == op_sub ? "-=" : Op == op_mul ? "*=" : "/=";
}

template <int Op, typename T> Vexa<T>& compound(Vexa<T>& img, double value) {
    if (!img.is_empty()) scalar_operation<Op>(choose_level(), img.data, value, img.data, img.size());
    return img;
}
template <int Op, typename T> Vexa<T>& compound(Vexa<T>& img, const Vexa<T>& other) {
    if (img.is_empty()) return img;
    check_operand(img, other, operator_name<Op>());
    image_operation<Op>(choose_level(), img.data, other.data, img.data, img.size());
    return img;
}
template <int Op, typename T> Vexa<T> binary(const Vexa<T>& img, double value) {
    if (img.is_empty()) return Vexa<T>();
    Vexa<T> res(img.width, img.height, img.depth, img.dim);
    scalar_operation<Op>(choose_level(), img.data, value, res.data, img.size());
    return res;
}
template <int Op, typename T> Vexa<T> binary(const Vexa<T>& img, const Vexa<T>& other) {
    if (img.is_empty()) return Vexa<T>();
    check_operand(img, other, operator_name<Op>() );
    Vexa<T> res(img.width, img.height, img.depth, img.dim);
    image_operation<Op>(choose_level(), img.data, other.data, res.data, img.size());
    return res;
}

}  // namespace detail

template <typename T> Vexa<T>& Vexa<T>::operator+=(double value) { return detail::compound<detail::op_add>(*this, value); }
template <typename T> Vexa<T>& Vexa<T>::operator-=(double value) { return detail::compound<detail::op_sub>(*this, value); }
template <typename T> Vexa<T>& Vexa<T>::operator*=(double value) { return detail::compound<detail::op_mul>(*this, value); }
template <typename T> Vexa<T>& Vexa<T>::operator/=(double value) { return detail::compound<detail::op_div>(*this, value); }
template <typename T> Vexa<T>& Vexa<T>::operator+=(const Vexa& img) { return detail::compound<detail::op_add>(*this, img); }
template <typename T> Vexa<T>& Vexa<T>::operator-=(const Vexa& img) { return detail::compound<detail::op_sub>(*this, img); }
template <typename T> Vexa<T>& Vexa<T>::operator*=(const Vexa& img) { return detail::compound<detail::op_mul>(*this, img); }
template <typename T> Vexa<T>& Vexa<T>::operator/=(const Vexa& img) { return detail::compound<detail::op_div>(*this, img); }
template <typename T> Vexa<T> Vexa<T>::operator+(double value) const { return detail::binary<detail::op_add>(*this, value); }
template <typename T> Vexa<T> Vexa<T>::operator-(double value) const { return detail::binary<detail::op_sub>(*this, value); }
template <typename T> Vexa<T> Vexa<T>::operator*(double value) const { return detail::binary<detail::op_mul>(*this, value); }
template <typename T> Vexa<T> Vexa<T>::operator/(double value) const { return detail::binary<detail::op_div>(*this, value); }
template <typename T> Vexa<T> Vexa<T>::operator+(const Vexa& img) const { return detail::binary<detail::op_add>(*this, img); }
template <typename T> Vexa<T> Vexa<T>::operator-(const Vexa& img) const { return detail::binary<detail::op_sub>(*this, img); }
template <typename T> Vexa<T> Vexa<T>::operator*(const Vexa& img) const { return detail::binary<detail::op_mul>(*this, img); }
template <typename T> Vexa<T> Vexa<T>::operator/(const Vexa& img) const { return detail::binary<detail::op_div>(*this, img); }

template <typename T> Vexa<T>& Vexa<T>::cut(const T& lo, const T& hi) {
    if (is_empty()) return *this;
    if (hi < lo)
        throw VexaArgumentException("Vexa<%s>::cut() : Invalid range [%g,%g] specified.", vexa::type<T>::string(),
                                    (double)lo, (double)hi);
    T* const p = data;
    const T a = lo, b = hi;
    detail::for_elements(size(), [=](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) {
            const T v = p[i];
            p[i] = v < a ? a : v > b ? b : v;
        }
    });
    return *this;
}

template <typename T> Vexa<T> Vexa<T>::get_cut(const T& lo, const T& hi) const {
    Vexa res;
    if (!is_empty()) res.assign(data, width, height, depth, dim);
    res.cut(lo, hi);
    return res;
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
