// Shared test helpers: a fixture that silences exception reports, and checks of exact messages.
#ifndef VEXA_TESTS_SUPPORT_H
#define VEXA_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <vexa/Vexa>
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

// Holds the library's kernels to one vector level for the life of the object (through the
// public vexa::limit_simd), then lifts the limit again.
class SimdLimit {
  public:
    explicit SimdLimit(vexa_library::vexa::simd level) { vexa_library::vexa::limit_simd(level); }
    ~SimdLimit() { vexa_library::vexa::limit_simd(vexa_library::vexa::simd::avx2); }
    SimdLimit(const SimdLimit&) = delete;
    SimdLimit& operator=(const SimdLimit&) = delete;
};

// Every vector level this build and this processor can run, plain first.
inline std::vector<vexa_library::vexa::simd> simd_levels() {
    using vexa_library::vexa::simd;
    std::vector<simd> levels;
    for (simd level : {simd::plain, simd::sse2, simd::avx2}) {
        SimdLimit limit(level);
        if (vexa_library::vexa::simd_level() == level) levels.push_back(level);
    }
    return levels;
}

// The name of a level, for the messages of failed checks.
inline const char* simd_name(vexa_library::vexa::simd level) {
    return level == vexa_library::vexa::simd::plain ? "plain" : level == vexa_library::vexa::simd::sse2 ? "SSE2" : "AVX2";
}

// Sets vexa::max_threads() for the life of the object and, with `split_small` set, lets the
// library split even the smallest work among them, so that small images test the parallel paths.
class ThreadCount {
  public:
    explicit ThreadCount(unsigned int threads, bool split_small = true)
        : threads_(vexa_library::vexa::max_threads()), share_(vexa_library::detail::work_per_thread()) {
        vexa_library::vexa::max_threads() = threads;
        if (split_small) vexa_library::detail::work_per_thread() = 1;
    }
    ~ThreadCount() {
        vexa_library::vexa::max_threads() = threads_;
        vexa_library::detail::work_per_thread() = share_;
    }
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;

  private:
    unsigned int threads_;
    std::size_t share_;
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
