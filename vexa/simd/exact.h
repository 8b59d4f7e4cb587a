// Exact floating-point arithmetic whatever flags the user compiles with.
//
// The library's float results are defined to the bit by the order of their operations, and a
// compiler that fuses a*b + c into one fused multiply-add (one rounding instead of two) changes
// them. GCC does so by default in C++ whenever the target has FMA (-march=haswell, -march=native),
// whatever the dialect, and clang does so within one expression. Code between
// VEXA_EXACT_BEGIN and VEXA_EXACT_END is compiled without contraction:
// - clang honours its own pragma, saved and restored around the region (except under
//   -ffp-contract=fast, which tells it to ignore the pragma; -ffp-contract=fast-honor-pragmas
//   is the form that keeps it);
// - GCC ignores the standard FP_CONTRACT pragma, so the region gives its functions the
//   optimisation option -ffp-contract=off. GCC does not inline a function with other optimisation
//   options into one without them, so a region holds whole kernels with their helpers, never small
//   accessors that user code calls in its own loops; the region's functions inline into each other
//   and the rest of the library inlines into them.
// The regions go at namespace scope around function definitions (neither compiler accepts them
// inside a class body), after the standard headers. GCC's own expansion of an unsigned-to-float
// conversion may still use an FMA (high half * 65536 + low half): that product is exact, so the
// result is the correctly rounded conversion either way.
#ifndef VEXA_SIMD_EXACT_H
#define VEXA_SIMD_EXACT_H

#include "../detail/begin.h"

#if defined(__clang__)
#define VEXA_EXACT_BEGIN _Pragma("float_control(push)") _Pragma("clang fp contract(off)")
#define VEXA_EXACT_END _Pragma("float_control(pop)")
#elif defined(__GNUC__)
#define VEXA_EXACT_BEGIN _Pragma("GCC push_options") _Pragma("GCC optimize(\"fp-contract=off\")")
#define VEXA_EXACT_END _Pragma("GCC pop_options")
#else
#define VEXA_EXACT_BEGIN
#define VEXA_EXACT_END
#endif

#include "../detail/end.h"
#endif
