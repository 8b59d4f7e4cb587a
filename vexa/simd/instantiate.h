// Compiles one kernel body once per vector level: included, with no include guard, inside the
// namespace of a kernel family after
//
//   #define VEXA_SIMD_BODY "path/of/the/body.h"     (as an #include would name it from here)
//   #define VEXA_SIMD_LEVELS (VEXA_SIMD_PLAIN_BIT | VEXA_SIMD_SSE2_BIT | VEXA_SIMD_AVX2_BIT)
//
// (VEXA_SIMD_LEVELS may be left out: plain, SSE2 and AVX2, the levels most families have). For
// each level of the set that is compiled in, it opens a namespace of the level's name (plain,
// sse2, ssse3, avx2) in the level's target region, where V names the level's primitives and
// `level` is the tag of the level's kernels, and includes the body there; then it declares
// `levels`, the family's vexa::simd_tags, for vexa::run_levels. It undefines both macros.
//
// The body is compiled once per level from one source; each kernel takes the tag `level` as its
// first argument, so that run_levels' step finds the level's kernel by that argument.
//
// Included without VEXA_SIMD_BODY (as a header alone), it brings in the vector system.
#ifndef VEXA_SIMD_BODY
#include "simd.h"
#else

#ifndef VEXA_SIMD_LEVELS
#define VEXA_SIMD_LEVELS (VEXA_SIMD_PLAIN_BIT | VEXA_SIMD_SSE2_BIT | VEXA_SIMD_AVX2_BIT)
#endif

#if (VEXA_SIMD_LEVELS) & VEXA_SIMD_PLAIN_BIT
namespace plain {
using V = ::vexa_library::vexa::plain_vectors;
struct level {
    static constexpr ::vexa_library::vexa::simd value = ::vexa_library::vexa::simd::plain;
};
#include VEXA_SIMD_BODY
}  // namespace plain
#define VEXA_SIMD_TAG_PLAIN plain::level
#else
#define VEXA_SIMD_TAG_PLAIN void
#endif

#if VEXA_SIMD_SSE2_COMPILED && ((VEXA_SIMD_LEVELS) & VEXA_SIMD_SSE2_BIT)
namespace sse2 {
using V = ::vexa_library::vexa::sse2_vectors;
struct level {
    static constexpr ::vexa_library::vexa::simd value = ::vexa_library::vexa::simd::sse2;
};
#include VEXA_SIMD_BODY
}  // namespace sse2
#define VEXA_SIMD_TAG_SSE2 sse2::level
#else
#define VEXA_SIMD_TAG_SSE2 void
#endif

#if VEXA_SIMD_AVX2_COMPILED && ((VEXA_SIMD_LEVELS) & VEXA_SIMD_SSSE3_BIT)
VEXA_SIMD_SSSE3_BEGIN
namespace ssse3 {
using V = ::vexa_library::vexa::ssse3_vectors;
struct level {
    static constexpr ::vexa_library::vexa::simd value = ::vexa_library::vexa::simd::ssse3;
};
#include VEXA_SIMD_BODY
}  // namespace ssse3
VEXA_SIMD_SSSE3_END
#define VEXA_SIMD_TAG_SSSE3 ssse3::level
#else
#define VEXA_SIMD_TAG_SSSE3 void
#endif

#if VEXA_SIMD_AVX2_COMPILED && ((VEXA_SIMD_LEVELS) & VEXA_SIMD_AVX2_BIT)
VEXA_SIMD_AVX2_BEGIN
namespace avx2 {
using V = ::vexa_library::vexa::avx2_vectors;
struct level {
    static constexpr ::vexa_library::vexa::simd value = ::vexa_library::vexa::simd::avx2;
};
#include VEXA_SIMD_BODY
}  // namespace avx2
VEXA_SIMD_AVX2_END
#define VEXA_SIMD_TAG_AVX2 avx2::level
#else
#define VEXA_SIMD_TAG_AVX2 void
#endif

using levels = ::vexa_library::vexa::simd_tags<VEXA_SIMD_TAG_AVX2, VEXA_SIMD_TAG_SSSE3, VEXA_SIMD_TAG_SSE2,
                                               VEXA_SIMD_TAG_PLAIN>;

#undef VEXA_SIMD_TAG_PLAIN
#undef VEXA_SIMD_TAG_SSE2
#undef VEXA_SIMD_TAG_SSSE3
#undef VEXA_SIMD_TAG_AVX2
#undef VEXA_SIMD_LEVELS
#undef VEXA_SIMD_BODY
#endif
