// libFuzzer target for the operations that take sizes, offsets and positions from their caller:
// get_resize, resize, cubic_pix2d, both forms of draw_image, get_projections2d and get_RGBtoLUT.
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
template <typename T> void fuzz_one(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: fuzz_resize<T>(in); break;
        case 1: fuzz_cubic<T>(in); break;
        case 2: fuzz_draw<T>(in); break;
        case 3: fuzz_projections<T>(in); break;
        default: fuzz_palette<T>(in); break;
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
            default: fuzz_draw<float>(in); break;
        }
    } catch (const VexaException&) {
        // Refused arguments are the library's documented answer, not a finding.
    }
    return 0;
}
