// File speed: load and save of a 1920x1080 RGB unsigned char picture as binary PPM, PNG, BMP,
// JPEG (quality 90, 4:2:0), TIFF (LZW with the horizontal predictor, the default of every side)
// and WebP (lossy at quality 90, and lossless), against stb_image / stb_image_write (PPM, PNG and
// JPEG loads, BMP), OpenCV's imread / imwrite (every format) and libvips (every format but BMP,
// which it reads only through ImageMagick) in the same run, when they are available
// (VEXA_BENCH_STB, VEXA_BENCH_OPENCV, VEXA_BENCH_VIPS). PNG saves are compared at the same zlib
// compression levels (1 and 6, libpng's adaptive filters) with OpenCV and libvips; stb's writer
// has its own filter choice and no other library does its compression the same way, so it is
// shown but not a target.
//
// libvips loads a file into memory pixels (vips_image_new_from_file with sequential access, then
// vips_image_write_to_memory) and saves an image made over the interleaved pixels, at the same
// settings as the other sides (PNG level and filters, JPEG quality and 4:2:0, TIFF LZW with the
// predictor, WebP quality 90 or lossless, both at libwebp's default method 4). Its operation cache
// is off, so that every load decodes the file again.
//
// Targets: PPM, BMP, JPEG, TIFF and WebP at most 1.2 x the fastest peer, PNG at most 1.2 x the
// fastest peer's time at the same level, and the default PNG save at most 1.0 x OpenCV's default with a file no
// larger. The files live
// in a scratch directory under /tmp; each library loads the files it and the others wrote, so
// every side reads the same bytes.
//
// Threads: every side runs at its defaults. vexa reads a large PPM with its worker threads (as
// many as vexa::max_threads() allows and the file's size pays for; the count is printed), and
// ppm_load/vexa_1thread is the same load held to the calling thread. stb has no threads; OpenCV's
// thread count is printed (its codecs run on the calling thread). libvips runs at its default
// concurrency (printed), as OpenCV does: its decoders and encoders run on one thread, its
// pipeline may hand the rows between threads. PNG runs on one thread on every side (libpng and
// zlib).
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

#include "photo_like.h"
#include "ratio_reporter.h"

#ifdef VEXA_BENCH_STB
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#endif
#ifdef VEXA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif
#ifdef VEXA_BENCH_VIPS
#include <vips/vips.h>
#endif

using vexa_library::Vexa;

namespace {

constexpr unsigned int kWidth = 1920, kHeight = 1080;
constexpr int kJpegQuality = 90, kWebpQuality = 90;

// The picture every case reads and writes (bench/photo_like.h).
const Vexa<unsigned char>& picture() {
    static const Vexa<unsigned char> img = photo_like(kWidth, kHeight, 240, 180);
    return img;
}

const std::string& scratch() {
    static const std::string dir = scratch_directory("vexa-bench-io");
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

// Whether the named file keeps every value (PPM, BMP, TIFF, lossless WebP, and PNG), so that a
// load must give the picture's bytes back.
bool exact_format(const std::string& n) {
    for (const char* kind : {".ppm", ".bmp", ".tif", "lossless", ".png"})
        if (n.find(kind) != std::string::npos) return true;
    return false;
}

void BM_VexaSave(benchmark::State& state, const char* name, int level, const char* format) {
    const Vexa<unsigned char>& p = picture();
    for (auto _ : state) p.save(path(name).c_str(), level, format);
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
    if (kept.size() != picture().size() || (exact_format(name) && std::memcmp(kept.data, picture().data, kept.size())))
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

void BM_StbSaveBmp(benchmark::State& state) {
    for (auto _ : state)
        if (!stbi_write_bmp(path("stb.bmp").c_str(), kWidth, kHeight, 3, interleaved()))
            state.SkipWithError("stb_image_write failed");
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
    const std::string n = name;
    const bool webp = n.find(".webp") != std::string::npos, jpeg = n.find(".jpg") != std::string::npos;
    if (level >= 0)
        params = {webp ? cv::IMWRITE_WEBP_QUALITY : jpeg ? cv::IMWRITE_JPEG_QUALITY : cv::IMWRITE_PNG_COMPRESSION, level};
    for (auto _ : state)
        if (!cv::imwrite(path(name), m, params)) state.SkipWithError("imwrite failed");
}
#endif

#ifdef VEXA_BENCH_VIPS
void BM_VipsLoad(benchmark::State& state, const char* name) {
    for (auto _ : state) {
        VipsImage* img = vips_image_new_from_file(path(name).c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
        std::size_t size = 0;
        void* data = img ? vips_image_write_to_memory(img, &size) : nullptr;
        benchmark::DoNotOptimize(data);
        if (!data || size != (std::size_t)kWidth * kHeight * 3) state.SkipWithError("libvips failed to load");
        g_free(data);
        if (img) g_object_unref(img);
    }
    // The pixels read back, untimed.
    VipsImage* img = vips_image_new_from_file(path(name).c_str(), nullptr);
    std::size_t size = 0;
    void* data = img ? vips_image_write_to_memory(img, &size) : nullptr;
    if (data && exact_format(name) && std::memcmp(data, interleaved(), size))
        state.SkipWithError("the file read back by libvips differs");
    g_free(data);
    if (img) g_object_unref(img);
}

// The formats libvips saves here, with the settings of the other sides.
enum class VipsSaveKind { ppm, png, jpeg, tiff, webp, webp_lossless };

void BM_VipsSave(benchmark::State& state, const char* name, VipsSaveKind format, int level) {
    VipsImage* pixels = vips_image_new_from_memory(interleaved(), (std::size_t)kWidth * kHeight * 3, (int)kWidth,
                                                   (int)kHeight, 3, VIPS_FORMAT_UCHAR);
    VipsImage* img = nullptr;  // the same pixels, said to be sRGB
    if (pixels) vips_copy(pixels, &img, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
    if (pixels) g_object_unref(pixels);
    if (!img) {
        state.SkipWithError("vips_image_new_from_memory failed");
        return;
    }
    const std::string file = path(name);
    const char* f = file.c_str();
    for (auto _ : state) {
        int failed = 0;
        switch (format) {
            case VipsSaveKind::ppm: failed = vips_ppmsave(img, f, nullptr); break;
            case VipsSaveKind::png:
                failed = vips_pngsave(img, f, "compression", level, "filter", VIPS_FOREIGN_PNG_FILTER_ALL, nullptr);
                break;
            case VipsSaveKind::jpeg:
                failed = vips_jpegsave(img, f, "Q", level, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON, nullptr);
                break;
            case VipsSaveKind::tiff:
                failed = vips_tiffsave(img, f, "compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW, "predictor",
                                       VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL, nullptr);
                break;
            case VipsSaveKind::webp: failed = vips_webpsave(img, f, "Q", level, "effort", 4, nullptr); break;
            case VipsSaveKind::webp_lossless:
                failed = vips_webpsave(img, f, "lossless", TRUE, "Q", 75, "effort", 4, nullptr);
                break;
        }
        if (failed) state.SkipWithError("libvips failed to save");
    }
    g_object_unref(img);
}
#endif

}  // namespace

// The threads vexa's load of the picture's PPM uses at the current settings: the library's own
// count (vexa::max_threads(), 0 = one per usable processor) limited by what the file's size pays
// for (see detail::parallel_for and detail::cost::pnm_body).
unsigned int vexa_ppm_threads() {
    namespace io = vexa_library::detail::io;
    const unsigned long long body = 3ULL * kWidth * kHeight;
    const std::size_t chunk_pixels = io::pnm_chunk_bytes / 3 / 32 * 32;
    const std::size_t chunks = (kWidth * kHeight + chunk_pixels - 1) / chunk_pixels;
    return (unsigned int)vexa_library::detail::threads_for(chunks, vexa_library::detail::cost::pnm_body((std::size_t)body));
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

// Per format and operation, vexa's time against the fastest peer that ran (the target: at most
// 1.2 x), with every side's time; "-" for a side that did not run, "*" after one that is not a
// target.
void print_fastest_peers(const RatioReporter& reporter) {
    std::printf("\nvexa / fastest peer (medians, ms):\n  %-20s %9s %9s %9s %9s  %s\n", "operation", "vexa", "opencv",
                "stb", "libvips", "ratio to the fastest");
    for (const char* op : {"ppm_load", "ppm_save", "png_load", "png_save_level1", "png_save_level6", "bmp_load",
                           "bmp_save", "jpeg_load", "jpeg_save", "tiff_load", "tiff_save", "webp_load", "webp_save",
                           "webp_lossless_load", "webp_lossless_save"}) {
        const double ours = reporter.seconds(std::string(op) + "/vexa/real_time");
        if (ours < 0) continue;
        std::printf("  %-20s %9.3f", op, ours * 1e3);
        double fastest = -1;
        std::string which;
        for (const char* peer : {"opencv", "stb", "libvips"}) {
            const double t = reporter.seconds(std::string(op) + "/" + peer + "/real_time");
            if (t < 0) {
                std::printf(" %9s", "-");
                continue;
            }
            // stb's PNG writer chooses its own filters: shown, not a target (see the top).
            const bool target = !(std::string(peer) == "stb" && std::string(op).rfind("png_save", 0) == 0);
            std::printf(" %8.3f%s", t * 1e3, target ? " " : "*");
            if (target && (fastest < 0 || t < fastest)) fastest = t, which = peer;
        }
        if (fastest > 0)
            std::printf("  %.3f (%s)%s\n", ours / fastest, which.c_str(), ours > 1.2 * fastest ? "  OVER 1.2" : "");
        else
            std::printf("  (no peer ran)\n");
    }
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    // Interleaved repetitions unless the command line says otherwise.
    int count = 0;
    std::vector<char*> args = interleaved_arguments(argc, argv, count);
    std::printf("Threads: vexa's PPM load %u (vexa::max_threads() = %u, %u usable processors), "
                "ppm_load/vexa_1thread 1; stb 1",
                vexa_ppm_threads(), vexa_library::vexa::max_threads(), vexa_library::detail::available_processors());
#ifdef VEXA_BENCH_OPENCV
    std::printf("; OpenCV cv::getNumThreads() = %d", cv::getNumThreads());
#endif
#ifdef VEXA_BENCH_VIPS
    if (VIPS_INIT(argv[0])) vips_error_exit("libvips cannot start");
    vips_cache_set_max(0);  // every load decodes the file again
    std::printf("; libvips %s, vips_concurrency_get() = %d", vips_version_string(), vips_concurrency_get());
#endif
    std::printf("; every PNG side 1.\n");
    picture();
    picture().save(path("vexa.ppm").c_str());
    picture().save(path("vexa.png").c_str(), 6);
    picture().save(path("vexa.bmp").c_str());
#ifdef vexa_use_jpeg
    picture().save(path("vexa.jpg").c_str(), kJpegQuality);
#endif
#ifdef vexa_use_tiff
    picture().save(path("vexa.tif").c_str());
#endif
#ifdef vexa_use_webp
    picture().save(path("vexa.webp").c_str(), kWebpQuality);
    picture().save(path("vexa_lossless.webp").c_str(), -1, "webp-lossless");
#endif
    auto add = [](const std::string& name, auto&& fn, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), fn, args...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ReportAggregatesOnly(true)
            ->DisplayAggregatesOnly(true);
    };
    add("ppm_save/vexa", BM_VexaSave, "vexa.ppm", -1, nullptr);
    add("ppm_load/vexa", BM_VexaLoad, "vexa.ppm", 0U, false);
    add("ppm_load/vexa_1thread", BM_VexaLoad, "vexa.ppm", 1U, false);
    add("ppm_load/vexa_reload", BM_VexaLoad, "vexa.ppm", 0U, true);
    add("png_save_level1/vexa", BM_VexaSave, "vexa1.png", 1, nullptr);
    add("png_save_level6/vexa", BM_VexaSave, "vexa.png", 6, nullptr);
    add("png_save_default/vexa", BM_VexaSave, "vexa_default.png", -1, nullptr);
    add("png_load/vexa", BM_VexaLoad, "vexa.png", 0U, false);
    add("bmp_save/vexa", BM_VexaSave, "vexa.bmp", -1, nullptr);
    add("bmp_load/vexa", BM_VexaLoad, "vexa.bmp", 0U, false);
#ifdef vexa_use_jpeg
    add("jpeg_save/vexa", BM_VexaSave, "vexa.jpg", kJpegQuality, nullptr);
    add("jpeg_load/vexa", BM_VexaLoad, "vexa.jpg", 0U, false);
#endif
#ifdef vexa_use_tiff
    add("tiff_save/vexa", BM_VexaSave, "vexa.tif", -1, nullptr);
    add("tiff_load/vexa", BM_VexaLoad, "vexa.tif", 0U, false);
#endif
#ifdef vexa_use_webp
    add("webp_save/vexa", BM_VexaSave, "vexa.webp", kWebpQuality, nullptr);
    add("webp_load/vexa", BM_VexaLoad, "vexa.webp", 0U, false);
    add("webp_lossless_save/vexa", BM_VexaSave, "vexa_lossless.webp", -1, "webp-lossless");
    add("webp_lossless_load/vexa", BM_VexaLoad, "vexa_lossless.webp", 0U, false);
#endif
#ifdef VEXA_BENCH_OPENCV
    add("ppm_save/opencv", BM_OpenCVSave, "opencv.ppm", -1);
    add("ppm_load/opencv", BM_OpenCVLoad, "vexa.ppm");
    add("png_save_level1/opencv", BM_OpenCVSave, "opencv1.png", 1);
    add("png_save_default/opencv", BM_OpenCVSave, "opencv_default.png", -1);
    add("png_save_level6/opencv", BM_OpenCVSave, "opencv.png", 6);
    add("png_load/opencv", BM_OpenCVLoad, "vexa.png");
    add("bmp_save/opencv", BM_OpenCVSave, "opencv.bmp", -1);
    add("bmp_load/opencv", BM_OpenCVLoad, "vexa.bmp");
    add("jpeg_save/opencv", BM_OpenCVSave, "opencv.jpg", kJpegQuality);
    add("jpeg_load/opencv", BM_OpenCVLoad, "vexa.jpg");
    add("tiff_save/opencv", BM_OpenCVSave, "opencv.tif", -1);
    add("tiff_load/opencv", BM_OpenCVLoad, "vexa.tif");
    add("webp_save/opencv", BM_OpenCVSave, "opencv.webp", kWebpQuality);
    add("webp_load/opencv", BM_OpenCVLoad, "vexa.webp");
    add("webp_lossless_save/opencv", BM_OpenCVSave, "opencv_lossless.webp", 101);
    add("webp_lossless_load/opencv", BM_OpenCVLoad, "vexa_lossless.webp");
#endif
#ifdef VEXA_BENCH_STB
    add("ppm_load/stb", BM_StbLoad, "vexa.ppm");
    add("png_save_level1/stb", BM_StbSavePng, 1);
    add("png_save_level6/stb", BM_StbSavePng, 6);
    add("png_load/stb", BM_StbLoad, "vexa.png");
    add("bmp_save/stb", BM_StbSaveBmp);
    add("bmp_load/stb", BM_StbLoad, "vexa.bmp");
    add("jpeg_load/stb", BM_StbLoad, "vexa.jpg");
#endif
#ifdef VEXA_BENCH_VIPS
    add("ppm_save/libvips", BM_VipsSave, "vips.ppm", VipsSaveKind::ppm, 0);
    add("ppm_load/libvips", BM_VipsLoad, "vexa.ppm");
    add("png_save_level1/libvips", BM_VipsSave, "vips1.png", VipsSaveKind::png, 1);
    add("png_save_level6/libvips", BM_VipsSave, "vips.png", VipsSaveKind::png, 6);
    add("png_load/libvips", BM_VipsLoad, "vexa.png");
    add("jpeg_save/libvips", BM_VipsSave, "vips.jpg", VipsSaveKind::jpeg, kJpegQuality);
    add("jpeg_load/libvips", BM_VipsLoad, "vexa.jpg");
    add("tiff_save/libvips", BM_VipsSave, "vips.tif", VipsSaveKind::tiff, 0);
    add("tiff_load/libvips", BM_VipsLoad, "vexa.tif");
    add("webp_save/libvips", BM_VipsSave, "vips.webp", VipsSaveKind::webp, kWebpQuality);
    add("webp_load/libvips", BM_VipsLoad, "vexa.webp");
    add("webp_lossless_save/libvips", BM_VipsSave, "vips_lossless.webp", VipsSaveKind::webp_lossless, 0);
    add("webp_lossless_load/libvips", BM_VipsLoad, "vexa_lossless.webp");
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
    reporter.compare("png_save_default/vexa/real_time", "png_save_default/opencv/real_time",
                     "(each side's default; target <= 1.0 with files no larger)");
    reporter.compare("png_save_level6/vexa/real_time", "png_save_level6/stb/real_time", "");
    for (const char* op : {"bmp_load", "bmp_save", "jpeg_load", "jpeg_save", "tiff_load", "tiff_save", "webp_load",
                           "webp_save", "webp_lossless_load", "webp_lossless_save"})
        for (const char* peer : {"opencv", "stb"})
            reporter.compare(std::string(op) + "/vexa/real_time", std::string(op) + "/" + peer + "/real_time",
                             "(target <= 1.2 of the fastest peer)");
    for (const char* op : {"ppm_load", "ppm_save", "png_load", "png_save_level1", "png_save_level6", "jpeg_load",
                           "jpeg_save", "tiff_load", "tiff_save", "webp_load", "webp_save", "webp_lossless_load",
                           "webp_lossless_save"})
        reporter.compare(std::string(op) + "/vexa/real_time", std::string(op) + "/libvips/real_time",
                         "(target <= 1.2 of the fastest peer)");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    print_fastest_peers(reporter);
#ifdef VEXA_BENCH_OPENCV
    // The same libpng and zlib calls give the same file: filters, level, strategy and window.
    auto exists = [](const std::string& name) { return access(name.c_str(), F_OK) == 0; };
    for (const char* level : {"1", ""})
        if (exists(path(*level ? "vexa1.png" : "vexa.png")) && exists(path(*level ? "opencv1.png" : "opencv.png")))
            std::printf("PNG level %s: vexa's file %s OpenCV's byte for byte.\n", *level ? level : "6",
                        same_file(path(*level ? "vexa1.png" : "vexa.png"), path(*level ? "opencv1.png" : "opencv.png"))
                            ? "is"
                            : "is NOT");
    std::FILE* ours = std::fopen(path("vexa_default.png").c_str(), "rb");
    std::FILE* theirs = std::fopen(path("opencv_default.png").c_str(), "rb");
    if (ours && theirs) {
        std::fseek(ours, 0, SEEK_END);
        std::fseek(theirs, 0, SEEK_END);
        std::printf("PNG default: vexa's file %ld bytes, OpenCV's %ld bytes%s.\n", std::ftell(ours), std::ftell(theirs),
                    same_file(path("vexa_default.png"), path("opencv_default.png")) ? " (the same bytes)" : "");
    }
    if (ours) std::fclose(ours);
    if (theirs) std::fclose(theirs);
#endif
    benchmark::Shutdown();
    if (std::getenv("VEXA_BENCH_KEEP")) return 0;
    for (const char* n : {"vexa.ppm", "vexa.png", "vexa1.png", "opencv.ppm", "opencv1.png", "opencv.png", "stb.png",
                          "vexa.bmp", "opencv.bmp", "stb.bmp", "vexa.tif", "opencv.tif", "vexa.webp", "opencv.webp",
                          "vexa_lossless.webp", "opencv_lossless.webp", "vexa_default.png", "opencv_default.png",
                          "vexa.jpg", "opencv.jpg", "vips.ppm", "vips1.png", "vips.png", "vips.jpg", "vips.tif",
                          "vips.webp", "vips_lossless.webp"})
        std::remove(path(n).c_str());
    rmdir(scratch().c_str());
    return 0;
}
