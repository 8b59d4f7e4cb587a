// The few floating-point functions the library calls, as the compilers' built-in functions rather
// than through <cmath>. That header declares the whole math library, C++17's special functions
// included, and cost every unit that includes the library about a tenth of a second to compile
// for five calls. The built-ins are the same functions with the same results (GCC and clang, the
// library's compilers, define them all), and the type-generic classifications classify their
// argument in its own type, as the overloads of <cmath> do.
#ifndef VEXA_DETAIL_MATH_H
#define VEXA_DETAIL_MATH_H

namespace vexa_library {
namespace detail {

inline float abs_of(float v) { return __builtin_fabsf(v); }
inline double abs_of(double v) { return __builtin_fabs(v); }
inline double sqrt_of(double v) { return __builtin_sqrt(v); }
inline double floor_of(double v) { return __builtin_floor(v); }
inline bool is_finite(float v) { return __builtin_isfinite(v); }
inline bool is_finite(double v) { return __builtin_isfinite(v); }
inline bool is_normal(float v) { return __builtin_isnormal(v); }

}  // namespace detail
}  // namespace vexa_library

#endif
