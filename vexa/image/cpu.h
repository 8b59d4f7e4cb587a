// What the library may use of the machine it runs on: the vector instruction set of its kernels
// and the number of threads of its large work.
//
// The kernels (resizing, the display's pixel conversion, masked sprites, the split of RGB files)
// are compiled for every instruction set the compiler can target (SSE2, the x86-64 baseline, and
// SSSE3 and AVX2 by a per-function target, without any -m flag), and each call uses the highest
// one the processor has: vexa::simd, vexa::simd_level() and vexa::limit_simd() are in
// simd/levels.h, the vector system in simd/simd.h. Every level gives the same bytes.
//
// Large work (resizing, palette conversion without dithering, the display's pixel conversion,
// loading a large binary PGM or PPM) is split among threads, at most vexa::max_threads() of them;
// small work stays on the calling thread. Every thread count gives the same bytes.
#ifndef VEXA_IMAGE_CPU_H
#define VEXA_IMAGE_CPU_H

#include "../detail/begin.h"

#include "../simd/levels.h"

namespace vexa_library {
namespace vexa {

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
