// Speed of showing a 1920x1080 colour frame of unsigned int values (normalization 0) on a 24-bit
// screen. The conversion is compared with its floor: one plain loop from the three planes into a
// ready buffer (low 8 bits, bytes B, G, R, 0), measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <vexa/Vexa>

#include "ratio_reporter.h"

using namespace vexa_library;

namespace {

constexpr unsigned int kWidth = 1920, kHeight = 1080;

// The frame: three planes of varied values, above 255 too, so the low-8-bit step does work.
const Vexa<unsigned int>& frame() {
    static const Vexa<unsigned int> img = [] {
        Vexa<unsigned int> f(kWidth, kHeight, 1, 3);
        std::uint32_t s = 12345;
        for (unsigned int i = 0; i < f.size(); ++i) {
            s = s * 1664525u + 1013904223u;
            f.data[i] = s;
        }
        return f;
    }();
    return img;
}

// The floor: the conversion as one plain loop, bytes B, G, R, 0.
void plain_loop(const Vexa<unsigned int>& img, unsigned char* out) {
    const std::size_t n = (std::size_t)img.width * img.height;
    const unsigned int *r = img.data, *g = img.data + n, *b = img.data + 2 * n;
    for (std::size_t i = 0; i < n; ++i) {
        out[4 * i] = (unsigned char)b[i];
        out[4 * i + 1] = (unsigned char)g[i];
        out[4 * i + 2] = (unsigned char)r[i];
        out[4 * i + 3] = 0;
    }
}

// The same floor with one 32-bit store per pixel (0RGB read least significant byte first).
void plain_loop_words(const Vexa<unsigned int>& img, unsigned char* out) {
    const std::size_t n = (std::size_t)img.width * img.height;
    const unsigned int *r = img.data, *g = img.data + n, *b = img.data + 2 * n;
    std::uint32_t* o = reinterpret_cast<std::uint32_t*>(out);
    for (std::size_t i = 0; i < n; ++i) o[i] = ((r[i] & 0xFF) << 16) | ((g[i] & 0xFF) << 8) | (b[i] & 0xFF);
}

void BM_ConvertFloor(benchmark::State& state) {
    const Vexa<unsigned int>& img = frame();
    std::vector<unsigned char> out((std::size_t)kWidth * kHeight * 4);
    for (auto _ : state) {
        plain_loop(img, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kWidth * kHeight * 16);
}
BENCHMARK(BM_ConvertFloor)->Unit(benchmark::kMillisecond);

void BM_ConvertFloorWords(benchmark::State& state) {
    const Vexa<unsigned int>& img = frame();
    std::vector<unsigned char> out((std::size_t)kWidth * kHeight * 4);
    for (auto _ : state) {
        plain_loop_words(img, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kWidth * kHeight * 16);
}
BENCHMARK(BM_ConvertFloorWords)->Unit(benchmark::kMillisecond);

void BM_ConvertRenderPixels(benchmark::State& state) {
    const Vexa<unsigned int>& img = frame();
    std::vector<unsigned char> out((std::size_t)kWidth * kHeight * 4);
    float min = 0, max = 0;
    for (auto _ : state) {
        vexa::_render_pixels(img, 0, min, max, 24, false, false, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kWidth * kHeight * 16);
}
BENCHMARK(BM_ConvertRenderPixels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    reporter.compare("BM_ConvertRenderPixels", "BM_ConvertFloor", "(byte-store floor)");
    reporter.compare("BM_ConvertRenderPixels", "BM_ConvertFloorWords", "(word-store floor)");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
