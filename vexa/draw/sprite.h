// Drawing images into images, with opacity and masks.
//
// draw_image is the library's only blitting primitive: text, fonts, resizing without
// interpolation, volume projections and the dialog all place images with it. Both forms clip the
// sprite to the instance along all four axes, work from a private copy when the sprite or the
// mask shares memory with the instance, and check everything before writing a single pixel.
#ifndef VEXA_DRAW_SPRITE_H
#define VEXA_DRAW_SPRITE_H

#include "../detail/begin.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "../simd/exact.h"
#include "../detail/math.h"
#include "../simd/simd.h"
#include "../image/image.h"
#include "../image/paste.h"

namespace vexa_library {

// No contraction of the float arithmetic below into fused multiply-adds (see simd/exact.h).
VEXA_EXACT_BEGIN
namespace detail {

// The clipped box of one draw: per axis (x, y, z, channel) the drawn length, the first
// destination index and the first source index.
struct draw_region {
    unsigned int length[4];
    unsigned int dst[4];
    unsigned int src[4];
};

// Clips a sprite of the given shape at (x0, y0, z0, c0) against the instance's shape.
template <typename T, typename S>
inline bool clip_sprite(const Vexa<T>& target, const Vexa<S>& sprite, int x0, int y0, int z0, int c0,
                        draw_region& r) {
    return clip_axis(x0, sprite.width, target.width, r.length[0], r.dst[0], r.src[0]) &&
           clip_axis(y0, sprite.height, target.height, r.length[1], r.dst[1], r.src[1]) &&
           clip_axis(z0, sprite.depth, target.depth, r.length[2], r.dst[2], r.src[2]) &&
           clip_axis(c0, sprite.dim, target.dim, r.length[3], r.dst[3], r.src[3]);
}

// Visits the clipped rows channel by channel, then slice by slice, then row by row, handing the
// row function the destination row, the source row and the source row's spatial offset (the same
// position in channel 0, which is where a mask of the sprite's shape is read).
template <typename T, typename S, typename RowFunction>
inline void draw_rows(Vexa<T>& target, const Vexa<S>& sprite, const draw_region& r, RowFunction&& row) {
    for (unsigned int c = 0; c < r.length[3]; ++c)
        for (unsigned int z = 0; z < r.length[2]; ++z)
            for (unsigned int y = 0; y < r.length[1]; ++y) {
                T* const d = target.ptr(r.dst[0], r.dst[1] + y, r.dst[2] + z, r.dst[3] + c);
                const S* const s = sprite.ptr(r.src[0], r.src[1] + y, r.src[2] + z, r.src[3] + c);
                row(d, s, sprite.offset(r.src[0], r.src[1] + y, r.src[2] + z, 0));
            }
}

// Whether two images' buffers share any byte.
template <typename T, typename S> inline bool buffers_overlap(const Vexa<T>& a, const Vexa<S>& b) {
    return ranges_overlap(a.data, (std::size_t)a.size() * sizeof(T), b.data, (std::size_t)b.size() * sizeof(S));
}

// The checks both draw_image forms begin with: false when the instance is empty (nothing to do,
// no argument looked at); an empty sprite throws.
template <typename T, typename S> inline bool can_draw(const Vexa<T>& target, const Vexa<S>& sprite) {
    if (target.is_empty()) return false;
    if (sprite.is_empty())
        throw VexaArgumentException("Vexa<%s>::draw_image() : Specified sprite image (%u,%u,%u,%u,%p) is empty.",
                                    vexa::type<T>::string(), sprite.width, sprite.height, sprite.depth, sprite.dim,
                                    (void*)sprite.data);
    return true;
}

// The image to read from: img itself, or, when its buffer overlaps the target's, an owned copy
// made in `copy` (drawing from the target's own memory would read pixels already overwritten).
template <typename T, typename S>
inline const Vexa<S>& apart_from(const Vexa<T>& target, const Vexa<S>& img, Vexa<S>& copy) {
    if (!buffers_overlap(target, img)) return img;
    copy.assign(img.data, img.width, img.height, img.depth, img.dim);
    return copy;
}

// Whether a pixel value's magnitude is below 2^29, so that its product with any float is exact in
// double. Always true for bytes; false for floating types, which the masked shortcuts skip.
template <typename V> inline bool exact_in_products(V v) {
    if (!std::is_integral<V>::value) return false;
    if (std::is_unsigned<V>::value) return (unsigned long long)v < 536870912ULL;
    return (long long)v < 536870912LL && (long long)v > -536870912LL;
}

// Whether eight mask values are all 0 (or the opacity is 0) over eight destination values that
// all pass exact_in_products: the masked form then keeps all eight. For unsigned values the OR
// of the eight is below 2^29 exactly when each one is.
template <typename M, typename T> inline bool zero_run8(const M* m, const T* d, bool zero_opacity) {
    if constexpr (std::is_integral<M>::value && std::is_integral<T>::value) {
        if (!zero_opacity && (m[0] | m[1] | m[2] | m[3] | m[4] | m[5] | m[6] | m[7]) != 0) return false;
        if constexpr (std::is_unsigned<T>::value) {
            return (unsigned long long)(d[0] | d[1] | d[2] | d[3] | d[4] | d[5] | d[6] | d[7]) < 536870912ULL;
        } else {
            for (int k = 0; k < 8; ++k)
                if (!exact_in_products(d[k])) return false;
            return true;
        }
    } else {
        (void)m; (void)d; (void)zero_opacity;
        return false;
    }
}

// The masked draw's vector kernels, once per vector level: SSE2 and AVX2 (the plain level is the
// masked draw's own per-pixel loop).
namespace sprite_kernels {
#define VEXA_SIMD_BODY "../detail/kernels/sprite.h"
#define VEXA_SIMD_LEVELS (VEXA_SIMD_SSE2_BIT | VEXA_SIMD_AVX2_BIT)
#include "../simd/instantiate.h"
}  // namespace sprite_kernels

}  // namespace detail

// Plain form: a global opacity. The opaque case copies whole rows and does no arithmetic, so it
// is bit-exact for every pixel type; the other cases blend in double and truncate toward zero.
template <typename T>
Vexa<T>& Vexa<T>::draw_image(const Vexa<T>& sprite, int x0, int y0, int z0, int c0, float opacity) {
    if (!detail::can_draw(*this, sprite)) return *this;
    Vexa<T> sprite_copy;
    const Vexa<T>& src = detail::apart_from(*this, sprite, sprite_copy);
    detail::draw_region r;
    if (!detail::clip_sprite(*this, src, x0, y0, z0, c0, r)) return *this;
    const std::size_t row_bytes = (std::size_t)r.length[0] * sizeof(T);
    if (opacity >= 1) {
        detail::draw_rows(*this, src, r, [row_bytes](T* d, const T* s, std::size_t) {
            std::memcpy((void*)d, (const void*)s, row_bytes);
        });
        return *this;
    }
    const float a = detail::abs_of(opacity), c = 1.0f - std::max(opacity, 0.0f);
    const double da = a, dc = c;
    const unsigned int n = r.length[0];
    detail::draw_rows(*this, src, r, [n, da, dc](T* d, const T* s, std::size_t) {
        for (unsigned int i = 0; i < n; ++i) d[i] = detail::cast_value<T>((double)d[i] * dc + da * (double)s[i]);
    });
    return *this;
}

// Masked form: the first channel of mask weights every channel of the sprite; a mask value of
// mask_max (with opacity 1) copies the sprite pixel and 0 keeps the destination.
// (Documented at its declaration in vexa/image/image.h; the reference cannot match a member
// template defined out of class with it, so the definition is kept out of the reference.)
/// @cond
template <typename T>
template <typename S, typename M>
Vexa<T>& Vexa<T>::draw_image(const Vexa<S>& sprite, const Vexa<M>& mask, int x0, int y0, int z0, int c0,
                             float mask_max, float opacity) {
    if (!detail::can_draw(*this, sprite)) return *this;
    if (mask.is_empty())
        throw VexaArgumentException("Vexa<%s>::draw_image() : Specified mask image (%u,%u,%u,%u,%p) is empty.",
                                    vexa::type<T>::string(), mask.width, mask.height, mask.depth, mask.dim,
                                    (void*)mask.data);
    Vexa<S> sprite_copy;
    Vexa<M> mask_copy;
    const Vexa<S>& src = detail::apart_from(*this, sprite, sprite_copy);
    const Vexa<M>& msk = detail::apart_from(*this, mask, mask_copy);
    if (mask.width != sprite.width || mask.height != sprite.height || mask.depth != sprite.depth)
        throw VexaArgumentException(
            "Vexa<%s>::draw_image() : Mask dimension is (%u,%u,%u,%u), while sprite is (%u,%u,%u,%u)",
            vexa::type<T>::string(), mask.width, mask.height, mask.depth, mask.dim, sprite.width, sprite.height,
            sprite.depth, sprite.dim);
    detail::draw_region r;
    if (!detail::clip_sprite(*this, src, x0, y0, z0, c0, r)) return *this;
    const double dmax = mask_max, dopacity = opacity;
    const unsigned int n = r.length[0];
    const M* const mask_data = msk.data;
    // Shortcuts for integer images, where most mask values are 0 (keep) or full weight (copy),
    // as with glyphs and text pasted through themselves. They give exactly what the formula
    // gives: with a finite opacity and a positive normal mask_max, a value v of magnitude below
    // 2^29 makes mask_max * v exact in double, so (mask_max * v) / mask_max is v again, and the
    // conversion of such an integer v is the plain integer conversion. Other pixels take the
    // formula. The choice between keeping and copying is a select, not a branch, so that ink and
    // gaps mixed at random cost no mispredictions.
    constexpr bool integral = std::is_integral<T>::value && std::is_integral<S>::value && std::is_integral<M>::value;
    const bool shortcuts = integral && detail::is_finite(opacity) && detail::is_normal(mask_max) && mask_max > 0;
    // For integer masks the two cases are mask values: m = opacity * value is 0 exactly for the
    // value 0 (or for opacity 0), and mask_max for at most one value, found here once.
    const bool zero_opacity = opacity == 0;
    bool has_full = false;
    M full_value = M(0);
    if (shortcuts && !zero_opacity) {
        const double v = dmax / dopacity;
        if (v >= (double)std::numeric_limits<M>::min() && v <= (double)std::numeric_limits<M>::max() &&
            v == detail::floor_of(v) && dopacity * v == dmax) {
            has_full = true;
            full_value = (M)v;
        }
    }
    const detail::simd_level lv = detail::choose_level();
    detail::draw_rows(*this, src, r, [=](T* d, const S* s, std::size_t mask_offset) {
        const M* const m_row = mask_data + mask_offset;
        // One pixel: a shortcut when it applies, else the formula.
        auto one = [&](unsigned int i) {
            if (shortcuts) {
                const M mv = m_row[i];
                const T dv = d[i];
                const S sv = s[i];
                const bool keep = ((mv == M(0)) | zero_opacity) & detail::exact_in_products(dv);
                const bool copy = (has_full & (mv == full_value)) & detail::exact_in_products(sv);
                if (keep | copy) {
                    d[i] = keep ? dv : (T)sv;
                    return;
                }
            }
            const double m = dopacity * (double)m_row[i];
            d[i] = detail::cast_value<T>(((dmax - std::max(m, 0.0)) * (double)d[i] + detail::abs_of(m) * (double)s[i]) / dmax);
        };
        unsigned int i = 0;
        // 32-bit unsigned images (the editor's frames, glyphs and help text): the same decisions
        // for a vector of pixels at once, at the level chosen for the call.
        if constexpr (sizeof(T) == 4 && sizeof(S) == 4 && sizeof(M) == 4 && std::is_unsigned<T>::value &&
                      std::is_unsigned<S>::value && std::is_unsigned<M>::value) {
            if (shortcuts) {
                const std::uint32_t full32 = (std::uint32_t)full_value;
                // The AVX2 kernel is a call of its own (it cannot be inlined into code built
                // without AVX2): a glyph's rows, shorter than its step, skip it.
                i = vexa::run_levels<detail::sprite_kernels::levels>(lv, i, [&](auto tag, unsigned int at) {
                    if (decltype(tag)::value == vexa::simd::avx2 && n < 8) return at;
                    return keep_or_copy32(tag, d, s, m_row, at, n, full32, has_full, zero_opacity, one);
                });
            }
        }
        (void)lv;
        for (; i < n; ++i) {
            // Runs of eight zero mask values over small destination values are kept whole: text
            // pasted through itself is mostly such runs.
            while (shortcuts && i + 8 <= n && detail::zero_run8(m_row + i, d + i, zero_opacity)) i += 8;
            if (i >= n) break;
            one(i);
        }
    });
    return *this;
}
/// @endcond

VEXA_EXACT_END

}  // namespace vexa_library

#include "../detail/end.h"
#endif
