// How the Blobs Editor's own kernels are compiled: exact float arithmetic whatever the flags, and
// small per-vector helpers kept inline.
#ifndef BLOB_EDITOR_BLOB_BUILD_H
#define BLOB_EDITOR_BLOB_BUILD_H

// The field is exact to the bit whatever flags the editor is built with: code between
// BLOB_EXACT_BEGIN and BLOB_EXACT_END is compiled without contraction of a*b + c into a fused
// multiply-add (one rounding instead of two). clang honours its own pragma; GCC ignores the
// standard one, so the region gives its functions the option -ffp-contract=off (GCC then does not
// inline them into functions without it: regions hold whole kernels with their helpers).
#if defined(__clang__)
#define BLOB_EXACT_BEGIN _Pragma("float_control(push)") _Pragma("clang fp contract(off)")
#define BLOB_EXACT_END _Pragma("float_control(pop)")
#elif defined(__GNUC__)
#define BLOB_EXACT_BEGIN _Pragma("GCC push_options") _Pragma("GCC optimize(\"fp-contract=off\")")
#define BLOB_EXACT_END _Pragma("GCC pop_options")
#else
#define BLOB_EXACT_BEGIN
#define BLOB_EXACT_END
#endif

// Keeps a kernel's per-vector lambda inline (GCC's -O3 may leave one out of line, and the call
// then costs more than the work inside it).
#if defined(__GNUC__)
#define BLOB_INLINE __attribute__((always_inline))
#else
#define BLOB_INLINE
#endif

#endif
