// The filters and colour conversions: each against a plain loop that evaluates its written
// definition pixel by pixel, at 1, 2, 3 and many threads on sizes that split unevenly, against
// OpenCV's results, and on the arguments that must be refused or stay bounded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <vexa/Vexa>

#include "support.h"

#if VEXA_TEST_OPENCV
#include <opencv2/imgproc.hpp>
#endif

using vexa_library::Vexa;
namespace vexa = vexa_library::vexa;
namespace detail = vexa_library::detail;

// The reference loops compute in the order the definitions state, with no multiplication and
// addition fused into one (as the library's own code: vexa/simd/exact.h), whatever the flags.
VEXA_EXACT_BEGIN

namespace {

using vexa_library::VexaArgumentException;
using vexa_library::VexaInstanceException;

template <typename T> using work_t = typename detail::filter_work<T>::type;

// The value plane p of img reads at (x, y) under a border rule, in the working type.
template <typename W, typename T> W read(const Vexa<T>& img, std::size_t p, long long x, long long y, int border) {
    const long long i = detail::border_index(x, img.width, border), j = detail::border_index(y, img.height, border);
    if (i < 0 || j < 0) return W(0);
    return (W)img.data[(p * img.height + (std::size_t)j) * img.width + (std::size_t)i];
}

// An image of the source's shape whose every value is f(plane, x, y) stored by the filters' rule.
template <typename T, typename F> Vexa<T> per_pixel(const Vexa<T>& src, F f) {
    Vexa<T> out(src.width, src.height, src.depth, src.dim);
    for (std::size_t p = 0; p < (std::size_t)src.depth * src.dim; ++p)
        for (long long y = 0; y < src.height; ++y)
            for (long long x = 0; x < src.width; ++x)
                out.data[(p * src.height + y) * src.width + x] = detail::filter_store<T>(f(p, x, y));
    return out;
}

// The plain correlation: the definition's double sum, pixel by pixel.
template <typename T>
Vexa<T> ref_correlate(const Vexa<T>& src, const std::vector<work_t<T>>& k, long long kw, long long kh, long long cx,
                      long long cy, int border) {
    using W = work_t<T>;
    return per_pixel(src, [&](std::size_t p, long long x, long long y) {
        W acc = 0;
        for (long long j = 0; j < kh; ++j)
            for (long long i = 0; i < kw; ++i) acc = acc + k[j * kw + i] * read<W>(src, p, x + i - cx, y + j - cy, border);
        return acc;
    });
}

// The plain separable correlation (empty taps skip an axis), in the working type before storing.
template <typename T>
std::function<work_t<T>(std::size_t, long long, long long)> ref_separable_w(const Vexa<T>& src,
                                                                           const std::vector<work_t<T>>& kx,
                                                                           const std::vector<work_t<T>>& ky, int border) {
    using W = work_t<T>;
    const Vexa<T>* s = &src;
    auto h = [s, kx, border](std::size_t p, long long x, long long y) -> W {
        if (kx.empty()) return read<W>(*s, p, x, y, border);
        W acc = 0;
        const long long cx = (long long)kx.size() / 2;
        for (long long i = 0; i < (long long)kx.size(); ++i) acc = acc + kx[i] * read<W>(*s, p, x + i - cx, y, border);
        return acc;
    };
    return [s, h, ky, border](std::size_t p, long long x, long long y) -> W {
        if (ky.empty()) return h(p, x, y);
        W acc = 0;
        const long long cy = (long long)ky.size() / 2;
        for (long long j = 0; j < (long long)ky.size(); ++j) {
            const long long r = detail::border_index(y + j - cy, s->height, border);
            acc = acc + ky[j] * (r < 0 ? W(0) : h(p, x, r));
        }
        return acc;
    };
}

template <typename T>
Vexa<T> ref_separable(const Vexa<T>& src, const std::vector<work_t<T>>& kx, const std::vector<work_t<T>>& ky, int border) {
    return per_pixel(src, ref_separable_w(src, kx, ky, border));
}

// IEEE total-order key, written independently of the library's.
template <typename T> long long key_of(T v) {
    if constexpr (std::is_same<T, float>::value) {
        std::int32_t b;
        std::memcpy(&b, &v, 4);
        return b < 0 ? -(long long)(b & 0x7FFFFFFF) - 1 : (long long)b;
    } else if constexpr (std::is_same<T, double>::value) {
        std::int64_t b;
        std::memcpy(&b, &v, 8);
        return b < 0 ? -(long long)(b & 0x7FFFFFFFFFFFFFFFLL) - 1 : (long long)b;
    } else {
        return (long long)v;
    }
}

// The plain erosion / dilation by a set of offsets.
template <typename T>
Vexa<T> ref_morph(const Vexa<T>& src, const std::vector<std::pair<long long, long long>>& offsets, bool max, int border) {
    Vexa<T> out(src.width, src.height, src.depth, src.dim);
    for (std::size_t p = 0; p < (std::size_t)src.depth * src.dim; ++p)
        for (long long y = 0; y < src.height; ++y)
            for (long long x = 0; x < src.width; ++x) {
                bool first = true;
                T best = T(0);
                for (const auto& o : offsets) {
                    const T v = read<T>(src, p, max ? x - o.first : x + o.first, max ? y - o.second : y + o.second, border);
                    if (first || (max ? key_of(v) > key_of(best) : key_of(v) < key_of(best))) best = v;
                    first = false;
                }
                out.data[(p * src.height + y) * src.width + x] = best;
            }
    return out;
}

std::vector<std::pair<long long, long long>> rectangle(long long w, long long h) {
    std::vector<std::pair<long long, long long>> o;
    for (long long j = 0; j < h; ++j)
        for (long long i = 0; i < w; ++i) o.push_back({i - w / 2, j - h / 2});
    return o;
}

// Random images of bytes and of floats in [0, 255) with some negative values.
Vexa<unsigned char> bytes(unsigned int w, unsigned int h, unsigned int d, unsigned int v, unsigned int seed) {
    std::mt19937 rng(seed);
    return random_image<unsigned char>(w, h, d, v, 256, rng);
}
Vexa<float> floats(unsigned int w, unsigned int h, unsigned int d, unsigned int v, unsigned int seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-20.0f, 255.0f);
    return random_image<float>(w, h, d, v, [&] { return value(rng); });
}

template <typename W> std::vector<W> random_taps(std::size_t n, unsigned int seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<W> k(n);
    for (W& t : k) t = (W)value(rng);
    return k;
}

template <typename W> Vexa<W> kernel_image(const std::vector<W>& taps, unsigned int w, unsigned int h) {
    Vexa<W> k(w, h, 1, 1);
    std::copy(taps.begin(), taps.end(), k.data);
    return k;
}

// printf's %p and %g, as the messages use them.
std::string fmt_ptr(const void* p) { return format_string("%p", p); }
std::string fmt_g(double v) { return format_string("%g", v); }

const unsigned int thread_counts[] = {1, 2, 3, 16};
const int borders[] = {vexa::border::zero, vexa::border::repeat, vexa::border::periodic, vexa::border::mirror};

// Checks that `run` gives `expected` at every vector level on one thread, and at every thread
// count at the highest level.
template <typename T, typename Run> void expect_at_every_thread_count(const Vexa<T>& expected, const Run& run, const std::string& what) {
    for (vexa::simd level : simd_levels()) {
        const SimdLimit limit(level);
        ThreadCount count(1);
        EXPECT_TRUE(same_image(run(), expected)) << what << " at level " << simd_name(level);
    }
    for (unsigned int threads : thread_counts) {
        ThreadCount count(threads);
        EXPECT_TRUE(same_image(run(), expected)) << what << " at " << threads << " threads";
    }
}

class Filter : public QuietTest {};

// ---- Correlation and convolution ---------------------------------------------------------

template <typename T> void check_correlation(const Vexa<T>& img) {
    using W = work_t<T>;
    struct shape { unsigned int kw, kh; };
    // Odd, even, one-tap, wide, tall, and larger than the image.
    for (shape s : {shape{3, 3}, shape{4, 2}, shape{1, 1}, shape{5, 1}, shape{1, 6}, shape{img.width + 3, img.height + 2}})
        for (int border : borders) {
            const std::vector<W> taps = random_taps<W>((std::size_t)s.kw * s.kh, s.kw * 31 + s.kh);
            const Vexa<W> k = kernel_image(taps, s.kw, s.kh);
            const std::string what = "kernel " + std::to_string(s.kw) + "x" + std::to_string(s.kh) + " border " + std::to_string(border);
            expect_at_every_thread_count(ref_correlate(img, taps, s.kw, s.kh, s.kw / 2, s.kh / 2, border),
                                         [&] { return img.get_correlate(k, border); }, "correlate " + what);
            std::vector<W> flipped(taps.rbegin(), taps.rend());
            expect_at_every_thread_count(
                ref_correlate(img, flipped, s.kw, s.kh, s.kw - 1 - s.kw / 2, s.kh - 1 - s.kh / 2, border),
                [&] { return img.get_convolve(k, border); }, "convolve " + what);
        }
}

TEST_F(Filter, CorrelationAndConvolutionAreTheirDefinitionsAtEveryThreadCount) {
    check_correlation(bytes(23, 17, 2, 2, 1));
    check_correlation(floats(19, 13, 1, 3, 2));
    check_correlation(bytes(1, 9, 1, 1, 3));
    Vexa<int> ints(bytes(11, 7, 1, 2, 4));
    check_correlation(ints);
}

template <typename T> void check_separable(const Vexa<T>& img) {
    using W = work_t<T>;
    for (std::size_t nx : {1u, 2u, 5u, 40u})
        for (std::size_t ny : {1u, 3u, 4u})
            for (int border : borders) {
                const std::vector<W> kx = random_taps<W>(nx, (unsigned int)nx), ky = random_taps<W>(ny, 100 + (unsigned int)ny);
                const Vexa<W> ix = kernel_image(kx, (unsigned int)nx, 1), iy = kernel_image(ky, 1, (unsigned int)ny);
                const std::string what = std::to_string(nx) + "+" + std::to_string(ny) + " border " + std::to_string(border);
                expect_at_every_thread_count(ref_separable(img, kx, ky, border),
                                             [&] { return img.get_correlate(ix, iy, border); }, "separable " + what);
                const std::vector<W> rx(kx.rbegin(), kx.rend()), ry(ky.rbegin(), ky.rend());
                // The reversed taps with the centre of the reversed kernel: through the 2-D
                // reference with a one-row and a one-column pass is not the same order, so the
                // reference is the separable one on reversed taps whose centre moves for even sizes.
                if (nx % 2 == 1 && ny % 2 == 1) {
                    EXPECT_TRUE(same_image(img.get_convolve(ix, iy, border), ref_separable(img, rx, ry, border))) << what;
                }
            }
}

// Integer taps, which bytes take in 16-bit integers where every sum fits (the same bytes as the
// definition's float sums): small ones, ones at the limit (sum |kx| * sum |ky| * 255 = 32640) and
// just over it (the float form), a kernel taller than the image, and one axis alone.
template <typename T> void check_integer_separable(const Vexa<T>& img) {
    using W = work_t<T>;
    const std::vector<W> none, tall(img.height + 9, W(1));
    const std::vector<std::pair<std::vector<W>, std::vector<W>>> cases = {
        {{W(1), W(-2), W(3), W(0), W(1)}, {W(2), W(-1)}},
        {{W(-1), W(0), W(1)}, {W(1), W(2), W(1)}},
        {{W(8)}, {W(4), W(-4), W(4), W(4)}},
        {{W(8)}, {W(4), W(-4), W(4), W(5)}},
        {{W(-3), W(1)}, tall},
        {{W(2), W(0), W(-5)}, none},
        {none, {W(1), W(-1), W(6)}},
    };
    for (const auto& c : cases)
        for (int border : borders) {
            const std::vector<W> kx = c.first.empty() ? std::vector<W>{W(1)} : c.first;
            const std::vector<W> ky = c.second.empty() ? std::vector<W>{W(1)} : c.second;
            const Vexa<W> ix = kernel_image(kx, (unsigned int)kx.size(), 1), iy = kernel_image(ky, 1, (unsigned int)ky.size());
            expect_at_every_thread_count(ref_separable(img, kx, ky, border), [&] { return img.get_correlate(ix, iy, border); },
                                         "integer separable " + std::to_string(kx.size()) + "+" + std::to_string(ky.size()) +
                                             " border " + std::to_string(border));
        }
}

TEST_F(Filter, SeparableCorrelationIsItsDefinitionAtEveryThreadCount) {
    check_integer_separable(bytes(37, 11, 1, 3, 25));
    check_integer_separable(bytes(70, 4, 2, 1, 26));
    check_separable(bytes(29, 11, 1, 3, 5));
    check_separable(bytes(300, 20, 1, 1, 8));
    check_separable(floats(17, 19, 2, 1, 6));
    Vexa<double> d(floats(9, 5, 1, 1, 7));
    check_separable(d);
}

TEST_F(Filter, KernelsAreRefusedWhenEmptyOrNotPlanar) {
    const Vexa<unsigned char> img = bytes(4, 4, 1, 1, 8);
    const Vexa<float> empty, volume(3, 3, 2, 1, 1.0f), one(1, 1, 1, 1, 1.0f);
    EXPECT_THROW_MSG(img.get_correlate(empty), VexaArgumentException,
                     "Vexa<unsigned char>::correlate() : Specified kernel (0,0,0,0,(nil)) is empty.");
    EXPECT_THROW_MSG(img.get_convolve(volume), VexaArgumentException,
                     ("Vexa<unsigned char>::convolve() : Specified kernel (3,3,2,1," +
                      std::string(fmt_ptr(volume.data)) + ") is not a 2-D one-channel image.").c_str());
    EXPECT_THROW_MSG(img.get_convolve(one, empty), VexaArgumentException,
                     "Vexa<unsigned char>::convolve() : Specified kernel_y (0,0,0,0,(nil)) is empty.");
    EXPECT_THROW_MSG(img.get_correlate(one, 4), VexaArgumentException,
                     "Vexa<unsigned char>::correlate() : Invalid border condition : 4 specified.");
    // An empty instance gives an empty image, arguments still checked.
    EXPECT_TRUE(Vexa<float>().get_correlate(one).is_empty());
    EXPECT_THROW(Vexa<float>().get_correlate(empty), VexaArgumentException);
    // The in-place form on a shared view writes into the viewed buffer.
    Vexa<unsigned char> rgb = bytes(6, 5, 1, 3, 9);
    const Vexa<unsigned char> expected = rgb.get_shared_channels(1, 1).get_correlate(Vexa<float>(3, 1, 1, 1, 0.25f));
    Vexa<unsigned char> view = rgb.get_shared_channels(1, 1);
    view.correlate(Vexa<float>(3, 1, 1, 1, 0.25f));
    EXPECT_TRUE(view.is_shared);
    EXPECT_EQ(0, std::memcmp(rgb.data + 30, expected.data, 30));
}

// The rounding of float rows into bytes: every level stores what filter_store defines, on the
// values where rounding is delicate (each half and its neighbouring floats, the ends of the range,
// NaN and infinities), in rows of every length up to 70 with sentinels after them.
// The rounding into bytes, independently: in double, where v + 0.5 is exact for every float.
unsigned char rounded_byte(float v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 255) return 255;
    return (unsigned char)std::floor((double)v + 0.5);
}

TEST_F(Filter, EveryLevelRoundsFloatsIntoBytesAsDefined) {
    std::vector<float> values{0.49999997f, 0.5f, -0.0f, -0.49999997f, -0.5f, -1.0f, 254.5f, 255.0f, 255.49998f,
                              255.5f, 256.0f, 1e10f, -1e10f, NAN, -NAN, INFINITY, -INFINITY, 1e-45f};
    for (int k = 0; k <= 256; ++k)
        for (float base : {(float)k - 0.5f, (float)k, (float)k + 0.5f}) {
            float up = base, down = base;
            for (int step = 0; step < 4; ++step) {
                values.push_back(up);
                values.push_back(down);
                up = std::nextafter(up, INFINITY);
                down = std::nextafter(down, -INFINITY);
            }
        }
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> any(-5.0f, 262.0f);
    for (int k = 0; k < 20000; ++k) values.push_back(any(rng));
    for (float v : values) ASSERT_EQ(detail::filter_store<unsigned char>(v), rounded_byte(v)) << v;
    // The wider integers, from double work: halves away from zero, saturation, NaN as 0.
    struct case_ { double v; int i; unsigned int u; };
    for (case_ c : {case_{2.5, 3, 3U}, case_{-2.5, -3, 0U}, case_{2.4999999999999996, 2, 2U}, case_{-0.5, -1, 0U},
                    case_{1e20, 2147483647, 4294967295U}, case_{-1e20, -2147483647 - 1, 0U}, case_{NAN, 0, 0U},
                    case_{2147483647.4, 2147483647, 2147483647U}, case_{4294967294.5, 2147483647, 4294967295U}}) {
        EXPECT_EQ(detail::filter_store<int>(c.v), c.i) << c.v;
        EXPECT_EQ(detail::filter_store<unsigned int>(c.v), c.u) << c.v;
    }
    for (vexa::simd level : simd_levels())
        for (std::size_t n = 1; n <= 70; ++n)
            for (std::size_t start = 0; start + n <= values.size(); start += n * 7) {
                std::vector<unsigned char> out(n + 16, 0xA5);
                detail::store_row(level, values.data() + start, out.data(), n);
                for (std::size_t x = 0; x < n; ++x)
                    ASSERT_EQ(out[x], rounded_byte(values[start + x])) << simd_name(level) << " value " << values[start + x] << " n " << n;
                for (std::size_t x = n; x < n + 16; ++x) ASSERT_EQ(out[x], 0xA5) << simd_name(level) << " sentinel, n " << n;
            }
}

// ---- Blurs ------------------------------------------------------------------------------------

TEST_F(Filter, GaussianTapsAreNormalisedGaussiansTruncatedAtThreeSigma) {
    for (double sigma : {0.3, 1.0, 2.0, 2.5, 10.0, 77.7}) {
        const std::vector<double> taps = detail::gaussian_taps<double>(sigma);
        const long long r = (long long)std::ceil(3 * sigma);
        ASSERT_EQ(taps.size(), (std::size_t)(2 * r + 1)) << sigma;
        double sum = 0;
        for (long long i = -r; i <= r; ++i) sum += std::exp(-(double)(i * i) / (2 * sigma * sigma));
        for (long long i = -r; i <= r; ++i) {
            EXPECT_NEAR(taps[i + r], std::exp(-(double)(i * i) / (2 * sigma * sigma)) / sum, 1e-16) << sigma << " " << i;
            EXPECT_EQ(taps[i + r], taps[r - i]);
        }
    }
    // A deviation whose 2 s^2 underflows still gives the one nonzero tap in the centre.
    const std::vector<double> tiny = detail::gaussian_taps<double>(1e-300);
    EXPECT_EQ(tiny, (std::vector<double>{0.0, 1.0, 0.0}));
}

// The weights of the fixed-point Gaussian of bytes, from their definition: every tap but the
// centre floor(g 2^14 + 0.5), the centre the rest of 2^14 (sigma 0: the one weight 2^14).
std::vector<long long> fixed_weights(float sigma) {
    const std::vector<double> g = sigma > 0 ? detail::gaussian_taps<double>(sigma) : std::vector<double>{1.0};
    const std::size_t r = g.size() / 2;
    std::vector<long long> w(g.size());
    long long sides = 0;
    for (std::size_t i = 0; i < g.size(); ++i)
        if (i != r) sides += w[i] = (long long)std::floor(g[i] * 16384.0 + 0.5);
    w[r] = 16384 - sides;
    return w;
}

// Whether get_blur of bytes is the fixed-point form: both radii ceil(3 sigma) at most 7.
bool fixed_gaussian(float sx, float sy) {
    return (sx > 0 || sy > 0) && std::ceil(3.0 * sx) <= 7 && std::ceil(3.0 * sy) <= 7;
}

// The fixed-point Gaussian of bytes, pixel by pixel: X = the sum of wx[i] in(x + i - rx, r),
// h = (X + 64) >> 7 (0 for a row outside under the zero rule), S = the sum of wy[j] h of rows
// y + j - ry, out = (S + 2^20) >> 21.
Vexa<unsigned char> ref_gaussian_fixed(const Vexa<unsigned char>& src, float sx, float sy, int border) {
    const std::vector<long long> wx = fixed_weights(sx), wy = fixed_weights(sy);
    const long long rx = (long long)wx.size() / 2, ry = (long long)wy.size() / 2;
    Vexa<unsigned char> out(src.width, src.height, src.depth, src.dim);
    for (std::size_t p = 0; p < (std::size_t)src.depth * src.dim; ++p)
        for (long long y = 0; y < src.height; ++y)
            for (long long x = 0; x < src.width; ++x) {
                long long S = 0;
                for (long long j = 0; j < (long long)wy.size(); ++j) {
                    const long long r = detail::border_index(y + j - ry, src.height, border);
                    if (r < 0) continue;
                    long long X = 0;
                    for (long long i = 0; i < (long long)wx.size(); ++i) X += wx[i] * read<long long>(src, p, x + i - rx, r, border);
                    S += wy[j] * ((X + 64) >> 7);
                }
                out.data[(p * src.height + y) * src.width + x] = (unsigned char)((S + (1 << 20)) >> 21);
            }
    return out;
}

template <typename T> void check_gaussian(const Vexa<T>& img) {
    using W = work_t<T>;
    struct case_ { float sx, sy; };
    // Fixed point for bytes (radii up to 7, 2.33 the last), float above (2.34, 3, 40).
    for (case_ c : {case_{1.0f, 1.0f}, case_{2.0f, 2.0f}, case_{2.0f, 0.5f}, case_{0.0f, 1.5f}, case_{2.33f, 0.3f},
                    case_{2.34f, 1.0f}, case_{3.0f, 0.0f}, case_{0.0f, 0.0f}, case_{40.0f, 40.0f}})
        for (int border : borders) {
            const std::vector<W> kx = c.sx > 0 ? detail::gaussian_taps<W>(c.sx) : std::vector<W>();
            const std::vector<W> ky = c.sy > 0 ? detail::gaussian_taps<W>(c.sy) : std::vector<W>();
            Vexa<T> expected;
            if constexpr (std::is_same<T, unsigned char>::value) {
                if (fixed_gaussian(c.sx, c.sy)) expected = ref_gaussian_fixed(img, c.sx, c.sy, border);
            }
            if (expected.is_empty()) expected = ref_separable(img, kx, ky, border);
            expect_at_every_thread_count(expected, [&] { return img.get_blur(c.sx, c.sy, border); },
                                         "blur " + std::to_string(c.sx) + "," + std::to_string(c.sy) + " border " +
                                             std::to_string(border));
        }
}

TEST_F(Filter, GaussianBlurIsItsDefinitionAtEveryThreadCount) {
    check_gaussian(bytes(31, 21, 1, 3, 10));
    // Wide and tall enough to be split into many parts of rows and to take the vector rows'
    // tails at every level.
    check_gaussian(bytes(700, 20, 1, 1, 13));
    // Kernels taller and wider than the image (each part keeps one x pass per source row).
    check_gaussian(bytes(5, 3, 2, 1, 14));
    check_gaussian(bytes(1, 40, 1, 2, 15));
    check_gaussian(floats(13, 27, 2, 1, 11));
    Vexa<unsigned int> u(bytes(9, 8, 1, 1, 12));
    check_gaussian(u);
}

// The real-valued Gaussian (the truncated, normalised taps in double) at the centre of an image.
double exact_gaussian_at(const Vexa<unsigned char>& img, float sigma, long long x, long long y) {
    const std::vector<double> g = detail::gaussian_taps<double>(sigma);
    const long long r = (long long)g.size() / 2;
    double s = 0;
    for (long long j = -r; j <= r; ++j)
        for (long long i = -r; i <= r; ++i) s += g[j + r] * g[i + r] * read<double>(img, 0, x + i, y + j, vexa::border::repeat);
    return s;
}

TEST_F(Filter, FixedPointGaussianOfBytesStaysWithinOneOfTheRealOne) {
    // The bound: |out - exact| <= 1/2 (rounding) + 255 (Ex + Ey) + 2^-8 (the x pass's rounding),
    // with Ex = sum of |wx / 2^14 - g| (at most 4r 2^-15 by the weights' rule), below 1 up to
    // radius 7: checked on deviations across the whole fixed range.
    for (float sigma = 0.01f; fixed_gaussian(sigma, sigma); sigma += 0.01f) {
        const std::vector<double> g = detail::gaussian_taps<double>(sigma);
        const std::vector<long long> w = fixed_weights(sigma);
        double e = 0;
        for (std::size_t i = 0; i < g.size(); ++i) e += std::fabs((double)w[i] / 16384.0 - g[i]);
        EXPECT_LE(e, (double)(g.size() / 2) * 4.0 / 32768.0 + 1e-15) << sigma;
        EXPECT_LT(0.5 + 255.0 * 2.0 * e + 1.0 / 256.0, 1.0) << sigma;
    }
    for (float sigma : {0.5f, 1.0f, 2.0f, 2.33f}) {
        // The image that makes the weights' error largest at its centre: 255 where the product
        // of the weights exceeds that of the taps, 0 elsewhere, and its negative.
        const std::vector<double> g = detail::gaussian_taps<double>(sigma);
        const std::vector<long long> w = fixed_weights(sigma);
        const unsigned int n = (unsigned int)g.size();
        for (bool high : {true, false}) {
            Vexa<unsigned char> img(n, n, 1, 1);
            for (unsigned int j = 0; j < n; ++j)
                for (unsigned int i = 0; i < n; ++i)
                    img.data[j * n + i] = ((double)(w[j] * w[i]) / 268435456.0 > g[j] * g[i]) == high ? 255 : 0;
            const Vexa<unsigned char> out = img.get_blur(sigma);
            EXPECT_LE(std::fabs((double)out.data[(n / 2) * n + n / 2] - exact_gaussian_at(img, sigma, n / 2, n / 2)), 1.0) << sigma;
        }
        // Random bytes, every pixel.
        const Vexa<unsigned char> img = bytes(37, 29, 1, 1, 40 + (unsigned int)(sigma * 10));
        const Vexa<unsigned char> out = img.get_blur(sigma);
        for (long long y = 0; y < 29; ++y)
            for (long long x = 0; x < 37; ++x)
                EXPECT_LE(std::fabs((double)out.data[y * 37 + x] - exact_gaussian_at(img, sigma, x, y)), 1.0) << sigma;
    }
}

TEST_F(Filter, BlurKeepsAConstantImageAndRefusesBadDeviations) {
    // Rounding to nearest keeps a flat image flat, where truncation would give 99 for weights
    // that sum to just below 1.
    for (float sigma : {0.3f, 0.7f, 1.0f, 2.0f, 3.3f, 10.0f}) {
        const Vexa<unsigned char> flat(40, 30, 1, 1, 100);
        EXPECT_TRUE(same_image(flat.get_blur(sigma), flat)) << sigma;
        const Vexa<unsigned char> white(40, 30, 1, 1, 255);
        EXPECT_TRUE(same_image(white.get_blur(sigma, vexa::border::mirror), white)) << sigma;
    }
    const Vexa<unsigned char> img = bytes(5, 5, 1, 1, 13);
    EXPECT_TRUE(same_image(img.get_blur(0.0f), img));
    for (float bad : {-1.0f, NAN, INFINITY, 1000.5f})
        EXPECT_THROW_MSG(img.get_blur(bad), VexaArgumentException,
                         ("Vexa<unsigned char>::blur() : Invalid standard deviation (" + fmt_g(bad) + "," + fmt_g(bad) +
                          ") : each must be between 0 and 1000.").c_str());
    // The largest deviation stays bounded: 6001 taps per axis on a small image.
    EXPECT_EQ(img.get_blur(1000.0f).width, 5U);
}

// The box mean of one window: exact for integers, the running sums of the definition for floats.
template <typename T> Vexa<T> ref_box(const Vexa<T>& src, long long bw, long long bh, int border) {
    const long long cx = bw / 2, cy = bh / 2;
    Vexa<T> out(src.width, src.height, src.depth, src.dim);
    for (std::size_t p = 0; p < (std::size_t)src.depth * src.dim; ++p) {
        if constexpr (std::is_integral<T>::value) {
            for (long long y = 0; y < src.height; ++y)
                for (long long x = 0; x < src.width; ++x) {
                    long long s = 0;
                    for (long long j = 0; j < bh; ++j)
                        for (long long i = 0; i < bw; ++i) s += read<long long>(src, p, x + i - cx, y + j - cy, border);
                    const long long n = bw * bh, m = s < 0 ? -s : s;
                    long long q = m / n + (2 * (m % n) >= n ? 1 : 0);
                    out.data[(p * src.height + y) * src.width + x] = (T)(s < 0 ? -q : q);
                }
        } else {
            // Rows: the first window left to right, then (s + in) - out; then the columns alike.
            std::vector<double> hs(src.width * src.height);
            for (long long y = 0; y < src.height; ++y) {
                double s = 0;
                for (long long i = 0; i < bw; ++i) s = s + read<double>(src, p, i - cx, y, border);
                hs[y * src.width] = s;
                for (long long x = 1; x < src.width; ++x) {
                    s = (s + read<double>(src, p, x + bw - 1 - cx, y, border)) - read<double>(src, p, x - 1 - cx, y, border);
                    hs[y * src.width + x] = s;
                }
            }
            auto row = [&](long long y, long long x) {
                const long long r = detail::border_index(y, src.height, border);
                return r < 0 ? 0.0 : hs[r * src.width + x];
            };
            for (long long x = 0; x < src.width; ++x) {
                double s = 0;
                for (long long j = 0; j < bh; ++j) s = s + row(j - cy, x);
                for (long long y = 0; y < src.height; ++y) {
                    if (y) s = (s + row(y + bh - 1 - cy, x)) - row(y - 1 - cy, x);
                    out.data[(p * src.height + y) * src.width + x] = (T)(s / (double)(bw * bh));
                }
            }
        }
    }
    return out;
}

template <typename T> void check_box(const Vexa<T>& img) {
    struct size_ { unsigned int w, h; };
    // Windows of the 16-bit form (sides up to 16: 5 x 5, 16 x 16, a row, a column taller than the
    // image), and of the other forms (17 wide, an area above 2^16 / 255).
    for (size_ s : {size_{1, 1}, size_{3, 3}, size_{5, 2}, size_{4, 7}, size_{5, 5}, size_{16, 16}, size_{16, 1},
                    size_{1, img.height + 7}, size_{17, 3}, size_{img.width * 3, 1}, size_{2, img.height + 5}})
        for (int border : borders)
            expect_at_every_thread_count(ref_box(img, s.w, s.h, border), [&] { return img.get_blur_box(s.w, s.h, border); },
                                         "box " + std::to_string(s.w) + "x" + std::to_string(s.h) + " border " + std::to_string(border));
}

TEST_F(Filter, BoxBlurIsItsDefinitionAtEveryThreadCount) {
    check_box(bytes(70, 9, 1, 3, 14));
    check_box(floats(21, 17, 2, 1, 15));
    Vexa<int> ints(floats(13, 11, 1, 2, 16));
    check_box(ints);
    // The largest sums of the 16-bit form (white, 16 x 16: 65280 plus half the area) and of
    // every window size it takes.
    const Vexa<unsigned char> white(40, 20, 1, 1, 255);
    EXPECT_TRUE(same_image(white.get_blur_box(16, 16), white));
    const Vexa<unsigned char> some = bytes(19, 18, 1, 1, 18);
    for (unsigned int bw = 1; bw <= 16; ++bw)
        for (unsigned int bh = 1; bh <= 16; ++bh)
            EXPECT_TRUE(same_image(some.get_blur_box(bw, bh, vexa::border::mirror), ref_box(some, bw, bh, vexa::border::mirror)))
                << bw << "x" << bh;
    // Byte windows below 2^16 values are summed in float, the others in 64-bit integers: both
    // sides of the switch, on white (the largest sums) and on random bytes.
    for (unsigned int side : {255u, 256u})
        for (const Vexa<unsigned char>& small : {Vexa<unsigned char>(7, 5, 1, 1, 255), bytes(7, 5, 1, 1, 40)})
            for (int border : borders)
                EXPECT_TRUE(same_image(small.get_blur_box(256, side, border), ref_box(small, 256, side, border))) << side;
    // The largest values of the widest type sum exactly.
    const Vexa<unsigned int> top(6, 4, 1, 1, 4294967295U);
    EXPECT_TRUE(same_image(top.get_blur_box(65535, 65535), top));
    const Vexa<unsigned char> img = bytes(5, 5, 1, 1, 17);
    for (unsigned int bad : {0U, 65536U})
        EXPECT_THROW_MSG(img.get_blur_box(bad, 3), VexaArgumentException,
                         ("Vexa<unsigned char>::blur_box() : Invalid box size " + std::to_string(bad) +
                          "x3 : each side must be 1 to 65535.").c_str());
}

// ---- Morphology -------------------------------------------------------------------------------

template <typename T> void check_rect_morphology(const Vexa<T>& img) {
    struct size_ { unsigned int w, h; };
    // Small rectangles (one pass per row up to 16 on a side), the largest of them taller than the
    // image, and longer ones along either axis (running extremes).
    for (size_ s : {size_{1, 1}, size_{3, 3}, size_{4, 2}, size_{1, 5}, size_{7, 1}, size_{16, 16}, size_{17, 4},
                    size_{3, 2 * img.height + 5}, size_{2 * img.width + 4, 3}})
        for (int border : borders) {
            const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + " border " + std::to_string(border);
            const auto offsets = rectangle(s.w, s.h);
            expect_at_every_thread_count(ref_morph(img, offsets, false, border),
                                         [&] { return img.get_erode(s.w, s.h, border); }, "erode " + what);
            expect_at_every_thread_count(ref_morph(img, offsets, true, border),
                                         [&] { return img.get_dilate(s.w, s.h, border); }, "dilate " + what);
            EXPECT_TRUE(same_image(img.get_opening(s.w, s.h, border),
                                   ref_morph(ref_morph(img, offsets, false, border), offsets, true, border))) << what;
            EXPECT_TRUE(same_image(img.get_closing(s.w, s.h, border),
                                   ref_morph(ref_morph(img, offsets, true, border), offsets, false, border))) << what;
        }
}

TEST_F(Filter, MorphologyByRectangleIsItsDefinitionAtEveryThreadCount) {
    check_rect_morphology(bytes(25, 14, 1, 2, 18));
    // Wide enough for whole vectors of every level and a part vector.
    check_rect_morphology(bytes(75, 9, 1, 1, 22));
    // Floats with signed zeros and NaNs of both signs: the total order decides.
    Vexa<float> f = floats(15, 12, 2, 1, 19);
    const float specials[] = {0.0f, -0.0f, NAN, -NAN, INFINITY, -INFINITY};
    for (unsigned int k = 0; k < f.size(); k += 7) f.data[k] = specials[(k / 7) % 6];
    check_rect_morphology(f);
}

TEST_F(Filter, MorphologyKeepsOrderProperties) {
    // Opening never exceeds the image and closing never falls below it, even for even sizes.
    const Vexa<unsigned char> img = bytes(30, 20, 1, 1, 20);
    for (unsigned int s : {2u, 3u, 4u, 6u}) {
        const Vexa<unsigned char> o = img.get_opening(s, s - 1), c = img.get_closing(s, s - 1);
        for (unsigned int k = 0; k < img.size(); ++k) {
            ASSERT_LE(o.data[k], img.data[k]) << s;
            ASSERT_GE(c.data[k], img.data[k]) << s;
        }
    }
    // A rectangle of any size costs the same: the widest one gives the image's minimum at once.
    unsigned char lowest = 255;
    for (unsigned int k = 0; k < img.size(); ++k) lowest = std::min(lowest, img.data[k]);
    EXPECT_TRUE(same_image(img.get_erode(4294967295U, 4294967295U), Vexa<unsigned char>(30, 20, 1, 1, lowest)));
    EXPECT_TRUE(same_image(img.get_dilate(4294967295U, 1, vexa::border::zero).get_erode(1, 4294967295U, vexa::border::zero),
                           Vexa<unsigned char>(30, 20, 1, 1, 0)));
    EXPECT_THROW_MSG(img.get_erode(0, 3), VexaArgumentException,
                     "Vexa<unsigned char>::erode() : Invalid structuring element 0x3 : each side must be at least 1.");
}

TEST_F(Filter, MorphologyByMaskIsItsDefinitionAtEveryThreadCount) {
    const Vexa<unsigned char> img = bytes(19, 13, 1, 2, 21);
    // A cross, an asymmetric L of even size, and a single off-centre element.
    const std::vector<std::vector<int>> masks = {{0, 1, 0, 1, 1, 1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1}};
    const unsigned int widths[] = {3, 4, 2};
    for (std::size_t m = 0; m < masks.size(); ++m) {
        const unsigned int mw = widths[m], mh = (unsigned int)masks[m].size() / mw;
        Vexa<int> mask(mw, mh, 1, 1);
        std::vector<std::pair<long long, long long>> offsets;
        for (unsigned int j = 0; j < mh; ++j)
            for (unsigned int i = 0; i < mw; ++i) {
                mask(i, j) = masks[m][j * mw + i];
                if (mask(i, j)) offsets.push_back({(long long)i - mw / 2, (long long)j - mh / 2});
            }
        for (int border : borders) {
            expect_at_every_thread_count(ref_morph(img, offsets, false, border),
                                         [&] { return img.get_erode(mask, border); }, "mask erode " + std::to_string(m));
            expect_at_every_thread_count(ref_morph(img, offsets, true, border),
                                         [&] { return img.get_dilate(mask, border); }, "mask dilate " + std::to_string(m));
        }
        // Opening never exceeds the image and closing never falls below it, away from the
        // edges (there the second step reads the first one's result through the border rule).
        const Vexa<unsigned char> o = img.get_opening(mask), c = img.get_closing(mask);
        for (unsigned int v = 0; v < img.dim; ++v)
            for (unsigned int y = 2 * mh; y + 2 * mh < img.height; ++y)
                for (unsigned int x = 2 * mw; x + 2 * mw < img.width; ++x) {
                    ASSERT_LE(o(x, y, 0, v), img(x, y, 0, v)) << m;
                    ASSERT_GE(c(x, y, 0, v), img(x, y, 0, v)) << m;
                }
    }
    // A full rectangle as a mask is the rectangle.
    EXPECT_TRUE(same_image(img.get_erode(Vexa<unsigned char>(4, 3, 1, 1, 1)), img.get_erode(4, 3)));
    EXPECT_TRUE(same_image(img.get_dilate(Vexa<unsigned char>(4, 3, 1, 1, 1)), img.get_dilate(4, 3)));
    const Vexa<unsigned char> zeros(3, 3, 1, 1, 0);
    EXPECT_THROW_MSG(img.get_dilate(zeros), VexaArgumentException,
                     ("Vexa<unsigned char>::dilate() : Specified mask (3,3,1,1," + std::string(fmt_ptr(zeros.data)) +
                      ") has no nonzero value.").c_str());
    EXPECT_THROW_MSG(img.get_erode(Vexa<unsigned char>()), VexaArgumentException,
                     "Vexa<unsigned char>::erode() : Specified mask (0,0,0,0,(nil)) is not a non-empty 2-D one-channel image.");
}

// The plain median: the window's values sorted in the total order, the one of rank (n - 1) / 2.
template <typename T> Vexa<T> ref_median(const Vexa<T>& src, long long size, int border) {
    Vexa<T> out(src.width, src.height, src.depth, src.dim);
    for (std::size_t p = 0; p < (std::size_t)src.depth * src.dim; ++p)
        for (long long y = 0; y < src.height; ++y)
            for (long long x = 0; x < src.width; ++x) {
                std::vector<T> v;
                for (long long j = 0; j < size; ++j)
                    for (long long i = 0; i < size; ++i) v.push_back(read<T>(src, p, x + i - size / 2, y + j - size / 2, border));
                std::sort(v.begin(), v.end(), [](T a, T b) { return key_of(a) < key_of(b); });
                out.data[(p * src.height + y) * src.width + x] = v[(v.size() - 1) / 2];
            }
    return out;
}

TEST_F(Filter, MedianIsItsDefinitionAtEveryThreadCount) {
    const Vexa<unsigned char> b = bytes(27, 16, 1, 2, 41);
    Vexa<float> f = floats(13, 11, 2, 1, 42);
    const float specials[] = {0.0f, -0.0f, NAN, -NAN, INFINITY};
    for (unsigned int k = 0; k < f.size(); k += 5) f.data[k] = specials[(k / 5) % 5];
    const Vexa<int> ints(floats(9, 8, 1, 1, 43));
    // Wide enough for whole vectors of every level and a part vector (the networks up to 7 x 7).
    const Vexa<unsigned char> wide = bytes(75, 10, 1, 1, 44);
    // Ranks of doubles that differ only past a float's precision, and of unsigned ints at both ends.
    Vexa<double> fine(12, 9, 1, 1);
    Vexa<unsigned int> top(11, 7, 1, 1);
    std::mt19937 rng(45);
    for (unsigned int k = 0; k < fine.size(); ++k) fine.data[k] = 1.0 + (double)(rng() % 9) * 1e-12;
    for (unsigned int k = 0; k < top.size(); ++k) top.data[k] = rng() % 2 ? 4294967295U - rng() % 5 : rng() % 5;
    for (unsigned int size : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 15u, 40u})
        for (int border : borders) {
            const std::string what = "median " + std::to_string(size) + " border " + std::to_string(border);
            expect_at_every_thread_count(ref_median(b, size, border), [&] { return b.get_median(size, border); }, what);
            if (size <= 8)
                expect_at_every_thread_count(ref_median(wide, size, border), [&] { return wide.get_median(size, border); },
                                             "wide " + what);
            // Other types: selection below 6 x 6, ranks from it on, windows larger than the image.
            expect_at_every_thread_count(ref_median(f, size, border), [&] { return f.get_median(size, border); }, what);
            expect_at_every_thread_count(ref_median(ints, size, border), [&] { return ints.get_median(size, border); }, what);
            if (size % 2 || size == 40) {
                expect_at_every_thread_count(ref_median(fine, size, border), [&] { return fine.get_median(size, border); }, what);
                expect_at_every_thread_count(ref_median(top, size, border), [&] { return top.get_median(size, border); }, what);
            }
        }
    // Salt and pepper on a flat field goes away with a 3 x 3 window.
    Vexa<unsigned char> flat(20, 20, 1, 1, 90);
    flat(3, 4) = 255; flat(10, 10) = 0; flat(19, 0) = 255;
    EXPECT_TRUE(same_image(flat.get_median(3), Vexa<unsigned char>(20, 20, 1, 1, 90)));
    for (unsigned int bad : {0u, 256u})
        EXPECT_THROW_MSG(b.get_median(bad), VexaArgumentException,
                         ("Vexa<unsigned char>::median() : Invalid window size " + std::to_string(bad) + " : it must be 1 to 255.").c_str());
}

// ---- Derivatives and sharpening ------------------------------------------------------------

template <typename T> void check_derivatives(const Vexa<T>& img) {
    using W = work_t<T>;
    const std::vector<W> central{W(-0.5), W(0), W(0.5)}, diff{W(-1), W(0), W(1)}, smooth{W(1), W(2), W(1)}, none;
    for (int border : borders) {
        expect_at_every_thread_count(ref_separable(img, central, none, border),
                                     [&] { return img.get_gradient_x(vexa::gradient::central, border); }, "central x");
        expect_at_every_thread_count(ref_separable(img, none, central, border),
                                     [&] { return img.get_gradient_y(vexa::gradient::central, border); }, "central y");
        expect_at_every_thread_count(ref_separable(img, diff, smooth, border),
                                     [&] { return img.get_gradient_x(vexa::gradient::sobel, border); }, "sobel x");
        expect_at_every_thread_count(ref_separable(img, smooth, diff, border),
                                     [&] { return img.get_gradient_y(vexa::gradient::sobel, border); }, "sobel y");
        for (int scheme : {vexa::gradient::central, vexa::gradient::sobel}) {
            const auto gx = scheme ? ref_separable_w(img, diff, smooth, border) : ref_separable_w(img, central, none, border);
            const auto gy = scheme ? ref_separable_w(img, smooth, diff, border) : ref_separable_w(img, none, central, border);
            expect_at_every_thread_count(per_pixel(img, [&](std::size_t p, long long x, long long y) {
                                             const W a = gx(p, x, y), b = gy(p, x, y);
                                             return (W)std::sqrt((double)(a * a + b * b));
                                         }),
                                         [&] { return img.get_gradient_norm(scheme, border); }, "norm");
        }
        const std::vector<W> lap{0, 1, 0, 1, -4, 1, 0, 1, 0};
        expect_at_every_thread_count(ref_correlate(img, lap, 3, 3, 1, 1, border), [&] { return img.get_laplacian(border); },
                                     "laplacian");
        const auto blurred = ref_separable_w(img, detail::gaussian_taps<W>(1.5), detail::gaussian_taps<W>(1.5), border);
        expect_at_every_thread_count(per_pixel(img, [&](std::size_t p, long long x, long long y) {
                                         const W v = read<W>(img, p, x, y, border);
                                         return v + (W)0.7f * (v - blurred(p, x, y));
                                     }),
                                     [&] { return img.get_sharpen(0.7f, 1.5f, border); }, "sharpen");
    }
}

TEST_F(Filter, DerivativesAndSharpenAreTheirDefinitionsAtEveryThreadCount) {
    check_derivatives(bytes(22, 15, 1, 3, 22));
    check_derivatives(floats(14, 19, 2, 1, 23));
    const Vexa<unsigned char> img = bytes(5, 5, 1, 1, 24);
    EXPECT_THROW_MSG(img.get_gradient_x(2), VexaArgumentException,
                     "Vexa<unsigned char>::gradient_x() : Invalid gradient scheme : 2 specified.");
    EXPECT_THROW_MSG(img.get_sharpen(NAN), VexaArgumentException,
                     "Vexa<unsigned char>::sharpen() : Invalid amount nan : it must be finite.");
    EXPECT_TRUE(same_image(img.get_sharpen(3.0f, 0.0f), img));
}

// ---- Colour spaces ------------------------------------------------------------------------------

// An image of every 8-bit colour (4096 x 4096), as bytes.
Vexa<unsigned char> every_colour() {
    Vexa<unsigned char> img(4096, 4096, 1, 3);
    const std::size_t n = 4096 * 4096;
    for (std::size_t p = 0; p < n; ++p) {
        img.data[p] = (unsigned char)(p >> 16);
        img.data[p + n] = (unsigned char)(p >> 8);
        img.data[p + 2 * n] = (unsigned char)p;
    }
    return img;
}

template <typename T, typename F> Vexa<T> per_colour(const Vexa<T>& src, unsigned int out_dim, F f) {
    const std::size_t n = (std::size_t)src.width * src.height * src.depth;
    Vexa<T> out(src.width, src.height, src.depth, out_dim);
    for (std::size_t p = 0; p < n; ++p) {
        work_t<T> in[3], res[3];
        for (unsigned int c = 0; c < src.dim; ++c) in[c] = (work_t<T>)src.data[p + c * n];
        f(in, res);
        for (unsigned int c = 0; c < out_dim; ++c) out.data[p + c * n] = detail::filter_store<T>(res[c]);
    }
    return out;
}

// L*a*b* of unsigned char and float images, evaluated in float as the reference defines it (the
// definition written out again here, so that the kernels are not compared only with themselves).
std::uint32_t bits_of(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
float float_of(std::uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}
float lab_decode_ref(float c) {
    if (!(c > 0.04045f)) return c * (float)(1 / 12.92);
    const float t = std::min(std::max((c + 0.055f) * (float)(1 / 1.055), 0.0625f), 1099511627776.0f);
    const float a = t * t;
    float r = float_of((std::uint32_t)(std::int32_t)((float)(std::int32_t)bits_of(a) * -0.2f + 1277970000.0f));
    for (int step = 0; step < 2; ++step) {
        const float r2 = r * r;
        r = r * 1.2f - (a * 0.2f) * (r2 * (r2 * r2));
    }
    const float r2 = r * r;
    float g = a * (r2 * r2);
    const float g2 = g * g;
    g = g - (g - a / (g2 * g2)) * 0.2f;
    return a * g;
}
float lab_f_ref(float t) {
    const float eps = (float)(216.0 / 24389.0);
    if (!(eps < t)) return t * (float)(24389.0 / 27.0 / 116.0) + (float)(16.0 / 116.0);
    float g = float_of((std::uint32_t)(std::int32_t)((float)(std::int32_t)bits_of(t) * (1.0f / 3.0f) + 709921077.0f));
    const float g3 = g * g * g;
    g = g * ((g3 + (t + t)) / ((g3 + g3) + t));
    return g - (g - t / (g * g)) * (1.0f / 3.0f);
}
template <typename W> void lab_ref(const W* in, W* out, bool bytes) {
    float c[3];
    for (int k = 0; k < 3; ++k) c[k] = lab_decode_ref(bytes ? (float)in[k] / 255.0f : (float)in[k]);
    const float X = ((float)(0.412453 / 0.950456) * c[0] + (float)(0.357580 / 0.950456) * c[1]) + (float)(0.180423 / 0.950456) * c[2];
    const float Y = ((float)0.212671 * c[0] + (float)0.715160 * c[1]) + (float)0.072169 * c[2];
    const float Z = ((float)(0.019334 / 1.088754) * c[0] + (float)(0.119193 / 1.088754) * c[1]) + (float)(0.950227 / 1.088754) * c[2];
    const float fx = lab_f_ref(X), fy = lab_f_ref(Y), fz = lab_f_ref(Z);
    const float L = 116.0f * fy - 16.0f, A = 500.0f * (fx - fy), B = 200.0f * (fy - fz);
    out[0] = bytes ? L * 2.55f : L;
    out[1] = bytes ? A + 128.0f : A;
    out[2] = bytes ? B + 128.0f : B;
}

// The L*a*b* formula in double (the sRGB curve, the D65 matrix, the cube root), for value c of
// each channel on the scale 1.
void lab_double(const double* c, double* out) {
    double lin[3];
    for (int k = 0; k < 3; ++k) lin[k] = c[k] <= 0.04045 ? c[k] / 12.92 : std::pow((c[k] + 0.055) / 1.055, 2.4);
    const double X = (0.412453 * lin[0] + 0.357580 * lin[1] + 0.180423 * lin[2]) / 0.950456;
    const double Y = 0.212671 * lin[0] + 0.715160 * lin[1] + 0.072169 * lin[2];
    const double Z = (0.019334 * lin[0] + 0.119193 * lin[1] + 0.950227 * lin[2]) / 1.088754;
    auto g = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    out[0] = 116 * g(Y) - 16;
    out[1] = 500 * (g(X) - g(Y));
    out[2] = 200 * (g(Y) - g(Z));
}

template <typename T> void check_colour(const Vexa<T>& img) {
    using W = work_t<T>;
    const bool integer = std::is_integral<T>::value;
    const W F = integer ? W(255) : W(1), hs = integer ? W(255) / W(360) : W(1), o = integer ? W(128) : W(0.5);
    expect_at_every_thread_count(per_colour(img, 1, [](const W* i, W* r) { r[0] = ((W)0.299 * i[0] + (W)0.587 * i[1]) + (W)0.114 * i[2]; }),
                                 [&] { return img.get_RGBtoGray(); }, "grey");
    expect_at_every_thread_count(per_colour(img, 3, [&](const W* i, W* r) {
                                     const W M = std::max(i[0], std::max(i[1], i[2])), m = std::min(i[0], std::min(i[1], i[2]));
                                     const W d = M - m;
                                     W h = 0;
                                     if (d > 0) {
                                         h = M == i[0] ? (W)60 * (i[1] - i[2]) / d
                                             : M == i[1] ? (W)120 + (W)60 * (i[2] - i[0]) / d
                                                         : (W)240 + (W)60 * (i[0] - i[1]) / d;
                                         if (h < 0) h = h + (W)360;
                                     }
                                     r[0] = h * hs;
                                     r[1] = M > 0 ? d / M * F : W(0);
                                     r[2] = M;
                                 }),
                                 [&] { return img.get_RGBtoHSV(); }, "HSV");
    expect_at_every_thread_count(per_colour(img, 3, [&](const W* i, W* r) {
                                     r[0] = ((W)0.299 * i[0] + (W)0.587 * i[1]) + (W)0.114 * i[2];
                                     r[1] = (((W)-0.168736 * i[0] - (W)0.331264 * i[1]) + (W)0.5 * i[2]) + o;
                                     r[2] = (((W)0.5 * i[0] - (W)0.418688 * i[1]) - (W)0.081312 * i[2]) + o;
                                 }),
                                 [&] { return img.get_RGBtoYCbCr(); }, "YCbCr");
    expect_at_every_thread_count(per_colour(img, 3, [&](const W* i, W* r) {
                                     const W y = i[0], cb = i[1] - o, cr = i[2] - o;
                                     r[0] = y + (W)1.402 * cr;
                                     r[1] = (y - (W)0.344136 * cb) - (W)0.714136 * cr;
                                     r[2] = y + (W)1.772 * cb;
                                 }),
                                 [&] { return img.get_YCbCrtoRGB(); }, "YCbCr to RGB");
    expect_at_every_thread_count(per_colour(img, 3, [&](const W* i, W* r) {
                                     for (int c = 0; c < 3; ++c) {
                                         const double v = (double)i[c] / (double)F;
                                         r[c] = (W)((v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) * (double)F);
                                     }
                                 }),
                                 [&] { return img.get_sRGBtoRGB(); }, "sRGB to linear");
    expect_at_every_thread_count(per_colour(img, 3, [&](const W* i, W* r) {
                                     for (int c = 0; c < 3; ++c) {
                                         const double v = (double)i[c] / (double)F;
                                         r[c] = (W)((v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055) * (double)F);
                                     }
                                 }),
                                 [&] { return img.get_RGBtosRGB(); }, "linear to sRGB");
    // HSV back to RGB and Lab both ways against the library's own per-pixel functors (their
    // formulas are checked against OpenCV below; L*a*b* in float of bytes and floats against the
    // definition written out above); here the threads and the shapes.
    expect_at_every_thread_count(per_colour(img, 3, detail::hsv_to_rgb<W>{F, hs}), [&] { return img.get_HSVtoRGB(); }, "HSV to RGB");
    if constexpr (std::is_same<W, float>::value)
        expect_at_every_thread_count(per_colour(img, 3, [&](const W* i, W* r) { lab_ref(i, r, integer); }),
                                     [&] { return img.get_RGBtoLab(); }, "Lab");
    else
        expect_at_every_thread_count(per_colour(img, 3, detail::rgb_to_lab<W>{(double)F, integer}), [&] { return img.get_RGBtoLab(); }, "Lab");
    expect_at_every_thread_count(per_colour(img, 3, detail::lab_to_rgb<W>{(double)F, integer}), [&] { return img.get_LabtoRGB(); }, "Lab to RGB");
}

TEST_F(Filter, ColourConversionsAreTheirDefinitionsAtEveryThreadCount) {
    check_colour(bytes(33, 7, 2, 3, 25));
    Vexa<float> f = floats(17, 9, 1, 3, 26);
    for (unsigned int k = 0; k < f.size(); ++k) f.data[k] = std::fabs(f.data[k]) / 255.0f;
    check_colour(f);
    Vexa<unsigned int> u(bytes(5, 5, 1, 3, 27));
    check_colour(u);
    // HSV to RGB of hues outside [0, 360), huge, infinite and NaN (as 0), through the kernels'
    // floor, against the per-pixel definition.
    const float inf = std::numeric_limits<float>::infinity();
    const float hues[] = {-720.5f, -360.0f, -1.0f, -1e-30f, 0.0f, 59.99999f, 60.0f, 359.99997f, 360.0f, 719.0f,
                          8388607.5f, 8388609.0f, 3.0e9f, -3.0e9f, 1e30f, -1e30f, inf, -inf, std::nanf("")};
    const unsigned int count = sizeof(hues) / sizeof(hues[0]);
    Vexa<float> hsv(count, 3, 1, 3);
    for (unsigned int y = 0; y < 3; ++y)
        for (unsigned int x = 0; x < count; ++x) {
            hsv(x, y, 0, 0) = hues[x];
            hsv(x, y, 0, 1) = 0.25f * (float)(y + 1);
            hsv(x, y, 0, 2) = 0.8f - 0.1f * (float)y;
        }
    expect_at_every_thread_count(per_colour(hsv, 3, detail::hsv_to_rgb<float>{1.0f, 1.0f}), [&] { return hsv.get_HSVtoRGB(); },
                                 "HSV to RGB of hues outside the circle");
    // RGB to HSV of floats with ties, negative, signed-zero, infinite and NaN components.
    const float values[] = {0.0f, -0.0f, 0.5f, 1.0f, -0.25f, 2.0f, inf, -inf, std::nanf("")};
    const unsigned int nv = sizeof(values) / sizeof(values[0]);
    Vexa<float> rgb(nv * nv, nv, 1, 3);
    for (unsigned int y = 0; y < nv; ++y)
        for (unsigned int x = 0; x < nv * nv; ++x) {
            rgb(x, y, 0, 0) = values[x / nv];
            rgb(x, y, 0, 1) = values[x % nv];
            rgb(x, y, 0, 2) = values[y];
        }
    expect_at_every_thread_count(per_colour(rgb, 3, detail::rgb_to_hsv<float>{1.0f, 1.0f}), [&] { return rgb.get_RGBtoHSV(); },
                                 "HSV of unusual floats");
}

TEST_F(Filter, ColourConversionsCheckChannelsAndKnownColours) {
    const Vexa<unsigned char> grey = bytes(4, 4, 1, 1, 28);
    EXPECT_THROW_MSG(grey.get_RGBtoHSV(), VexaInstanceException,
                     "Vexa<unsigned char>::RGBtoHSV() : Input image dimension is dim=1, should be a (R,G,B) image.");
    EXPECT_THROW_MSG(grey.get_LabtoRGB(), VexaInstanceException,
                     "Vexa<unsigned char>::LabtoRGB() : Input image dimension is dim=1, should be a (L,a,b) image.");
    EXPECT_THROW_MSG(Vexa<float>(2, 2, 1, 3).get_GraytoRGB(), VexaInstanceException,
                     "Vexa<float>::GraytoRGB() : Input image dimension is dim=3, should be a grey image.");
    EXPECT_TRUE(Vexa<float>().get_RGBtoLab().is_empty());
    // Grey to RGB and back is exact; white stays white (rounding to nearest).
    EXPECT_TRUE(same_image(grey.get_GraytoRGB().get_RGBtoGray(), grey));
    Vexa<unsigned char> rgb(1, 1, 1, 3, 255);
    EXPECT_EQ(rgb.get_RGBtoGray()(0, 0), 255);
    // Pure red, green and blue in 8-bit HSV: hues 0, 85, 170 (of 255), full saturation and value.
    const unsigned char primaries[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (int k = 0; k < 3; ++k) {
        Vexa<unsigned char> c(1, 1, 1, 3);
        for (int v = 0; v < 3; ++v) c(0, 0, 0, v) = primaries[k][v];
        const Vexa<unsigned char> hsv = c.get_RGBtoHSV();
        EXPECT_EQ(hsv(0, 0, 0, 0), 85 * k);
        EXPECT_EQ(hsv(0, 0, 0, 1), 255);
        EXPECT_EQ(hsv(0, 0, 0, 2), 255);
        EXPECT_TRUE(same_image(hsv.get_HSVtoRGB(), c));
    }
    // The in-place forms change the channel count.
    Vexa<unsigned char> img = bytes(3, 2, 1, 3, 29);
    const Vexa<unsigned char> expected = img.get_RGBtoGray();
    EXPECT_TRUE(same_image(img.RGBtoGray(), expected));
}

TEST_F(Filter, EveryByteColourComesBackThroughTheFloatSpaces) {
    const Vexa<unsigned char> all = every_colour();
    Vexa<float> f(all);
    for (unsigned int k = 0; k < f.size(); ++k) f.data[k] /= 255.0f;
    struct trip { const char* name; Vexa<float> (Vexa<float>::*to)() const; Vexa<float> (Vexa<float>::*back)() const; };
    for (trip t : {trip{"HSV", &Vexa<float>::get_RGBtoHSV, &Vexa<float>::get_HSVtoRGB},
                   trip{"YCbCr", &Vexa<float>::get_RGBtoYCbCr, &Vexa<float>::get_YCbCrtoRGB},
                   trip{"sRGB", &Vexa<float>::get_sRGBtoRGB, &Vexa<float>::get_RGBtosRGB},
                   trip{"Lab", &Vexa<float>::get_RGBtoLab, &Vexa<float>::get_LabtoRGB}}) {
        const Vexa<float> back = ((f.*t.to)().*t.back)();
        unsigned int wrong = 0;
        for (unsigned int k = 0; k < back.size(); ++k)
            if (detail::filter_store<unsigned char>(back.data[k] * 255.0f) != all.data[k]) ++wrong;
        EXPECT_EQ(wrong, 0U) << t.name;
    }
    // Every byte colour's 8-bit HSV and grey at every level: the plain level's bytes (ties of
    // the largest component, grey, black and white included), and the plain level the functor's.
    // The same for 8-bit L*a*b* (the plain level against the definition in float written out
    // here), 8-bit YCbCr both ways and HSV to RGB (every byte triple read as an HSV colour).
    Vexa<unsigned char> hsv_plain, grey_plain, lab_plain, ycc_plain, ycc_back_plain, hsv_back_plain;
    {
        const SimdLimit limit(vexa::simd::plain);
        hsv_plain = all.get_RGBtoHSV();
        grey_plain = all.get_RGBtoGray();
        lab_plain = all.get_RGBtoLab();
        ycc_plain = all.get_RGBtoYCbCr();
        ycc_back_plain = all.get_YCbCrtoRGB();
        hsv_back_plain = all.get_HSVtoRGB();
    }
    EXPECT_TRUE(same_image(hsv_back_plain, per_colour(all, 3, detail::hsv_to_rgb<float>{255.0f, 255.0f / 360.0f})));
    EXPECT_TRUE(same_image(hsv_plain, per_colour(all, 3, detail::rgb_to_hsv<float>{255.0f, 255.0f / 360.0f})));
    EXPECT_TRUE(same_image(lab_plain, per_colour(all, 3, [](const float* i, float* r) { lab_ref(i, r, true); })));
    for (vexa::simd level : simd_levels()) {
        const SimdLimit limit(level);
        EXPECT_TRUE(same_image(all.get_RGBtoHSV(), hsv_plain)) << simd_name(level);
        EXPECT_TRUE(same_image(all.get_RGBtoGray(), grey_plain)) << simd_name(level);
        EXPECT_TRUE(same_image(all.get_RGBtoLab(), lab_plain)) << simd_name(level);
        EXPECT_TRUE(same_image(all.get_RGBtoYCbCr(), ycc_plain)) << simd_name(level);
        EXPECT_TRUE(same_image(all.get_YCbCrtoRGB(), ycc_back_plain)) << simd_name(level);
        EXPECT_TRUE(same_image(all.get_HSVtoRGB(), hsv_back_plain)) << simd_name(level);
    }
    // 8-bit YCbCr holds every colour within one level.
    const Vexa<unsigned char> back = all.get_RGBtoYCbCr().get_YCbCrtoRGB();
    int worst = 0;
    for (unsigned int k = 0; k < back.size(); ++k) worst = std::max(worst, std::abs((int)back.data[k] - (int)all.data[k]));
    EXPECT_LE(worst, 1);
}

// L*a*b* of float images (evaluated in float) is within 1e-4 of the formula in double for every
// 8-bit colour (as floats v / 255) and for random colours in [0, 1], at every level.
TEST_F(Filter, LabInFloatIsWithinItsFormulaInDouble) {
    const Vexa<unsigned char> all = every_colour();
    Vexa<float> f(all);
    for (unsigned int k = 0; k < f.size(); ++k) f.data[k] /= 255.0f;
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Vexa<float> random(1000, 1000, 1, 3);
    for (unsigned int k = 0; k < random.size(); ++k) random.data[k] = unit(rng);
    random(0, 0, 0, 0) = 1.0f;  // white, and black beside it
    random(0, 0, 0, 1) = 1.0f;
    random(0, 0, 0, 2) = 1.0f;
    random(1, 0, 0, 0) = random(1, 0, 0, 1) = random(1, 0, 0, 2) = 0.0f;
    for (const Vexa<float>* img : {&f, &random}) {
        const Vexa<float> lab = img->get_RGBtoLab();
        const std::size_t n = (std::size_t)img->width * img->height;
        double worst[3] = {0, 0, 0};
        for (std::size_t p = 0; p < n; ++p) {
            const double c[3] = {img->data[p], img->data[p + n], img->data[p + 2 * n]};
            double expected[3];
            lab_double(c, expected);
            for (int k = 0; k < 3; ++k) worst[k] = std::max(worst[k], std::fabs(expected[k] - lab.data[p + k * n]));
        }
        for (int k = 0; k < 3; ++k) EXPECT_LT(worst[k], 1e-4) << "channel " << k << (img == &f ? " of the byte colours" : " of random colours");
        for (vexa::simd level : simd_levels()) {
            const SimdLimit limit(level);
            EXPECT_TRUE(same_image(img->get_RGBtoLab(), lab)) << simd_name(level);
        }
    }
}

// ---- Against OpenCV ------------------------------------------------------------------------------

#if VEXA_TEST_OPENCV

// A one-channel plane of an image as an OpenCV matrix (shared memory), and back.
template <typename T> cv::Mat plane_of(const Vexa<T>& img, unsigned int c) {
    return cv::Mat((int)img.height, (int)img.width, cv::DataType<T>::type, (void*)(img.data + c * img.width * img.height));
}
// Interleaves the three planes of an RGB image into an OpenCV matrix of 3 channels.
template <typename T> cv::Mat interleaved(const Vexa<T>& img) {
    std::vector<cv::Mat> planes{plane_of(img, 0), plane_of(img, 1), plane_of(img, 2)};
    cv::Mat out;
    cv::merge(planes, out);
    return out;
}
// The largest difference between a plane of ours and an OpenCV matrix of one channel.
template <typename T> double max_difference(const Vexa<T>& ours, unsigned int c, const cv::Mat& theirs, int channel = 0) {
    double worst = 0;
    for (unsigned int y = 0; y < ours.height; ++y)
        for (unsigned int x = 0; x < ours.width; ++x) {
            const double a = (double)ours(x, y, 0, c);
            const double b = theirs.channels() == 1 ? (double)theirs.at<T>((int)y, (int)x)
                                                    : (double)theirs.ptr<T>((int)y)[x * theirs.channels() + channel];
            worst = std::max(worst, std::fabs(a - b));
        }
    return worst;
}

int cv_border(int border) {
    return border == vexa::border::zero ? cv::BORDER_CONSTANT : border == vexa::border::repeat ? cv::BORDER_REPLICATE : cv::BORDER_REFLECT;
}

TEST_F(Filter, LinearFiltersAgreeWithOpenCV) {
    const Vexa<float> img = floats(61, 43, 1, 1, 30);
    const cv::Mat src = plane_of(img, 0);
    for (int border : {vexa::border::zero, vexa::border::repeat, vexa::border::mirror}) {
        const std::vector<float> taps = random_taps<float>(25, 31);
        cv::Mat dst, kernel(5, 5, CV_32F, (void*)taps.data());
        cv::filter2D(src, dst, CV_32F, kernel, cv::Point(-1, -1), 0, cv_border(border));
        EXPECT_LT(max_difference(img.get_correlate(kernel_image(taps, 5, 5), border), 0, dst), 1e-3) << border;
        cv::GaussianBlur(src, dst, cv::Size(13, 13), 2.0, 2.0, cv_border(border));
        EXPECT_LT(max_difference(img.get_blur(2.0f, border), 0, dst), 1e-3) << border;
        cv::blur(src, dst, cv::Size(5, 3), cv::Point(-1, -1), cv_border(border));
        EXPECT_LT(max_difference(img.get_blur_box(5, 3, border), 0, dst), 1e-3) << border;
        cv::Sobel(src, dst, CV_32F, 1, 0, 3, 1, 0, cv_border(border));
        EXPECT_LT(max_difference(img.get_gradient_x(vexa::gradient::sobel, border), 0, dst), 1e-3) << border;
        cv::Sobel(src, dst, CV_32F, 0, 1, 3, 1, 0, cv_border(border));
        EXPECT_LT(max_difference(img.get_gradient_y(vexa::gradient::sobel, border), 0, dst), 1e-3) << border;
        cv::Laplacian(src, dst, CV_32F, 1, 1, 0, cv_border(border));
        EXPECT_LT(max_difference(img.get_laplacian(border), 0, dst), 1e-3) << border;
    }
    // Bytes: OpenCV's 8-bit Gaussian works in fixed point, so within one level.
    const Vexa<unsigned char> b = bytes(64, 48, 1, 1, 32);
    cv::Mat dst;
    cv::GaussianBlur(plane_of(b, 0), dst, cv::Size(13, 13), 2.0, 2.0, cv::BORDER_REPLICATE);
    EXPECT_LE(max_difference(b.get_blur(2.0f), 0, dst), 1.0);
    cv::blur(plane_of(b, 0), dst, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    EXPECT_LE(max_difference(b.get_blur_box(5, 5), 0, dst), 1.0);
}

TEST_F(Filter, MorphologyAgreesWithOpenCV) {
    const Vexa<unsigned char> img = bytes(57, 39, 1, 1, 33);
    const cv::Mat src = plane_of(img, 0);
    struct size_ { int w, h; };
    for (size_ s : {size_{3, 3}, size_{5, 3}, size_{4, 4}, size_{1, 7}}) {
        cv::Mat dst;
        const cv::Mat rect = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(s.w, s.h));
        cv::erode(src, dst, rect, cv::Point(s.w / 2, s.h / 2));
        EXPECT_EQ(max_difference(img.get_erode(s.w, s.h), 0, dst), 0.0) << s.w << "x" << s.h;
        // Our dilation reads the reflected rectangle: OpenCV's with the anchor moved.
        cv::dilate(src, dst, rect, cv::Point(s.w - 1 - s.w / 2, s.h - 1 - s.h / 2));
        EXPECT_EQ(max_difference(img.get_dilate(s.w, s.h), 0, dst), 0.0) << s.w << "x" << s.h;
    }
    // OpenCV's median repeats the edges, as our default rule does.
    for (int size : {3, 5, 7, 15}) {
        cv::Mat dst;
        cv::medianBlur(src, dst, size);
        EXPECT_EQ(max_difference(img.get_median(size), 0, dst), 0.0) << "median " << size;
    }
    const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(5, 5));
    Vexa<unsigned char> mask(5, 5, 1, 1);
    std::memcpy(mask.data, cross.data, 25);
    cv::Mat dst;
    cv::erode(src, dst, cross);
    EXPECT_EQ(max_difference(img.get_erode(mask), 0, dst), 0.0);
    cv::morphologyEx(src, dst, cv::MORPH_CLOSE, cross);
    EXPECT_EQ(max_difference(img.get_closing(mask), 0, dst), 0.0);
}

TEST_F(Filter, ColourConversionsAgreeWithOpenCV) {
    // Every 8-bit colour, as floats in [0, 1].
    const Vexa<unsigned char> all = every_colour();
    Vexa<float> f(all);
    for (unsigned int k = 0; k < f.size(); ++k) f.data[k] /= 255.0f;
    const cv::Mat src = interleaved(f);
    cv::Mat dst;
    cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY);
    EXPECT_LT(max_difference(f.get_RGBtoGray(), 0, dst), 1e-4);
    cv::cvtColor(src, dst, cv::COLOR_RGB2HSV);
    const Vexa<float> hsv = f.get_RGBtoHSV();
    // Hue in degrees: 1e-4 of its 360-degree range.
    EXPECT_LT(max_difference(hsv, 0, dst, 0), 360 * 1e-4);
    EXPECT_LT(max_difference(hsv, 1, dst, 1), 1e-4);
    EXPECT_LT(max_difference(hsv, 2, dst, 2), 1e-4);
    cv::cvtColor(interleaved(hsv), dst, cv::COLOR_HSV2RGB);
    const Vexa<float> rgb = hsv.get_HSVtoRGB();
    for (int c = 0; c < 3; ++c) EXPECT_LT(max_difference(rgb, c, dst, c), 1e-4);
    // OpenCV orders the channels Y, Cr, Cb.
    cv::cvtColor(src, dst, cv::COLOR_RGB2YCrCb);
    const Vexa<float> ycc = f.get_RGBtoYCbCr();
    EXPECT_LT(max_difference(ycc, 0, dst, 0), 1e-4);
    EXPECT_LT(max_difference(ycc, 1, dst, 2), 1e-3);
    EXPECT_LT(max_difference(ycc, 2, dst, 1), 1e-3);
    // OpenCV 4.6 interpolates its float L*a*b* from a table (up to 0.47 from the formula on
    // these colours), so ours is held to OpenCV within its own error here, and to the formula in
    // double within 1e-4 above.
    cv::cvtColor(src, dst, cv::COLOR_RGB2Lab);
    const Vexa<float> lab = f.get_RGBtoLab();
    for (int c = 0; c < 3; ++c) EXPECT_LT(max_difference(lab, c, dst, c), 0.5) << c;
    cv::cvtColor(interleaved(lab), dst, cv::COLOR_Lab2RGB);
    const Vexa<float> back = lab.get_LabtoRGB();
    for (int c = 0; c < 3; ++c) EXPECT_LT(max_difference(back, c, dst, c), 1e-3) << c;
    // Bytes: OpenCV's 8-bit grey works in fixed point, within one level of ours.
    cv::cvtColor(interleaved(all), dst, cv::COLOR_RGB2GRAY);
    EXPECT_LE(max_difference(all.get_RGBtoGray(), 0, dst), 1.0);
}

#endif

}  // namespace

VEXA_EXACT_END
