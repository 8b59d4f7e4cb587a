// Large work on several threads: resizing 1024x1024 -> 2048x2048, 1500x1500 and 700x700 and
// 4096x4096 -> 1024x1024 (three planes of unsigned char) by nearest, average, linear and bicubic interpolation, and the blob
// field of a 1920x1080 and a 3840x2160 frame with 100 blobs, at 1, 2, 4 and 8 threads and at the
// library's default (every processor the process may use). When OpenCV is available, its
// cv::resize runs the same resizes at the same thread counts and at its own default, and a table
// gives vexa's time over OpenCV's for each count, measured in this same run.
//
// Before timing, every configuration checks that the result at that thread count is the one of
// one thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"

#include "bench_scene.h"
#include "blob_scene.h"

#ifdef VEXA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using vexa_library::Vexa;

namespace {

// 0 stands for each library's default.
const unsigned int kThreads[] = {1, 2, 4, 8, 0};

// Any number other than 1, 2 and 3 is labelled cubic; the callers here pass only 5 besides those.
const char* method_name(int m) {
    switch (m) {
    case 1: return "nearest";
    case 2: return "average";
    case 3: return "linear";
    default: return "cubic";
    }
}

// Builds each square image once and keeps it for the whole run. Looking up a new size inserts an
// empty image, which is then filled. References handed out earlier stay valid, since std::map does
// not move its elements on insertion. The seed depends only on the size (1024 gives 2258), so
// every run and thread count resizes the same pixels.
const Vexa<unsigned char>& source(unsigned int size) {
    static std::map<unsigned int, Vexa<unsigned char>> images;
    Vexa<unsigned char>& img = images[size];
    if (img.is_empty()) {
        img.assign(size, size, 1, 3);
        std::mt19937 rng(1234 + size);
        for (unsigned int k = 0; k < img.size(); ++k) img.data[k] = (unsigned char)(rng() & 255U);
    }
    return img;
}

std::string threads_name(unsigned int t) { return t ? std::to_string(t) : std::string("default"); }

// Serves both for registering a benchmark in main and for finding its time in print_tables, so the
// two must go on using it with the same arguments. Example: "vexa/linear/1024->700/default" for t
// = 0.
std::string resize_name(const char* who, int m, unsigned int from, unsigned int to, unsigned int t) {
    return std::string(who) + "/" + method_name(m) + "/" + std::to_string(from) + "->" + std::to_string(to) + "/" +
           threads_name(t);
}

// Computes the one-thread result as the baseline, checks the result at the requested count against
// it, and only then starts timing.
void BM_Vexa(benchmark::State& state, int m, unsigned int from, unsigned int to, unsigned int threads) {
    const Vexa<unsigned char>& img = source(from);
    vexa_library::vexa::max_threads() = 1;
    const Vexa<unsigned char> one = img.get_resize((int)to, (int)to, 1, 3, m, -1, false);
    vexa_library::vexa::max_threads() = threads;
    {
        const Vexa<unsigned char> r = img.get_resize((int)to, (int)to, 1, 3, m, -1, false);
        // The elements are unsigned char, so size() is also the number of bytes to compare.
        if (std::memcmp(r.data, one.data, r.size())) {
            state.SkipWithError("result differs from one thread's");
            return;
        }
    }
    for (auto _ : state) {
        // The result is created and destroyed inside the loop, so that cost is part of the
        // measured time.
        Vexa<unsigned char> r = img.get_resize((int)to, (int)to, 1, 3, m, -1, false);
        benchmark::DoNotOptimize(r.data);
        benchmark::ClobberMemory();
    }
    // The limit outlives this function, so it goes back to 0, the library's default, for whatever
    // runs next.
    vexa_library::vexa::max_threads() = 0;
}

#ifdef VEXA_BENCH_OPENCV
// OpenCV's resize, one call per plane into preallocated planes, at `threads` (0: its default).
void BM_OpenCV(benchmark::State& state, int m, unsigned int from, unsigned int to, unsigned int threads) {
    // OpenCV takes a negative count as a reset to its default, while 0 would turn threading off,
    // hence the translation of 0 to -1.
    cv::setNumThreads(threads ? (int)threads : -1);
    const int flag = m == 1 ? cv::INTER_NEAREST : m == 2 ? cv::INTER_AREA : m == 3 ? cv::INTER_LINEAR : cv::INTER_CUBIC;
    const Vexa<unsigned char>& img = source(from);
    std::vector<cv::Mat> in, out;
    for (unsigned int c = 0; c < 3; ++c) {
        // These Mat headers wrap the planes without copying them. The pixels stay owned by the
        // cached image in source(), which outlives the benchmark; the cast drops const only
        // because the constructor wants void*, and resize just reads its input.
        in.emplace_back((int)from, (int)from, CV_8UC1, (void*)img.ptr(0, 0, 0, c));
        out.emplace_back((int)to, (int)to, CV_8UC1);
    }
    for (auto _ : state) {
        // The scale factors of 0 make OpenCV derive them from the given target size.
        for (int c = 0; c < 3; ++c) cv::resize(in[c], out[c], cv::Size((int)to, (int)to), 0, 0, flag);
        benchmark::DoNotOptimize(out[0].data);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(-1);
}
#endif

// The 100 is fixed text and has to match the blob count that BM_Field passes to make_scene.
std::string field_name(unsigned int W, unsigned int H, unsigned int t) {
    return "field/" + std::to_string(W) + "x" + std::to_string(H) + "/100/" + threads_name(t);
}

// Renders one frame at alpha 0.5 with one thread and again with the requested count, and times the
// field only if both are identical. Seed 7 and radius 0 (random radii) give the same scene for
// every thread count at a given frame size.
void BM_Field(benchmark::State& state, unsigned int W, unsigned int H, unsigned int threads) {
    const bench::Scene scene = bench::make_scene(W, H, 100, 0, 7);
    Vexa<unsigned int> img(W, H, 1, 3), one(W, H, 1, 3);
    vexa_library::vexa::max_threads() = 1;
    blob_editor::render_field(one, scene.blobs, scene.colors, 0.5f, 10, 10);
    vexa_library::vexa::max_threads() = threads;
    blob_editor::render_field(img, scene.blobs, scene.colors, 0.5f, 10, 10);
    // Here the elements are unsigned int, so the element count must be scaled to bytes.
    if (std::memcmp(img.data, one.data, img.size() * sizeof(unsigned int))) {
        state.SkipWithError("frame differs from one thread's");
        return;
    }
    float alpha = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(blob_editor::render_field(img, scene.blobs, scene.colors, alpha, 10, 10));
        // Each iteration renders with a different alpha, so the timing averages over varying
        // frames instead of repeating one.
        alpha += 0.1f;
    }
    vexa_library::vexa::max_threads() = 0;
}

// Pairs of source and target side: an exact doubling, two fractional scales (about 1.46 and 0.68)
// and an exact reduction by 4.
const unsigned int kResizes[][2] = {{1024, 2048}, {1024, 1500}, {1024, 700}, {4096, 1024}};

void print_tables(const RecordingReporter& rep) {
    std::printf("\nResize times (ms) by thread count, and vexa / OpenCV at the same count (default: each library's own):\n");
    std::printf("%-8s %-10s", "method", "size");
    for (unsigned int t : kThreads) std::printf(" %9s %9s %6s", ("v/" + threads_name(t)).c_str(), ("cv/" + threads_name(t)).c_str(), "ratio");
    std::printf("\n");
    for (int m : {1, 2, 3, 5})
        for (const auto& r : kResizes) {
            std::printf("%-8s %4u->%-4u", method_name(m), r[0], r[1]);
            for (unsigned int t : kThreads) {
                // The ratio is vexa's time over OpenCV's, so 3 ms against 6 ms prints 0.50 and
                // values below 1 mean vexa was faster. It prints 0.00 unless both times are
                // positive, which also avoids a division by zero.
                const double v = rep.get(resize_name("vexa", m, r[0], r[1], t)), c = rep.get(resize_name("opencv", m, r[0], r[1], t));
                std::printf(" %9.3f %9.3f %6.2f", v, c, v > 0 && c > 0 ? v / c : 0.0);
            }
            std::printf("\n");
        }
    std::printf("\nBlob field, 100 blobs (ms) by thread count, and the speed-up over one thread:\n");
    for (const auto& f : {std::make_pair(1920U, 1080U), std::make_pair(3840U, 2160U)}) {
        std::printf("%4ux%-4u", f.first, f.second);
        // The one-thread time is the base of the whole row: with 40 ms here, a count that takes 10
        // ms shows 4.00x.
        const double one = rep.get(field_name(f.first, f.second, 1));
        for (unsigned int t : kThreads) {
            const double v = rep.get(field_name(f.first, f.second, t));
            std::printf("  %s: %.3f (%.2fx)", threads_name(t).c_str(), v, v > 0 && one > 0 ? one / v : 0.0);
        }
        std::printf("\n");
    }
    std::printf("(default threads here: %u)\n", vexa_library::detail::thread_count());
}

}  // namespace

// Registers every combination first, since the run only covers what is registered by then, and
// prints the tables last, from the times the reporter collected.
int main(int argc, char** argv) {
    for (int m : {1, 2, 3, 5})
        for (const auto& r : kResizes)
            for (unsigned int t : kThreads) {
                // Wall-clock time is what matters here: by default the library goes by the main
                // thread's CPU time, which would leave out work done on other threads.
                benchmark::RegisterBenchmark(resize_name("vexa", m, r[0], r[1], t).c_str(), BM_Vexa, m, r[0], r[1], t)
                    ->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef VEXA_BENCH_OPENCV
                benchmark::RegisterBenchmark(resize_name("opencv", m, r[0], r[1], t).c_str(), BM_OpenCV, m, r[0], r[1], t)
                    ->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
            }
    for (const auto& f : {std::make_pair(1920U, 1080U), std::make_pair(3840U, 2160U)})
        for (unsigned int t : kThreads)
            benchmark::RegisterBenchmark(field_name(f.first, f.second, t).c_str(), BM_Field, f.first, f.second, t)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    // An unknown argument ends the program before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_tables(reporter);
    benchmark::Shutdown();
    return 0;
}
