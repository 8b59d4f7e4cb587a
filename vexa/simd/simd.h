// The vector system: the one way the library's kernels, and a program's own, are written for
// every instruction set and run at the level chosen for a call.
//
// - simd/levels.h: the levels (vexa::simd: plain, sse2, ssse3, avx2), the processor checks, the
//   level a call uses (vexa::simd_level(), bounded by vexa::limit_simd()) and one target region
//   per level above SSE2 (VEXA_SIMD_SSSE3_BEGIN/END, VEXA_SIMD_AVX2_BEGIN/END);
// - simd/plain.h, sse2.h, ssse3.h, avx2.h: one set of primitives per level (vexa::plain_vectors,
//   sse2_vectors, ssse3_vectors, avx2_vectors). The plain set is the definition of every primitive
//   the sets share, and sse2.h defines the integer-lane group that only the vector sets have;
//   every set does, lane by lane, what the definition does, so every level gives the same bytes;
// - simd/instantiate.h: a kernel body, written once against a set `V`, compiled once per level
//   inside a family's namespace, with the family's levels for dispatch;
// - simd/dispatch.h: vexa::run_levels, which runs a row through the chosen level's kernel and the
//   lower levels' after it;
// - simd/exact.h: VEXA_EXACT_BEGIN/END, the regions without contraction of a * b + c into a fused
//   multiply-add, which every float kernel sits in.
//
// A family, in outline (the library's are in transform/resize_kernels.h, display/render.h,
// draw/sprite.h and io/samples.h, with their bodies in vexa/detail/kernels/):
//
//   VEXA_EXACT_BEGIN
//   namespace halve_kernels {
//   #define VEXA_SIMD_BODY "my_halve_body.h"   // size_t halve(level, const T*, T*, size_t i, size_t n)
//   #include <vexa/simd/instantiate.h>
//   }
//   void halve(const T* s, T* o, std::size_t n) {
//       vexa::run_levels<halve_kernels::levels>(vexa::simd_level(), std::size_t(0),
//                                               [&](auto tag, std::size_t i) { return halve(tag, s, o, i, n); });
//   }
//   VEXA_EXACT_END
#ifndef VEXA_SIMD_SIMD_H
#define VEXA_SIMD_SIMD_H

#include "../detail/begin.h"

#include "levels.h"
#include "exact.h"
#include "plain.h"
#include "sse2.h"
#include "ssse3.h"
#include "avx2.h"
#include "dispatch.h"

#include "../detail/end.h"
#endif
