// Regions, mirrors, rotations, arithmetic and statistics on a 1920 x 1080 x 3 picture, against
// OpenCV's flip, rotate, warpAffine, add, meanStdDev, calcHist and a region's clone, each on one
// thread and at both libraries' default threads; the ratios are printed at the end of the run.
//
//   bench_ops [--benchmark_filter=REGEX] [--benchmark_repetitions=N]
//
// OpenCV holds the picture interleaved (CV_8UC3), its own layout; vexa planar. Results go into
// images allocated once, where both libraries allow it (vexa's in-place forms, OpenCV's output
// arguments), so that neither pays for page faults of fresh buffers; the get_ forms that return
// a new image allocate it as a user's call would.
#include <benchmark/benchmark.h>

#include <cstring>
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

using namespace vexa_library;

namespace {

constexpr unsigned int kWidth = 1920, kHeight = 1080;

template <typename T> Vexa<T> picture(unsigned int channels, unsigned int seed) {
    std::mt19937 rng(seed);
    Vexa<T> img(kWidth, kHeight, 1, channels);
    for (unsigned int i = 0; i < img.size(); ++i) img.data[i] = (T)(rng() % 256);
    return img;
}

// One thread for both libraries, or both at their defaults.
void set_threads(bool one) {
    vexa::max_threads() = one ? 1 : 0;
#ifdef VEXA_BENCH_OPENCV
    cv::setNumThreads(one ? 1 : -1);
#endif
}

struct Case {
    std::string name;
    std::function<void()> vexa_side, opencv_side;
};

const Vexa<unsigned char>& bytes() { static const Vexa<unsigned char> p = picture<unsigned char>(3, 1); return p; }
const Vexa<unsigned char>& bytes2() { static const Vexa<unsigned char> p = picture<unsigned char>(3, 2); return p; }
const Vexa<float>& floats() { static const Vexa<float> p(bytes()); return p; }
const Vexa<float>& floats2() { static const Vexa<float> p(bytes2()); return p; }
const Vexa<unsigned char>& grey() { static const Vexa<unsigned char> p = picture<unsigned char>(1, 3); return p; }

#ifdef VEXA_BENCH_OPENCV
cv::Mat interleaved(int type, unsigned int seed) {
    cv::Mat m((int)kHeight, (int)kWidth, type);
    std::mt19937 rng(seed);
    cv::Mat bytes8((int)kHeight, (int)kWidth, CV_MAKETYPE(CV_8U, m.channels()));
    for (int y = 0; y < bytes8.rows; ++y)
        for (int x = 0; x < bytes8.cols * bytes8.channels(); ++x) bytes8.ptr<unsigned char>(y)[x] = (unsigned char)(rng() % 256);
    bytes8.convertTo(m, type);
    return m;
}
#endif

std::vector<Case> cases() {
    std::vector<Case> c;
    static Vexa<unsigned char> out8(kWidth, kHeight, 1, 3), acc8(bytes()), flip8(bytes());
    static Vexa<float> accf(floats());
    static double sink = 0;  // where the statistics go, so that they are computed
    benchmark::DoNotOptimize(&sink);
#ifdef VEXA_BENCH_OPENCV
    static const cv::Mat m8 = interleaved(CV_8UC3, 1), m8b = interleaved(CV_8UC3, 2), mf = interleaved(CV_32FC3, 1),
                         mfb = interleaved(CV_32FC3, 2), g8 = interleaved(CV_8UC1, 3);
    static cv::Mat dst, dst2, flipped8 = m8.clone();
#define VEXA_BENCH_CV(...) [] { __VA_ARGS__; }
#else
#define VEXA_BENCH_CV(...) std::function<void()>()
#endif
    c.push_back({"mirror_y_flip_around_x_u8", [] { out8 = bytes(); out8.mirror('y'); },
                 VEXA_BENCH_CV(dst = m8.clone(); cv::flip(dst, dst, 0))});
    // The like-for-like forms of the flip around x: both in place with no copy (each call flips
    // the image back), and both into a new image (vexa's get_ form allocates one; OpenCV's into
    // a fresh matrix).
    c.push_back({"mirror_y_in_place_u8", [] { flip8.mirror('y'); }, VEXA_BENCH_CV(cv::flip(flipped8, flipped8, 0))});
    c.push_back({"get_mirror_y_new_image_u8", [] { benchmark::DoNotOptimize(bytes().get_mirror('y').data); },
                 VEXA_BENCH_CV(cv::Mat fresh; cv::flip(m8, fresh, 0); benchmark::DoNotOptimize(fresh.data))});
    c.push_back({"get_mirror_y_u8", [] { benchmark::DoNotOptimize(bytes().get_mirror('y').data); },
                 VEXA_BENCH_CV(cv::flip(m8, dst, 0))});
    c.push_back({"get_mirror_x_u8", [] { benchmark::DoNotOptimize(bytes().get_mirror('x').data); },
                 VEXA_BENCH_CV(cv::flip(m8, dst, 1))});
    c.push_back({"rotate_90_u8", [] { benchmark::DoNotOptimize(bytes().get_rotate(90).data); },
                 VEXA_BENCH_CV(cv::rotate(m8, dst, cv::ROTATE_90_CLOCKWISE))});
    c.push_back({"rotate_90_f32", [] { benchmark::DoNotOptimize(floats().get_rotate(90).data); },
                 VEXA_BENCH_CV(cv::rotate(mf, dst, cv::ROTATE_90_CLOCKWISE))});
    c.push_back({"rotate_30_linear_u8", [] { benchmark::DoNotOptimize(bytes().get_rotate(30, 3).data); },
                 VEXA_BENCH_CV({
                     static const Vexa<unsigned char> shape = Vexa<unsigned char>(kWidth, kHeight, 1, 1, 0).get_rotate(30, 1);
                     static const cv::Mat M = [] {
                         // Clockwise by 30 on the screen about the centre, into the size vexa chooses.
                         const cv::Point2f centre((kWidth - 1) / 2.0f, (kHeight - 1) / 2.0f);
                         cv::Mat R = cv::getRotationMatrix2D(centre, -30, 1.0);
                         R.at<double>(0, 2) += (shape.width - 1) / 2.0 - centre.x;
                         R.at<double>(1, 2) += (shape.height - 1) / 2.0 - centre.y;
                         return R;
                     }();
                     cv::warpAffine(m8, dst, M, cv::Size((int)shape.width, (int)shape.height), cv::INTER_LINEAR);
                 })});
    c.push_back({"add_in_place_u8", [] { acc8 += bytes2(); }, VEXA_BENCH_CV(cv::add(m8, m8b, dst))});
    c.push_back({"add_new_image_u8", [] { benchmark::DoNotOptimize((bytes() + bytes2()).data); },
                 VEXA_BENCH_CV(cv::Mat fresh; cv::add(m8, m8b, fresh); benchmark::DoNotOptimize(fresh.data))});
    c.push_back({"add_in_place_f32", [] { accf += floats2(); }, VEXA_BENCH_CV(cv::add(mf, mfb, dst))});
    c.push_back({"mean_variance_u8", [] { double m; sink += bytes().variance(&m) + m; },
                 VEXA_BENCH_CV(cv::Scalar m, s; cv::meanStdDev(m8, m, s); sink += m[0] + s[0])});
    c.push_back({"mean_variance_f32", [] { double m; sink += floats().variance(&m) + m; },
                 VEXA_BENCH_CV(cv::Scalar m, s; cv::meanStdDev(mf, m, s); sink += m[0] + s[0])});
    c.push_back({"histogram_grey_u8", [] { benchmark::DoNotOptimize(grey().get_histogram(256, 0, 255).data); },
                 VEXA_BENCH_CV({
                     const int channels[] = {0}, sizes[] = {256};
                     const float range[] = {0, 256};
                     const float* ranges[] = {range};
                     cv::calcHist(&g8, 1, channels, cv::Mat(), dst2, 1, sizes, ranges);
                 })});
    c.push_back({"crop_inside_u8", [] { benchmark::DoNotOptimize(bytes().get_crop(100, 50, 1699, 949).data); },
                 VEXA_BENCH_CV(dst = m8(cv::Rect(100, 50, 1600, 900)).clone())});
#undef VEXA_BENCH_CV
    return c;
}

// The copy of a crop's rows alone, into a fresh buffer: what a crop inside the image costs at least.
void copy_rows(benchmark::State& state) {
    const Vexa<unsigned char>& src = bytes();
    for (auto _ : state) {
        Vexa<unsigned char> res(1600, 900, 1, 3);
        for (unsigned int c = 0; c < 3; ++c)
            for (unsigned int y = 0; y < 900; ++y) std::memcpy(res.ptr(0, y, 0, c), src.ptr(100, 50 + y, 0, c), 1600);
        benchmark::DoNotOptimize(res.data);
    }
}

// A memcpy of a picture's bytes into an image allocated once: the floor of an operation that
// reads and writes every value once (a flip, a quarter turn).
template <typename T> void copy_picture(benchmark::State& state, const Vexa<T>& src) {
    static Vexa<T> res(src);
    for (auto _ : state) {
        std::memcpy(res.data, src.data, src.size() * sizeof(T));
        benchmark::DoNotOptimize(res.data);
    }
}

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    static std::vector<Case> all = cases();
    for (const Case& c : all)
        for (bool one : {true, false}) {
            const std::string suffix = one ? "/1_thread" : "/default_threads";
            auto run = [one](const std::function<void()>& f) {
                return [one, f](benchmark::State& state) {
                    set_threads(one);
                    for (auto _ : state) f();
                    set_threads(false);
                };
            };
            benchmark::RegisterBenchmark(("vexa/" + c.name + suffix).c_str(), run(c.vexa_side))
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            if (c.opencv_side) {
                benchmark::RegisterBenchmark(("opencv/" + c.name + suffix).c_str(), run(c.opencv_side))
                    ->Unit(benchmark::kMillisecond)->UseRealTime();
                reporter.compare("vexa/" + c.name + suffix + "/real_time", "opencv/" + c.name + suffix + "/real_time");
            }
        }
    benchmark::RegisterBenchmark("copy_of_the_crop_rows", copy_rows)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("memcpy_of_the_u8_picture", [](benchmark::State& s) { copy_picture(s, bytes()); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("memcpy_of_the_f32_picture", [](benchmark::State& s) { copy_picture(s, floats()); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    reporter.compare("vexa/mirror_y_in_place_u8/1_thread/real_time", "memcpy_of_the_u8_picture/real_time",
                     "(the in-place flip: a copy of its bytes)");
    reporter.compare("vexa/rotate_90_f32/1_thread/real_time", "memcpy_of_the_f32_picture/real_time",
                     "(rotate 90 float: a copy of its bytes)");
    reporter.compare("vexa/crop_inside_u8/1_thread/real_time", "copy_of_the_crop_rows/real_time", "(a crop inside: its rows copied)");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
