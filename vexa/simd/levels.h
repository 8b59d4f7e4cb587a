// The vector levels: the instruction sets the library's kernels (and the editor's) are compiled
// for, which of them the processor has, and which one a call uses.
//
// Every kernel is written once, as a body against a set of primitives (simd/plain.h, sse2.h,
// ssse3.h, avx2.h), and compiled once per level (simd/instantiate.h); the level a call uses is
// chosen once, at its start, by vexa::simd_level(): the highest level that is compiled in, that
// the processor has, and that the ceiling set by vexa::limit_simd() allows. The ceiling lets a
// program (in practice the tests) hold the kernels to a lower level, so that each level can be
// compared with the plain one in the same binary, through the public functions. It is read
// relaxed: it is a setting, not a synchronisation.
//
// The levels above SSE2 are compiled by a target region (VEXA_SIMD_SSSE3_BEGIN/END,
// VEXA_SIMD_AVX2_BEGIN/END) whatever -m flags the program is built with, and run only when the
// processor has them; they are written without <immintrin.h>, whose declarations of every x86
// extension would cost each unit that includes the library about a third of a second.
#ifndef VEXA_SIMD_LEVELS_H
#define VEXA_SIMD_LEVELS_H

#include "../detail/begin.h"

#include <atomic>

#include "exact.h"

/// Whether the SSE2 set is compiled: wherever the compiler targets SSE2 (every x86-64 build).
#if defined(__SSE2__)
#define VEXA_SIMD_SSE2_COMPILED 1
#else
#define VEXA_SIMD_SSE2_COMPILED 0
#endif

/// Whether the SSSE3 and AVX2 sets are compiled: on x86 with GCC or clang, which compile a
/// function for an instruction set by a target attribute whatever -m flags the program is built
/// with.
#if VEXA_SIMD_SSE2_COMPILED && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VEXA_SIMD_AVX2_COMPILED 1
#else
#define VEXA_SIMD_AVX2_COMPILED 0
#endif

// The target regions: every function defined between BEGIN and END, lambdas included, is
// compiled for the level's instruction set. They go at namespace scope.
#if VEXA_SIMD_AVX2_COMPILED
#if defined(__clang__)
#define VEXA_SIMD_SSSE3_BEGIN _Pragma("clang attribute push(__attribute__((target(\"ssse3\"))), apply_to = function)")
#define VEXA_SIMD_SSSE3_END _Pragma("clang attribute pop")
#define VEXA_SIMD_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define VEXA_SIMD_AVX2_END _Pragma("clang attribute pop")
#else
#define VEXA_SIMD_SSSE3_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"ssse3\")")
#define VEXA_SIMD_SSSE3_END _Pragma("GCC pop_options")
#define VEXA_SIMD_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VEXA_SIMD_AVX2_END _Pragma("GCC pop_options")
#endif
#endif

// The levels as bits, for the set of levels a kernel body is compiled for (simd/instantiate.h).
#define VEXA_SIMD_PLAIN_BIT 1
#define VEXA_SIMD_SSE2_BIT 2
#define VEXA_SIMD_SSSE3_BIT 4
#define VEXA_SIMD_AVX2_BIT 8

// Keeps a kernel's small per-vector helper inline. GCC's -O3 may leave a lambda that a loop
// calls four times per step out of line (average -> 1500 ran 1.8x slower so), and the call then
// costs more than the work inside it.
#if defined(__GNUC__)
#define VEXA_SIMD_INLINE __attribute__((always_inline))
#else
#define VEXA_SIMD_INLINE
#endif

namespace vexa_library {
namespace vexa {

/// The vector instruction sets of the kernels, lowest first: plain (scalar loops), sse2 (the
/// x86-64 baseline), ssse3 (SSE2 with the byte shuffle), avx2. Every level gives the same bytes.
enum class simd : int { plain = 0, sse2 = 1, ssse3 = 2, avx2 = 3 };

}  // namespace vexa

namespace detail {

// The library's name for the levels inside its own code.
using simd_level = vexa::simd;

// The highest level the kernels may use; the default lets them use all they were compiled for.
inline std::atomic<int>& simd_ceiling() {
    static std::atomic<int> ceiling{(int)simd_level::avx2};
    return ceiling;
}

// Sets the ceiling (a test's switch between the paths).
inline void set_simd_ceiling(simd_level level) { simd_ceiling().store((int)level, std::memory_order_relaxed); }

#if VEXA_SIMD_AVX2_COMPILED
// Whether the processor the program runs on has AVX2, SSSE3 (each asked once).
inline bool cpu_has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
inline bool cpu_has_ssse3() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}
#endif

// The level a call's kernels use: compiled in, supported by the processor, allowed.
inline simd_level choose_level() {
    const int ceiling = simd_ceiling().load(std::memory_order_relaxed);
#if VEXA_SIMD_AVX2_COMPILED
    if (ceiling >= (int)simd_level::avx2 && cpu_has_avx2()) return simd_level::avx2;
    if (ceiling >= (int)simd_level::ssse3 && cpu_has_ssse3()) return simd_level::ssse3;
#endif
#if VEXA_SIMD_SSE2_COMPILED
    if (ceiling >= (int)simd_level::sse2) return simd_level::sse2;
#endif
    (void)ceiling;
    return simd_level::plain;
}

}  // namespace detail

namespace vexa {

/// The level the kernels use for a call made now: the highest that is compiled in, that the
/// processor has and that limit_simd() allows.
/// @return the level
inline simd simd_level() { return detail::choose_level(); }

/// Holds every kernel to at most `level` from now on (simd::avx2, the default, allows all). It
/// may be called from any thread; a call already running keeps the level it chose.
/// @param level the highest level the kernels may use
inline void limit_simd(simd level) { detail::set_simd_ceiling(level); }

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
