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

// An angle in degrees reduced into [0, 360): the exact remainder of a division by 360, plus 360
// when it is negative (rounded, and 0 if that rounds to 360).
inline double degrees_in_turn(double degrees) {
    double a = __builtin_fmod(degrees, 360.0);
    if (a < 0.0) a += 360.0;
    return a >= 360.0 ? 0.0 : a;
}

// The sine and cosine of an angle in degrees, reduced into [0, 360) first; exactly 0 and +-1 at the
// multiples of 90. The argument passes through an empty asm statement so that no compiler folds
// the call at compile time with a library of its own, whose last bit could differ from the
// run-time one: a constant angle and a variable one then give the same results.
inline void sin_cos_degrees(double degrees, double& s, double& c) {
    const double a = degrees_in_turn(degrees);
    if (a == 0.0 || a == 90.0 || a == 180.0 || a == 270.0) {
        const int q = (int)(a / 90.0);
        s = q == 1 ? 1.0 : q == 3 ? -1.0 : 0.0;
        c = q == 0 ? 1.0 : q == 2 ? -1.0 : 0.0;
        return;
    }
    double radians = a * (3.14159265358979323846 / 180.0);
    __asm__("" : "+m"(radians));
    s = __builtin_sin(radians);
    c = __builtin_cos(radians);
}

}  // namespace detail
}  // namespace vexa_library

#endif
