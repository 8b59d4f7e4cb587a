// What the library may use of the machine it runs on: the vector instruction set of its kernels
// and the number of threads of its large work.
//
// The kernels (resizing, the display's pixel conversion, masked sprites) are compiled for every
// instruction set the compiler can target (SSE2, the x86-64 baseline, and AVX2 by a per-function
// target, without any -m flag), and each call uses the highest one the processor has.
// vexa::limit_simd lowers that ceiling for the whole process, for example to compare the levels
// or to rule out a processor's wider units; every level gives the same bytes.
//
// Large work (resizing, palette conversion without dithering, the display's pixel conversion,
// loading a large binary PGM or PPM) is split among threads, at most vexa::max_threads() of them;
// small work stays on the calling thread. Every thread count gives the same bytes.
#ifndef VEXA_IMAGE_CPU_H
#define VEXA_IMAGE_CPU_H

#include "../detail/begin.h"

#include "../detail/simd.h"

namespace vexa_library {
namespace vexa {

/// The vector instruction sets of the library's kernels, lowest first: plain (scalar loops),
/// sse2 (the x86-64 baseline), avx2. Every level gives the same bytes.
enum class simd : int { plain = 0, sse2 = 1, avx2 = 2 };

/// The level the library's kernels use for a call made now: the highest that is compiled in,
/// that the processor has and that limit_simd() allows.
/// @return the level
inline simd simd_level() { return (simd)detail::choose_level(); }

/// Holds every kernel to at most `level` from now on (simd::avx2, the default, allows all). It
/// may be called from any thread; a call already running keeps the level it chose.
/// @param level the highest level the kernels may use
inline void limit_simd(simd level) { detail::set_simd_ceiling((detail::simd_level)level); }

/// The process-wide number of threads the library's large work (resizing, palette conversion
/// without dithering, the display's pixel conversion, loading a large binary PGM or PPM,
/// parallel_for()) may use, the calling thread included: 0 (the default) means one per processor
/// the process may run on (sched_getaffinity), 1 runs everything on the calling thread. Set it from the program thread
/// between calls; a call reads it once, when it starts. Every thread count gives the same bytes.
/// @return a modifiable reference to the count
inline unsigned int& max_threads() {
    static unsigned int count = 0;
    return count;
}

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
