// Colour spaces of Vexa<T>: RGB to grey and back, HSV, YCbCr (full range), sRGB encoding and
// linear RGB, CIE L*a*b* (D65).
//
// Each conversion maps every pixel (x, y, z) of the three channel planes (one for grey) on its
// own. Values are read on the full scale F of the pixel type: 255 for the integer types (8-bit
// colour held in any integer type), 1 for float and double. The arithmetic is done in the working
// type of detail::filter_work (float for unsigned char and float images, double for the others;
// sRGB in double for every type, Lab in float or double as written beside rgb_to_lab), in the order
// written below, and stored by
// detail::filter_store (integers rounded to nearest, halves away from zero, and saturated).
#ifndef VEXA_FILTER_COLOUR_H
#define VEXA_FILTER_COLOUR_H

#include "../detail/begin.h"

#include "../simd/exact.h"
#include "../image/image.h"
#include "convolve.h"
#include "detail/common.h"

namespace vexa_library {

namespace detail {

// The full scale of a pixel type's colour values: 255 for integers, 1 for floating types.
template <typename T> constexpr double colour_scale() { return std::is_integral<T>::value ? 255.0 : 1.0; }

// Refuses an image whose channel count is not `channels`; `what` names them, as "(R,G,B)".
template <typename T>
void check_colour_channels(const char* member, const Vexa<T>& img, unsigned int channels, const char* what) {
    if (img.dim != channels)
        throw VexaInstanceException("Vexa<%s>::%s() : Input image dimension is dim=%u, should be a %s image.",
                                    vexa::type<T>::string(), member, img.dim, what);
}

VEXA_EXACT_BEGIN

// Maps every pixel of src (In channels) to a pixel of Out channels: convert(in, out) on the
// pixel's values as W, each output stored by filter_store.
template <int In, int Out, typename W, typename T, typename Convert>
Vexa<T> convert_pixels(const Vexa<T>& src, const Convert& convert) {
    const std::size_t n = (std::size_t)src.width * src.height * src.depth;
    Vexa<T> out(src.width, src.height, src.depth, Out);
    parallel_for(n, cost::colour_pixels(n, In + Out), [&](std::size_t p0, std::size_t p1) {
        for (std::size_t p = p0; p < p1; ++p) {
            W in[In], res[Out];
            for (int c = 0; c < In; ++c) in[c] = (W)src.data[p + (std::size_t)c * n];
            convert(in, res);
            for (int c = 0; c < Out; ++c) out.data[p + (std::size_t)c * n] = filter_store<T>(res[c]);
        }
    });
    return out;
}

// grey = (0.299 R + 0.587 G) + 0.114 B.
template <typename W> struct rgb_to_grey {
    void operator()(const W* in, W* out) const {
        out[0] = ((W)luma_r * in[0] + (W)luma_g * in[1]) + (W)luma_b * in[2];
    }
};

// RGB from HSV on the same scales: h = H / hue_scale in degrees, reduced into [0, 360)
// (NaN as 0), s = S / F, v = V; sector i = floor(h / 60), f = h / 60 - i, p = v (1 - s),
// q = v (1 - s f), t = v (1 - s (1 - f)), and (R, G, B) = (v, t, p), (q, v, p), (p, v, t),
// (p, q, v), (t, p, v), (v, p, q) for sectors 0 to 5.
template <typename W> struct hsv_to_rgb {
    W F, hue_scale;
    void operator()(const W* in, W* out) const {
        W h = in[0] / hue_scale;
        if (!(h == h) || !is_finite(h)) h = 0;
        if (h < 0 || h >= (W)360) h = h - (W)360 * (W)floor_of((double)(h / (W)360));
        if (!(h >= 0 && h < (W)360)) h = 0;
        const W s = in[1] / F, v = in[2];
        const W sixth = h / (W)60;
        int i = (int)(W)floor_of((double)sixth);
        if (i > 5) i = 5;
        const W f = sixth - (W)i;
        const W p = v * ((W)1 - s), q = v * ((W)1 - s * f), t = v * ((W)1 - s * ((W)1 - f));
        const W rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
        out[0] = rgb[i][0];
        out[1] = rgb[i][1];
        out[2] = rgb[i][2];
    }
};

// YCbCr, full range (as JPEG files hold it), the chroma offset o = 128 for integers, 0.5 for
// floating types:
//   Y = (0.299 R + 0.587 G) + 0.114 B,
//   Cb = ((-0.168736 R - 0.331264 G) + 0.5 B) + o,
//   Cr = ((0.5 R - 0.418688 G) - 0.081312 B) + o.
template <typename W> struct rgb_to_ycbcr {
    W o;
    void operator()(const W* in, W* out) const {
        const W r = in[0], g = in[1], b = in[2];
        out[0] = ((W)luma_r * r + (W)luma_g * g) + (W)luma_b * b;
        out[1] = (((W)ycbcr_cb_r * r - (W)ycbcr_cb_g * g) + (W)0.5 * b) + o;
        out[2] = (((W)0.5 * r - (W)ycbcr_cr_g * g) - (W)ycbcr_cr_b * b) + o;
    }
};

// The inverse: R = Y + 1.402 (Cr - o), G = (Y - 0.344136 (Cb - o)) - 0.714136 (Cr - o),
// B = Y + 1.772 (Cb - o).
template <typename W> struct ycbcr_to_rgb {
    W o;
    void operator()(const W* in, W* out) const {
        const W y = in[0], cb = in[1] - o, cr = in[2] - o;
        out[0] = y + (W)ycbcr_r_cr * cr;
        out[1] = (y - (W)ycbcr_g_cb * cb) - (W)ycbcr_g_cr * cr;
        out[2] = y + (W)ycbcr_b_cb * cb;
    }
};

// The sRGB transfer function on [0, 1] (in double): decoding c <= 0.04045 ? c / 12.92 :
// ((c + 0.055) / 1.055)^2.4, encoding l <= 0.0031308 ? 12.92 l : 1.055 l^(1 / 2.4) - 0.055.
inline double srgb_decode(double c) { return c <= 0.04045 ? c / 12.92 : __builtin_pow((c + 0.055) / 1.055, 2.4); }
inline double srgb_encode(double l) {
    return l <= 0.0031308 ? 12.92 * l : 1.055 * __builtin_pow(l, 1.0 / 2.4) - 0.055;
}

// Every value of src mapped by f(value / F) * F in double, stored by filter_store; unsigned char
// images through a table of the 256 results.
template <typename T, typename Map> Vexa<T> map_values(const Vexa<T>& src, const Map& f) {
    const double F = colour_scale<T>();
    Vexa<T> out(src.width, src.height, src.depth, src.dim);
    const std::size_t n = src.size();
    if constexpr (std::is_same<T, unsigned char>::value) {
        unsigned char table[256];
        for (int v = 0; v < 256; ++v) table[v] = filter_store<T>(f((double)v / F) * F);
        parallel_for(n, cost::colour_table(n), [&](std::size_t p0, std::size_t p1) {
            for (std::size_t p = p0; p < p1; ++p) out.data[p] = table[src.data[p]];
        });
    } else {
        parallel_for(n, cost::colour_formula(n), [&](std::size_t p0, std::size_t p1) {
            for (std::size_t p = p0; p < p1; ++p) out.data[p] = filter_store<T>(f((double)src.data[p] / F) * F);
        });
    }
    return out;
}

// CIE L*a*b* under D65, from sRGB-encoded RGB (in double): each channel decoded (srgb_decode of
// value / F), then
//   X = (0.412453 R + 0.357580 G + 0.180423 B) / 0.950456,
//   Y = 0.212671 R + 0.715160 G + 0.072169 B,
//   Z = (0.019334 R + 0.119193 G + 0.950227 B) / 1.088754,
//   f(t) = t > 216/24389 ? cbrt(t) : (24389/27 t + 16) / 116,
//   L = 116 f(Y) - 16, a = 500 (f(X) - f(Y)), b = 200 (f(Y) - f(Z)).
// Stored: floating types L in [0, 100] and a, b as they are; integers L * 255 / 100, a + 128,
// b + 128. That is the evaluation for int, unsigned int and double images (rgb_to_lab below).
//
// Unsigned char and float images evaluate it in float, by the row kernels
// (detail/kernels/colour.h, lab_forward), every operation rounded to float in this order, each
// constant the float nearest to the value written (the constants are in filter/detail/common.h):
// - c = value / 255 for bytes, the value for floats. Decoding: c <= 0.04045 (and NaN):
//   c * (1 / 12.92). Above: t = (c + 0.055) * (1 / 1.055) held in [0.0625, 2^40], a = t t; r = the
//   float whose bits are the integer part of (a's bits as an integer, converted) * -0.2 +
//   1277970000; twice r = r * 1.2 - (a * 0.2) (r^2 (r^2 r^2)) with r^2 = r r; g = a (r^2 r^2);
//   g = g - (g - a / (g^2 g^2)) * 0.2 with g^2 = g g; the decoded value is a g.
// - X = (m0 R + m1 G) + m2 B, Y, Z likewise, with the matrix above (X's and Z's rows divided by
//   the white point's, in double, before rounding).
// - f(t) for t > 216/24389: x = t, g = the float whose bits are the integer part of
//   (x's bits as an integer, converted) * (1/3) + 709921077; g = g ((g^3 + (x + x)) /
//   ((g^3 + g^3) + x)) with g^3 = (g g) g; g = g - (g - x / (g g)) * (1/3). Else
//   t (24389 / 27 / 116) + 16 / 116.
// - L = 116 fy - 16, a = 500 (fx - fy), b = 200 (fy - fz); bytes L * 2.55, a + 128, b + 128.
// On every 8-bit colour (as v / 255) and on random colours in [0, 1] it is within 7.2e-5 of the
// formulas in double (tests/test_filter.cpp). Values above 1 follow the same operations (their
// scale 2^k saturates at 2^126).
constexpr double lab_epsilon = 216.0 / 24389.0, lab_kappa = 24389.0 / 27.0;
constexpr double white_x = 0.950456, white_z = 1.088754;
inline double lab_f(double t) { return t > lab_epsilon ? __builtin_cbrt(t) : (lab_kappa * t + 16.0) / 116.0; }
inline double lab_f_inverse(double f) {
    const double cube = f * f * f;
    return cube > lab_epsilon ? cube : (116.0 * f - 16.0) / lab_kappa;
}

template <typename W> struct rgb_to_lab {
    double F;
    bool integer;
    void operator()(const W* in, W* out) const {
        const double r = srgb_decode((double)in[0] / F), g = srgb_decode((double)in[1] / F),
                     b = srgb_decode((double)in[2] / F);
        const double X = ((0.412453 * r + 0.357580 * g) + 0.180423 * b) / white_x;
        const double Y = (0.212671 * r + 0.715160 * g) + 0.072169 * b;
        const double Z = ((0.019334 * r + 0.119193 * g) + 0.950227 * b) / white_z;
        const double fx = lab_f(X), fy = lab_f(Y), fz = lab_f(Z);
        const double L = 116.0 * fy - 16.0, A = 500.0 * (fx - fy), B = 200.0 * (fy - fz);
        out[0] = (W)(integer ? L * 255.0 / 100.0 : L);
        out[1] = (W)(integer ? A + 128.0 : A);
        out[2] = (W)(integer ? B + 128.0 : B);
    }
};

// The inverse, in double: f_y = (L + 16) / 116, f_x = f_y + a / 500, f_z = f_y - b / 200;
// X = 0.950456 g(f_x), Y = L > 8 ? f_y^3 : L / (24389/27), Z = 1.088754 g(f_z) with
// g(f) = f^3 > 216/24389 ? f^3 : (116 f - 16) / (24389/27); linear RGB
//   R = (3.240479 X - 1.537150 Y) - 0.498535 Z,
//   G = (-0.969256 X + 1.875991 Y) + 0.041556 Z,
//   B = (0.055648 X - 0.204043 Y) + 1.057311 Z,
// each clipped to [0, 1] (colours outside the RGB cube come back on its surface), sRGB-encoded
// (srgb_encode) and multiplied by F.
template <typename W> struct lab_to_rgb {
    double F;
    bool integer;
    void operator()(const W* in, W* out) const {
        const double L = integer ? (double)in[0] * 100.0 / 255.0 : (double)in[0];
        const double A = integer ? (double)in[1] - 128.0 : (double)in[1];
        const double B = integer ? (double)in[2] - 128.0 : (double)in[2];
        const double fy = (L + 16.0) / 116.0, fx = fy + A / 500.0, fz = fy - B / 200.0;
        const double X = white_x * lab_f_inverse(fx);
        const double Y = L > lab_kappa * lab_epsilon ? fy * fy * fy : L / lab_kappa;
        const double Z = white_z * lab_f_inverse(fz);
        const double rgb[3] = {(3.240479 * X - 1.537150 * Y) - 0.498535 * Z,
                               (-0.969256 * X + 1.875991 * Y) + 0.041556 * Z,
                               (0.055648 * X - 0.204043 * Y) + 1.057311 * Z};
        for (int c = 0; c < 3; ++c) {
            const double l = rgb[c] < 0.0 ? 0.0 : rgb[c] > 1.0 ? 1.0 : rgb[c];
            out[c] = (W)(srgb_encode(l == l ? l : 0.0) * F);
        }
    }
};

// Runs a conversion of In to Out channels with its functor.
template <int In, int Out, typename T, template <typename> class Convert, typename... Args>
Vexa<T> convert_with(const Vexa<T>& src, Args... args) {
    using W = typename filter_work<T>::type;
    return convert_pixels<In, Out, W>(src, Convert<W>{args...});
}

// Whether a conversion of T runs on the row kernels (float work: unsigned char and float).
template <typename T> constexpr bool colour_on_kernels() {
    return std::is_same<T, unsigned char>::value || std::is_same<T, float>::value;
}

// Maps the three planes of src to the three planes of the result through a row kernel:
// step(tag, x, y, z, a, b, c, i, n) on the part [p0, p1) of the pixels of each thread. `work`
// is the estimate for the pool (costs.h).
template <typename T, typename Step> Vexa<T> convert_planes(const Vexa<T>& src, std::size_t work, const Step& step) {
    const std::size_t n = (std::size_t)src.width * src.height * src.depth;
    Vexa<T> out(src.width, src.height, src.depth, 3);
    const simd_level lv = choose_level();
    const T *const x = src.data, *const y = src.data + n, *const z = src.data + 2 * n;
    T *const a = out.data, *const b = out.data + n, *const c = out.data + 2 * n;
    parallel_for(n, work, [&](std::size_t p0, std::size_t p1) {
        vexa::run_levels<filter_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
            return step(tag, x + p0, y + p0, z + p0, a + p0, b + p0, c + p0, i, p1 - p0);
        });
    });
    return out;
}

// HSV from RGB (forward) or RGB from HSV, on the scale F with the hue times hue_scale (255 and
// 255 / 360 for integer types, 1 and 1 for floating ones): through the row kernels for bytes and
// floats, which compute rgb_to_hsv's and hsv_to_rgb's formulas lane by lane, else by the functors.
template <typename T> Vexa<T> convert_hsv(const Vexa<T>& src, bool forward) {
    using W = typename filter_work<T>::type;
    const W F = (W)colour_scale<T>(), hue_scale = std::is_integral<T>::value ? (W)255 / (W)360 : W(1);
    if constexpr (colour_on_kernels<T>()) {
        const std::size_t n = (std::size_t)src.width * src.height * src.depth;
        return convert_planes(src, cost::colour_hsv(n),
                              [&](auto tag, const T* x, const T* y, const T* z, T* a, T* b, T* c, std::size_t i,
                                  std::size_t m) { return hsv_planes(tag, x, y, z, a, b, c, forward, F, hue_scale, i, m); });
    }
    return forward ? convert_with<3, 3, T, rgb_to_hsv>(src, F, hue_scale) : convert_with<3, 3, T, hsv_to_rgb>(src, F, hue_scale);
}

// YCbCr from RGB (forward) or RGB from YCbCr, the chroma offset 128 for integer types and 0.5
// for floating ones: through the row kernels for bytes and floats, else by the per-pixel functors.
template <typename T> Vexa<T> convert_ycbcr(const Vexa<T>& src, bool forward) {
    using W = typename filter_work<T>::type;
    const W o = std::is_integral<T>::value ? W(128) : W(0.5);
    if constexpr (colour_on_kernels<T>()) {
        const std::size_t n = (std::size_t)src.width * src.height * src.depth;
        return convert_planes(src, cost::colour_ycbcr(n),
                              [&](auto tag, const T* x, const T* y, const T* z, T* a, T* b, T* c, std::size_t i,
                                  std::size_t m) { return ycbcr_planes(tag, x, y, z, a, b, c, forward, (float)o, i, m); });
    }
    return forward ? convert_with<3, 3, T, rgb_to_ycbcr>(src, o) : convert_with<3, 3, T, ycbcr_to_rgb>(src, o);
}

VEXA_EXACT_END

}  // namespace detail

template <typename T> Vexa<T> Vexa<T>::get_RGBtoGray() const {
    if (is_empty()) return Vexa<T>();
    detail::check_colour_channels("RGBtoGray", *this, 3, "(R,G,B)");
    if constexpr (std::is_same<T, unsigned char>::value || std::is_same<T, float>::value) {
        // Through the row kernels, which compute rgb_to_grey's formula lane by lane.
        const std::size_t n = (std::size_t)width * height * depth;
        Vexa<T> out(width, height, depth, 1);
        const detail::simd_level lv = detail::choose_level();
        const T *const r = data, *const g = data + n, *const b = data + 2 * n;
        T* const o = out.data;
        detail::parallel_for(n, detail::cost::colour_grey(n), [&](std::size_t p0, std::size_t p1) {
            vexa::run_levels<detail::filter_kernels::levels>(lv, std::size_t(0), [&](auto tag, std::size_t i) {
                if constexpr (std::is_same<T, unsigned char>::value)
                    return grey_bytes(tag, r + p0, g + p0, b + p0, o + p0, i, p1 - p0);
                else return grey_floats(tag, r + p0, g + p0, b + p0, o + p0, i, p1 - p0);
            });
        });
        return out;
    }
    return detail::convert_with<3, 1, T, detail::rgb_to_grey>(*this);
}
template <typename T> Vexa<T>& Vexa<T>::RGBtoGray() { return detail::adopt_filtered(*this, get_RGBtoGray()); }

template <typename T> Vexa<T> Vexa<T>::get_GraytoRGB() const {
    if (is_empty()) return Vexa<T>();
    detail::check_colour_channels("GraytoRGB", *this, 1, "grey");
    Vexa<T> out(width, height, depth, 3);
    const std::size_t n = size();
    for (unsigned int c = 0; c < 3; ++c) std::memcpy((void*)(out.data + c * n), (const void*)data, n * sizeof(T));
    return out;
}
template <typename T> Vexa<T>& Vexa<T>::GraytoRGB() { return detail::adopt_filtered(*this, get_GraytoRGB()); }

template <typename T> Vexa<T> Vexa<T>::get_RGBtoHSV() const {
    if (is_empty()) return Vexa<T>();
    detail::check_colour_channels("RGBtoHSV", *this, 3, "(R,G,B)");
    return detail::convert_hsv(*this, true);
}
template <typename T> Vexa<T>& Vexa<T>::RGBtoHSV() { return detail::adopt_filtered(*this, get_RGBtoHSV()); }

template <typename T> Vexa<T> Vexa<T>::get_HSVtoRGB() const {
    if (is_empty()) return Vexa<T>();
    detail::check_colour_channels("HSVtoRGB", *this, 3, "(H,S,V)");
    return detail::convert_hsv(*this, false);
}
template <typename T> Vexa<T>& Vexa<T>::HSVtoRGB() { return detail::adopt_filtered(*this, get_HSVtoRGB()); }

template <typename T> Vexa<T> Vexa<T>::get_RGBtoYCbCr() const {
    if (is_empty()) return Vexa<T>();
    detail::check_colour_channels("RGBtoYCbCr", *this, 3, "(R,G,B)");
    return detail::convert_ycbcr(*this, true);
}
template <typename T> Vexa<T>& Vexa<T>::RGBtoYCbCr() { return detail::adopt_filtered(*this, get_RGBtoYCbCr()); }

template <typename T> Vexa<T> Vexa<T>::get_YCbCrtoRGB() const {
    if (is_empty()) return Vexa<T>();
    detail::check_colour_channels("YCbCrtoRGB", *this, 3, "(Y,Cb,Cr)");
    return detail::convert_ycbcr(*this, false);
}
template <typename T> Vexa<T>& Vexa<T>::YCbCrtoRGB() { return detail::adopt_filtered(*this, get_YCbCrtoRGB()); }

template <typename T> Vexa<T> Vexa<T>::get_sRGBtoRGB() const {
    if (is_empty()) return Vexa<T>();
    return detail::map_values(*this, detail::srgb_decode);
}
template <typename T> Vexa<T>& Vexa<T>::sRGBtoRGB() { return detail::adopt_filtered(*this, get_sRGBtoRGB()); }

template <typename T> Vexa<T> Vexa<T>::get_RGBtosRGB() const {
    if (is_empty()) return Vexa<T>();
    return detail::map_values(*this, detail::srgb_encode);
}
template <typename T> Vexa<T>& Vexa<T>::RGBtosRGB() { return detail::adopt_filtered(*this, get_RGBtosRGB()); }

template <typename T> Vexa<T> Vexa<T>::get_RGBtoLab() const {
    if (is_empty()) return Vexa<T>();
    detail::check_colour_channels("RGBtoLab", *this, 3, "(R,G,B)");
    if constexpr (detail::colour_on_kernels<T>()) {
        const std::size_t n = (std::size_t)width * height * depth;
        return detail::convert_planes(*this, detail::cost::colour_lab(n),
                                      [&](auto tag, const T* x, const T* y, const T* z, T* a, T* b, T* c, std::size_t i,
                                          std::size_t m) { return lab_planes(tag, x, y, z, a, b, c, i, m); });
    }
    return detail::convert_with<3, 3, T, detail::rgb_to_lab>(*this, detail::colour_scale<T>(), std::is_integral<T>::value);
}
template <typename T> Vexa<T>& Vexa<T>::RGBtoLab() { return detail::adopt_filtered(*this, get_RGBtoLab()); }

template <typename T> Vexa<T> Vexa<T>::get_LabtoRGB() const {
    if (is_empty()) return Vexa<T>();
    detail::check_colour_channels("LabtoRGB", *this, 3, "(L,a,b)");
    return detail::convert_with<3, 3, T, detail::lab_to_rgb>(*this, detail::colour_scale<T>(), std::is_integral<T>::value);
}
template <typename T> Vexa<T>& Vexa<T>::LabtoRGB() { return detail::adopt_filtered(*this, get_LabtoRGB()); }

}  // namespace vexa_library

#include "../detail/end.h"
#endif
