// What the fuzz targets share: random images and sizes drawn from the fuzzer's input.
#ifndef VEXA_FUZZ_FUZZ_IMAGES_H
#define VEXA_FUZZ_FUZZ_IMAGES_H

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <type_traits>

#include <vexa/Vexa>

namespace {

using vexa_library::Vexa;

// Inputs are kept smaller than the cap so that each run takes microseconds.
const unsigned long long kMaxInputElements = 1ULL << 14;

// A value for a size or offset: mostly small, sometimes an extreme of the int range.
inline int fuzzed_int(FuzzedDataProvider& in, int small) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0: return in.ConsumeIntegral<int>();
        case 1: return in.PickValueInArray({INT_MIN, INT_MIN + 1, INT_MAX, -1, 0, 1, -100, -200});
        default: return in.ConsumeIntegralInRange<int>(-small, small);
    }
}

// A random image whose element count stays within kMaxInputElements; sometimes empty.
template <typename T> Vexa<T> fuzzed_image(FuzzedDataProvider& in, unsigned int max_dim = 4) {
    unsigned int w = in.ConsumeIntegralInRange<unsigned int>(0, 40);
    unsigned int h = in.ConsumeIntegralInRange<unsigned int>(0, 40);
    unsigned int d = in.ConsumeIntegralInRange<unsigned int>(0, 6);
    unsigned int v = in.ConsumeIntegralInRange<unsigned int>(0, max_dim);
    while ((unsigned long long)w * h * d * v > kMaxInputElements) { w = (w + 1) / 2; h = (h + 1) / 2; }
    Vexa<T> img(w, h, d, v);
    if (img.is_empty()) return img;
    // Values: a byte pattern from the input, spread with a cheap generator.
    std::uint32_t state = in.ConsumeIntegral<std::uint32_t>() | 1U;
    const bool small_values = in.ConsumeBool();
    for (unsigned int i = 0; i < img.size(); ++i) {
        state ^= state << 13; state ^= state >> 17; state ^= state << 5;
        if (std::is_floating_point<T>::value) img.data[i] = (T)(small_values ? (state % 512) : (float)(int)state * 1e-3f);
        else img.data[i] = (T)(small_values ? state % 256 : state);
    }
    return img;
}

}  // namespace

#endif
