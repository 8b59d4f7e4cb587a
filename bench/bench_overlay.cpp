// The overlay of one editor frame: the help screen of an empty scene (one copy of the cached font
// plus the text) and the highlight pass of a full scene, each next to what the rest of the frame
// costs in the same run (the blob field, or the font copy alone).

#include "blob_overlay.h"
#include "blob_scene.h"
#include "bench_scene.h"
#include "ratio_reporter.h"

using namespace vexa_library;

namespace {

using bench::Scene;

// A whole help frame: the overlay of an empty scene.
void help_frame(benchmark::State& state, unsigned int W, unsigned int H) {
    Vexa<unsigned int> img(W, H, 1, 3, 0);
    const VexaList<float> none;
    for (auto _ : state) {
        blob_editor::draw_overlay(img, none, 0);
        benchmark::DoNotOptimize(img.data[0]);
    }
}

// The parts of a help frame: the font copy alone, the text into an empty image, the grey fill.
void font_copy(benchmark::State& state) {
    for (auto _ : state) {
        const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, true);
        benchmark::DoNotOptimize(font.data);
    }
}

void help_text_only(benchmark::State& state) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, true);
    const unsigned int white[3] = {255, 255, 255};
    for (auto _ : state) {
        Vexa<unsigned int> help;
        help.draw_text(blob_editor::help_text, 0, 0, white, nullptr, font, 1);
        benchmark::DoNotOptimize(help.data);
    }
}

// The last step of a help frame alone: the help image pasted through itself onto the grey.
void help_paste(benchmark::State& state, unsigned int W, unsigned int H) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, true);
    const unsigned int white[3] = {255, 255, 255};
    Vexa<unsigned int> help;
    help.draw_text(blob_editor::help_text, 0, 0, white, nullptr, font, 1);
    Vexa<unsigned int> img(W, H, 1, 3, 100);
    const int x = ((int)W - (int)help.width) / 2, y = ((int)H - (int)help.height) / 2;
    for (auto _ : state) {
        img.draw_image(help, help, x, y, 0, 0, 255, 1);
        benchmark::DoNotOptimize(img.data[0]);
    }
}

void grey_fill(benchmark::State& state, unsigned int W, unsigned int H) {
    Vexa<unsigned int> img(W, H, 1, 3, 0);
    for (auto _ : state) {
        img.fill(100);
        benchmark::DoNotOptimize(img.data[0]);
    }
}

// The highlight pass of n blobs over a frame the field has just rendered, and the field itself.
void highlights(benchmark::State& state, unsigned int W, unsigned int H, int n) {
    const Scene scene = bench::make_scene(W, H, n, 0, 7);
    Vexa<unsigned int> img(W, H, 1, 3);
    blob_editor::render_field(img, scene.blobs, scene.colors, 0, 10, 10);
    float alpha = 0;
    for (auto _ : state) {
        blob_editor::draw_overlay(img, scene.blobs, alpha);
        benchmark::DoNotOptimize(img.data[0]);
        alpha += 0.1f;
    }
}

void field(benchmark::State& state, unsigned int W, unsigned int H, int n) {
    const Scene scene = bench::make_scene(W, H, n, 0, 7);
    Vexa<unsigned int> img(W, H, 1, 3);
    float alpha = 0;
    for (auto _ : state) {
        const int nearest = blob_editor::render_field(img, scene.blobs, scene.colors, alpha, 10, 10);
        benchmark::DoNotOptimize(nearest);
        benchmark::DoNotOptimize(img.data[0]);
        alpha += 0.1f;
    }
}

void BM_help_frame_300x300(benchmark::State& s) { help_frame(s, 300, 300); }
void BM_help_frame_1080p(benchmark::State& s) { help_frame(s, 1920, 1080); }
void BM_font_copy_size11(benchmark::State& s) { font_copy(s); }
void BM_help_text_only(benchmark::State& s) { help_text_only(s); }
void BM_help_paste_300x300(benchmark::State& s) { help_paste(s, 300, 300); }
void BM_grey_fill_300x300(benchmark::State& s) { grey_fill(s, 300, 300); }
void BM_grey_fill_1080p(benchmark::State& s) { grey_fill(s, 1920, 1080); }
void BM_highlights_1080p_100(benchmark::State& s) { highlights(s, 1920, 1080, 100); }
void BM_field_1080p_100(benchmark::State& s) { field(s, 1920, 1080, 100); }

BENCHMARK(BM_help_frame_300x300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_help_frame_1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_font_copy_size11)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_help_text_only)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_help_paste_300x300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_grey_fill_300x300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_grey_fill_1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_highlights_1080p_100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_field_1080p_100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    reporter.compare("BM_font_copy_size11", "BM_help_frame_300x300", "(share of the help frame)");
    reporter.compare("BM_help_text_only", "BM_help_frame_300x300", "(share of the help frame)");
    reporter.compare("BM_help_paste_300x300", "BM_help_frame_300x300", "(share of the help frame)");
    reporter.compare("BM_help_frame_1080p", "BM_grey_fill_1080p", "(help frame vs the bare grey fill)");
    reporter.compare("BM_highlights_1080p_100", "BM_field_1080p_100", "(highlight pass vs the field)");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    const double help = reporter.seconds("BM_help_frame_300x300");
    if (help > 0) std::printf("  300x300 help frame: %.1f us (target: well under 1000 us)\n", help * 1e6);
    benchmark::Shutdown();
    return 0;
}
