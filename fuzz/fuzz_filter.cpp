// libFuzzer target for the filters and colour conversions: each input picks a pixel type, builds
// a random image (sometimes empty, any channel count) and calls one filter with random
// arguments: kernels and masks of hostile shapes (empty, volumes, larger than the image),
// standard deviations that are negative, NaN, infinite, subnormal or huge, window sizes from 0 to
// 2^32 - 1 (medians up to the largest accepted side and past it), border rules outside the
// named ones. Reports are silenced (mode 0) and the library's own exceptions are expected;
// anything else (a sanitizer report, a crash, a leak, a time-out) is a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>

#include <vexa/Vexa>

#include "fuzz_images.h"

using namespace vexa_library;

namespace {

// A kernel or mask: mostly small, sometimes empty, a volume, or wider than any image here.
template <typename K> Vexa<K> fuzzed_kernel(FuzzedDataProvider& in) {
    unsigned int w = in.ConsumeIntegralInRange<unsigned int>(0, 9), h = in.ConsumeIntegralInRange<unsigned int>(0, 9);
    unsigned int d = in.ConsumeIntegralInRange<unsigned int>(0, 3) == 0 ? 2 : 1;
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) w = in.ConsumeIntegralInRange<unsigned int>(41, 200);
    Vexa<K> k(w, h, d, 1);
    for (unsigned int i = 0; i < k.size(); ++i) k.data[i] = (K)in.ConsumeIntegralInRange<int>(-3, 3);
    return k;
}

// A standard deviation or amount: small, or one of the values that must be refused or bounded.
float fuzzed_sigma(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeFloatingPointInRange<float>(-1.0f, 8.0f);
    return in.PickValueInArray({0.0f, -0.0f, -1.0f, NAN, INFINITY, -INFINITY, 1e-45f, 1e-20f, 999.0f, 1000.0f, 1000.01f, 3.4e38f});
}

// A window side: small, or an extreme of the unsigned range.
unsigned int fuzzed_side(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange<int>(0, 3)) return in.ConsumeIntegralInRange<unsigned int>(0, 12);
    return in.PickValueInArray({0U, 1U, 65535U, 65536U, 2147483648U, 4294967295U});
}

template <typename T> void fuzz_filter(FuzzedDataProvider& in) {
    Vexa<T> img = fuzzed_image<T>(in);
    const int border = in.ConsumeIntegralInRange<int>(-1, 4);
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
        case 0: img.get_correlate(fuzzed_kernel<float>(in), border); break;
        case 1: img.convolve(fuzzed_kernel<int>(in), border); break;
        case 2: {
            const Vexa<float> kx = fuzzed_kernel<float>(in), ky = fuzzed_kernel<float>(in);
            if (in.ConsumeBool()) img.get_correlate(kx, ky, border);
            else img.convolve(kx, ky, border);
            break;
        }
        case 3: {
            const float sx = fuzzed_sigma(in), sy = fuzzed_sigma(in);
            // The largest deviation is accepted and bounded (6001 taps per axis), but slow under the
            // sanitizers on the larger images: only on small ones.
            if ((std::fabs(sx) > 50 || std::fabs(sy) > 50) && img.size() > 2048) break;
            img.blur(sx, sy, border);
            break;
        }
        case 4: img.get_blur_box(fuzzed_side(in), fuzzed_side(in), border); break;
        case 5: {
            const unsigned int w = fuzzed_side(in), h = fuzzed_side(in);
            switch (in.ConsumeIntegralInRange<int>(0, 4)) {
                case 0: img.erode(w, h, border); break;
                case 1: img.get_dilate(w, h, border); break;
                case 2: img.get_opening(w, h, border); break;
                case 3: img.closing(w, h, border); break;
                default:
                    // The median: small windows, the largest accepted ones and the first refused.
                    img.get_median(in.ConsumeBool() ? w : in.PickValueInArray({31U, 254U, 255U, 256U}), border);
                    break;
            }
            break;
        }
        case 6: {
            const Vexa<unsigned char> mask = fuzzed_kernel<unsigned char>(in);
            if (in.ConsumeBool()) img.get_erode(mask, border);
            else img.get_closing(mask, border);
            break;
        }
        case 7: {
            const int scheme = in.ConsumeIntegralInRange<int>(-1, 2);
            switch (in.ConsumeIntegralInRange<int>(0, 3)) {
                case 0: img.get_gradient_x(scheme, border); break;
                case 1: img.gradient_y(scheme, border); break;
                case 2: img.get_gradient_norm(scheme, border); break;
                default: img.laplacian(border); break;
            }
            break;
        }
        case 8: {
            const float amount = fuzzed_sigma(in), sigma = fuzzed_sigma(in);
            if (std::fabs(sigma) > 50 && img.size() > 2048) break;
            img.get_sharpen(amount, sigma, border);
            break;
        }
        case 9:
            switch (in.ConsumeIntegralInRange<int>(0, 4)) {
                case 0: img.get_RGBtoGray(); break;
                case 1: img.GraytoRGB(); break;
                case 2: img.get_RGBtoHSV(); break;
                case 3: img.HSVtoRGB(); break;
                default: img.get_RGBtoYCbCr().get_YCbCrtoRGB(); break;
            }
            break;
        case 10:
            switch (in.ConsumeIntegralInRange<int>(0, 3)) {
                case 0: img.get_sRGBtoRGB(); break;
                case 1: img.RGBtosRGB(); break;
                case 2: img.get_RGBtoLab(); break;
                default: img.LabtoRGB(); break;
            }
            break;
        default: {
            // A shared view filtered in place writes into its buffer.
            if (img.is_empty()) break;
            Vexa<T> view = img.get_shared_channels(0, 0);
            view.blur_box(fuzzed_side(in), 1, border);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexa::exception_mode() = 0;
    // One thread, as the transform target (the tests check every thread count).
    vexa::max_threads() = 1;
    FuzzedDataProvider in(data, size);
    try {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: fuzz_filter<unsigned char>(in); break;
            case 1: fuzz_filter<unsigned int>(in); break;
            case 2: fuzz_filter<int>(in); break;
            default: fuzz_filter<float>(in); break;
        }
    } catch (const VexaException&) {
        // Refused arguments are the library's documented answer, not a finding.
    }
    return 0;
}
