// Opened at the top of every library header (inside its include guard), closed by end.h at its
// bottom. Together they count how deep the library's own headers are nested, so that the
// outermost one, whichever a user included, can finish the library when it closes: see end.h.
// No include guard: this file is meant to be read once per header.

// A dialect before C++17 gets one error that says so, and the compilation stops there: after an
// #error alone, GCC and clang would go on through the library's C++17 code and bury it under a
// cascade of unrelated errors (C++11) or compile it with extension warnings (C++14). A missing
// header is fatal to both, so the include below ends the compilation.
#if __cplusplus < 201703L
#error "vexa needs C++17 or later: compile with -std=c++17 (or gnu++17, c++20, ...)"
#include <vexa: compilation stopped, the library needs C++17>
#endif
#if !defined(VEXA_DETAIL_DEPTH_1)
#define VEXA_DETAIL_DEPTH_1
#elif !defined(VEXA_DETAIL_DEPTH_2)
#define VEXA_DETAIL_DEPTH_2
#elif !defined(VEXA_DETAIL_DEPTH_3)
#define VEXA_DETAIL_DEPTH_3
#elif !defined(VEXA_DETAIL_DEPTH_4)
#define VEXA_DETAIL_DEPTH_4
#elif !defined(VEXA_DETAIL_DEPTH_5)
#define VEXA_DETAIL_DEPTH_5
#elif !defined(VEXA_DETAIL_DEPTH_6)
#define VEXA_DETAIL_DEPTH_6
#elif !defined(VEXA_DETAIL_DEPTH_7)
#define VEXA_DETAIL_DEPTH_7
#elif !defined(VEXA_DETAIL_DEPTH_8)
#define VEXA_DETAIL_DEPTH_8
#elif !defined(VEXA_DETAIL_DEPTH_9)
#define VEXA_DETAIL_DEPTH_9
#elif !defined(VEXA_DETAIL_DEPTH_10)
#define VEXA_DETAIL_DEPTH_10
#elif !defined(VEXA_DETAIL_DEPTH_11)
#define VEXA_DETAIL_DEPTH_11
#elif !defined(VEXA_DETAIL_DEPTH_12)
#define VEXA_DETAIL_DEPTH_12
#elif !defined(VEXA_DETAIL_DEPTH_13)
#define VEXA_DETAIL_DEPTH_13
#elif !defined(VEXA_DETAIL_DEPTH_14)
#define VEXA_DETAIL_DEPTH_14
#elif !defined(VEXA_DETAIL_DEPTH_15)
#define VEXA_DETAIL_DEPTH_15
#elif !defined(VEXA_DETAIL_DEPTH_16)
#define VEXA_DETAIL_DEPTH_16
#else
#error "vexa: library headers nested deeper than vexa/detail/begin.h counts; add levels there"
#endif

// Said once per translation unit, not once per library header.
#if defined(__FAST_MATH__) && !defined(VEXA_DETAIL_FAST_MATH_REFUSED)
#define VEXA_DETAIL_FAST_MATH_REFUSED
#error "vexa: -ffast-math (or -Ofast) is not supported: the library's results are exact to the bit, and fast-math lets the compiler reorder, fuse and approximate floating-point operations and assume no NaN or infinity, which changes them"
#endif
