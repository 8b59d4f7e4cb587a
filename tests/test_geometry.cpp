// Regions, mirrors, transposition and rotation: each against a plain loop written here from the
// definition, at several thread counts (sizes that do not divide evenly), and against OpenCV's
// copyMakeBorder, flip, transpose, rotate and warpAffine.
#include "support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>

using namespace vexa_library;

namespace {

// A w x h x d x v image of random bytes (in any pixel type).
template <typename T> Vexa<T> noise_image(unsigned int w, unsigned int h, unsigned int d, unsigned int v, unsigned int seed) {
    std::mt19937 rng(seed);
    return random_image<T>(w, h, d, v, [&] { return (T)(rng() % 256); });
}

// One plane of an image as an OpenCV matrix (a view, no copy).
template <typename T> cv::Mat plane_of(const Vexa<T>& img, unsigned int z, unsigned int c, int type) {
    return cv::Mat((int)img.height, (int)img.width, type, (void*)img.ptr(0, 0, z, c));
}

// The outside rules written out independently of the library's mapping.
long long outside_index(long long i, long long n, int rule) {
    if (i >= 0 && i < n) return i;
    if (rule == 1) return i < 0 ? 0 : n - 1;
    if (rule == 2) return ((i % n) + n) % n;
    if (rule == 3) {
        // Reflect step by step: ... 1 0 | 0 1 .. n-1 | n-1 n-2 ...
        while (i < 0 || i >= n) i = i < 0 ? -1 - i : 2 * n - 1 - i;
        return i;
    }
    return -1;
}

}  // namespace

// OpenCV runs on the test's thread: its own workers are not what is tested, and the thread
// sanitizer cannot follow their synchronisation inside the uninstrumented library.
class GeometryTest : public QuietTest {
  protected:
    GeometryTest() { cv::setNumThreads(0); }
};

TEST_F(GeometryTest, BorderIndexTable) {
    struct Case {
        long long i, n;
        long long zero, repeat, periodic, mirror;
    };
    const Case cases[] = {
        {0, 5, 0, 0, 0, 0},     {4, 5, 4, 4, 4, 4},   {-1, 5, -1, 0, 4, 0},  {-2, 5, -1, 0, 3, 1},
        {5, 5, -1, 4, 0, 4},    {6, 5, -1, 4, 1, 3},  {-5, 5, -1, 0, 0, 4},  {-6, 5, -1, 0, 4, 4},
        {10, 5, -1, 4, 0, 0},   {-11, 5, -1, 0, 4, 0}, {7, 1, -1, 0, 0, 0},  {-7, 1, -1, 0, 0, 0},
        // Far outside: -3e9 = -5e8 * 6 and 3000000001 = 214285714 * 14 + 5.
        {-3000000000LL, 3, -1, 0, 0, 0}, {3000000001LL, 7, -1, 6, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("i " + std::to_string(c.i) + " n " + std::to_string(c.n));
        EXPECT_EQ(detail::border_index(c.i, c.n, vexa::border::zero), c.zero);
        EXPECT_EQ(detail::border_index(c.i, c.n, vexa::border::repeat), c.repeat);
        EXPECT_EQ(detail::border_index(c.i, c.n, vexa::border::periodic), c.periodic);
        EXPECT_EQ(detail::border_index(c.i, c.n, vexa::border::mirror), c.mirror);
    }
    // Every rule against the step-by-step form over a range of positions and sizes.
    for (long long n = 1; n <= 6; ++n)
        for (long long i = -40; i <= 40; ++i)
            for (int rule = 0; rule < 4; ++rule) EXPECT_EQ(detail::border_index(i, n, rule), outside_index(i, n, rule));
}

// A crop against the definition: pixel (x, y, z, c) of the result is the source's
// (x0 + x, y0 + y, z0 + z, c0 + c) under the rule.
template <typename T>
Vexa<T> reference_crop(const Vexa<T>& src, const long long first[4], const unsigned int N[4], int rule) {
    Vexa<T> res(N[0], N[1], N[2], N[3]);
    for (unsigned int c = 0; c < N[3]; ++c)
        for (unsigned int z = 0; z < N[2]; ++z)
            for (unsigned int y = 0; y < N[1]; ++y)
                for (unsigned int x = 0; x < N[0]; ++x) {
                    const long long sx = outside_index(first[0] + x, src.width, rule),
                                    sy = outside_index(first[1] + y, src.height, rule),
                                    sz = outside_index(first[2] + z, src.depth, rule),
                                    sc = outside_index(first[3] + c, src.dim, rule);
                    res(x, y, z, c) = (sx < 0 || sy < 0 || sz < 0 || sc < 0) ? T(0)
                                                                             : src((unsigned)sx, (unsigned)sy, (unsigned)sz, (unsigned)sc);
                }
    return res;
}

TEST_F(GeometryTest, CropMatchesTheDefinitionAtEveryThreadCount) {
    const Vexa<unsigned char> src = noise_image<unsigned char>(13, 7, 2, 3, 1);
    const Vexa<float> fsrc(src);
    struct Region {
        int x0, y0, x1, y1;
    };
    // Inside, corners swapped, overlapping each edge, wholly outside, one pixel, wider than the image.
    const Region regions[] = {{2, 1, 9, 5}, {9, 5, 2, 1}, {-3, -2, 4, 3}, {10, 4, 17, 11}, {-30, -20, -25, -18},
                              {6, 3, 6, 3}, {-14, -8, 27, 14}, {0, 0, 12, 6}};
    for (int rule = 0; rule < 4; ++rule)
        for (const Region& r : regions) {
            SCOPED_TRACE("rule " + std::to_string(rule) + " region " + std::to_string(r.x0) + "," + std::to_string(r.y0) +
                         "-" + std::to_string(r.x1) + "," + std::to_string(r.y1));
            const long long first[4] = {std::min(r.x0, r.x1), std::min(r.y0, r.y1), 0, 0};
            const unsigned int N[4] = {(unsigned)std::abs(r.x1 - r.x0) + 1, (unsigned)std::abs(r.y1 - r.y0) + 1, 2, 3};
            const Vexa<unsigned char> expected = reference_crop(src, first, N, rule);
            at_every_level_and_thread_count([&] {
                EXPECT_TRUE(same_image(src.get_crop(r.x0, r.y0, r.x1, r.y1, rule), expected));
                EXPECT_TRUE(same_image(fsrc.get_crop(r.x0, r.y0, r.x1, r.y1, rule), Vexa<float>(expected)));
                Vexa<unsigned char> in_place(src);
                EXPECT_TRUE(same_image(in_place.crop(r.x0, r.y0, r.x1, r.y1, rule), expected));
            });
        }
    // All four axes: slices and channels picked, reversed corners, and past the last channel.
    const long long first4[4] = {-2, 1, 1, 1};
    const unsigned int N4[4] = {6, 3, 2, 4};
    for (int rule = 0; rule < 4; ++rule)
        at_every_level_and_thread_count([&] {
            EXPECT_TRUE(same_image(src.get_crop(3, 3, 2, 4, -2, 1, 1, 1, rule), reference_crop(src, first4, N4, rule)));
        });
}

TEST_F(GeometryTest, CropAgreesWithOpenCvBorders) {
    const Vexa<unsigned char> src = noise_image<unsigned char>(37, 23, 1, 1, 2);
    const int pad = 50;
    const struct {
        int rule, cv;
    } rules[] = {{vexa::border::zero, cv::BORDER_CONSTANT},
                 {vexa::border::repeat, cv::BORDER_REPLICATE},
                 {vexa::border::periodic, cv::BORDER_WRAP},
                 {vexa::border::mirror, cv::BORDER_REFLECT}};
    for (const auto& r : rules) {
        cv::Mat padded;
        cv::copyMakeBorder(plane_of(src, 0, 0, CV_8U), padded, pad, pad, pad, pad, r.cv, cv::Scalar(0));
        // The region (-pad + 3, -pad + 5) .. (36 + pad - 4, 22 + pad - 1) in both.
        const int x0 = -pad + 3, y0 = -pad + 5, x1 = 36 + pad - 4, y1 = 22 + pad - 1;
        const Vexa<unsigned char> mine = src.get_crop(x0, y0, x1, y1, r.rule);
        const cv::Mat theirs = padded(cv::Rect(x0 + pad, y0 + pad, x1 - x0 + 1, y1 - y0 + 1)).clone();
        ASSERT_EQ(mine.width, (unsigned)theirs.cols);
        ASSERT_EQ(mine.height, (unsigned)theirs.rows);
        EXPECT_EQ(cv::norm(plane_of(mine, 0, 0, CV_8U), theirs, cv::NORM_INF), 0.0) << "rule " << r.rule;
    }
}

TEST_F(GeometryTest, CropRefusalsAndEdgeCases) {
    Vexa<unsigned char> img = noise_image<unsigned char>(4, 3, 1, 1, 3);
    EXPECT_THROW_MSG(img.get_crop(0, 0, 1, 1, 4), VexaArgumentException,
                     "Vexa<unsigned char>::crop() : Invalid border condition : 4 specified.");
    EXPECT_THROW_MSG(img.get_crop(0, 0, 1, 1, -1), VexaArgumentException,
                     "Vexa<unsigned char>::crop() : Invalid border condition : -1 specified.");
    // Too large a region is refused before anything is allocated.
    EXPECT_THROW_MSG(img.get_crop(INT_MIN, 0, INT_MAX, 0), VexaArgumentException,
                     "Vexa<unsigned char>::crop() : Region of (-1,-1,-1,-1) values from (-2147483648,0,0,0) exceeds "
                     "4294967295 elements.");
    EXPECT_THROW_MSG(img.get_crop(0, 0, 99999, 99999), VexaArgumentException,
                     "Vexa<unsigned char>::crop() : Region of (100000,100000,1,1) values from (0,0,0,0) exceeds "
                     "4294967295 elements.");
    // Far outside: one pixel read from across the int range.
    EXPECT_EQ(img.get_crop(INT_MAX, INT_MIN, INT_MAX, INT_MIN, vexa::border::repeat)(0), img(3, 0));
    EXPECT_EQ(img.get_crop(INT_MIN, INT_MAX, INT_MIN, INT_MAX, vexa::border::zero)(0), 0);
    // An empty instance gives an empty image and raises nothing, even for a bad rule.
    Vexa<unsigned char> empty;
    EXPECT_TRUE(empty.get_crop(0, 0, 5, 5, 9).is_empty());
    EXPECT_TRUE(empty.crop(0, 0, 5, 5).is_empty());
    // A view receives its crop in its buffer; it cannot grow.
    Vexa<unsigned char> owner = noise_image<unsigned char>(4, 3, 1, 1, 3), view;
    view.assign(owner, true);
    view.crop(1, 1, 2, 2);
    EXPECT_TRUE(view.is_shared);
    EXPECT_EQ(view.data, owner.data);
    EXPECT_EQ(view.width, 2U);
    EXPECT_EQ(view(1, 1), img(2, 2));
    EXPECT_THROW(view.crop(0, 0, 9, 9), VexaArgumentException);
}

// Mirrors, the transpose and quarter turns against plain loops and OpenCV, for odd sizes.
template <typename T> Vexa<T> reference_mirror(const Vexa<T>& s, char axis) {
    Vexa<T> r(s.width, s.height, s.depth, s.dim);
    for (unsigned int c = 0; c < s.dim; ++c)
        for (unsigned int z = 0; z < s.depth; ++z)
            for (unsigned int y = 0; y < s.height; ++y)
                for (unsigned int x = 0; x < s.width; ++x)
                    r(x, y, z, c) = s(axis == 'x' ? s.width - 1 - x : x, axis == 'y' ? s.height - 1 - y : y,
                                      axis == 'z' ? s.depth - 1 - z : z, axis == 'c' ? s.dim - 1 - c : c);
    return r;
}

TEST_F(GeometryTest, MirrorAlongEachAxisAtEveryThreadCount) {
    // Odd and even lengths on every axis, axes of length 1 (nothing to swap), and rows long
    // enough for the row swaps' steps of four vectors, one vector and the bytes after them.
    const unsigned int shapes[][4] = {{67, 41, 3, 3}, {8, 6, 4, 2}, {5, 1, 1, 1}, {3, 2, 1, 5}, {301, 7, 3, 2}};
    for (const auto& sh : shapes)
    for (char axis : {'x', 'y', 'z', 'c'}) {
        const Vexa<unsigned char> src = noise_image<unsigned char>(sh[0], sh[1], sh[2], sh[3], 4);
        const Vexa<double> dsrc(src);
        SCOPED_TRACE(std::string("axis ") + axis + " shape " + std::to_string(sh[0]) + "x" + std::to_string(sh[1]) +
                     "x" + std::to_string(sh[2]) + "x" + std::to_string(sh[3]));
        const Vexa<unsigned char> expected = reference_mirror(src, axis);
        at_every_level_and_thread_count([&] {
            EXPECT_TRUE(same_image(src.get_mirror(axis), expected));
            EXPECT_TRUE(same_image(dsrc.get_mirror(axis), Vexa<double>(expected)));
            Vexa<unsigned char> in_place(src);
            const unsigned char* const buffer = in_place.data;
            in_place.mirror(axis);
            EXPECT_EQ(in_place.data, buffer);  // no new buffer
            EXPECT_TRUE(same_image(in_place, expected));
        });
    }
    const Vexa<unsigned char> src = noise_image<unsigned char>(67, 41, 3, 3, 4);
    for (const auto& f : {std::make_pair('x', 1), std::make_pair('y', 0)}) {
        cv::Mat theirs;
        cv::flip(plane_of(src, 1, 2, CV_8U), theirs, f.second);
        const Vexa<unsigned char> mine = src.get_mirror(f.first);
        EXPECT_EQ(cv::norm(plane_of(mine, 1, 2, CV_8U), theirs, cv::NORM_INF), 0.0) << f.first;
    }
    Vexa<unsigned char> img(src);
    EXPECT_THROW_MSG(img.mirror('X'), VexaArgumentException,
                     "Vexa<unsigned char>::mirror() : Invalid axis 'X' specified (should be 'x', 'y', 'z' or 'c').");
    EXPECT_THROW(img.get_mirror('v'), VexaArgumentException);
    Vexa<unsigned char> empty;
    EXPECT_TRUE(empty.mirror('x').is_empty());
}

// Every transposition and quarter turn of src equals the permutation written out, at every
// level and thread count.
template <typename T> void check_quarter_turns(const Vexa<T>& src) {
    const unsigned int w = src.width, h = src.height, d = src.depth, v = src.dim;
    Vexa<T> t(h, w, d, v), q1(h, w, d, v), q3(h, w, d, v);
    for (unsigned int c = 0; c < v; ++c)
        for (unsigned int z = 0; z < d; ++z)
            for (unsigned int y = 0; y < w; ++y)
                for (unsigned int x = 0; x < h; ++x) {
                    t(x, y, z, c) = src(y, x, z, c);
                    q1(x, y, z, c) = src(y, h - 1 - x, z, c);
                    q3(x, y, z, c) = src(w - 1 - y, x, z, c);
                }
    const Vexa<T> half = reference_mirror(reference_mirror(src, 'x'), 'y');
    SCOPED_TRACE(std::string(vexa::type<T>::string()) + " " + std::to_string(w) + "x" + std::to_string(h));
    at_every_level_and_thread_count([&] {
        EXPECT_TRUE(same_image(src.get_transpose(), t));
        Vexa<T> in_place(src);
        EXPECT_TRUE(same_image(in_place.transpose(), t));
        // Every multiple of 90, of either sign, exact whatever the interpolation and border.
        for (int interpolation : {1, 3, 5}) {
            EXPECT_TRUE(same_image(src.get_rotate(90, interpolation), q1));
            EXPECT_TRUE(same_image(src.get_rotate(-270, interpolation, 1), q1));
            EXPECT_TRUE(same_image(src.get_rotate(450, interpolation, 3), q1));
            EXPECT_TRUE(same_image(src.get_rotate(270, interpolation), q3));
            EXPECT_TRUE(same_image(src.get_rotate(-90, interpolation), q3));
            EXPECT_TRUE(same_image(src.get_rotate(180, interpolation), half));
            EXPECT_TRUE(same_image(src.get_rotate(-180, interpolation), half));
            EXPECT_TRUE(same_image(src.get_rotate(0, interpolation), src));
            EXPECT_TRUE(same_image(src.get_rotate(-720, interpolation), src));
        }
    });
}

TEST_F(GeometryTest, TransposeAndQuarterTurnsArePermutationsAtEveryThreadCount) {
    // Sizes around the tile of the transposing loops and the vector blocks (4 and 8 values),
    // and a single row and column.
    const unsigned int sizes[][2] = {{67, 41}, {130, 70}, {64, 64}, {32, 32}, {33, 65}, {8, 8}, {12, 20}, {1, 9}, {9, 1}, {1, 1}};
    for (const auto& sz : sizes) {
        const Vexa<unsigned char> src = noise_image<unsigned char>(sz[0], sz[1], 2, 3, sz[0] * 100 + sz[1]);
        check_quarter_turns(src);
        check_quarter_turns(noise_image<unsigned int>(sz[0], sz[1], 1, 2, sz[0] + sz[1]));
        check_quarter_turns(noise_image<int>(sz[0], sz[1], 2, 1, sz[0] * 7 + sz[1]));
        check_quarter_turns(noise_image<double>(sz[0], sz[1], 1, 2, sz[0] * 3 + sz[1]));
        // Floats moved bit for bit: negative zeros and NaNs with payloads among the values.
        Vexa<float> f = noise_image<float>(sz[0], sz[1], 2, 3, sz[0] * 5 + sz[1]);
        const std::uint32_t odd[] = {0x80000000U, 0x7FA00001U, 0xFFC12345U, 0x00000001U};
        for (unsigned int k = 0; k < f.size(); k += 7) std::memcpy(&f.data[k], &odd[k % 4], sizeof(float));
        check_quarter_turns(f);
        // OpenCV's transpose and rotations of one plane.
        cv::Mat theirs;
        cv::transpose(plane_of(src, 1, 1, CV_8U), theirs);
        EXPECT_EQ(cv::norm(plane_of(src.get_transpose(), 1, 1, CV_8U), theirs, cv::NORM_INF), 0.0);
        cv::rotate(plane_of(src, 1, 1, CV_8U), theirs, cv::ROTATE_90_CLOCKWISE);
        EXPECT_EQ(cv::norm(plane_of(src.get_rotate(90), 1, 1, CV_8U), theirs, cv::NORM_INF), 0.0);
        cv::rotate(plane_of(src, 1, 1, CV_8U), theirs, cv::ROTATE_90_COUNTERCLOCKWISE);
        EXPECT_EQ(cv::norm(plane_of(src.get_rotate(-90), 1, 1, CV_8U), theirs, cv::NORM_INF), 0.0);
        cv::rotate(plane_of(src, 1, 1, CV_8U), theirs, cv::ROTATE_180);
        EXPECT_EQ(cv::norm(plane_of(src.get_rotate(180), 1, 1, CV_8U), theirs, cv::NORM_INF), 0.0);
        cv::Mat theirs_f;
        cv::rotate(plane_of(f, 1, 2, CV_32F), theirs_f, cv::ROTATE_90_CLOCKWISE);
        EXPECT_EQ(std::memcmp(theirs_f.data, f.get_rotate(90).ptr(0, 0, 1, 2), f.width * f.height * sizeof(float)), 0);
    }
}

// The general rotation written from its definition, one pixel at a time.
template <typename T> Vexa<T> reference_rotate(const Vexa<T>& src, float angle, int interpolation, int rule) {
    double s, c;
    detail::sin_cos_degrees(angle, s, c);
    const unsigned int W = (unsigned)std::ceil(src.width * std::fabs(c) + src.height * std::fabs(s) - 1e-9);
    const unsigned int H = (unsigned)std::ceil(src.width * std::fabs(s) + src.height * std::fabs(c) - 1e-9);
    Vexa<T> res(W, H, src.depth, src.dim);
    const long long w = src.width, h = src.height;
    for (unsigned int k = 0; k < src.dim; ++k)
        for (unsigned int z = 0; z < src.depth; ++z) {
            auto at = [&](long long i, long long j) -> float {
                const long long x = outside_index(i, w, rule), y = outside_index(j, h, rule);
                return x < 0 || y < 0 ? 0.0f : (float)src((unsigned)x, (unsigned)y, z, k);
            };
            for (unsigned int Y = 0; Y < H; ++Y)
                for (unsigned int X = 0; X < W; ++X) {
                    const double dx = X - (W - 1.0) / 2, dy = Y - (H - 1.0) / 2;
                    volatile double px = dx * c, py = dy * s, qx = dx * s, qy = dy * c;  // no fused products
                    const double sx = (w - 1.0) / 2 + px + py, sy = (h - 1.0) / 2 - qx + qy;
                    float v;
                    if (interpolation == 1) {
                        v = at((long long)std::floor(sx + 0.5), (long long)std::floor(sy + 0.5));
                        res(X, Y, z, k) = (T)v;
                        continue;
                    }
                    const long long i = (long long)std::floor(sx), j = (long long)std::floor(sy);
                    const float fx = (float)(sx - std::floor(sx)), fy = (float)(sy - std::floor(sy));
                    if (interpolation == 3) {
                        volatile float a = (1 - fx) * at(i, j), b = fx * at(i + 1, j), cc = (1 - fx) * at(i, j + 1),
                                       d = fx * at(i + 1, j + 1);
                        volatile float top = a + b, bottom = cc + d, t1 = (1 - fy) * top, t2 = fy * bottom;
                        v = t1 + t2;
                    } else {
                        const detail::cubic_taps tx{i - 1, i, i + 1, i + 2, fx}, ty{j - 1, j, j + 1, j + 2, fy};
                        v = detail::cubic_combine(tx, ty, at);
                    }
                    res(X, Y, z, k) = detail::resize_store<T>(v);
                }
        }
    return res;
}

TEST_F(GeometryTest, GeneralAnglesMatchTheDefinitionAtEveryThreadCount) {
    const Vexa<unsigned char> src = noise_image<unsigned char>(23, 14, 2, 2, 5);
    const Vexa<float> fsrc(src);
    for (float angle : {30.0f, -17.5f, 135.0f, 200.25f, 0.001f, 89.9f})
        for (int interpolation : {1, 3, 5})
            for (int rule : {0, 1, 2, 3}) {
                SCOPED_TRACE("angle " + std::to_string(angle) + " method " + std::to_string(interpolation) + " rule " +
                             std::to_string(rule));
                const Vexa<unsigned char> expected = reference_rotate(src, angle, interpolation, rule);
                const Vexa<float> fexpected = reference_rotate(fsrc, angle, interpolation, rule);
                at_every_level_and_thread_count([&] {
                    EXPECT_TRUE(same_image(src.get_rotate(angle, interpolation, rule), expected));
                    EXPECT_TRUE(same_image(fsrc.get_rotate(angle, interpolation, rule), fexpected));
                });
            }
    // Rows long enough for whole vectors of every level inside the source, of widths that no
    // vector divides, three channels; and a type without vector kernels.
    const Vexa<unsigned char> wide = noise_image<unsigned char>(97, 61, 1, 3, 7);
    const Vexa<float> fwide(wide);
    Vexa<int> iwide(wide);
    iwide -= 128.0;
    for (float angle : {30.0f, -17.5f, 0.001f, 89.9f, 200.25f, -45.0f})
        for (int interpolation : {1, 3, 5})
            for (int rule : {0, 2}) {
                SCOPED_TRACE("wide, angle " + std::to_string(angle) + " method " + std::to_string(interpolation) +
                             " rule " + std::to_string(rule));
                const Vexa<unsigned char> expected = reference_rotate(wide, angle, interpolation, rule);
                const Vexa<float> fexpected = reference_rotate(fwide, angle, interpolation, rule);
                const Vexa<int> iexpected = reference_rotate(iwide, angle, interpolation, rule);
                at_every_level_and_thread_count([&] {
                    EXPECT_TRUE(same_image(wide.get_rotate(angle, interpolation, rule), expected));
                    EXPECT_TRUE(same_image(fwide.get_rotate(angle, interpolation, rule), fexpected));
                    EXPECT_TRUE(same_image(iwide.get_rotate(angle, interpolation, rule), iexpected));
                });
            }
    // The size: just large enough for the turned box.
    const Vexa<unsigned char> r30 = src.get_rotate(30);
    EXPECT_EQ(r30.width, (unsigned)std::ceil(23 * std::cos(M_PI / 6) + 14 * 0.5));
    EXPECT_EQ(r30.height, (unsigned)std::ceil(23 * 0.5 + 14 * std::cos(M_PI / 6)));
}

TEST_F(GeometryTest, GeneralAnglesAgreeWithOpenCvWarpAffine) {
    // A smooth picture, so that OpenCV's 5-bit fixed-point weights differ from the float ones by
    // a unit at most.
    Vexa<unsigned char> src(161, 97, 1, 1);
    for (unsigned int y = 0; y < src.height; ++y)
        for (unsigned int x = 0; x < src.width; ++x)
            src(x, y) = (unsigned char)(127.5 + 127 * std::sin(x * 0.07) * std::cos(y * 0.05));
    for (float angle : {30.0f, -75.0f, 161.0f}) {
        const Vexa<unsigned char> mine = src.get_rotate(angle, 3, vexa::border::zero);
        const double rad = angle * M_PI / 180, s = std::sin(rad), c = std::cos(rad);
        const double icx = (src.width - 1) / 2.0, icy = (src.height - 1) / 2.0;
        const double ocx = (mine.width - 1) / 2.0, ocy = (mine.height - 1) / 2.0;
        // Destination to source: sx = c X + s Y + (icx - c ocx - s ocy), sy = -s X + c Y + (icy + s ocx - c ocy).
        const cv::Mat M = (cv::Mat_<double>(2, 3) << c, s, icx - c * ocx - s * ocy, -s, c, icy + s * ocx - c * ocy);
        cv::Mat theirs;
        cv::warpAffine(plane_of(src, 0, 0, CV_8U), theirs, M, cv::Size((int)mine.width, (int)mine.height),
                       cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::Mat diff;
        cv::absdiff(plane_of(mine, 0, 0, CV_8U), theirs, diff);
        // Inside the picture one unit at most; at its rim, where the edge blends with zero, more.
        EXPECT_LE(cv::mean(diff)[0], 0.6) << angle;
        double most;
        cv::Mat rim_free;
        cv::erode(theirs > 0, rim_free, cv::Mat::ones(5, 5, CV_8U));
        cv::minMaxLoc(diff, nullptr, &most, nullptr, nullptr, rim_free);
        EXPECT_LE(most, 1.0) << angle;
    }
}

TEST_F(GeometryTest, RotateRefusals) {
    Vexa<unsigned char> img = noise_image<unsigned char>(4, 3, 1, 1, 6), empty;
    EXPECT_THROW_MSG(img.get_rotate(NAN), VexaArgumentException, "Vexa<unsigned char>::rotate() : Invalid angle : nan specified.");
    EXPECT_THROW_MSG(img.rotate(-INFINITY), VexaArgumentException,
                     "Vexa<unsigned char>::rotate() : Invalid angle : -inf specified.");
    EXPECT_THROW_MSG(empty.rotate(INFINITY), VexaArgumentException,
                     "Vexa<unsigned char>::rotate() : Invalid angle : inf specified.");
    EXPECT_THROW_MSG(img.get_rotate(30, 2), VexaArgumentException,
                     "Vexa<unsigned char>::rotate() : Invalid interpolation method : 2 specified.");
    EXPECT_THROW_MSG(img.get_rotate(90, 3, 4), VexaArgumentException,
                     "Vexa<unsigned char>::rotate() : Invalid border condition : 4 specified.");
    EXPECT_TRUE(empty.get_rotate(30).is_empty());
    EXPECT_EQ(img.rotate(90).width, 3U);
    EXPECT_EQ(img.height, 4U);
    // A huge angle far from a multiple of 90 still turns by its remainder.
    EXPECT_TRUE(same_image(img.get_rotate(3.6e9f + 90.0f), img.get_rotate(std::fmod(3.6e9f + 90.0f, 360.0f))));
}

TEST_F(GeometryTest, SineAndCosineOfDegrees) {
    // Exact at the quarter turns, within a unit of the last place of the C library elsewhere.
    const struct {
        double degrees, s, c;
    } exact[] = {{0, 0, 1}, {90, 1, 0}, {180, 0, -1}, {270, -1, 0}, {-90, -1, 0}, {450, 1, 0}, {-360, 0, 1}, {720, 0, 1}};
    for (const auto& e : exact) {
        double s, c;
        detail::sin_cos_degrees(e.degrees, s, c);
        EXPECT_EQ(s, e.s) << e.degrees;
        EXPECT_EQ(c, e.c) << e.degrees;
    }
    for (double d : {30.0, -30.0, 1e-3, 359.999, 12345.678, -1e7 + 0.5}) {
        double s, c;
        detail::sin_cos_degrees(d, s, c);
        const double r = std::fmod(std::fmod(d, 360.0) + 360.0, 360.0) * M_PI / 180.0;
        EXPECT_NEAR(s, std::sin(r), 1e-15) << d;
        EXPECT_NEAR(c, std::cos(r), 1e-15) << d;
    }
}
