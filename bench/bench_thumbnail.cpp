// Thumbnail speed: a 400-pixel thumbnail of a 6000 x 4000 JPEG photograph (load reduced while
// decoding, average resize to 400 pixels on the long side, save at quality 85), against
// vipsthumbnail (libvips-tools) doing the same in the same run, when it is installed.
//
// Both sides run as a process per thumbnail, process start included: this program runs itself
// with --thumbnail IN OUT for vexa's side. thumbnail/vexa_in_process is the same work without
// the process, for reference. Target: vexa at most 0.5 x vipsthumbnail's time.
//
// Repetitions are interleaved in a random order and the median is compared, as in bench_io.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vexa/Vexa>

#include "photo_like.h"
#include "ratio_reporter.h"

using vexa_library::Vexa;
using vexa_library::VexaFileInfo;
using vexa_library::VexaLoadOptions;

namespace {

constexpr unsigned int kWidth = 6000, kHeight = 4000, kSide = 400;
constexpr int kQuality = 85;

const std::string& scratch() {
    static const std::string dir = scratch_directory("vexa-bench-thumbnail");
    return dir;
}

std::string path(const char* name) { return scratch() + "/" + name; }

// The thumbnail of a file: reduced while loading by the largest of 8, 4, 2 that leaves the long
// side at least kSide, then averaged down to kSide on the long side.
void thumbnail(const char* in, const char* out) {
    const VexaFileInfo info = vexa_library::vexa::file_info(in);
    const unsigned int side = std::max(info.width, info.height);
    VexaLoadOptions options;
    for (unsigned int n : {8U, 4U, 2U})
        if ((side + n - 1) / n >= kSide) {
            options.reduce = n;
            break;
        }
    const Vexa<unsigned char> img = Vexa<unsigned char>::get_load(in, options);
    const double scale = (double)kSide / std::max(img.width, img.height);
    const int w = std::max(1, (int)std::lround(img.width * scale)),
              h = std::max(1, (int)std::lround(img.height * scale));
    img.get_resize(w, h, -100, -100, vexa_library::vexa::interpolation::average).save(out, kQuality);
}

// Runs a program (no shell) and waits for it; false when it failed.
bool run(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string self() {
    char name[4096];
    const ssize_t n = readlink("/proc/self/exe", name, sizeof(name) - 1);
    return std::string(name, n > 0 ? (std::size_t)n : 0);
}

const char* const kVips = "/usr/bin/vipsthumbnail";

void BM_VexaProcess(benchmark::State& state) {
    const std::vector<std::string> args = {self(), "--thumbnail", path("photo.jpg"), path("vexa.jpg")};
    for (auto _ : state)
        if (!run(args)) state.SkipWithError("the thumbnail process failed");
}

void BM_VexaInProcess(benchmark::State& state) {
    for (auto _ : state) thumbnail(path("photo.jpg").c_str(), path("vexa_in.jpg").c_str());
}

void BM_Vips(benchmark::State& state) {
    const std::vector<std::string> args = {kVips, path("photo.jpg"),
                                           "-s",  std::to_string(kSide),
                                           "-o",  path("vips.jpg") + "[Q=" + std::to_string(kQuality) + "]"};
    for (auto _ : state)
        if (!run(args)) state.SkipWithError("vipsthumbnail failed");
}

// The photograph to make thumbnails of (bench/photo_like.h), saved as a JPEG.
void make_photo() {
    photo_like(kWidth, kHeight, 700, 500).save(path("photo.jpg").c_str(), 90);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "--thumbnail")) {
        thumbnail(argv[2], argv[3]);
        return 0;
    }
    int count = 0;
    std::vector<char*> args = interleaved_arguments(argc, argv, count);
    make_photo();
    auto add = [](const char* name, auto&& fn) {
        benchmark::RegisterBenchmark(name, fn)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ReportAggregatesOnly(true)
            ->DisplayAggregatesOnly(true);
    };
    add("thumbnail/vexa", BM_VexaProcess);
    add("thumbnail/vexa_in_process", BM_VexaInProcess);
    const bool vips = access(kVips, X_OK) == 0;
    if (vips) add("thumbnail/vipsthumbnail", BM_Vips);
    else std::printf("vipsthumbnail is not installed (Debian: libvips-tools): no comparison.\n");
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    reporter.compare("thumbnail/vexa/real_time", "thumbnail/vipsthumbnail/real_time",
                     "(target <= 0.5; both as a process per thumbnail)");
    reporter.compare("thumbnail/vexa_in_process/real_time", "thumbnail/vipsthumbnail/real_time", "(no process start)");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    for (const char* n : {"photo.jpg", "vexa.jpg", "vexa_in.jpg", "vips.jpg"}) std::remove(path(n).c_str());
    rmdir(scratch().c_str());
    return 0;
}
