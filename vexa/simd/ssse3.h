// The SSSE3 set of vector primitives: the SSE2 set and the byte shuffle within 16-byte lanes
// (pshufb), compiled by a target region whatever -m flags the program is built with and run only
// when the processor has SSSE3. Kernels that need no byte shuffle have no SSSE3 form: at this
// level they run their SSE2 one.
#ifndef VEXA_SIMD_SSSE3_H
#define VEXA_SIMD_SSSE3_H

#include "../detail/begin.h"

#include "sse2.h"

#if VEXA_SIMD_AVX2_COMPILED
namespace vexa_library {
namespace detail {
typedef char ssse3_c16 __attribute__((vector_size(16)));
}  // namespace detail

namespace vexa {

VEXA_SIMD_SSSE3_BEGIN
/// The SSSE3 vector primitives: those of sse2_vectors and shuffle_lanes, the byte shuffle within
/// each 16-byte lane (listed in vexa/simd/sse2.h).
struct ssse3_vectors : sse2_vectors {
    /// @cond
    static constexpr simd level = simd::ssse3;
    static VEXA_SIMD_INLINE u shuffle_lanes(u v, u order) {
        return (u)__builtin_ia32_pshufb128((detail::ssse3_c16)v, (detail::ssse3_c16)order);
    }
    /// @endcond
};
VEXA_SIMD_SSSE3_END

}  // namespace vexa
}  // namespace vexa_library
#endif

#include "../detail/end.h"
#endif
