// The editor's frame work at full HD (or the size VEXA_BENCH_FRAME gives): the blob field and its highlights, then the frame shown with
// display(), for 50 and 100 blobs of random radius 10-40, as the editor creates them. The budget
// of a frame is the 25 ms of the editor's pacing (40 frames per second); the report prints each
// case's frames per second, its share of that budget and the split between the steps.
//
// It also counts the heap allocations the application thread makes once the frame size is stable:
// the frame loop reuses every buffer, so a frame must allocate nothing.
//
// Needs a 24-bit X server of at least 1920x1080 (bench/run_display_bench.sh starts one); without
// a server only the field runs.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "blob_overlay.h"
#include "blob_scene.h"
#include "bench_scene.h"
#include "ratio_reporter.h"

// Allocation counting. Only allocations made on a thread that asked for counting are counted:
// the display's event thread allocates for the X events it reads, which is no frame's work.
// Allocations made inside the X library itself (xcb keeps each reply of a round trip, such as the
// XSync after a put, in a malloc'd buffer) are counted apart from the rest: the library cannot
// avoid them, while everything else is the frame loop's own.
namespace {
std::atomic<unsigned long> own_allocations{0}, x_allocations{0};
thread_local bool counting_here = false;

// Whether a code address lies in the X library or in xcb.
bool in_x_library(void* address) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname) return false;
    return std::strstr(info.dli_fname, "libX11") || std::strstr(info.dli_fname, "libxcb");
}

// Counts one allocation of the calling thread, if it counts, by who asked for it.
void note_allocation() {
    if (!counting_here) return;
    counting_here = false;  // backtrace and dladdr must not count themselves
    void* frames[24];
    const int n = backtrace(frames, 24);
    bool x = false;
    for (int i = 1; i < n && !x; ++i) x = in_x_library(frames[i]);
    (x ? x_allocations : own_allocations).fetch_add(1, std::memory_order_relaxed);
    counting_here = true;
}
}  // namespace

// glibc's own entry points, which the replacements below forward to. Their names are glibc's, so
// the reserved-identifier warning does not apply to declaring them.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreserved-identifier"
#endif
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// The C allocator as the X library and the image buffers call it, counted.
extern "C" void* malloc(std::size_t size) {
    note_allocation();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
    note_allocation();
    return __libc_realloc(p, size);
}

// operator new of the standard library allocates through malloc, so it is counted too.

using namespace vexa_library;

namespace {

// The frame size: full HD, or WIDTHxHEIGHT from VEXA_BENCH_FRAME (e.g. 3840x2160, on a server of
// that size at least).
std::pair<unsigned int, unsigned int> frame_size() {
    static const std::pair<unsigned int, unsigned int> size = [] {
        unsigned int w = 1920, h = 1080;
        if (const char* env = std::getenv("VEXA_BENCH_FRAME")) {
            unsigned int a = 0, b = 0;
            if (std::sscanf(env, "%ux%u", &a, &b) == 2 && a && b) { w = a; h = b; }
        }
        return std::make_pair(w, h);
    }();
    return size;
}
const unsigned int kWidth = frame_size().first, kHeight = frame_size().second;

using bench::Scene;

// Whether an X server that can hold a full-HD window is reachable.
bool have_server() {
    static const bool ok = [] {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return false;
        const bool big = (unsigned)DisplayWidth(d, DefaultScreen(d)) >= kWidth &&
                         (unsigned)DisplayHeight(d, DefaultScreen(d)) >= kHeight;
        XCloseDisplay(d);
        return big;
    }();
    return ok;
}

// The one full-HD window of the run, created on first use (the library keeps one connection).
VexaDisplay& window() {
    static VexaDisplay disp(kWidth, kHeight, "bench_editor_frame", 0, 3, false, false);
    return disp;
}

enum class Steps { field, show, frame };

// One step or the whole frame, repeated; alpha advances as in the editor.
void run(benchmark::State& state, Steps steps) {
    const int n = (int)state.range(0);
    if (steps != Steps::field && !have_server()) {
        state.SkipWithError("no X server of at least the frame's size");
        return;
    }
    const Scene scene = bench::make_scene(kWidth, kHeight, n, 0, 11);
    Vexa<unsigned int> img(kWidth, kHeight, 1, 3, 0);
    blob_editor::render_field(img, scene.blobs, scene.colors, 0, (int)kWidth / 2, (int)kHeight / 2);
    float alpha = 0;
    for (auto _ : state) {
        if (steps != Steps::show) {
            const int nearest =
                blob_editor::render_field(img, scene.blobs, scene.colors, alpha, (int)kWidth / 2, (int)kHeight / 2);
            blob_editor::draw_overlay(img, scene.blobs, alpha);
            benchmark::DoNotOptimize(nearest);
        }
        if (steps != Steps::field) window().display(img);
        benchmark::DoNotOptimize(img.data[0]);
        alpha += 0.1f;
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_field(benchmark::State& s) { run(s, Steps::field); }
void BM_display(benchmark::State& s) { run(s, Steps::show); }
void BM_frame(benchmark::State& s) { run(s, Steps::frame); }

BENCHMARK(BM_field)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_display)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

// Allocations of the application thread over frames of a stable size, after two warm-up frames
// that create the scratch buffers and the display's caches: (own, inside the X library).
std::pair<unsigned long, unsigned long> allocations_per_frames(int blobs, int frames) {
    const Scene scene = bench::make_scene(kWidth, kHeight, blobs, 0, 23);
    Vexa<unsigned int> img(kWidth, kHeight, 1, 3, 0);
    const bool show = have_server();
    float alpha = 0;
    for (int f = 0; f < 2; ++f, alpha += 0.1f) {
        blob_editor::render_field(img, scene.blobs, scene.colors, alpha, 960, 540);
        blob_editor::draw_overlay(img, scene.blobs, alpha);
        if (show) window().display(img);
    }
    void* warm[2];
    backtrace(warm, 2);  // the first call loads the unwinder, which allocates
    const unsigned long own = own_allocations.load(), x = x_allocations.load();
    counting_here = true;
    for (int f = 0; f < frames; ++f, alpha += 0.1f) {
        blob_editor::render_field(img, scene.blobs, scene.colors, alpha, 960, 540);
        blob_editor::draw_overlay(img, scene.blobs, alpha);
        if (show) window().display(img);
    }
    counting_here = false;
    return {own_allocations.load() - own, x_allocations.load() - x};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFrame work at %ux%u against the 25 ms budget of 40 frames per second:\n", kWidth, kHeight);
    for (const char* n : {"50", "100"}) {
        const double frame = reporter.seconds(std::string("BM_frame/") + n);
        const double field = reporter.seconds(std::string("BM_field/") + n);
        const double show = reporter.seconds("BM_display/100");
        if (frame > 0)
            std::printf("  %3s blobs: frame %6.2f ms = %5.1f fps, %.2f of the budget (field %.2f ms, display %.2f ms)\n",
                        n, frame * 1e3, 1.0 / frame, frame / 0.025, field * 1e3, show * 1e3);
        else if (field > 0)
            std::printf("  %3s blobs: field %.2f ms (no server: display not measured)\n", n, field * 1e3);
    }
    const int frames = 20;
    const auto allocations = allocations_per_frames(100, frames);
    std::printf("  heap allocations of the application thread in %d frames of 100 blobs: %lu by the frame loop, "
                "%lu inside the X library (reply buffers of the round trips)%s\n",
                frames, allocations.first, allocations.second, have_server() ? "" : " (field only: no server)");
    benchmark::Shutdown();
    return allocations.first == 0 ? 0 : 1;
}
