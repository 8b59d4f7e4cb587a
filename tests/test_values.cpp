// Arithmetic, cut and statistics: each against its definition written here as a plain loop, at
// several thread counts with sizes that do not divide evenly, and against OpenCV's add, subtract,
// meanStdDev, minMaxLoc and calcHist.
#include "support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <limits>

using namespace vexa_library;

namespace {

// The definition's store of a double result.
template <typename T> T store(double v) {
    if (std::is_integral<T>::value) {
        if (std::isnan(v)) return T(0);
        if (v <= (double)std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
        if (v >= (double)std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
        return (T)std::trunc(v);
    }
    return (T)v;
}

double apply(char op, double a, double b) {
    volatile double r = op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : a / b;
    return r;
}

// A random value of T over a range that makes every operation overflow, underflow and divide by
// zero now and then.
template <typename T> T random_value(std::mt19937& rng) {
    if (std::is_same<T, unsigned char>::value) return (T)(rng() % 256);
    if (std::is_same<T, unsigned int>::value) return (T)(rng() % 4 == 0 ? rng() : rng() % 300);
    if (std::is_same<T, int>::value) return (T)(rng() % 4 == 0 ? (int)rng() : (int)(rng() % 601) - 300);
    return (T)((int)(rng() % 2001) - 1000) / (T)8;
}

template <typename T> Vexa<T> operands(unsigned int seed) {
    std::mt19937 rng(seed);
    Vexa<T> img = random_image<T>(101, 37, 2, 3, [&] { return random_value<T>(rng); });
    img(0) = T(0);  // a zero, for the divisions
    return img;
}

template <typename T> void check_operators() {
    const Vexa<T> a = operands<T>(1), b = operands<T>(2);
    const double scalars[] = {0.0, 1.0, -1.0, 0.5, 255.0, -300.25, 7.0, 1e10};
    for (char op : {'+', '-', '*', '/'}) {
        SCOPED_TRACE(std::string("operation ") + op + " on " + vexa::type<T>::string());
        Vexa<T> images(a.width, a.height, a.depth, a.dim);
        for (unsigned int i = 0; i < a.size(); ++i) images.data[i] = store<T>(apply(op, a.data[i], b.data[i]));
        at_every_level_and_thread_count([&] {
            Vexa<T> r = op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : a / b;
            EXPECT_TRUE(same_image(r, images));
            Vexa<T> c(a);
            if (op == '+') c += b; else if (op == '-') c -= b; else if (op == '*') c *= b; else c /= b;
            EXPECT_TRUE(same_image(c, images));
            for (double s : scalars) {
                Vexa<T> expected(a.width, a.height, a.depth, a.dim);
                for (unsigned int i = 0; i < a.size(); ++i) expected.data[i] = store<T>(apply(op, a.data[i], s));
                Vexa<T> r2 = op == '+' ? a + s : op == '-' ? a - s : op == '*' ? a * s : a / s;
                EXPECT_TRUE(same_image(r2, expected)) << "scalar " << s;
                Vexa<T> c2(a);
                if (op == '+') c2 += s; else if (op == '-') c2 -= s; else if (op == '*') c2 *= s; else c2 /= s;
                EXPECT_TRUE(same_image(c2, expected)) << "scalar " << s;
            }
        });
    }
    // An image with itself.
    Vexa<T> self(a);
    self += self;
    EXPECT_TRUE(same_image(self, a + a));
}

}  // namespace

// OpenCV runs on the test's thread: its own workers are not what is tested, and the thread
// sanitizer cannot follow their synchronisation inside the uninstrumented library.
class ValuesTest : public QuietTest {
  protected:
    ValuesTest() { cv::setNumThreads(0); }
};

TEST_F(ValuesTest, RoundingAndSaturationTable) {
    typedef unsigned char uc;
    struct Case {
        char op;
        double a, b, expected;
    };
    const Case bytes[] = {{'+', 200, 100, 255}, {'-', 10, 20, 0}, {'/', 7, 2, 3},     {'*', 7, 0.5, 3},
                          {'/', 5, 0, 255},     {'/', 0, 0, 0},    {'*', 255, 255, 255}, {'+', 1, 0.99, 1},
                          {'-', 3, -0.5, 3},    {'*', 3, -1, 0}};
    for (const Case& c : bytes) {
        Vexa<uc> img(1, 1, 1, 1, (uc)c.a);
        const Vexa<uc> r = c.op == '+' ? img + c.b : c.op == '-' ? img - c.b : c.op == '*' ? img * c.b : img / c.b;
        EXPECT_EQ(r(0), (uc)c.expected) << c.a << c.op << c.b;
        if (c.b == std::floor(c.b) && c.b >= 0) {
            const Vexa<uc> other(1, 1, 1, 1, (uc)c.b);
            const Vexa<uc> r2 = c.op == '+' ? img + other : c.op == '-' ? img - other : c.op == '*' ? img * other : img / other;
            EXPECT_EQ(r2(0), (uc)c.expected) << c.a << c.op << "image " << c.b;
        }
    }
    // Division by zero of the other types, and truncation toward zero of negative quotients.
    Vexa<int> i(3, 1, 1, 1), zero(3, 1, 1, 1, 0);
    i(0) = -5; i(1) = 5; i(2) = 0;
    const Vexa<int> q = i / zero;
    EXPECT_EQ(q(0), INT_MIN);
    EXPECT_EQ(q(1), INT_MAX);
    EXPECT_EQ(q(2), 0);
    EXPECT_EQ((i / 2.0)(0), -2);
    Vexa<int> extreme(1, 1, 1, 1, INT_MIN);
    EXPECT_EQ((extreme / Vexa<int>(1, 1, 1, 1, -1))(0), INT_MAX);
    EXPECT_EQ((Vexa<unsigned int>(1, 1, 1, 1, 7U) / 0.0)(0), 4294967295U);
    EXPECT_EQ((Vexa<unsigned int>(1, 1, 1, 1, 4294967295U) * 2.0)(0), 4294967295U);
    const Vexa<float> f = Vexa<float>(1, 1, 1, 1, 1.0f) / 0.0;
    EXPECT_TRUE(std::isinf(f(0)));
    EXPECT_TRUE(std::isnan((Vexa<float>(1, 1, 1, 1, 0.0f) / 0.0)(0)));
}

TEST_F(ValuesTest, OperatorsMatchTheDefinitionAtEveryThreadCount) {
    check_operators<unsigned char>();
    check_operators<unsigned int>();
    check_operators<int>();
    check_operators<float>();
    check_operators<double>();
}

TEST_F(ValuesTest, ByteOperatorsAgreeWithOpenCv) {
    const Vexa<unsigned char> a = operands<unsigned char>(3), b = operands<unsigned char>(4);
    const cv::Mat ma((int)(a.size() / a.width), (int)a.width, CV_8U, a.data), mb((int)(b.size() / b.width), (int)b.width, CV_8U, b.data);
    cv::Mat sum, difference;
    cv::add(ma, mb, sum);
    cv::subtract(ma, mb, difference);
    const Vexa<unsigned char> s = a + b, d = a - b;
    EXPECT_EQ(cv::norm(cv::Mat(sum.rows, sum.cols, CV_8U, s.data), sum, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(cv::Mat(sum.rows, sum.cols, CV_8U, d.data), difference, cv::NORM_INF), 0.0);
}

TEST_F(ValuesTest, OperandDimensionsAndEmptyImages) {
    Vexa<unsigned char> a(4, 3, 1, 1, 1), b(3, 4, 1, 1, 1), empty;
    char expected[512];
    std::snprintf(expected, sizeof(expected),
                  "Vexa<unsigned char>::operator+=() : Instance image (4,3,1,1,%p) and argument image (3,4,1,1,%p) "
                  "have different dimensions.",
                  (void*)a.data, (void*)b.data);
    EXPECT_THROW_MSG(a += b, VexaArgumentException, expected);
    std::snprintf(expected, sizeof(expected),
                  "Vexa<unsigned char>::operator/=() : Instance image (4,3,1,1,%p) and argument image (0,0,0,0,%p) "
                  "have different dimensions.",
                  (void*)a.data, (void*)nullptr);
    EXPECT_THROW_MSG(a / empty, VexaArgumentException, expected);
    EXPECT_TRUE((empty += a).is_empty());
    EXPECT_TRUE((empty * 3.0).is_empty());
    EXPECT_TRUE((empty - empty).is_empty());
}

TEST_F(ValuesTest, CutAtEveryThreadCount) {
    Vexa<float> f(5, 1, 1, 1);
    const float values[] = {-3.0f, 0.5f, 2.0f, 9.0f, NAN};
    std::copy(values, values + 5, f.data);
    const Vexa<float> c = f.get_cut(0.0f, 2.0f);
    EXPECT_EQ(c(0), 0.0f);
    EXPECT_EQ(c(1), 0.5f);
    EXPECT_EQ(c(2), 2.0f);
    EXPECT_EQ(c(3), 2.0f);
    EXPECT_TRUE(std::isnan(c(4)));
    const Vexa<unsigned char> bytes = operands<unsigned char>(5);
    Vexa<unsigned char> expected(bytes);
    for (unsigned int i = 0; i < expected.size(); ++i) expected.data[i] = std::min<unsigned char>(std::max<unsigned char>(expected.data[i], 40), 200);
    at_every_level_and_thread_count([&] { EXPECT_TRUE(same_image(Vexa<unsigned char>(bytes).cut(40, 200), expected)); });
    EXPECT_THROW_MSG(f.cut(2.0f, 1.0f), VexaArgumentException, "Vexa<float>::cut() : Invalid range [2,1] specified.");
    Vexa<float> empty;
    EXPECT_TRUE(empty.cut(2.0f, 1.0f).is_empty());
}

template <typename T> void check_extrema() {
    SCOPED_TRACE(vexa::type<T>::string());
    // Odd sizes over more than one block of the statistics, the extremes repeated.
    std::mt19937 rng(7);
    Vexa<T> img = random_image<T>(301, 117, 1, 3, [&] { return (T)(rng() % 200 + 20); });
    const unsigned int n = img.size();
    img.data[n - 5] = T(3); img.data[70001] = T(3);  // first smallest at 70001
    img.data[100000] = T(250); img.data[90000] = T(250);  // first largest at 90000
    at_every_level_and_thread_count([&] {
        EXPECT_EQ(img.min(), T(3));
        EXPECT_EQ(img.max(), T(250));
        unsigned int x, y, z, c;
        EXPECT_EQ(img.min_at(x, y, z, c), T(3));
        EXPECT_EQ(img.offset(x, y, z, c), 70001U);
        EXPECT_EQ(img.max_at(x, y, z, c), T(250));
        EXPECT_EQ(img.offset(x, y, z, c), 90000U);
    });
}

TEST_F(ValuesTest, ExtremaAndTheirPositionsAtEveryThreadCount) {
    check_extrema<unsigned char>();
    check_extrema<int>();
    check_extrema<float>();
    check_extrema<double>();
    // NaN values are passed over, in the first block and in later ones.
    Vexa<float> f(200000, 1, 1, 1, 1.0f);
    f(0) = NAN; f(1) = NAN; f(70000) = NAN; f(150000) = -2.0f; f(199999) = 5.0f;
    {
        ThreadCount threads(3);
        EXPECT_EQ(f.min(), -2.0f);
        EXPECT_EQ(f.max(), 5.0f);
    }
    Vexa<float> nan(3, 1, 1, 1, NAN);
    EXPECT_TRUE(std::isnan(nan.max()));
    // Against OpenCV's minMaxLoc, on one plane.
    const Vexa<unsigned char> bytes = operands<unsigned char>(8).get_shared_channels(0, 0).get_crop(0, 0, 100, 36);
    double lo, hi;
    cv::Point plo, phi;
    cv::minMaxLoc(cv::Mat(37, 101, CV_8U, bytes.data), &lo, &hi, &plo, &phi);
    unsigned int x, y, z, c;
    EXPECT_EQ(bytes.min_at(x, y, z, c), lo);
    EXPECT_EQ((int)x, plo.x);
    EXPECT_EQ((int)y, plo.y);
    EXPECT_EQ(bytes.max_at(x, y, z, c), hi);
    EXPECT_EQ((int)x, phi.x);
    EXPECT_EQ((int)y, phi.y);
    Vexa<int> empty;
    EXPECT_THROW_MSG(empty.min(), VexaInstanceException, "Vexa<int>::min() : Empty instance.");
    EXPECT_THROW_MSG(empty.max_at(x, y, z, c), VexaInstanceException, "Vexa<int>::max_at() : Empty instance.");
    EXPECT_THROW_MSG(empty.mean(), VexaInstanceException, "Vexa<int>::mean() : Empty instance.");
    EXPECT_THROW_MSG(empty.variance(), VexaInstanceException, "Vexa<int>::variance() : Empty instance.");
    EXPECT_EQ(empty.sum(), 0.0);
}

VEXA_EXACT_BEGIN
// A compensated (Neumaier) sum, written out for the reference below.
struct reference_sum {
    double s = 0, c = 0;
    void add(double v) {
        const double t = s + v;
        c += std::fabs(s) >= std::fabs(v) ? (s - t) + v : (v - t) + s;
        s = t;
    }
    double value() const { return s + c; }
};

// The chunk sums of the statistics over p[0, len) (chunks of 256, the last one shorter; in a
// chunk four running sums over the positions modulo 4, the last len % 4 values of a short chunk
// into the first), added with compensation: of the values, or of e = v - m and of e^2.
template <typename T> void reference_group(const T* p, std::size_t len, double m, bool deviations, double& sum, double& squares) {
    reference_sum S, Q;
    for (std::size_t c0 = 0; c0 < len; c0 += 256) {
        const std::size_t c1 = std::min(len, c0 + 256), fours = c0 + (c1 - c0) / 4 * 4;
        double s[4] = {0, 0, 0, 0}, q[4] = {0, 0, 0, 0};
        for (std::size_t i = c0; i < c1; ++i) {
            const double v = (double)p[i], e = v - m;
            const std::size_t r = i < fours ? (i - c0) % 4 : 0;
            s[r] += deviations ? e : v;
            q[r] += e * e;
        }
        S.add((s[0] + s[1]) + (s[2] + s[3]));
        Q.add((q[0] + q[1]) + (q[2] + q[3]));
    }
    sum = S.value();
    squares = Q.value();
}

// The variance of float and double images by its definition (vexa/image/statistics.h), plainly:
// groups of 4096 values, each one's mean, the deviations from it and their squares, then the
// groups' means from the first one's and the grouped squares.
template <typename T> double reference_floating_variance(const T* p, std::size_t n) {
    const std::size_t G = 4096, groups = (n + G - 1) / G;
    std::vector<double> m(groups), D(groups), Q(groups), size(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        size[g] = (double)std::min(G, n - g * G);
        double sum, unused;
        reference_group(p + g * G, (std::size_t)size[g], 0.0, false, sum, unused);
        m[g] = sum / size[g];
        reference_group(p + g * G, (std::size_t)size[g], m[g], true, D[g], Q[g]);
    }
    std::vector<double> a(groups);
    reference_sum weighted, squares;
    for (std::size_t g = 0; g < groups; ++g) {
        a[g] = (m[g] - m[0]) + D[g] / size[g];
        weighted.add(size[g] * a[g]);
    }
    const double A = weighted.value() / (double)n;
    for (std::size_t g = 0; g < groups; ++g) {
        squares.add(Q[g] - D[g] * (D[g] / size[g]));
        squares.add(size[g] * ((a[g] - A) * (a[g] - A)));
    }
    return squares.value() / (double)n;
}
VEXA_EXACT_END

template <typename T> void check_moments(const Vexa<T>& img, double tolerance = 1e-12) {
    SCOPED_TRACE(vexa::type<T>::string());
    // In long double, the variance from the values less the first one (exact for close values),
    // so that a large offset does not round the reference's own mean.
    long double s = 0, t = 0;
    const long double first_value = img.data[0];
    for (unsigned int i = 0; i < img.size(); ++i) {
        s += (long double)img.data[i];
        t += (long double)img.data[i] - first_value;
    }
    const long double m = s / img.size(), shifted_mean = t / img.size();
    long double q = 0;
    for (unsigned int i = 0; i < img.size(); ++i) {
        const long double e = ((long double)img.data[i] - first_value) - shifted_mean;
        q += e * e;
    }
    const double variance = (double)(q / img.size());
    double first_sum = 0, first_mean = 0, first_variance = 0;
    bool first = true;
    at_every_level_and_thread_count([&] {
        const double sum = img.sum(), mean = img.mean();
        double mean2;
        const double v = img.variance(&mean2);
        EXPECT_NEAR(sum, (double)s, std::fabs((double)s) * 1e-15);
        EXPECT_NEAR(mean, (double)m, std::fabs((double)m) * 1e-15 + 1e-300);
        EXPECT_EQ(mean2, mean);
        EXPECT_NEAR(v, variance, variance * tolerance);
        if (std::is_floating_point<T>::value) {
            EXPECT_EQ(v, reference_floating_variance(img.data, img.size()));
        }
        // The same bits at every split.
        if (first) { first_sum = sum; first_mean = mean; first_variance = v; first = false; }
        EXPECT_EQ(sum, first_sum);
        EXPECT_EQ(mean, first_mean);
        EXPECT_EQ(v, first_variance);
    });
}

TEST_F(ValuesTest, SumMeanAndVarianceAtEveryThreadCount) {
    std::mt19937 rng(9);
    check_moments(random_image<unsigned char>(1921, 301, 1, 3, [&] { return rng() % 256; }));
    // Large values with a small spread: the variance survives the cancellation.
    check_moments(random_image<unsigned int>(1001, 403, 1, 1, [&] { return 4294967000U + rng() % 200; }));
    check_moments(random_image<int>(999, 211, 2, 1, [&] { return (int)(rng() % 2001) - 1000; }));
    check_moments(random_image<float>(777, 555, 1, 1, [&] { return 1e4f + (float)(rng() % 1000) / 1000.0f; }));
    // Float lengths with odd and even counts of whole chunks (256 values) in a block (2^16) and
    // partial chunks at the end, so that every level's pairs of chunks and the plain rest meet.
    for (unsigned int n : {3U, 256U, 300U, 513U, 768U, 65536U + 3 * 256 + 77, 3 * 65536U + 255 * 256})
        check_moments(random_image<float>(n, 1, 1, 1, [&] { return (float)(rng() % 100000) / 7.0f - 5000.0f; }));
    check_moments(random_image<double>(1001, 301, 1, 1, [&] { return -1e8 + (double)(rng() % 100000) * 1e-3; }));
    // Large offsets with small spreads, over lengths around the variance's groups of 4096: the
    // offset costs no accuracy.
    for (unsigned int n : {4095U, 4096U, 4097U, 65536U + 3 * 4096 + 5, 300001U}) {
        check_moments(random_image<double>(n, 1, 1, 1, [&] { return 1e8 + (double)(rng() % 1000003) * 1e-6; }), 1e-14);
        check_moments(random_image<double>(n, 1, 1, 1, [&] { return -3e15 + (double)(rng() % 2001); }), 1e-14);
        check_moments(random_image<float>(n, 1, 1, 1, [&] { return 16777216.0f + 2.0f * (float)(rng() % 513); }), 1e-14);
    }
    // Exactness of the integer sums where double accumulation would round: 2^20 values near 2^32.
    Vexa<unsigned int> big(1 << 20, 1, 1, 1, 4294967295U);
    big(0) = 4294967294U;
    EXPECT_EQ(big.sum(), (double)(4294967295ULL * (1ULL << 20) - 1));
    // Against OpenCV's meanStdDev (population standard deviation), bytes and floats.
    const Vexa<unsigned char> bytes = random_image<unsigned char>(640, 480, 1, 1, [&] { return rng() % 256; });
    const Vexa<float> floats(bytes);
    cv::Scalar mean, stddev;
    cv::meanStdDev(cv::Mat(480, 640, CV_8U, bytes.data), mean, stddev);
    EXPECT_NEAR(bytes.mean(), mean[0], 1e-9);
    EXPECT_NEAR(std::sqrt(bytes.variance()), stddev[0], 1e-9);
    cv::meanStdDev(cv::Mat(480, 640, CV_32F, floats.data), mean, stddev);
    EXPECT_NEAR(floats.mean(), mean[0], 1e-6);
    EXPECT_NEAR(std::sqrt(floats.variance()), stddev[0], 1e-6);
}

// 2^28 floats, a large offset with a small spread (2^24 + an even number below 1024, every value
// exact), against the exact mean and variance from integer sums; at every level, on one thread
// and on many, the same bits. (1 GB: not in the thread sanitizer's stage.)
TEST_F(ValuesTest, VarianceOf2To28HostileFloatsIsAccurate) {
    const std::size_t n = std::size_t(1) << 28;
    Vexa<float> img((unsigned int)(n >> 14), 1 << 14, 1, 1);
    unsigned long long sum = 0, squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned long long d = 2 * ((((unsigned int)i * 2654435761U) >> 13) % 512);
        img.data[i] = 16777216.0f + (float)d;
        sum += d;
        squares += d * d;
    }
    __extension__ typedef unsigned __int128 wide;
    const long double exact_mean = 16777216.0L + (long double)sum / (long double)n;
    const long double exact_variance =
        (long double)((wide)n * squares - (wide)sum * sum) / ((long double)n * (long double)n);
    double first = -1;
    for (vexa::simd level : simd_levels()) {
        SimdLimit limit(level);
        for (unsigned int t : {1U, 16U}) {
            ThreadCount threads(t);
            SCOPED_TRACE(std::string(simd_name(level)) + ", threads " + std::to_string(t));
            double mean;
            const double v = img.variance(&mean);
            EXPECT_NEAR(mean, (double)exact_mean, (double)exact_mean * 1e-15);
            EXPECT_NEAR(v, (double)exact_variance, (double)exact_variance * 1e-14);
            if (first < 0) first = v;
            EXPECT_EQ(v, first);
        }
    }
}

// The per-chunk float sums of the statistics at every level against the definition: per chunk of
// 256, four running sums in double over the residues modulo 4, added as (s0 + s1) + (s2 + s3),
// of the values, or of their deviations e = v - m and of e^2.
VEXA_EXACT_BEGIN
void reference_chunk_sums(const float* p, bool deviations, double mean, double& sum, double& squares) {
    double s[4] = {0, 0, 0, 0}, q[4] = {0, 0, 0, 0};
    for (std::size_t j = 0; j < vexa_library::detail::sum_chunk; ++j) {
        const double v = p[j], e = v - mean;
        s[j % 4] += deviations ? e : v;
        q[j % 4] += e * e;
    }
    sum = (s[0] + s[1]) + (s[2] + s[3]);
    squares = (q[0] + q[1]) + (q[2] + q[3]);
}
VEXA_EXACT_END

TEST_F(ValuesTest, FloatChunkSumsAtEveryLevelAreTheDefinition) {
    namespace d = vexa_library::detail;
    std::mt19937 rng(12);
    std::vector<float> values(9 * d::sum_chunk);
    // Magnitudes over many binades, so that the sums round and their order shows.
    for (float& v : values) v = std::ldexp((float)(rng() % 2000001) / 3.0f - 3e5f, (int)(rng() % 41) - 20);
    const double mean = 1234.5678;
    for (std::size_t chunks = 0; chunks <= 9; ++chunks)
        for (bool deviations : {false, true}) {
            std::vector<double> expected(chunks), expected_squares(chunks);
            for (std::size_t k = 0; k < chunks; ++k)
                reference_chunk_sums(&values[k * d::sum_chunk], deviations, mean, expected[k], expected_squares[k]);
            for (vexa::simd level : simd_levels()) {
                SCOPED_TRACE(std::string(simd_name(level)) + " chunks " + std::to_string(chunks) +
                             (deviations ? " deviations" : ""));
                std::vector<double> out(chunks + 1, -1.0), squares(chunks + 1, -1.0);  // one guard after the chunks
                const std::size_t done =
                    deviations ? d::float_chunk_sums<true>{level, mean}(values.data(), chunks, out.data(), squares.data())
                               : d::float_chunk_sums<false>{level, mean}(values.data(), chunks, out.data());
                EXPECT_EQ(done, chunks);
                for (std::size_t k = 0; k < chunks; ++k) {
                    EXPECT_EQ(out[k], expected[k]) << k;
                    if (deviations) {
                        EXPECT_EQ(squares[k], expected_squares[k]) << k;
                    }
                }
                EXPECT_EQ(out[chunks], -1.0);
                EXPECT_EQ(squares[chunks], -1.0);
                if (!deviations) {
                    EXPECT_EQ(squares[0], -1.0) << "values alone write no squares";
                }
            }
        }
}

TEST_F(ValuesTest, HistogramEqualsCalcHistForBytesAtEveryThreadCount) {
    std::mt19937 rng(10);
    // Skewed values, so that some levels are empty and others full.
    const Vexa<unsigned char> img = random_image<unsigned char>(1920, 1080, 1, 1, [&] { return (rng() % 256) * (rng() % 256) / 255; });
    cv::Mat hist;
    const int channels[] = {0}, sizes[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    const cv::Mat m(1080, 1920, CV_8U, img.data);
    cv::calcHist(&m, 1, channels, cv::Mat(), hist, 1, sizes, ranges);
    at_every_level_and_thread_count([&] {
        const Vexa<unsigned int> h = img.get_histogram(256, 0, 255);
        ASSERT_EQ(h.width, 256U);
        ASSERT_EQ(h.height, 1U);
        for (int k = 0; k < 256; ++k) EXPECT_EQ((float)h(k), hist.at<float>(k)) << k;
    });
}

template <typename T> Vexa<unsigned int> reference_histogram(const Vexa<T>& img, unsigned int levels, double lo, double hi) {
    Vexa<unsigned int> h(levels, 1, 1, 1, 0U);
    for (unsigned int i = 0; i < img.size(); ++i) {
        const double v = img.data[i];
        if (v < lo || v > hi) continue;
        double k = hi > lo ? std::floor((v - lo) * levels / (hi - lo)) : 0;
        if (k >= levels) k = levels - 1;
        ++h((unsigned int)k);
    }
    return h;
}

TEST_F(ValuesTest, HistogramBinsAndRangeAtEveryThreadCount) {
    std::mt19937 rng(11);
    const Vexa<unsigned char> bytes = random_image<unsigned char>(333, 222, 1, 3, [&] { return rng() % 256; });
    const Vexa<float> floats = random_image<float>(333, 222, 1, 1, [&] { return (float)((int)(rng() % 4001) - 2000) / 7.0f; });
    const Vexa<int> ints = random_image<int>(333, 222, 1, 1, [&] { return (int)(rng() % 4001) - 2000; });
    const struct {
        unsigned int levels;
        double lo, hi;
    } cases[] = {{256, 0, 255}, {16, 0, 255}, {7, 10, 200}, {1, 0, 255}, {300, 5, 250}, {5, 100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE("levels " + std::to_string(c.levels) + " over " + std::to_string(c.lo) + ".." + std::to_string(c.hi));
        at_every_level_and_thread_count([&] {
            EXPECT_TRUE(same_image(bytes.get_histogram(c.levels, (unsigned char)c.lo, (unsigned char)c.hi),
                                   reference_histogram(bytes, c.levels, c.lo, c.hi)));
            EXPECT_TRUE(same_image(floats.get_histogram(c.levels, (float)c.lo - 300, (float)c.hi),
                                   reference_histogram(floats, c.levels, c.lo - 300, c.hi)));
            EXPECT_TRUE(same_image(ints.get_histogram(c.levels, (int)c.lo - 1000, (int)c.hi),
                                   reference_histogram(ints, c.levels, c.lo - 1000, c.hi)));
        });
    }
    // Byte counts over lengths around the counting step (8) and the block (2^16), of varied
    // values, of one value throughout (every count in one counter) and of runs of one value.
    for (unsigned int n : {1U, 7U, 8U, 9U, 15U, 65535U, 65536U, 65537U, 200003U})
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE("bytes " + std::to_string(n) + " kind " + std::to_string(kind));
            unsigned int i = 0;
            const Vexa<unsigned char> b = random_image<unsigned char>(n, 1, 1, 1, [&] {
                ++i;
                return kind == 0 ? rng() % 256 : kind == 1 ? 255U : (i / 37) % 5 * 50U;
            });
            at_every_level_and_thread_count(
                [&] { EXPECT_TRUE(same_image(b.get_histogram(256, 0, 255), reference_histogram(b, 256, 0, 255))); });
        }
    // The whole range of double: measured without overflowing.
    Vexa<double> wide(3, 1, 1, 1);
    wide(0) = -1.7e308; wide(1) = 0; wide(2) = 1.7e308;
    const Vexa<unsigned int> hw = wide.get_histogram(4, -1.7e308, 1.7e308);
    EXPECT_EQ(hw(0), 1U);
    EXPECT_EQ(hw(2), 1U);
    EXPECT_EQ(hw(3), 1U);
    // A finite range whose product with the levels overflows: 1e308 of 0..1.7e308 in bin 2 of 4.
    const Vexa<unsigned int> hp = Vexa<double>(1, 1, 1, 1, 1e308).get_histogram(4, 0.0, 1.7e308);
    EXPECT_EQ(hp(2), 1U);
    // Values outside the range are not counted; hi itself is in the last bin.
    Vexa<float> f(4, 1, 1, 1);
    f(0) = -1; f(1) = 0; f(2) = 1; f(3) = 1.5f;
    const Vexa<unsigned int> h = f.get_histogram(2, 0.0f, 1.0f);
    EXPECT_EQ(h(0), 1U);
    EXPECT_EQ(h(1), 1U);
    EXPECT_THROW_MSG(f.get_histogram(0, 0.0f, 1.0f), VexaArgumentException,
                     "Vexa<float>::get_histogram() : Invalid number of levels : 0 specified.");
    EXPECT_THROW_MSG(f.get_histogram(4, 1.0f, 0.0f), VexaArgumentException,
                     "Vexa<float>::get_histogram() : Invalid range [1,0] specified.");
    EXPECT_THROW(f.get_histogram(4, NAN, 1.0f), VexaArgumentException);
    const Vexa<unsigned int> none = Vexa<float>().get_histogram(3, 0.0f, 1.0f);
    EXPECT_EQ(none.width, 3U);
    EXPECT_EQ(none(0) + none(1) + none(2), 0U);
}

template <typename T> Vexa<T> reference_equalize(const Vexa<T>& img, unsigned int levels, double lo, double hi) {
    const Vexa<unsigned int> h = reference_histogram(img, levels, lo, hi);
    std::vector<unsigned long long> cdf(levels);
    unsigned long long run = 0;
    for (unsigned int k = 0; k < levels; ++k) cdf[k] = run += h(k);
    Vexa<T> res(img);
    for (unsigned int i = 0; i < img.size(); ++i) {
        const double v = img.data[i];
        if (v < lo || v > hi) continue;
        double k = hi > lo ? std::floor((v - lo) * levels / (hi - lo)) : 0;
        if (k >= levels) k = levels - 1;
        volatile double ratio = (double)cdf[(unsigned)k] / (double)run, scaled = (hi - lo) * ratio;
        res.data[i] = store<T>(lo + scaled);
    }
    return res;
}

TEST_F(ValuesTest, EqualizeAtEveryThreadCount) {
    std::mt19937 rng(12);
    const Vexa<unsigned char> bytes = random_image<unsigned char>(211, 97, 1, 3, [&] { return 40 + (rng() % 64) * (rng() % 64) / 32; });
    const Vexa<float> floats(bytes);
    for (unsigned int levels : {256U, 32U, 5U}) {
        SCOPED_TRACE(levels);
        at_every_level_and_thread_count([&] {
            EXPECT_TRUE(same_image(bytes.get_equalize(levels, 0, 255), reference_equalize(bytes, levels, 0, 255)));
            EXPECT_TRUE(same_image(bytes.get_equalize(levels, 50, 120), reference_equalize(bytes, levels, 50, 120)));
            EXPECT_TRUE(same_image(floats.get_equalize(levels, 0.0f, 255.0f), reference_equalize(floats, levels, 0, 255)));
        });
    }
    // The equalised bytes spread over the whole range.
    const Vexa<unsigned char> e = bytes.get_equalize(256, 0, 255);
    EXPECT_EQ(e.max(), 255);
    EXPECT_LT(e.min(), 20);
}

TEST_F(ValuesTest, VectorRowsStopAtTheirEndsAtEveryLevel) {
    // Every row length up to a few AVX2 vectors, with guard values around the output: the byte
    // sums and differences and the float operations write their n values and nothing else.
    std::mt19937 rng(13);
    const unsigned char guard = 0xA5;
    for (std::size_t n = 1; n <= 70; ++n)
        for (vexa::simd level : simd_levels()) {
            SCOPED_TRACE(std::string(simd_name(level)) + " n " + std::to_string(n));
            std::vector<unsigned char> a(n), b(n), out(n + 64, guard);
            std::vector<float> fa(n), fb(n), fout(n + 16, -7.0f);
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = (unsigned char)rng(); b[i] = (unsigned char)rng();
                fa[i] = (float)((int)(rng() % 2001) - 1000) / 3.0f; fb[i] = (float)((int)(rng() % 2001) - 1000) / 7.0f;
            }
            detail::image_operation<detail::op_add>(level, a.data(), b.data(), out.data() + 32, n);
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(out[32 + i], std::min(255, a[i] + b[i]));
            detail::image_operation<detail::op_sub>(level, a.data(), b.data(), out.data() + 32, n);
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(out[32 + i], std::max(0, a[i] - b[i]));
            for (std::size_t i = 0; i < 32; ++i) {
                EXPECT_EQ(out[i], guard);
                EXPECT_EQ(out[32 + n + i], guard);
            }
            detail::image_operation<detail::op_div>(level, fa.data(), fb.data(), fout.data() + 8, n);
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(fout[8 + i], fa[i] / fb[i]);
            detail::scalar_operation<detail::op_mul>(level, fa.data(), 0.75, fout.data() + 8, n);
            for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(fout[8 + i], fa[i] * 0.75f);
            for (std::size_t i = 0; i < 8; ++i) {
                EXPECT_EQ(fout[i], -7.0f);
                EXPECT_EQ(fout[8 + n + i], -7.0f);
            }
        }
}
