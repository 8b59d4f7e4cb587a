// The one way a kernel family runs a row at the level chosen for its call: the chosen level's
// kernel first, then every lower level the family has, each from where the one above stopped, the
// plain level (when the family has one) last.
#ifndef VEXA_SIMD_DISPATCH_H
#define VEXA_SIMD_DISPATCH_H

#include "../detail/begin.h"

#include <type_traits>

#include "levels.h"

namespace vexa_library {
namespace vexa {

/// The levels of one kernel family, as simd/instantiate.h declares them: each one the tag of
/// the family's kernels at that level, or void where the family has no kernels at that level (not
/// compiled, or not written for it).
template <typename Avx2, typename Ssse3, typename Sse2, typename Plain> struct simd_tags {
    /// The tag of the AVX2 kernels, or void.
    using avx2 = Avx2;
    /// The tag of the SSSE3 kernels, or void.
    using ssse3 = Ssse3;
    /// The tag of the SSE2 kernels, or void.
    using sse2 = Sse2;
    /// The tag of the plain kernels, or void.
    using plain = Plain;
};

}  // namespace vexa

namespace detail {

// The level of a family's tag as an int, or -1 for a level the family does not have (void).
template <typename Tag> inline constexpr int simd_tag_level = (int)Tag::value;
template <> inline constexpr int simd_tag_level<void> = -1;

}  // namespace detail

namespace vexa {

/// Runs one row of a kernel family at `level`: step(tag, i) for the tag of every level of
/// `Levels` (a simd_tags) that is at most `level`, highest first, each from the index where the one
/// above stopped. step calls the family's kernel of the level whose tag it is given (found by its
/// first argument, the tag) from index i and returns where that kernel stopped; a vector
/// kernel stops at its last whole vector and the plain kernel finishes the row. Levels above
/// Highest are not even compiled: a family whose vector forms do nothing for some pixel type
/// passes simd::plain there.
/// @param level the level chosen for the call (vexa::simd_level() at its start)
/// @param i the index the row starts at
/// @param step the call of one level's kernel
/// @return where the last kernel stopped
template <typename Levels, simd Highest = simd::avx2, typename Index, typename Step>
VEXA_SIMD_INLINE inline Index run_levels(simd level, Index i, Step step) {
    // One block per level, highest first: compiled where the family has the level and it is at
    // most Highest, run where it is at most `level`.
    using A = typename Levels::avx2;
    using S3 = typename Levels::ssse3;
    using S2 = typename Levels::sse2;
    using P = typename Levels::plain;
    constexpr int highest = (int)Highest;
    if constexpr (detail::simd_tag_level<A> >= 0 && detail::simd_tag_level<A> <= highest) {
        if ((int)level >= detail::simd_tag_level<A>) i = step(A(), i);
    }
    if constexpr (detail::simd_tag_level<S3> >= 0 && detail::simd_tag_level<S3> <= highest) {
        if ((int)level >= detail::simd_tag_level<S3>) i = step(S3(), i);
    }
    if constexpr (detail::simd_tag_level<S2> >= 0 && detail::simd_tag_level<S2> <= highest) {
        if ((int)level >= detail::simd_tag_level<S2>) i = step(S2(), i);
    }
    if constexpr (detail::simd_tag_level<P> >= 0 && detail::simd_tag_level<P> <= highest) i = step(P(), i);
    (void)level;
    return i;
}

}  // namespace vexa
}  // namespace vexa_library

#include "../detail/end.h"
#endif
