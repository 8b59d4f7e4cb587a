// Palette reduction on a full-HD frame: the library's get_RGBtoLUT against the plain reference
// of tests/reference, in the same run. The display uses the first case (no palette, dithering,
// colours) for every frame on an 8-bit screen; the others show the palette search and indexing.
#include <benchmark/benchmark.h>

#include <random>

#include "reference/palette_reference.h"

using namespace vexa_library;

namespace {

// A 1920x1080 RGB frame: smooth gradients with noise, like a rendered scene.
const Vexa<unsigned char>& frame() {
    static const Vexa<unsigned char> img = [] {
        Vexa<unsigned char> f(1920, 1080, 1, 3);
        std::mt19937 rng(1);
        for (unsigned int c = 0; c < 3; ++c)
            for (unsigned int y = 0; y < f.height; ++y)
                for (unsigned int x = 0; x < f.width; ++x)
                    f(x, y, 0, c) = (unsigned char)((x * (c + 1) / 9 + y * (3 - c) / 5 + rng() % 24) & 0xFF);
        return f;
    }();
    return img;
}

// The built-in palette laid out as 256 x 1 x 1 x 3, the shape the search reads.
Vexa<unsigned char> palette256() {
    const Vexa<unsigned char> lut = Vexa<unsigned char>::get_default_LUT8();
    Vexa<unsigned char> row(256, 1, 1, 3);
    for (unsigned int k = 0; k < 256; ++k)
        for (unsigned int c = 0; c < 3; ++c) row(k, 0, 0, c) = lut(0, k, 0, c);
    return row;
}

// Library or reference, with or without a palette, colours or indices.
void run(benchmark::State& state, bool library, bool with_palette, bool indexing) {
    const Vexa<unsigned char>& img = frame();
    const Vexa<unsigned char> pal = with_palette ? palette256() : Vexa<unsigned char>();
    for (auto _ : state) {
        Vexa<unsigned char> res = library ? img.get_RGBtoLUT(pal, true, indexing)
                                          : reference::rgb_to_lut(img, pal, true, indexing);
        benchmark::DoNotOptimize(res.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)img.width * img.height);
}

void BM_Dither332Colours_Library(benchmark::State& s) { run(s, true, false, false); }
void BM_Dither332Colours_Reference(benchmark::State& s) { run(s, false, false, false); }
void BM_Dither332Indices_Library(benchmark::State& s) { run(s, true, false, true); }
void BM_Dither332Indices_Reference(benchmark::State& s) { run(s, false, false, true); }
void BM_DitherPalette256_Library(benchmark::State& s) { run(s, true, true, false); }
void BM_DitherPalette256_Reference(benchmark::State& s) { run(s, false, true, false); }

}  // namespace

BENCHMARK(BM_Dither332Colours_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither332Colours_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither332Indices_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither332Indices_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DitherPalette256_Library)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DitherPalette256_Reference)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
