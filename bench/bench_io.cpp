// File speed: load and save of a 1920x1080 RGB unsigned char picture as binary PPM and as PNG,
// against stb_image / stb_image_write and OpenCV's imread / imwrite in the same run, when they
// are available (VEXA_BENCH_STB, VEXA_BENCH_OPENCV). PNG saves are compared at the same zlib
// compression levels (1 and 6) with OpenCV; stb's writer has its own filter choice and no
// other library does its compression the same way, so it is shown but not a target.
//
// Targets: PPM at most 1.2 x the fastest peer, PNG at most 1.2 x OpenCV's time. The files live
// in a scratch directory under /tmp; each library loads the files it and the others wrote, so
// every side reads the same bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <vexa/Vexa>

#include "ratio_reporter.h"

#ifdef VEXA_BENCH_STB
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#endif
#ifdef VEXA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

using vexa_library::Vexa;

namespace {

constexpr unsigned int kWidth = 1920, kHeight = 1080;

// A photograph-like picture: smooth shaded regions, edges and a little noise, so that PNG
// compresses it as it would a real picture (neither as flat colour nor as white noise).
const Vexa<unsigned char>& picture() {
    static Vexa<unsigned char> img = [] {
        Vexa<unsigned char> p(kWidth, kHeight, 1, 3);
        unsigned int seed = 12345;
        for (unsigned int c = 0; c < 3; ++c)
            for (unsigned int y = 0; y < kHeight; ++y)
                for (unsigned int x = 0; x < kWidth; ++x) {
                    seed = seed * 1664525U + 1013904223U;
                    const double fx = x / (double)kWidth, fy = y / (double)kHeight;
                    double v = 110 + 70 * std::sin(6.0 * fx + 2.0 * c) * std::cos(4.0 * fy - c) +
                               40 * std::sin(31.0 * fx * fy + c);
                    if (((x / 240) + (y / 180)) % 3 == 0) v += 35;  // blocks with sharp edges
                    v += (double)(seed >> 29) - 3.5;                // sensor noise of a few levels
                    p(x, y, 0, c) = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
                }
        return p;
    }();
    return img;
}

const std::string& scratch() {
    static std::string dir = [] {
        char name[] = "/tmp/vexa-bench-io.XXXXXX";
        return std::string(mkdtemp(name) ? name : "/tmp");
    }();
    return dir;
}

std::string path(const char* name) { return scratch() + "/" + name; }

// The interleaved copy of the picture the peers take.
const unsigned char* interleaved() {
    static std::string bytes = [] {
        const Vexa<unsigned char>& p = picture();
        std::string b((std::size_t)kWidth * kHeight * 3, '\0');
        for (unsigned int k = 0; k < kWidth * kHeight; ++k)
            for (unsigned int c = 0; c < 3; ++c) b[3 * k + c] = (char)p.data[k + c * kWidth * kHeight];
        return b;
    }();
    return (const unsigned char*)bytes.data();
}

void BM_VexaSave(benchmark::State& state, const char* name, int level) {
    const Vexa<unsigned char>& p = picture();
    for (auto _ : state) p.save(path(name).c_str(), level);
}

void BM_VexaLoad(benchmark::State& state, const char* name) {
    Vexa<unsigned char> img;
    for (auto _ : state) {
        img.load(path(name).c_str());
        benchmark::DoNotOptimize(img.data);
    }
    if (img.size() != picture().size() ||
        (std::string(name).find(".ppm") != std::string::npos && std::memcmp(img.data, picture().data, img.size())))
        state.SkipWithError("the file read back differs");
}

#ifdef VEXA_BENCH_STB
void BM_StbLoad(benchmark::State& state, const char* name) {
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        unsigned char* data = stbi_load(path(name).c_str(), &w, &h, &n, 3);
        benchmark::DoNotOptimize(data);
        if (!data || w != (int)kWidth) state.SkipWithError("stb_image failed");
        stbi_image_free(data);
    }
}

void BM_StbSavePng(benchmark::State& state, int level) {
    stbi_write_png_compression_level = level;
    for (auto _ : state)
        if (!stbi_write_png(path("stb.png").c_str(), kWidth, kHeight, 3, interleaved(), kWidth * 3))
            state.SkipWithError("stb_image_write failed");
}
#endif

#ifdef VEXA_BENCH_OPENCV
void BM_OpenCVLoad(benchmark::State& state, const char* name) {
    for (auto _ : state) {
        cv::Mat m = cv::imread(path(name), cv::IMREAD_COLOR);
        benchmark::DoNotOptimize(m.data);
        if (m.cols != (int)kWidth) state.SkipWithError("imread failed");
    }
}

void BM_OpenCVSave(benchmark::State& state, const char* name, int level) {
    // OpenCV's images are BGR: the same bytes in its order (the conversion is not timed).
    cv::Mat m((int)kHeight, (int)kWidth, CV_8UC3);
    const unsigned char* rgb = interleaved();
    for (std::size_t k = 0; k < (std::size_t)kWidth * kHeight; ++k) {
        m.data[3 * k] = rgb[3 * k + 2];
        m.data[3 * k + 1] = rgb[3 * k + 1];
        m.data[3 * k + 2] = rgb[3 * k];
    }
    std::vector<int> params;
    if (level >= 0) params = {cv::IMWRITE_PNG_COMPRESSION, level};
    for (auto _ : state)
        if (!cv::imwrite(path(name), m, params)) state.SkipWithError("imwrite failed");
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef VEXA_BENCH_OPENCV
    cv::setNumThreads(1);
#endif
    picture();
    picture().save(path("vexa.ppm").c_str());
    picture().save(path("vexa.png").c_str(), 6);
    auto add = [](const std::string& name, auto&& fn, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), fn, args...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->DisplayAggregatesOnly(true);
    };
    add("ppm_save/vexa", BM_VexaSave, "vexa.ppm", -1);
    add("ppm_load/vexa", BM_VexaLoad, "vexa.ppm");
    add("png_save_level1/vexa", BM_VexaSave, "vexa1.png", 1);
    add("png_save_level6/vexa", BM_VexaSave, "vexa.png", 6);
    add("png_load/vexa", BM_VexaLoad, "vexa.png");
#ifdef VEXA_BENCH_OPENCV
    add("ppm_save/opencv", BM_OpenCVSave, "opencv.ppm", -1);
    add("ppm_load/opencv", BM_OpenCVLoad, "vexa.ppm");
    add("png_save_level1/opencv", BM_OpenCVSave, "opencv1.png", 1);
    add("png_save_level6/opencv", BM_OpenCVSave, "opencv.png", 6);
    add("png_load/opencv", BM_OpenCVLoad, "vexa.png");
#endif
#ifdef VEXA_BENCH_STB
    add("ppm_load/stb", BM_StbLoad, "vexa.ppm");
    add("png_save_level1/stb", BM_StbSavePng, 1);
    add("png_save_level6/stb", BM_StbSavePng, 6);
    add("png_load/stb", BM_StbLoad, "vexa.png");
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    reporter.compare("ppm_load/vexa/repeats:5/real_time", "ppm_load/opencv/repeats:5/real_time",
                     "(target <= 1.2 of the fastest peer)");
    reporter.compare("ppm_load/vexa/repeats:5/real_time", "ppm_load/stb/repeats:5/real_time",
                     "(target <= 1.2 of the fastest peer)");
    reporter.compare("ppm_save/vexa/repeats:5/real_time", "ppm_save/opencv/repeats:5/real_time",
                     "(target <= 1.2; stb writes no PPM)");
    reporter.compare("png_load/vexa/repeats:5/real_time", "png_load/opencv/repeats:5/real_time", "(target <= 1.2)");
    reporter.compare("png_load/vexa/repeats:5/real_time", "png_load/stb/repeats:5/real_time", "");
    reporter.compare("png_save_level1/vexa/repeats:5/real_time", "png_save_level1/opencv/repeats:5/real_time",
                     "(target <= 1.2)");
    reporter.compare("png_save_level6/vexa/repeats:5/real_time", "png_save_level6/opencv/repeats:5/real_time",
                     "(target <= 1.2)");
    reporter.compare("png_save_level1/vexa/repeats:5/real_time", "png_save_level1/stb/repeats:5/real_time", "");
    reporter.compare("png_save_level6/vexa/repeats:5/real_time", "png_save_level6/stb/repeats:5/real_time", "");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    if (std::getenv("VEXA_BENCH_KEEP")) return 0;
    for (const char* n : {"vexa.ppm", "vexa.png", "vexa1.png", "opencv.ppm", "opencv1.png", "opencv.png", "stb.png"})
        std::remove(path(n).c_str());
    rmdir(scratch().c_str());
    return 0;
}
