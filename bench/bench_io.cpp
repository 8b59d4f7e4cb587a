// File speed: load and save of a 1920x1080 RGB unsigned char picture as binary PPM and as PNG,
// against stb_image / stb_image_write and OpenCV's imread / imwrite in the same run, when they
// are available (VEXA_BENCH_STB, VEXA_BENCH_OPENCV). PNG saves are compared at the same zlib
// compression levels (1 and 6) with OpenCV; stb's writer has its own filter choice and no
// other library does its compression the same way, so it is shown but not a target.
//
// Targets: PPM at most 1.2 x the fastest peer, PNG at most 1.2 x OpenCV's time. The files live
// in a scratch directory under /tmp; each library loads the files it and the others wrote, so
// every side reads the same bytes.
//
// Threads: every side runs at its defaults. vexa reads a large PPM with its worker threads (as
// many as vexa::max_threads() allows and the file's size pays for; the count is printed), and
// ppm_load/vexa_1thread is the same load held to the calling thread. stb has no threads; OpenCV's
// thread count is printed (its codecs run on the calling thread). PNG runs on one thread on
// every side (libpng and zlib).
//
// Repetitions are interleaved in a random order (each repetition runs the benchmark for its
// minimum time), so that a burst of load on a shared machine falls on all sides alike, and the
// median of the repetitions is the figure compared. Other flags are Google Benchmark's; a
// --benchmark_enable_random_interleaving or --benchmark_repetitions given wins.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// Each iteration loads into a new image that is freed at its end, as the peers' loops free
// theirs (stb's buffer, OpenCV's Mat); with `reload`, into the one image kept across iterations
// (a load then builds the new buffer while the old one is alive, so two buffers take turns).
void BM_VexaLoad(benchmark::State& state, const char* name, unsigned int threads, bool reload) {
    const unsigned int saved = vexa_library::vexa::max_threads();
    vexa_library::vexa::max_threads() = threads;
    Vexa<unsigned char> kept;
    for (auto _ : state) {
        Vexa<unsigned char> fresh;
        Vexa<unsigned char>& img = reload ? kept : fresh;
        img.load(path(name).c_str());
        benchmark::DoNotOptimize(img.data);
    }
    if (!reload) kept.load(path(name).c_str());  // the check below, untimed
    if (kept.size() != picture().size() ||
        (std::string(name).find(".ppm") != std::string::npos && std::memcmp(kept.data, picture().data, kept.size())))
        state.SkipWithError("the file read back differs");
    vexa_library::vexa::max_threads() = saved;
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

// The threads vexa's load of the picture's PPM uses at the current settings: the library's own
// count (vexa::max_threads(), 0 = one per usable processor) limited by what the file's size pays
// for (see detail::parallel_for and stream.h).
unsigned int vexa_ppm_threads() {
    namespace io = vexa_library::detail::io;
    const unsigned long long body = 3ULL * kWidth * kHeight;
    const std::size_t chunk_pixels = io::pnm_chunk_bytes / 3 / 32 * 32;
    const std::size_t chunks = (kWidth * kHeight + chunk_pixels - 1) / chunk_pixels;
    return (unsigned int)vexa_library::detail::threads_for(chunks, (std::size_t)(body / io::pnm_bytes_per_work_unit));
}

// Whether two files hold the same bytes.
bool same_file(const std::string& a, const std::string& b) {
    auto bytes = [](const std::string& name) {
        std::string text;
        if (FILE* f = std::fopen(name.c_str(), "rb")) {
            char block[65536];
            for (std::size_t n; (n = std::fread(block, 1, sizeof(block), f)) > 0;) text.append(block, n);
            std::fclose(f);
        }
        return text;
    };
    const std::string x = bytes(a);
    return !x.empty() && x == bytes(b);
}

int main(int argc, char** argv) {
    // Interleaved repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    bool interleaving = false, repetitions = false;
    for (int k = 1; k < argc; ++k) {
        interleaving |= std::strncmp(argv[k], "--benchmark_enable_random_interleaving", 38) == 0;
        repetitions |= std::strncmp(argv[k], "--benchmark_repetitions", 23) == 0;
    }
    static char interleave_flag[] = "--benchmark_enable_random_interleaving=true";
    static char repeat_flag[] = "--benchmark_repetitions=9";
    if (!interleaving) args.push_back(interleave_flag);
    if (!repetitions) args.push_back(repeat_flag);
    int count = (int)args.size();
    args.push_back(nullptr);
    std::printf("Threads: vexa's PPM load %u (vexa::max_threads() = %u, %u usable processors), "
                "ppm_load/vexa_1thread 1; stb 1",
                vexa_ppm_threads(), vexa_library::vexa::max_threads(), vexa_library::detail::available_processors());
#ifdef VEXA_BENCH_OPENCV
    std::printf("; OpenCV cv::getNumThreads() = %d", cv::getNumThreads());
#endif
    std::printf("; every PNG side 1.\n");
    picture();
    picture().save(path("vexa.ppm").c_str());
    picture().save(path("vexa.png").c_str(), 6);
    auto add = [](const std::string& name, auto&& fn, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), fn, args...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ReportAggregatesOnly(true)
            ->DisplayAggregatesOnly(true);
    };
    add("ppm_save/vexa", BM_VexaSave, "vexa.ppm", -1);
    add("ppm_load/vexa", BM_VexaLoad, "vexa.ppm", 0U, false);
    add("ppm_load/vexa_1thread", BM_VexaLoad, "vexa.ppm", 1U, false);
    add("ppm_load/vexa_reload", BM_VexaLoad, "vexa.ppm", 0U, true);
    add("png_save_level1/vexa", BM_VexaSave, "vexa1.png", 1);
    add("png_save_level6/vexa", BM_VexaSave, "vexa.png", 6);
    add("png_load/vexa", BM_VexaLoad, "vexa.png", 0U, false);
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
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    reporter.compare("ppm_load/vexa/real_time", "ppm_load/opencv/real_time",
                     "(target <= 1.2 of the fastest peer)");
    reporter.compare("ppm_load/vexa/real_time", "ppm_load/stb/real_time",
                     "(target <= 1.2 of the fastest peer)");
    reporter.compare("ppm_load/vexa_1thread/real_time", "ppm_load/opencv/real_time",
                     "(one thread)");
    reporter.compare("ppm_load/vexa_1thread/real_time", "ppm_load/stb/real_time", "(one thread)");
    reporter.compare("ppm_load/vexa_reload/real_time", "ppm_load/stb/real_time", "(into the same image)");
    reporter.compare("ppm_save/vexa/real_time", "ppm_save/opencv/real_time",
                     "(target <= 1.2; stb writes no PPM)");
    reporter.compare("png_load/vexa/real_time", "png_load/opencv/real_time", "(target <= 1.2)");
    reporter.compare("png_load/vexa/real_time", "png_load/stb/real_time", "");
    reporter.compare("png_save_level1/vexa/real_time", "png_save_level1/opencv/real_time",
                     "(target <= 1.2)");
    reporter.compare("png_save_level6/vexa/real_time", "png_save_level6/opencv/real_time",
                     "(target <= 1.2)");
    reporter.compare("png_save_level1/vexa/real_time", "png_save_level1/stb/real_time", "");
    reporter.compare("png_save_level6/vexa/real_time", "png_save_level6/stb/real_time", "");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
#ifdef VEXA_BENCH_OPENCV
    // The same libpng and zlib calls give the same file: filters, level, strategy and window.
    for (const char* level : {"1", ""})
        std::printf("PNG level %s: vexa's file %s OpenCV's byte for byte.\n", *level ? level : "6",
                    same_file(path(*level ? "vexa1.png" : "vexa.png"), path(*level ? "opencv1.png" : "opencv.png"))
                        ? "is"
                        : "is NOT");
#endif
    benchmark::Shutdown();
    if (std::getenv("VEXA_BENCH_KEEP")) return 0;
    for (const char* n : {"vexa.ppm", "vexa.png", "vexa1.png", "opencv.ppm", "opencv1.png", "opencv.png", "stb.png"})
        std::remove(path(n).c_str());
    rmdir(scratch().c_str());
    return 0;
}
