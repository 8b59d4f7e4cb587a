// The blob field of one editor frame: the shipped render_field against the direct per-pixel
// evaluation (tests/reference), on the same scenes, in the same run.
#include <cstdio>

#include "blob_scene.h"
#include "bench_scene.h"
#include "ratio_reporter.h"
#include "reference/blob_field_reference.h"

using namespace vexa_library;

namespace {

using bench::Scene;

// Runs one scene: the direct evaluation, or the shipped field with its kernels held to `level`
// (the default level is everything this processor has).
template <bool Reference>
void run(benchmark::State& state, unsigned int W, unsigned int H, int n, float radius,
         detail::simd_level level = detail::simd_level::avx2) {
    // The ceiling stays in force after this call until it is set again, so it has to be in place
    // before the first timed iteration. Reference runs pass through here too, with the default
    // level.
    detail::set_simd_ceiling(level);
    const Scene scene = bench::make_scene(W, H, n, radius, 7);
    // Scene and image are built once, outside the timed loop, so neither their setup nor the
    // image's allocation counts towards a frame.
    Vexa<unsigned int> img(W, H, 1, 3);
    float alpha = 0;
    for (auto _ : state) {
        // Reference is a template constant, so the choice costs nothing at run time, and both
        // sides get identical arguments.
        const int nearest = Reference ? reference::render_field(img, scene.blobs, scene.colors, alpha, 10, 10)
                                      : blob_editor::render_field(img, scene.blobs, scene.colors, alpha, 10, 10);
        // Without these two uses of the results the optimiser could drop work whose outcome nobody
        // reads.
        benchmark::DoNotOptimize(nearest);
        benchmark::DoNotOptimize(img.data[0]);
        // Each iteration renders a later moment: the first uses alpha 0, the third about 0.2. A
        // faster side runs more iterations and so reaches larger alphas.
        alpha += 0.1f;
    }
    // Puts the default level back, so that an SSE2 or plain run does not hold down whatever runs
    // next.
    detail::set_simd_ceiling(detail::simd_level::avx2);
}

void BM_render_field_300x300_10(benchmark::State& s) { run<false>(s, 300, 300, 10, 0); }
void BM_reference_300x300_10(benchmark::State& s) { run<true>(s, 300, 300, 10, 0); }
void BM_render_field_1080p_100_r40(benchmark::State& s) { run<false>(s, 1920, 1080, 100, 40); }
// The same with the vector kernels held to SSE2 and to plain C++, to show what each level gives.
void BM_render_field_300x300_10_sse2(benchmark::State& s) { run<false>(s, 300, 300, 10, 0, detail::simd_level::sse2); }
void BM_render_field_1080p_100_r40_sse2(benchmark::State& s) {
    run<false>(s, 1920, 1080, 100, 40, detail::simd_level::sse2);
}
void BM_render_field_300x300_10_plain(benchmark::State& s) { run<false>(s, 300, 300, 10, 0, detail::simd_level::plain); }
void BM_render_field_1080p_100_r40_plain(benchmark::State& s) {
    run<false>(s, 1920, 1080, 100, 40, detail::simd_level::plain);
}
void BM_reference_1080p_100_r40(benchmark::State& s) { run<true>(s, 1920, 1080, 100, 40); }

// The function's name becomes the benchmark's name, which main repeats as a string, so rename both
// together. The unit changes only how times are printed.
BENCHMARK(BM_render_field_300x300_10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_reference_300x300_10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_render_field_1080p_100_r40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference_1080p_100_r40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_render_field_300x300_10_sse2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_render_field_1080p_100_r40_sse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_render_field_300x300_10_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_render_field_1080p_100_r40_plain)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The ratio is the first time over the second, so 0.25 means four times as fast. The target is
    // only text: main returns 0 whatever the ratios are.
    reporter.compare("BM_render_field_300x300_10", "BM_reference_300x300_10", "(target <= 0.25)");
    reporter.compare("BM_render_field_1080p_100_r40", "BM_reference_1080p_100_r40", "(target <= 0.2)");
    // On a processor without AVX2 both sides use the same kernels, and the ratio should come out
    // near 1.
    reporter.compare("BM_render_field_300x300_10", "BM_render_field_300x300_10_sse2", "(AVX2 where the CPU has it / SSE2)");
    reporter.compare("BM_render_field_1080p_100_r40", "BM_render_field_1080p_100_r40_sse2",
                     "(AVX2 where the CPU has it / SSE2)");
    reporter.compare("BM_render_field_300x300_10_sse2", "BM_render_field_300x300_10_plain", "(SSE2 / plain)");
    reporter.compare("BM_render_field_1080p_100_r40_sse2", "BM_render_field_1080p_100_r40_plain", "(SSE2 / plain)");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    // Times exist only once the benchmarks have run. They are in seconds, so 0.02 prints as 20.00
    // ms.
    const double frame = reporter.seconds("BM_render_field_1080p_100_r40");
    if (frame > 0) std::printf("  1080p frame with 100 blobs: %.2f ms of the 25 ms frame budget\n", frame * 1e3);
    benchmark::Shutdown();
    return 0;
}
