// Speed of showing a 1920x1080 colour frame of unsigned int values (normalization 0) on a 24-bit
// screen, against its floor measured in the same run: the same conversion written directly in
// SSE2 from the three planes into a ready buffer (low 8 bits, bytes B, G, R, 0) and, on a server,
// followed by the same XShmPutImage and XSync.
//
// The display benchmarks need a 24-bit server of at least 1920x1080 with MIT-SHM; run them with
// bench/run_display_bench.sh, which starts one. Without a server only the conversions run.
#include <benchmark/benchmark.h>
#include <emmintrin.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vexa/Vexa>

#include "ratio_reporter.h"

using namespace vexa_library;

namespace {

constexpr unsigned int kWidth = 1920, kHeight = 1080;
constexpr int kRepetitions = 9;

// The frame: three planes of varied values, above 255 too, so the low-8-bit step does work.
const Vexa<unsigned int>& frame() {
    static const Vexa<unsigned int> img = [] {
        Vexa<unsigned int> f(kWidth, kHeight, 1, 3);
        std::uint32_t s = 12345;
        for (unsigned int i = 0; i < f.size(); ++i) {
            s = s * 1664525u + 1013904223u;
            f.data[i] = s;
        }
        return f;
    }();
    return img;
}

// The floor: the conversion written directly in SSE2, four pixels per step: each value's low 8
// bits shifted into place (red to bits 16..23, green to 8..15, blue to 0..7) and one 16-byte
// store of 0RGB words, which this little-endian host stores as the bytes B, G, R, 0. (A plain
// loop is no steady floor: what it costs depends on what the compiler's vectoriser makes of it.)
void sse2_floor(const Vexa<unsigned int>& img, unsigned char* out) {
    const std::size_t n = (std::size_t)img.width * img.height;
    const unsigned int *r = img.data, *g = img.data + n, *b = img.data + 2 * n;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i vr = _mm_srli_epi32(_mm_slli_epi32(_mm_loadu_si128((const __m128i*)(r + i)), 24), 8);
        const __m128i vg = _mm_srli_epi32(_mm_slli_epi32(_mm_loadu_si128((const __m128i*)(g + i)), 24), 16);
        const __m128i vb = _mm_srli_epi32(_mm_slli_epi32(_mm_loadu_si128((const __m128i*)(b + i)), 24), 24);
        _mm_storeu_si128((__m128i*)(out + 4 * i), _mm_or_si128(_mm_or_si128(vr, vg), vb));
    }
    for (; i < n; ++i) {
        const std::uint32_t v = ((r[i] & 0xFF) << 16) | ((g[i] & 0xFF) << 8) | (b[i] & 0xFF);
        std::memcpy(out + 4 * i, &v, 4);
    }
}

// The library's conversion of the frame for an LSB-first 24-bit screen, as display(img) runs it.
void render_pixels(const Vexa<unsigned int>& img, unsigned char* out) {
    float min = 0, max = 0;
    detail::render_pixels(img, 0, min, max, 24, false, false, out);
}

// One conversion of the frame into a buffer of 4-byte pixels, without a server.
template <void (*Convert)(const Vexa<unsigned int>&, unsigned char*)> void BM_Convert(benchmark::State& state) {
    const Vexa<unsigned int>& img = frame();
    std::vector<unsigned char> out((std::size_t)kWidth * kHeight * 4);
    for (auto _ : state) {
        Convert(img, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kWidth * kHeight * 16);
}
BENCHMARK_TEMPLATE(BM_Convert, sse2_floor)->Name("BM_ConvertFloor")->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK_TEMPLATE(BM_Convert, render_pixels)
    ->Name("BM_ConvertRenderPixels")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions);

// ---- Reporting --------------------------------------------------------------------------------

// Prints the console report, then for each (benchmark, baseline) pair the median and the minimum
// time over the repetitions and their ratios. Medians and minimums of interleaved repetitions
// keep the ratio steady on a machine that has other work to do.
class MedianRatioReporter : public benchmark::ConsoleReporter {
  public:
    void compare(const std::string& name, const std::string& baseline, const std::string& note) {
        pairs_.push_back({name, baseline, note});
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime() * seconds_per(run.time_unit));
    }
    void print_ratios() const {
        std::printf("\nRatios (time / baseline time, same run; median and minimum of the repetitions):\n");
        for (const Pair& p : pairs_) {
            const auto a = times_.find(p.name), b = times_.find(p.baseline);
            if (a == times_.end() || b == times_.end()) continue;
            const double ma = median(a->second), mb = median(b->second);
            const double la = *std::min_element(a->second.begin(), a->second.end());
            const double lb = *std::min_element(b->second.begin(), b->second.end());
            std::printf("  %-24s vs %-22s median %7.3f / %7.3f ms = %.3f   min %7.3f / %7.3f ms = %.3f  %s\n",
                        p.name.c_str(), p.baseline.c_str(), ma * 1e3, mb * 1e3, ma / mb, la * 1e3, lb * 1e3, la / lb,
                        p.note.c_str());
        }
        std::fflush(stdout);
    }

  private:
    struct Pair {
        std::string name, baseline, note;
    };
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::vector<Pair> pairs_;
    std::map<std::string, std::vector<double>> times_;
};

// ---- On a server ----------------------------------------------------------------------------

// Why the display benchmarks cannot run here, or null when they can.
const char* server_problem() {
    Display* probe = XOpenDisplay(nullptr);
    if (!probe) return "no X server (run bench/run_display_bench.sh)";
    const int screen = DefaultScreen(probe);
    const char* problem = nullptr;
    if (DefaultDepth(probe, screen) != 24) problem = "the server's depth is not 24";
    else if ((unsigned int)DisplayWidth(probe, screen) < kWidth || (unsigned int)DisplayHeight(probe, screen) < kHeight)
        problem = "the screen is smaller than 1920x1080";
    else if (!XShmQueryExtension(probe)) problem = "the server offers no MIT-SHM";
    XCloseDisplay(probe);
    return problem;
}

// The editor's display, opened once: 1920x1080, normalization 0.
VexaDisplay& bench_display() {
    static VexaDisplay disp(kWidth, kHeight, "display benchmark", 0, 0, false, false);
    return disp;
}

// A shared-memory image of the frame's size on the library's connection, ready before timing:
// the floor's target. The segment is marked for removal once the server has attached it.
class ShmImage {
  public:
    explicit ShmImage(Display* connection) : connection_(connection) {
        std::memset(&info_, 0, sizeof(info_));
        detail::display_lock lock(connection_);
        Visual* visual = DefaultVisual(connection_, DefaultScreen(connection_));
        image_ = XShmCreateImage(connection_, visual, 24, ZPixmap, nullptr, &info_, kWidth, kHeight);
        if (!image_) return;
        info_.shmid = shmget(IPC_PRIVATE, (std::size_t)image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
        if (info_.shmid < 0) return;
        void* address = shmat(info_.shmid, nullptr, 0);
        if (address == (void*)-1) {
            shmctl(info_.shmid, IPC_RMID, nullptr);
            return;
        }
        info_.shmaddr = image_->data = static_cast<char*>(address);
        info_.readOnly = 0;
        attached_ = XShmAttach(connection_, &info_) != 0;
        XSync(connection_, 0);
        shmctl(info_.shmid, IPC_RMID, nullptr);
    }
    ~ShmImage() {
        detail::display_lock lock(connection_);
        if (attached_) XShmDetach(connection_, &info_);
        XSync(connection_, 0);
        if (info_.shmaddr) shmdt(info_.shmaddr);
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    bool ready() const { return attached_; }
    unsigned char* data() const { return reinterpret_cast<unsigned char*>(image_->data); }
    XImage* image() const { return image_; }
    XShmSegmentInfo* info() { return &info_; }

  private:
    Display* connection_;
    XShmSegmentInfo info_;
    XImage* image_ = nullptr;
    bool attached_ = false;
};

// display(img) of the frame: conversion into the display's buffer, XShmPutImage and XSync.
void BM_DisplayFrame(benchmark::State& state) {
    if (const char* problem = server_problem()) {
        state.SkipWithError(problem);
        return;
    }
    VexaDisplay& disp = bench_display();
    if (disp.width != kWidth || disp.height != kHeight || !disp.shminfo) {
        state.SkipWithError("the display did not get a 1920x1080 shared-memory buffer");
        return;
    }
    const Vexa<unsigned int>& img = frame();
    for (auto _ : state) disp.display(img);
    state.SetBytesProcessed((int64_t)state.iterations() * kWidth * kHeight * 16);
}
BENCHMARK(BM_DisplayFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

// The floor on the server: the SSE2 conversion into a ready shared-memory image, then the same transfer
// to the same window with the same graphics context, under the same lock.
template <void (*Loop)(const Vexa<unsigned int>&, unsigned char*)> void BM_DisplayFloor(benchmark::State& state) {
    if (const char* problem = server_problem()) {
        state.SkipWithError(problem);
        return;
    }
    VexaDisplay& disp = bench_display();
    X11State& x = vexa::X11attr();
    ShmImage target(x.connection);
    if (!target.ready() || target.image()->bytes_per_line != (int)kWidth * 4) {
        state.SkipWithError("no shared-memory image with 4-byte pixels");
        return;
    }
    const Vexa<unsigned int>& img = frame();
    for (auto _ : state) {
        Loop(img, target.data());
        detail::display_lock lock(x.connection);
        XShmPutImage(x.connection, disp.window, *x.gc, target.image(), 0, 0, 0, 0, kWidth, kHeight, 0);
        XSync(x.connection, 0);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kWidth * kHeight * 16);
}
BENCHMARK_TEMPLATE(BM_DisplayFloor, sse2_floor)
    ->Name("BM_DisplayFloor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // A failing display reports on the console only, never in a dialog.
    vexa::exception_mode() = 0;
    // The floor is only a floor if it writes what the library writes.
    {
        std::vector<unsigned char> a((std::size_t)kWidth * kHeight * 4), b(a.size());
        sse2_floor(frame(), a.data());
        render_pixels(frame(), b.data());
        if (a != b) {
            std::fprintf(stderr, "bench_display: the floor's conversion differs from the library's\n");
            return 1;
        }
    }
    MedianRatioReporter reporter;
    reporter.compare("BM_DisplayFrame", "BM_DisplayFloor", "(SSE2 conversion + put + sync; target <= 1.1)");
    reporter.compare("BM_ConvertRenderPixels", "BM_ConvertFloor", "(SSE2 conversion)");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
