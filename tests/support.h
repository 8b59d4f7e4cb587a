// Shared test helpers: a fixture that silences exception reports, and checks of exact messages.
#ifndef VEXA_TESTS_SUPPORT_H
#define VEXA_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <vexa/Vexa>
#include <vexa/simd/levels.h>
#include <vexa/detail/threads.h>

// Sets the reporting mode for the duration of a test and restores it afterwards, so that no test
// relies on the default mode (which opens a dialog).
class ExceptionMode {
  public:
    explicit ExceptionMode(unsigned int mode) : saved_(vexa_library::vexa::exception_mode()) {
        vexa_library::vexa::exception_mode() = mode;
    }
    ~ExceptionMode() { vexa_library::vexa::exception_mode() = saved_; }
    ExceptionMode(const ExceptionMode&) = delete;
    ExceptionMode& operator=(const ExceptionMode&) = delete;

  private:
    unsigned int saved_;
};

// Holds the library's kernels to one vector level (plain, SSE2, SSSE3, AVX2) for the life of the object,
// through the public vexa::limit_simd, then puts the ceiling back as it was, so a test can run
// every level of a kernel in one binary and compare them.
class SimdLimit {
  public:
    explicit SimdLimit(vexa_library::vexa::simd level) : saved_(vexa_library::detail::simd_ceiling().load()) {
        vexa_library::vexa::limit_simd(level);
    }
    ~SimdLimit() { vexa_library::detail::simd_ceiling().store(saved_); }
    SimdLimit(const SimdLimit&) = delete;
    SimdLimit& operator=(const SimdLimit&) = delete;

  private:
    int saved_;
};

// Every vector level this build and this processor can run, plain first.
inline std::vector<vexa_library::vexa::simd> simd_levels() {
    using vexa_library::vexa::simd;
    std::vector<simd> levels;
    for (simd level : {simd::plain, simd::sse2, simd::ssse3, simd::avx2}) {
        SimdLimit limit(level);
        if (vexa_library::vexa::simd_level() == level) levels.push_back(level);
    }
    return levels;
}

// The name of a level, for the messages of failed checks.
inline const char* simd_name(vexa_library::vexa::simd level) {
    using vexa_library::vexa::simd;
    return level == simd::plain ? "plain" : level == simd::sse2 ? "SSE2" : level == simd::ssse3 ? "SSSE3" : "AVX2";
}

// Sets vexa::max_threads() for the life of the object and, with `split_small` set, lets the
// library split even the smallest work among them, so that small images test the parallel paths.
class ThreadCount {
  public:
    explicit ThreadCount(unsigned int threads, bool split_small = true)
        : threads_(vexa_library::vexa::max_threads()), cost_(vexa_library::detail::thread_cost()) {
        vexa_library::vexa::max_threads() = threads;
        if (split_small) vexa_library::detail::thread_cost() = 0;
    }
    ~ThreadCount() {
        vexa_library::vexa::max_threads() = threads_;
        vexa_library::detail::thread_cost() = cost_;
    }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

  private:
    unsigned int threads_;
    std::size_t cost_;
};

// A fixture whose tests run silently in mode 0.
class QuietTest : public ::testing::Test {
  protected:
    ExceptionMode mode_{0};
};

// Checks that statement throws exactly the exception class given, with exactly this message.
#define EXPECT_THROW_MSG(statement, exception_class, expected_message)                                   \
    do {                                                                                                 \
        bool vexa_thrown_ = false;                                                                       \
        try {                                                                                            \
            statement;                                                                                   \
        } catch (const exception_class& e) {                                                             \
            vexa_thrown_ = true;                                                                         \
            EXPECT_EQ(std::string(e.message), std::string(expected_message));                           \
        } catch (...) {                                                                                  \
            ADD_FAILURE() << "statement threw something other than " #exception_class;                   \
            vexa_thrown_ = true;                                                                         \
        }                                                                                                \
        if (!vexa_thrown_) ADD_FAILURE() << "statement did not throw " #exception_class;                 \
    } while (0)

// Whether two images have the same dimensions and bit-identical values (so a float NaN equals
// itself and -0 differs from 0).
template <typename T>
::testing::AssertionResult same_image(const vexa_library::Vexa<T>& a, const vexa_library::Vexa<T>& b) {
    if (a.width != b.width || a.height != b.height || a.depth != b.depth || a.dim != b.dim)
        return ::testing::AssertionFailure() << "dimensions (" << a.width << "," << a.height << "," << a.depth << ","
                                             << a.dim << ") vs (" << b.width << "," << b.height << "," << b.depth
                                             << "," << b.dim << ")";
    if (a.is_empty() != b.is_empty()) return ::testing::AssertionFailure() << "one image is empty";
    if (a.is_empty()) return ::testing::AssertionSuccess();
    for (unsigned int k = 0; k < a.size(); ++k)
        if (std::memcmp(&a.data[k], &b.data[k], sizeof(T)))
            return ::testing::AssertionFailure() << "first difference at element " << k << ": " << +a.data[k] << " vs "
                                                 << +b.data[k];
    return ::testing::AssertionSuccess();
}

// Random images. Each fills its image in storage order from a value source, so a seed gives the
// same image everywhere; the sources below are the ones the tests draw from.

// Sets the values of an image, in storage order, to what draw() returns.
template <typename T, typename Draw> void fill_random(vexa_library::Vexa<T>& img, Draw&& draw) {
    for (unsigned int i = 0; i < img.size(); ++i) img.data[i] = (T)draw();
}

// A w x h x d x v image whose values, in storage order, are what draw() returns.
template <typename T, typename Draw>
vexa_library::Vexa<T> random_image(unsigned int w, unsigned int h, unsigned int d, unsigned int v, Draw&& draw) {
    vexa_library::Vexa<T> img(w, h, d, v);
    fill_random(img, draw);
    return img;
}

// A w x h x d x v image of values uniform in [0, limit).
template <typename T>
vexa_library::Vexa<T> random_image(unsigned int w, unsigned int h, unsigned int d, unsigned int v, unsigned int limit,
                                   std::mt19937& rng) {
    std::uniform_int_distribution<unsigned int> value(0, limit - 1);
    return random_image<T>(w, h, d, v, [&] { return value(rng); });
}

// One value spread over the whole type: any byte; for wider integers mostly values below 65536
// (two draws in three), otherwise any 32-bit value; finite floats in [-1000, 1000].
template <typename T> T random_value(std::mt19937& rng) {
    if (std::is_same<T, float>::value) return (T)std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
    if (std::is_same<T, unsigned char>::value) return (T)(rng() & 255U);
    return (T)(rng() % 3 ? rng() % 65536U : rng());
}

// Sets the values of an image to random_value()s.
template <typename T> void randomize(vexa_library::Vexa<T>& img, std::mt19937& rng) {
    fill_random(img, [&] { return random_value<T>(rng); });
}

// Formats like printf into a std::string, for building expected messages with pointers.
inline std::string format_string(const char* format, ...) {
    char buffer[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof(buffer), format, ap);
    va_end(ap);
    return buffer;
}

#endif
