// libFuzzer target for the operations that take sizes, offsets and positions from their caller:
// get_resize, resize, cubic_pix2d, both forms of draw_image, get_projections2d, get_RGBtoLUT,
// regions, mirrors and rotations, arithmetic, statistics and histograms, rectangles, polygons,
// ellipses and thick lines.
// Each input picks a pixel type, builds random images and calls one operation with random
// arguments, huge and negative values included. Reports are silenced (mode 0) and the library's
// own exceptions are expected; anything else (a sanitizer report, a crash, a leak) is a finding.
//
// No image the harness makes or asks for exceeds 2^24 elements, so every call stays fast and
// within memory: requested sizes are predicted with the percentage rule and skipped when larger,
// and so are the intermediate images of the separable resize methods.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <vexa/Vexa>

#include "fuzz_images.h"

using namespace vexa_library;

namespace {

const unsigned long long kMaxElements = 1ULL << 24;

// Most inputs ask for at most 2^18 elements, which keeps a run fast; one in sixteen may go up to
// the full cap.
unsigned long long g_output_cap = kMaxElements;

// A finite float for an interpolation position: small, near the borders, or huge.
float fuzzed_position(FuzzedDataProvider& in, unsigned int extent) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: {
            const float f = in.ConsumeFloatingPoint<float>();
            return std::isfinite(f) ? f : 0.0f;
        }
        case 1: return in.PickValueInArray({-1.0f, -0.5f, -0.0f, 0.0f, 1.0f, 2.0f, 3.4e38f, -3.4e38f, 1e-30f,
                                            2147483648.0f, -2147483904.0f, 4294967296.0f});
        default: return in.ConsumeFloatingPointInRange<float>(-3.0f, (float)extent + 3.0f);
    }
}

// The size a size argument stands for: the percentage rule with 32-bit unsigned arithmetic.
unsigned long long predicted_size(int requested, unsigned int current) {
    if (requested >= 0) return (unsigned long long)requested;
    const unsigned int p = 0U - (unsigned int)requested;
    return (unsigned int)(p * current) / 100U;
}

bool within_cap(unsigned long long w, unsigned long long h, unsigned long long d, unsigned long long v) {
    // Zero sizes give empty images; every factor is below 2^32, so test step by step.
    if (!w || !h || !d || !v) return true;
    unsigned long long n = w;
    for (unsigned long long f : {h, d, v}) {
        if (n > g_output_cap || f > g_output_cap) return false;
        n *= f;
    }
    return n <= g_output_cap;
}

// get_resize or resize (on an owned image or a shared view) with random sizes and methods.
template <typename T> void fuzz_resize(FuzzedDataProvider& in) {
    Vexa<T> img = fuzzed_image<T>(in);
    int s[4];
    for (int& x : s) x = fuzzed_int(in, 300);
    const int method = in.ConsumeIntegralInRange<int>(-2, 6);
    const int border = in.ConsumeIntegralInRange<int>(-2, 3);
    const bool center = in.ConsumeBool();
    const int mode = in.ConsumeIntegralInRange<int>(0, 2);
    // The shared case resizes a view of the first channels, whose sizes the percentages apply to.
    Vexa<T> view;
    if (mode == 2) {
        if (img.is_empty() || img.dim < 2) return;
        view = img.get_shared_channels(0, img.dim / 2);
    }
    Vexa<T>& target = mode == 2 ? view : img;
    const unsigned int cur[4] = {target.width, target.height, target.depth, target.dim};
    unsigned long long n[4];
    for (int k = 0; k < 4; ++k) {
        n[k] = predicted_size(s[k], cur[k]);
        if (!n[k] && s[k]) n[k] = 1;  // get_resize raises a zero percentage to 1
    }
    if (!within_cap(n[0], n[1], n[2], n[3])) return;
    // The separable methods build one image per pass (x, then y, z, channel), each with the axes
    // done so far at their new sizes and the rest at the old ones; one of these may be far larger
    // than the output (a long axis grown before a short one shrinks).
    if ((method == 2 || method == 3) && s[0] && s[1] && s[2] && s[3]) {
        for (int k = 0; k < 3; ++k) {
            unsigned long long stage[4];
            for (int a = 0; a < 4; ++a) stage[a] = a <= k ? n[a] : cur[a];
            if (!within_cap(stage[0], stage[1], stage[2], stage[3])) return;
        }
    }
    if (mode == 0) {
        const Vexa<T> res = target.get_resize(s[0], s[1], s[2], s[3], method, border, center);
        (void)res;
    } else {
        target.resize(s[0], s[1], s[2], s[3], method, border, center);
    }
}

// Both cubic_pix2d overloads at random finite positions of a valid slice and channel.
template <typename T> void fuzz_cubic(FuzzedDataProvider& in) {
    const Vexa<T> img = fuzzed_image<T>(in);
    if (img.is_empty()) return;
    for (int i = 0; i < 8 && in.remaining_bytes(); ++i) {
        const float fx = fuzzed_position(in, img.width), fy = fuzzed_position(in, img.height);
        const int z = in.ConsumeIntegralInRange<int>(0, (int)img.depth - 1);
        const int v = in.ConsumeIntegralInRange<int>(0, (int)img.dim - 1);
        volatile float a = img.cubic_pix2d(fx, fy, z, v);
        volatile float b = img.cubic_pix2d(fx, fy, z, v, (T)in.ConsumeIntegral<unsigned char>());
        (void)a; (void)b;
    }
}

// Both draw_image forms, with independent or overlapping sprites and masks.
template <typename T> void fuzz_draw(FuzzedDataProvider& in) {
    Vexa<T> img = fuzzed_image<T>(in);
    Vexa<T> sprite = fuzzed_image<T>(in);
    const int x0 = fuzzed_int(in, 50), y0 = fuzzed_int(in, 50), z0 = fuzzed_int(in, 8), c0 = fuzzed_int(in, 5);
    const float opacity = in.PickValueInArray({1.0f, 0.5f, 0.0f, -0.5f, -1.0f, 2.0f, 1e30f, -1e30f, NAN});
    const float mask_max = in.PickValueInArray({1.0f, 255.0f, 0.5f, 0.0f, -1.0f, 1e-30f, NAN});
    const int source = in.ConsumeIntegralInRange<int>(0, 2);
    // The sprite may be the instance itself or a view of part of it.
    Vexa<T> view;
    if (source == 1 && !img.is_empty()) view = img.get_shared_channels(0, img.dim - 1);
    if (source == 2 && !img.is_empty() && img.dim > 1) view = img.get_shared_channels(1, img.dim - 1);
    const Vexa<T>& drawn = view.is_empty() ? sprite : view;
    if (in.ConsumeBool()) {
        img.draw_image(drawn, x0, y0, z0, c0, opacity);
        return;
    }
    // A mask of the sprite's shape, the instance itself, or one of any shape.
    const int mask_kind = in.ConsumeIntegralInRange<int>(0, 2);
    if (mask_kind == 0) {
        Vexa<unsigned char> mask(drawn.width, drawn.height, drawn.depth, 1 + in.ConsumeIntegralInRange<unsigned int>(0, 2));
        if (!mask.is_empty()) for (unsigned int i = 0; i < mask.size(); ++i) mask.data[i] = (unsigned char)(i * 37);
        img.draw_image(drawn, mask, x0, y0, z0, c0, mask_max, opacity);
    } else if (mask_kind == 1) {
        img.draw_image(drawn, img, x0, y0, z0, c0, mask_max, opacity);
    } else {
        const Vexa<float> mask = fuzzed_image<float>(in);
        img.draw_image(drawn, mask, x0, y0, z0, c0, mask_max, opacity);
    }
}

// get_projections2d with random cut points and sizes.
template <typename T> void fuzz_projections(FuzzedDataProvider& in) {
    const Vexa<T> img = fuzzed_image<T>(in);
    const unsigned int cx = in.ConsumeIntegral<unsigned int>() % 64, cy = in.ConsumeIntegral<unsigned int>() % 64;
    const unsigned int cz = in.ConsumeBool() ? in.ConsumeIntegral<unsigned int>() : cx % 8;
    const int sx = fuzzed_int(in, 100), sy = fuzzed_int(in, 100), sz = fuzzed_int(in, 100);
    const unsigned long long vx = predicted_size(sx, img.width), vy = predicted_size(sy, img.height);
    const unsigned long long zw = predicted_size(sz, img.depth), xzh = predicted_size(sz, img.depth);
    const unsigned long long vzy = predicted_size(sy, img.height);
    if (!within_cap(vx, vy, 1, img.dim) || !within_cap(zw, vzy, 1, img.dim) || !within_cap(vx, xzh, 1, img.dim) ||
        !within_cap(vx + zw, vy + xzh, 1, img.dim))
        return;
    const Vexa<T> res = img.get_projections2d(cx, cy, cz, sx, sy, sz);
    (void)res;
}

// get_RGBtoLUT with random images (mostly three channels) and palettes.
template <typename T> void fuzz_palette(FuzzedDataProvider& in) {
    const Vexa<T> img = fuzzed_image<T>(in, in.ConsumeBool() ? 3 : 5);
    Vexa<T> palette;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: break;  // fixed 3-3-2 cells
        case 1: palette = Vexa<T>::get_default_LUT8(); break;
        case 2: {
            const unsigned int n = in.ConsumeIntegralInRange<unsigned int>(1, 64);
            palette.assign(n, 1, 1, 3);
            for (unsigned int i = 0; i < palette.size(); ++i) palette.data[i] = (T)in.ConsumeIntegral<unsigned char>();
            break;
        }
        default: palette = fuzzed_image<T>(in); break;
    }
    const bool dithering = in.ConsumeBool(), indexing = in.ConsumeBool();
    const Vexa<T> res = img.get_RGBtoLUT(palette, dithering, indexing);
    (void)res;
}

// Runs one operation, chosen by the input, for one pixel type.
// A float for an angle, a radius or a thickness: small, an extreme, or not finite.
float fuzzed_float(FuzzedDataProvider& in, float small) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: return in.ConsumeFloatingPoint<float>();
        case 1: return in.PickValueInArray({NAN, INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 0.0f, -0.0f, 90.0f, -270.0f,
                                            1e-30f, 2147483648.0f, 0.5f});
        default: return in.ConsumeFloatingPointInRange<float>(-small, small);
    }
}

// Regions (the corners hostile, the border rule any int), mirrors, transposition and rotations.
template <typename T> void fuzz_geometry(FuzzedDataProvider& in) {
    Vexa<T> img = fuzzed_image<T>(in);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            const int x0 = fuzzed_int(in, 60), y0 = fuzzed_int(in, 60), x1 = fuzzed_int(in, 60), y1 = fuzzed_int(in, 60);
            const int rule = in.ConsumeIntegralInRange<int>(-1, 4);
            const bool four_axes = in.ConsumeBool();
            const int z0 = in.ConsumeIntegralInRange<int>(-3, 8), c0 = in.ConsumeIntegralInRange<int>(-3, 5),
                      z1 = in.ConsumeIntegralInRange<int>(-3, 8), c1 = in.ConsumeIntegralInRange<int>(-3, 5);
            // A region within the cap is made; a larger one is only asked for when it is refused
            // before any allocation (more than 2^32 - 1 elements).
            const unsigned long long slices = four_axes ? (unsigned long long)std::abs(z1 - z0) + 1 : img.depth,
                                     channels = four_axes ? (unsigned long long)std::abs(c1 - c0) + 1 : img.dim;
            const unsigned long long n = ((unsigned long long)std::llabs((long long)x1 - x0) + 1) *
                                         ((unsigned long long)std::llabs((long long)y1 - y0) + 1);
            const bool huge = n > 0xFFFFFFFFULL || n * slices * channels > 0xFFFFFFFFULL;
            if (huge || n * slices * channels <= g_output_cap) {
                if (four_axes) img.get_crop(x0, y0, z0, c0, x1, y1, z1, c1, rule);
                else img.crop(x0, y0, x1, y1, rule);
            }
            break;
        }
        case 1: img.mirror(in.PickValueInArray({'x', 'y', 'z', 'c', 'q', '\0'})); break;
        case 2: img.get_transpose(); break;
        default:
            img.rotate(fuzzed_float(in, 720.0f), in.ConsumeIntegralInRange<int>(0, 6), in.ConsumeIntegralInRange<int>(-1, 4));
            break;
    }
}

// Arithmetic with numbers and images of the same or other dimensions, cut, statistics and
// histograms.
template <typename T> void fuzz_values(FuzzedDataProvider& in) {
    Vexa<T> img = fuzzed_image<T>(in);
    const Vexa<T> other = in.ConsumeBool() ? Vexa<T>(img) : fuzzed_image<T>(in);
    const double value = in.PickValueInArray({0.0, -0.0, 1.0, -1.0, 0.5, 255.0, 1e300, -1e300, (double)NAN,
                                              (double)INFINITY, 4294967296.0, -2147483649.0});
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: img += value; img -= other; break;
        case 1: img *= value; img = img * other; break;
        case 2: img /= value; img = img / other; break;
        case 3: img = img + value - other; break;
        case 4: img.cut((T)in.ConsumeIntegral<int>(), (T)in.ConsumeIntegral<int>()); break;
        case 5: {
            unsigned int x, y, z, c;
            img.min_at(x, y, z, c);
            img.max_at(x, y, z, c);
            img.sum();
            img.variance();
            break;
        }
        default: {
            const unsigned int levels = in.ConsumeIntegralInRange<unsigned int>(0, 70000);
            const T lo = (T)in.ConsumeIntegral<int>(), hi = (T)in.ConsumeIntegral<int>();
            if (in.ConsumeBool()) img.get_histogram(levels, lo, hi);
            else img.equalize(levels, lo, hi);
        }
    }
}

// Rectangles, polygons, ellipses and thick lines with hostile coordinates and sizes.
template <typename T> void fuzz_figures(FuzzedDataProvider& in) {
    Vexa<T> img = fuzzed_image<T>(in);
    const T colour[4] = {T(1), T(2), T(3), T(4)};
    const T* const col = img.dim <= 4 && in.ConsumeIntegralInRange<int>(0, 15) ? colour : nullptr;
    const float opacity = in.PickValueInArray({1.0f, 0.5f, -0.5f, 0.0f});
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: img.draw_rectangle(fuzzed_int(in, 60), fuzzed_int(in, 60), fuzzed_int(in, 60), fuzzed_int(in, 60), col, opacity); break;
        case 1:
            img.draw_rectangle(fuzzed_int(in, 60), fuzzed_int(in, 60), fuzzed_int(in, 60), fuzzed_int(in, 60), col, opacity,
                               in.ConsumeIntegral<unsigned int>());
            break;
        case 2: {
            int points[32];
            const unsigned int count = in.ConsumeIntegralInRange<unsigned int>(0, 16);
            for (unsigned int k = 0; k < 2 * count; ++k) points[k] = fuzzed_int(in, 60);
            if (in.ConsumeBool())
                img.draw_polygon(in.ConsumeIntegralInRange<int>(0, 15) ? points : nullptr, count, col, opacity);
            else
                img.draw_polyline(in.ConsumeIntegralInRange<int>(0, 15) ? points : nullptr, count, fuzzed_float(in, 30.0f),
                                  col, opacity);
            break;
        }
        case 3:
            img.draw_ellipse(fuzzed_int(in, 60), fuzzed_int(in, 60), fuzzed_float(in, 80.0f), fuzzed_float(in, 80.0f),
                             fuzzed_float(in, 720.0f), col, opacity, in.ConsumeBool());
            break;
        default:
            img.draw_line(fuzzed_int(in, 60), fuzzed_int(in, 60), fuzzed_int(in, 60), fuzzed_int(in, 60),
                          fuzzed_float(in, 30.0f), col, opacity);
    }
}

template <typename T> void fuzz_one(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: fuzz_resize<T>(in); break;
        case 1: fuzz_cubic<T>(in); break;
        case 2: fuzz_draw<T>(in); break;
        case 3: fuzz_projections<T>(in); break;
        case 4: fuzz_palette<T>(in); break;
        case 5: fuzz_geometry<T>(in); break;
        case 6: fuzz_values<T>(in); break;
        default: fuzz_figures<T>(in); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexa::exception_mode() = 0;
    // One thread: the fuzzer times each input's work, and the thread tests (every count, every
    // level) check that the parallel paths give one thread's bytes. Under the fuzzer's sanitizers,
    // workers woken for every large input ran the clock out (a 10 s time-out on a bicubic resize).
    vexa::max_threads() = 1;
    FuzzedDataProvider in(data, size);
    g_output_cap = in.ConsumeIntegralInRange<int>(0, 15) ? 1ULL << 18 : kMaxElements;
    try {
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
            case 0: fuzz_one<unsigned char>(in); break;
            case 1: fuzz_one<unsigned int>(in); break;
            default:
                if (in.ConsumeBool()) fuzz_draw<float>(in);
                else if (in.ConsumeBool()) fuzz_values<float>(in);
                else if (in.ConsumeBool()) fuzz_geometry<float>(in);
                else fuzz_figures<float>(in);
                break;
        }
    } catch (const VexaException&) {
        // Refused arguments are the library's documented answer, not a finding.
    }
    return 0;
}
