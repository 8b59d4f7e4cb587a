// Filter and colour-conversion speed on a 1920x1080x1x3 unsigned char image (float where named),
// against OpenCV's functions on the same pixels (its natural interleaved layout), both on one
// thread and both at their default thread counts; then how the cost grows with the Gaussian's
// sigma, the box's, the erosion's and the median's size. After the run a table gives each ratio of times
// measured in this same run (bench/ratio_reporter.h).
//
//   build-rel/bench/bench_filter [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <vexa/Vexa>

#include "ratio_reporter.h"

#ifdef VEXA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using vexa_library::Vexa;
namespace vexa = vexa_library::vexa;

namespace {

constexpr unsigned int kWidth = 1920, kHeight = 1080;

const Vexa<unsigned char>& rgb() {
    static const Vexa<unsigned char> img = [] {
        Vexa<unsigned char> i(kWidth, kHeight, 1, 3);
        std::mt19937 rng(4321);
        // A smooth picture with noise, so that every colour path (hue sectors) is taken.
        for (unsigned int c = 0; c < 3; ++c)
            for (unsigned int y = 0; y < kHeight; ++y)
                for (unsigned int x = 0; x < kWidth; ++x)
                    i(x, y, 0, c) = (unsigned char)((x * (c + 1) / 8 + y * (3 - c) / 5 + (rng() & 31U)) & 255U);
        return i;
    }();
    return img;
}
const Vexa<float>& rgb_float() {
    static const Vexa<float> img = [] {
        Vexa<float> f(rgb());
        for (unsigned int k = 0; k < f.size(); ++k) f.data[k] /= 255.0f;
        return f;
    }();
    return img;
}
// One 480x270 float plane of the picture, for the growth of the float median.
const Vexa<float>& small_float() {
    static const Vexa<float> img = [] {
        Vexa<float> f(480, 270, 1, 1);
        for (unsigned int y = 0; y < 270; ++y)
            for (unsigned int x = 0; x < 480; ++x) f(x, y) = rgb_float()(x, y, 0, 1);
        return f;
    }();
    return img;
}
const Vexa<unsigned char>& hsv() {
    static const Vexa<unsigned char> img = rgb().get_RGBtoHSV();
    return img;
}
const Vexa<unsigned char>& grey() {
    static const Vexa<unsigned char> img = rgb().get_RGBtoGray();
    return img;
}

// Sleeps 2 ms with the iteration's timer stopped, so that every thread of the call's library
// has gone to sleep when the call starts.
void idle(benchmark::State& state) {
    state.PauseTiming();
    const timespec pause{0, 2000000};
    nanosleep(&pause, nullptr);
    state.ResumeTiming();
}

// Runs one library call per iteration with max_threads() set to `threads` (0: one per processor).
template <typename Call> void run_vexa(benchmark::State& state, unsigned int threads, const Call& call) {
    const unsigned int saved = vexa::max_threads();
    vexa::max_threads() = threads;
    for (auto _ : state) {
        auto r = call();
        benchmark::DoNotOptimize(r.data);
        benchmark::ClobberMemory();
    }
    vexa::max_threads() = saved;
}

struct Case {
    std::string name;
    std::function<void(benchmark::State&, unsigned int)> vexa_run;
    std::function<void(benchmark::State&, int)> peer_run;
};

#ifdef VEXA_BENCH_OPENCV
cv::Mat interleaved(const Vexa<unsigned char>& img) {
    std::vector<cv::Mat> planes;
    for (unsigned int c = 0; c < img.dim; ++c) planes.emplace_back((int)img.height, (int)img.width, CV_8UC1, (void*)img.ptr(0, 0, 0, c));
    cv::Mat m;
    cv::merge(planes, m);
    return m;
}
cv::Mat interleaved(const Vexa<float>& img) {
    std::vector<cv::Mat> planes;
    for (unsigned int c = 0; c < img.dim; ++c) planes.emplace_back((int)img.height, (int)img.width, CV_32FC1, (void*)img.ptr(0, 0, 0, c));
    cv::Mat m;
    cv::merge(planes, m);
    return m;
}
// Runs one OpenCV call per iteration with `threads` threads (-1: its default).
template <typename Call> void run_cv(benchmark::State& state, int threads, const Call& call) {
    const int saved = cv::getNumThreads();
    cv::setNumThreads(threads < 0 ? -1 : threads);
    cv::Mat dst;
    for (auto _ : state) {
        call(dst);
        benchmark::DoNotOptimize(dst.data);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(saved);
}
#define VEXA_PEER(body) [](benchmark::State& s, int t) { body }
#else
#define VEXA_PEER(body) nullptr
#endif

std::vector<Case> cases() {
    std::vector<Case> c;
    auto gauss = [](float sigma) { return [sigma](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return rgb().get_blur(sigma); }); }; };
    c.push_back({"gaussian_sigma2", gauss(2.0f), VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     run_cv(s, t, [&](cv::Mat& d) { cv::GaussianBlur(src, d, cv::Size(13, 13), 2.0, 2.0, cv::BORDER_REPLICATE); });
                 })});
    c.push_back({"gaussian_sigma2_float", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return rgb_float().get_blur(2.0f); }); },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb_float());
                     run_cv(s, t, [&](cv::Mat& d) { cv::GaussianBlur(src, d, cv::Size(13, 13), 2.0, 2.0, cv::BORDER_REPLICATE); });
                 })});
    c.push_back({"gaussian_sigma10", gauss(10.0f), VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     run_cv(s, t, [&](cv::Mat& d) { cv::GaussianBlur(src, d, cv::Size(61, 61), 10.0, 10.0, cv::BORDER_REPLICATE); });
                 })});
    c.push_back({"box_5x5", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return rgb().get_blur_box(5, 5); }); },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     run_cv(s, t, [&](cv::Mat& d) { cv::blur(src, d, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE); });
                 })});
    c.push_back({"correlate_5x5", [](benchmark::State& s, unsigned int t) {
                     static const Vexa<float> k(5, 5, 1, 1, 1.0f / 25);
                     run_vexa(s, t, [&] { return rgb().get_correlate(k); });
                 },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     static const cv::Mat k(5, 5, CV_32F, cv::Scalar(1.0 / 25));
                     run_cv(s, t, [&](cv::Mat& d) { cv::filter2D(src, d, -1, k, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); });
                 })});
    c.push_back({"erode_3x3", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return rgb().get_erode(3, 3); }); },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     static const cv::Mat k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
                     run_cv(s, t, [&](cv::Mat& d) { cv::erode(src, d, k); });
                 })});
    c.push_back({"median_5x5", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return rgb().get_median(5); }); },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     run_cv(s, t, [&](cv::Mat& d) { cv::medianBlur(src, d, 5); });
                 })});
    c.push_back({"median_15x15", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return rgb().get_median(15); }); },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     run_cv(s, t, [&](cv::Mat& d) { cv::medianBlur(src, d, 15); });
                 })});
    c.push_back({"sobel_x_grey", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return grey().get_gradient_x(vexa::gradient::sobel); }); },
                 VEXA_PEER({
                     static const cv::Mat src((int)kHeight, (int)kWidth, CV_8UC1, (void*)grey().data);
                     run_cv(s, t, [&](cv::Mat& d) { cv::Sobel(src, d, CV_8U, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE); });
                 })});
    c.push_back({"rgb_to_grey", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return rgb().get_RGBtoGray(); }); },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     run_cv(s, t, [&](cv::Mat& d) { cv::cvtColor(src, d, cv::COLOR_RGB2GRAY); });
                 })});
    c.push_back({"rgb_to_hsv", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return rgb().get_RGBtoHSV(); }); },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     run_cv(s, t, [&](cv::Mat& d) { cv::cvtColor(src, d, cv::COLOR_RGB2HSV_FULL); });
                 })});
    c.push_back({"hsv_to_rgb", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return hsv().get_HSVtoRGB(); }); },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(hsv());
                     run_cv(s, t, [&](cv::Mat& d) { cv::cvtColor(src, d, cv::COLOR_HSV2RGB_FULL); });
                 })});
    // OpenCV orders the chroma Cr, Cb: the same work.
    c.push_back({"rgb_to_ycbcr", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return rgb().get_RGBtoYCbCr(); }); },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     run_cv(s, t, [&](cv::Mat& d) { cv::cvtColor(src, d, cv::COLOR_RGB2YCrCb); });
                 })});
    c.push_back({"ycbcr_to_rgb", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return rgb().get_YCbCrtoRGB(); }); },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     run_cv(s, t, [&](cv::Mat& d) { cv::cvtColor(src, d, cv::COLOR_YCrCb2RGB); });
                 })});
    c.push_back({"rgb_to_lab_float", [](benchmark::State& s, unsigned int t) { run_vexa(s, t, [&] { return rgb_float().get_RGBtoLab(); }); },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb_float());
                     run_cv(s, t, [&](cv::Mat& d) { cv::cvtColor(src, d, cv::COLOR_RGB2Lab); });
                 })});
    // The grey again with the threads of both libraries asleep before each call (2 ms without
    // work, outside the timing): the cases above call back to back, where OpenCV's workers are
    // still spinning from the call before while the library's have gone to sleep.
    c.push_back({"rgb_to_grey_after_idle", [](benchmark::State& s, unsigned int t) {
                     run_vexa(s, t, [&] {
                         idle(s);
                         return rgb().get_RGBtoGray();
                     });
                 },
                 VEXA_PEER({
                     static const cv::Mat src = interleaved(rgb());
                     run_cv(s, t, [&](cv::Mat& d) {
                         idle(s);
                         cv::cvtColor(src, d, cv::COLOR_RGB2GRAY);
                     });
                 })});
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    // Large buffers from the heap, kept there when freed, rather than fresh pages for every
    // result: otherwise the benchmarks time the kernel's zeroing of the pages. (glibc raises both
    // thresholds itself after the first large free, so a program that filters repeatedly sees
    // about these times; set here, every case is measured alike whatever ran before it.)
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    RatioReporter reporter;
    const std::vector<Case> all = cases();
    for (const Case& k : all)
        for (int threads : {1, 0}) {
            const std::string suffix = threads == 1 ? "/1thread" : "/default";
            const std::string ours = "vexa/" + k.name + suffix, peer = "opencv/" + k.name + suffix;
            benchmark::RegisterBenchmark(ours.c_str(), [&k, threads](benchmark::State& s) { k.vexa_run(s, (unsigned int)threads); })
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            if (k.peer_run) {
                benchmark::RegisterBenchmark(peer.c_str(), [&k, threads](benchmark::State& s) { k.peer_run(s, threads == 1 ? 1 : -1); })
                    ->Unit(benchmark::kMillisecond)->UseRealTime();
                reporter.compare(ours + "/real_time", peer + "/real_time");
            }
        }
    // How the cost grows, on one thread: the Gaussian with sigma, the median, the box and the
    // erosion with size.
    // (Bytes of sigma up to 7/3, radius 7, are blurred in fixed point, above in float: 2.33 and 3
    // are the two sides.)
    for (float sigma : {1.0f, 2.0f, 2.33f, 3.0f, 5.0f, 10.0f, 20.0f}) {
        char sigma_name[16];
        std::snprintf(sigma_name, sizeof sigma_name, "%g", (double)sigma);
        const std::string name = "growth/gaussian_sigma" + std::string(sigma_name);
        benchmark::RegisterBenchmark(name.c_str(), [sigma](benchmark::State& s) { run_vexa(s, 1, [&] { return rgb().get_blur(sigma); }); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        reporter.compare(name + "/real_time", "growth/gaussian_sigma1/real_time");
    }
    // The median of bytes: networks up to 7, a sliding histogram above; of floats (one 480x270
    // plane): selection up to 5, ranks above.
    for (unsigned int side : {3U, 5U, 7U, 9U, 15U, 31U}) {
        const std::string name = "growth/median_" + std::to_string(side);
        benchmark::RegisterBenchmark(name.c_str(), [side](benchmark::State& s) { run_vexa(s, 1, [&] { return rgb().get_median(side); }); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        reporter.compare(name + "/real_time", "growth/median_3/real_time");
    }
    for (unsigned int side : {3U, 5U, 7U, 15U, 31U, 63U}) {
        const std::string name = "growth/median_float_" + std::to_string(side);
        benchmark::RegisterBenchmark(name.c_str(), [side](benchmark::State& s) { run_vexa(s, 1, [&] { return small_float().get_median(side); }); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        reporter.compare(name + "/real_time", "growth/median_float_3/real_time");
    }
    for (unsigned int side : {3U, 7U, 16U, 17U, 51U, 201U}) {
        const std::string box = "growth/box_" + std::to_string(side), erode = "growth/erode_" + std::to_string(side);
        benchmark::RegisterBenchmark(box.c_str(), [side](benchmark::State& s) { run_vexa(s, 1, [&] { return rgb().get_blur_box(side, side); }); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(erode.c_str(), [side](benchmark::State& s) { run_vexa(s, 1, [&] { return rgb().get_erode(side, side); }); })
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        reporter.compare(box + "/real_time", "growth/box_3/real_time");
        reporter.compare(erode + "/real_time", "growth/erode_3/real_time");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
