// Which vector instruction sets the library's kernels may use.
//
// Every vector kernel has a plain C++ twin that gives the same bytes; the vector forms are taken
// when the compiler targets them (SSE2 is the x86-64 baseline). The ceiling below lets a program
// (in practice the tests) hold the kernels to a lower level, so that each path can be compared
// with the plain one in the same binary. It is read once per kernel call, relaxed: it is a
// setting, not a synchronisation.
#ifndef VEXA_DETAIL_SIMD_H
#define VEXA_DETAIL_SIMD_H

#include <atomic>

namespace vexa_library {
namespace detail {

// The levels, lowest first.
enum class simd_level : int { plain = 0, sse2 = 1, avx2 = 2 };

// The highest level the kernels may use; the default lets them use all they were compiled for.
inline std::atomic<int>& simd_ceiling() {
    static std::atomic<int> ceiling{(int)simd_level::avx2};
    return ceiling;
}

// Sets the ceiling (a test's switch between the paths).
inline void set_simd_ceiling(simd_level level) { simd_ceiling().store((int)level, std::memory_order_relaxed); }

// Whether the SSE2 forms are compiled in and allowed.
inline bool use_sse2() {
#if defined(__SSE2__)
    return simd_ceiling().load(std::memory_order_relaxed) >= (int)simd_level::sse2;
#else
    return false;
#endif
}

// Whether the processor the program runs on has AVX2 (asked once). The AVX2 forms are compiled
// for it with a target attribute, whatever -m flags the program was built with, and are only
// called when this says so.
inline bool cpu_has_avx2() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

// Whether the AVX2 forms are compiled in, allowed and supported by the processor.
inline bool use_avx2() {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    return simd_ceiling().load(std::memory_order_relaxed) >= (int)simd_level::avx2 && cpu_has_avx2();
#else
    return false;
#endif
}

}  // namespace detail
}  // namespace vexa_library

#endif
