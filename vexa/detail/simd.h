// Which vector instruction sets the library's kernels may use.
//
// Every kernel is written once against the primitives of detail/vector.h and compiled for each
// set; the level a call uses is chosen once, at its start, by choose_level(): the highest set that
// is compiled in, that the processor has, and that the ceiling allows. The ceiling lets a program
// (in practice the tests) hold the kernels to a lower level, so that each level can be compared
// with the plain one in the same binary, through the public functions. It is read relaxed: it is
// a setting, not a synchronisation. The public face of these is vexa::simd_level() and
// vexa::limit_simd() (image/cpu.h).
#ifndef VEXA_DETAIL_SIMD_H
#define VEXA_DETAIL_SIMD_H

#include <atomic>

// Whether the AVX2 forms are compiled: on x86 with GCC or clang, which compile a function for
// AVX2 by a target attribute whatever -m flags the program is built with.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VEXA_DETAIL_AVX2_COMPILED 1
#else
#define VEXA_DETAIL_AVX2_COMPILED 0
#endif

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

// Whether the processor the program runs on has AVX2 (asked once).
inline bool cpu_has_avx2() {
#if VEXA_DETAIL_AVX2_COMPILED
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

// The level a call's kernels use: compiled in, supported by the processor, allowed.
inline simd_level choose_level() {
    const int ceiling = simd_ceiling().load(std::memory_order_relaxed);
#if VEXA_DETAIL_AVX2_COMPILED
    if (ceiling >= (int)simd_level::avx2 && cpu_has_avx2()) return simd_level::avx2;
#endif
#if defined(__SSE2__)
    if (ceiling >= (int)simd_level::sse2) return simd_level::sse2;
#endif
    (void)ceiling;
    return simd_level::plain;
}

// Whether the SSE2 forms are compiled in and allowed.
inline bool use_sse2() { return choose_level() >= simd_level::sse2; }

// Whether the AVX2 forms are compiled in, allowed and supported by the processor.
inline bool use_avx2() { return choose_level() >= simd_level::avx2; }

}  // namespace detail
}  // namespace vexa_library

#endif
