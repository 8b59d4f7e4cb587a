// Resize speed: methods 1 (nearest), 2 (average), 3 (linear) and 5 (bicubic) on a 1024x1024x1x3
// unsigned char image to 2048x2048, 512x512, 1500x1500 and 700x700, each timed against the
// element-by-element reference the tests use, and, when OpenCV is available, against its
// single-threaded cv::resize (one call per 8-bit plane, the three calls timed together).
//
// Before timing, every configuration checks that the library's result is bit-identical to the
// reference. After the run a table gives the ratios of the times measured in this same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ratio_reporter.h"

#include "reference/resize_reference.h"

#ifdef VEXA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using vexa_library::Vexa;

namespace {

const int kMethods[] = {1, 2, 3, 5};
const int kSizes[] = {2048, 512, 1500, 700};

// The benchmark's source image: random colour planes, the same in every run.
const Vexa<unsigned char>& source() {
    static Vexa<unsigned char> img = [] {
        Vexa<unsigned char> i(1024, 1024, 1, 3);
        std::mt19937 rng(1234);
        for (unsigned int k = 0; k < i.size(); ++k) i.data[k] = (unsigned char)(rng() & 255U);
        return i;
    }();
    return img;
}

const char* method_name(int m) {
    switch (m) {
    case 1: return "nearest";
    case 2: return "average";
    case 3: return "linear";
    default: return "cubic";
    }
}

// Times the library's get_resize, after checking it against the reference once.
void BM_Vexa(benchmark::State& state, int method, int size) {
    const Vexa<unsigned char>& img = source();
    {
        const Vexa<unsigned char> fast = img.get_resize(size, size, 1, 3, method, -1, false);
        const Vexa<unsigned char> slow = resize_reference::get_resize(img, size, size, 1, 3, method, -1, false);
        if (fast.size() != slow.size() || std::memcmp(fast.data, slow.data, fast.size())) {
            state.SkipWithError("result differs from the reference");
            return;
        }
    }
    for (auto _ : state) {
        Vexa<unsigned char> r = img.get_resize(size, size, 1, 3, method, -1, false);
        benchmark::DoNotOptimize(r.data);
        benchmark::ClobberMemory();
    }
}

// Times the straightforward reference of the same call.
void BM_Reference(benchmark::State& state, int method, int size) {
    const Vexa<unsigned char>& img = source();
    for (auto _ : state) {
        Vexa<unsigned char> r = resize_reference::get_resize(img, size, size, 1, 3, method, -1, false);
        benchmark::DoNotOptimize(r.data);
        benchmark::ClobberMemory();
    }
}

#ifdef VEXA_BENCH_OPENCV
// Times OpenCV's resize with one thread: one call per plane into preallocated planes.
void BM_OpenCV(benchmark::State& state, int method, int size) {
    cv::setNumThreads(1);
    const int flag = method == 1 ? cv::INTER_NEAREST : method == 2 ? cv::INTER_AREA : method == 3 ? cv::INTER_LINEAR : cv::INTER_CUBIC;
    const Vexa<unsigned char>& img = source();
    std::vector<cv::Mat> in, out;
    for (unsigned int c = 0; c < 3; ++c) {
        in.emplace_back(1024, 1024, CV_8UC1, (void*)img.ptr(0, 0, 0, c));
        out.emplace_back(size, size, CV_8UC1);
    }
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c) cv::resize(in[c], out[c], cv::Size(size, size), 0, 0, flag);
        benchmark::DoNotOptimize(out[0].data);
        benchmark::ClobberMemory();
    }
}
#endif

// The name of a benchmark of one implementation, method and size.
std::string bench_name(const char* who, int method, int size) {
    return std::string(who) + "/" + method_name(method) + "/" + std::to_string(size);
}

// Prints the times and their ratios, with the peer targets: nearest at most OpenCV's time, the
// float methods at most twice it.
void print_ratios(const RecordingReporter& rep) {
    std::printf("\n%-8s %5s %10s %10s %10s %9s %9s %7s\n", "method", "size", "vexa ms", "ref ms", "peer ms", "ref/vexa",
                "vexa/peer", "target");
    for (int m : kMethods)
        for (int s : kSizes) {
            auto get = [&](const char* who) {
                auto it = rep.ms.find(bench_name(who, m, s));
                return it == rep.ms.end() ? -1.0 : it->second;
            };
            const double v = get("vexa"), r = get("reference"), p = get("opencv");
            const double target = m == 1 ? 1.0 : 2.0;
            std::printf("%-8s %5d %10.3f %10.3f %10.3f %9.2f ", method_name(m), s, v, r, p, r > 0 && v > 0 ? r / v : 0.0);
            if (p > 0 && v > 0) std::printf("%9.2f %6.1fx %s\n", v / p, target, v / p <= target ? "ok" : "MISSED");
            else std::printf("%9s %6.1fx\n", "-", target);
        }
}

}  // namespace

int main(int argc, char** argv) {
    for (int m : kMethods)
        for (int s : kSizes) {
            benchmark::RegisterBenchmark(bench_name("vexa", m, s).c_str(), BM_Vexa, m, s)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef VEXA_BENCH_OPENCV
            benchmark::RegisterBenchmark(bench_name("opencv", m, s).c_str(), BM_OpenCV, m, s)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
            benchmark::RegisterBenchmark(bench_name("reference", m, s).c_str(), BM_Reference, m, s)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    return 0;
}
