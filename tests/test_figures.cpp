// Rectangles, polygons, ellipses, thick lines and the text box: each against a per-pixel test of
// its definition written here, with clipping far outside the image, translucency (each pixel
// blended once) and the refusals.
#include "support.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

using namespace vexa_library;

namespace {

// The pixels of slice 0 that a figure set to 1 in a zero image, as a w x h mask.
Vexa<unsigned char> drawn(unsigned int w, unsigned int h, const std::function<void(Vexa<unsigned char>&, const unsigned char*)>& draw) {
    Vexa<unsigned char> img(w, h, 1, 1, 0);
    const unsigned char one = 1;
    draw(img, &one);
    return img;
}

// The mask of the pixels for which inside(x, y) holds.
Vexa<unsigned char> expected_mask(unsigned int w, unsigned int h, const std::function<bool(long long, long long)>& inside) {
    Vexa<unsigned char> img(w, h, 1, 1, 0);
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x) img(x, y) = inside(x, y) ? 1 : 0;
    return img;
}

}  // namespace

// OpenCV runs on the test's thread: its own workers are not what is tested, and the thread
// sanitizer cannot follow their synchronisation inside the uninstrumented library.
class FiguresTest : public QuietTest {
  protected:
    FiguresTest() { cv::setNumThreads(0); }
};

TEST_F(FiguresTest, FilledRectangle) {
    const struct {
        int x0, y0, x1, y1;
    } cases[] = {{2, 3, 9, 7}, {9, 7, 2, 3}, {-5, -5, 3, 2}, {5, 5, 5, 5}, {10, 2, 40, 4}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                 {20, 0, 30, 5}, {INT_MIN, 3, -1, 5}};
    for (const auto& c : cases) {
        const Vexa<unsigned char> got = drawn(17, 11, [&](Vexa<unsigned char>& img, const unsigned char* col) {
            img.draw_rectangle(c.x0, c.y0, c.x1, c.y1, col);
        });
        const Vexa<unsigned char> want = expected_mask(17, 11, [&](long long x, long long y) {
            return x >= std::min(c.x0, c.x1) && x <= std::max(c.x0, c.x1) && y >= std::min(c.y0, c.y1) &&
                   y <= std::max(c.y0, c.y1);
        });
        EXPECT_TRUE(same_image(got, want)) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
    // Every channel gets its colour value, translucency blends each pixel once, like the spans.
    Vexa<unsigned char> img(6, 4, 1, 3, 100);
    const unsigned char white[3] = {255, 255, 0};
    img.draw_rectangle(0, 0, 5, 3, white, 0.2f);
    EXPECT_EQ(img(3, 2, 0, 0), 131);
    EXPECT_EQ(img(3, 2, 0, 2), 80);
    // Against OpenCV's filled rectangle (both corners included there too).
    cv::Mat theirs(11, 17, CV_8U, cv::Scalar(0));
    cv::rectangle(theirs, cv::Point(2, 3), cv::Point(9, 7), cv::Scalar(1), cv::FILLED);
    const Vexa<unsigned char> mine = drawn(17, 11, [](Vexa<unsigned char>& i, const unsigned char* col) { i.draw_rectangle(9, 7, 2, 3, col); });
    EXPECT_EQ(cv::norm(cv::Mat(11, 17, CV_8U, mine.data), theirs, cv::NORM_INF), 0.0);
    Vexa<unsigned char> empty;
    EXPECT_TRUE(empty.draw_rectangle(0, 0, 3, 3, nullptr).is_empty());
    EXPECT_THROW_MSG(img.draw_rectangle(0, 0, 3, 3, nullptr), VexaArgumentException,
                     "Vexa<unsigned char>::draw_rectangle() : Specified color is (null).");
}

TEST_F(FiguresTest, RectangleOutline) {
    // Solid: the border pixels, each drawn once (a translucent outline adds once per pixel).
    Vexa<unsigned char> img(12, 9, 1, 1, 0);
    const unsigned char ten = 10;
    img.draw_rectangle(8, 6, 2, 1, &ten, -1.0f, 0xFFFFFFFFU);
    const Vexa<unsigned char> want = expected_mask(12, 9, [](long long x, long long y) {
        const bool in = x >= 2 && x <= 8 && y >= 1 && y <= 6;
        return in && (x == 2 || x == 8 || y == 1 || y == 6);
    });
    for (unsigned int i = 0; i < img.size(); ++i) EXPECT_EQ(img.data[i], want.data[i] * 10) << i;
    // Dotted: the pattern runs on around the corners, one bit per pixel clockwise from the
    // top-left corner (24 border pixels of a 7 x 7 square: alternating all the way round).
    Vexa<unsigned char> dots(7, 7, 1, 1, 0);
    const unsigned char one = 1;
    dots.draw_rectangle(0, 0, 6, 6, &one, 1.0f, 0xAAAAAAAAU);
    const int ring[][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5},
                           {6, 6}, {5, 6}, {4, 6}, {3, 6}, {2, 6}, {1, 6}, {0, 6}, {0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}};
    for (int k = 0; k < 24; ++k) EXPECT_EQ(dots(ring[k][0], ring[k][1]), k % 2 == 0 ? 1 : 0) << k;
    unsigned int count = 0;
    for (unsigned int i = 0; i < dots.size(); ++i) count += dots.data[i];
    EXPECT_EQ(count, 12U);
    // Degenerate rectangles are lines; far outside draws nothing.
    const Vexa<unsigned char> line = drawn(5, 5, [](Vexa<unsigned char>& i, const unsigned char* c) { i.draw_rectangle(1, 2, 3, 2, c, 1, 0xFFFFFFFFU); });
    EXPECT_EQ(line(1, 2) + line(2, 2) + line(3, 2), 3);
    EXPECT_EQ(line.sum(), 3.0);
    EXPECT_EQ(drawn(5, 5, [](Vexa<unsigned char>& i, const unsigned char* c) { i.draw_rectangle(INT_MIN, INT_MIN, -1, -1, c, 1, 0xFFFFFFFFU); }).sum(), 0.0);
}

// Even-odd with the top-left rule, decided exactly in integers: crossing of the ray from (x, y)
// toward +x with each edge that spans row y half-open, the crossing at or left of x.
bool reference_inside(const std::vector<int>& p, long long x, long long y) {
    const std::size_t n = p.size() / 2;
    bool inside = false;
    for (std::size_t k = 0; k < n; ++k) {
        long long xa = p[2 * k], ya = p[2 * k + 1], xb = p[2 * ((k + 1) % n)], yb = p[2 * ((k + 1) % n) + 1];
        if (ya == yb) continue;
        if (ya > yb) { std::swap(xa, xb); std::swap(ya, yb); }
        if (y < ya || y >= yb) continue;
        // crossing cx = xa + (y - ya)(xb - xa)/(yb - ya) <= x  <=>  (x - xa)(yb - ya) >= (y - ya)(xb - xa)
        // (in 128 bits: the products of coordinates across the int range reach 2^64)
        __extension__ typedef __int128 wide;
        if ((wide)(x - xa) * (yb - ya) >= (wide)(y - ya) * (xb - xa)) inside = !inside;
    }
    return inside;
}

TEST_F(FiguresTest, PolygonEvenOddWithTopLeftRule) {
    const std::vector<std::vector<int>> polygons = {
        {0, 0, 9, 0, 9, 9, 0, 9},                      // a square: columns and rows 0..8
        {3, 1, 25, 7, 8, 19},                          // a triangle
        {15, 1, 19, 18, 5, 7, 25, 7, 11, 18},          // a five-point star: its centre is a hole
        {-40, -30, 60, 5, -10, 45},                    // reaching outside on every side
        {2, 2, 20, 2, 20, 15, 11, 6, 2, 15},           // concave
        {5, 5, 5, 5, 5, 5},                            // a point: nothing
    };
    for (const auto& p : polygons) {
        const Vexa<unsigned char> got = drawn(27, 21, [&](Vexa<unsigned char>& img, const unsigned char* col) {
            img.draw_polygon(p.data(), (unsigned)(p.size() / 2), col);
        });
        EXPECT_TRUE(same_image(got, expected_mask(27, 21, [&](long long x, long long y) { return reference_inside(p, x, y); })))
            << "polygon of " << p.size() / 2 << " points starting " << p[0] << "," << p[1];
    }
    const Vexa<unsigned char> square = drawn(12, 12, [&](Vexa<unsigned char>& img, const unsigned char* col) {
        img.draw_polygon(polygons[0].data(), 4, col);
    });
    EXPECT_EQ(square.sum(), 81.0);
    // Two triangles sharing an edge cover the square once: translucent adding shows no overlap.
    Vexa<unsigned char> halves(12, 12, 1, 1, 0);
    const unsigned char ten = 10;
    const int t1[] = {0, 0, 9, 0, 9, 9}, t2[] = {0, 0, 9, 9, 0, 9};
    halves.draw_polygon(t1, 3, &ten, -1.0f).draw_polygon(t2, 3, &ten, -1.0f);
    EXPECT_EQ(halves.max(), 10);
    EXPECT_EQ(halves.sum(), 810.0);
    // Hostile coordinates: edges across the whole int range, clipped exactly.
    const int huge[] = {INT_MIN, INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX, INT_MAX, INT_MIN, INT_MAX - 1};
    const std::vector<int> vh(huge, huge + 8);
    const Vexa<unsigned char> got = drawn(9, 9, [&](Vexa<unsigned char>& img, const unsigned char* col) { img.draw_polygon(huge, 4, col); });
    EXPECT_TRUE(same_image(got, expected_mask(9, 9, [&](long long x, long long y) { return reference_inside(vh, x, y); })));
    Vexa<unsigned char> img(4, 4, 1, 1, 0);
    const unsigned char one = 1;
    EXPECT_THROW_MSG(img.draw_polygon(nullptr, 3, &one), VexaArgumentException,
                     "Vexa<unsigned char>::draw_polygon() : Specified points are (null).");
    EXPECT_THROW_MSG(img.draw_polygon(t1, 3, nullptr), VexaArgumentException,
                     "Vexa<unsigned char>::draw_polygon() : Specified color is (null).");
    EXPECT_EQ(img.draw_polygon(nullptr, 0, &one).sum(), 0.0);
}

TEST_F(FiguresTest, EllipsesAxisAlignedAndRotated) {
    const struct {
        int x0, y0;
        float rx, ry, angle;
    } cases[] = {{20, 15, 9.5f, 4.3f, 0}, {20, 15, 9.5f, 4.3f, 30}, {20, 15, 12.2f, 3.1f, -65}, {3, 4, 7.7f, 7.7f, 0},
                 {20, 15, 0, 0, 0},       {20, 15, 6.4f, 0, 45},     {-8, 30, 15.3f, 9.1f, 100}};
    for (const auto& c : cases) {
        const Vexa<unsigned char> got = drawn(41, 31, [&](Vexa<unsigned char>& img, const unsigned char* col) {
            img.draw_ellipse(c.x0, c.y0, c.rx, c.ry, c.angle, col);
        });
        const double a = std::max(0.5, (double)c.rx), b = std::max(0.5, (double)c.ry);
        const double r = c.angle * M_PI / 180, s = std::sin(r), cs = std::cos(r);
        unsigned int differences = 0;
        for (unsigned int y = 0; y < 31; ++y)
            for (unsigned int x = 0; x < 41; ++x) {
                const double dx = (double)x - c.x0, dy = (double)y - c.y0;
                const double u = dx * cs + dy * s, v = -dx * s + dy * cs, q = (u / a) * (u / a) + (v / b) * (v / b);
                // Pixels within a rounding of the boundary may fall either way.
                if (std::fabs(q - 1.0) < 1e-9) continue;
                if ((q <= 1.0) != (got(x, y) == 1)) ++differences;
            }
        EXPECT_EQ(differences, 0U) << c.rx << "x" << c.ry << " at " << c.angle;
    }
    // Radius 0: the centre pixel, like a disc of radius 0; negative: nothing.
    EXPECT_EQ(drawn(5, 5, [](Vexa<unsigned char>& i, const unsigned char* col) { i.draw_ellipse(2, 2, 0, 0, 0, col); }).sum(), 1.0);
    EXPECT_EQ(drawn(5, 5, [](Vexa<unsigned char>& i, const unsigned char* col) { i.draw_ellipse(2, 2, -1, 3, 0, col); }).sum(), 0.0);
    // A circular ellipse of integer radius equals the disc of the same radius wherever the disc's
    // rows are the exact circle's (they are for radius 5).
    const Vexa<unsigned char> e5 = drawn(13, 13, [](Vexa<unsigned char>& i, const unsigned char* col) { i.draw_ellipse(6, 6, 5.0f, 5.0f, 0, col); });
    EXPECT_EQ(e5.sum(), 81.0);  // the lattice points of the disc of radius 5
    // Huge radii cost the visible rows only; NaN and infinite sizes are refused.
    const auto start = std::chrono::steady_clock::now();
    const Vexa<unsigned char> big = drawn(64, 64, [](Vexa<unsigned char>& i, const unsigned char* col) {
        i.draw_ellipse(INT_MIN, 32, 3e38f, 3e38f, 10, col);
    });
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_EQ(big.sum(), 64.0 * 64.0);
    Vexa<unsigned char> img(4, 4, 1, 1, 0);
    const unsigned char one = 1;
    EXPECT_THROW_MSG(img.draw_ellipse(1, 1, NAN, 2, 0, &one), VexaArgumentException,
                     "Vexa<unsigned char>::draw_ellipse() : Invalid radius : nan specified.");
    EXPECT_THROW_MSG(img.draw_ellipse(1, 1, 2, 2, INFINITY, &one), VexaArgumentException,
                     "Vexa<unsigned char>::draw_ellipse() : Invalid angle : inf specified.");
    EXPECT_THROW_MSG(img.draw_ellipse(1, 1, 2, 2, 0, nullptr), VexaArgumentException,
                     "Vexa<unsigned char>::draw_ellipse() : Specified color is (null).");
}

// Outlines: the pixels of the filled ellipse with a 4-neighbour outside it. The filled set is
// taken from the filled form (checked against the inequality above) on a canvas with a margin,
// so that the neighbours of pixels on the image's edge are known; the outline is drawn on the
// image alone, clipped, each pixel once (a blend of one half is even).
TEST_F(FiguresTest, EllipseOutlines) {
    const struct {
        int x0, y0;
        float rx, ry, angle;
    } cases[] = {{20, 15, 9.5f, 4.3f, 0}, {20, 15, 9.5f, 4.3f, 30}, {20, 15, 12.2f, 3.1f, -65}, {3, 4, 7.7f, 7.7f, 0},
                 {20, 15, 0, 0, 0},       {20, 15, 6.4f, 0, 45},     {-8, 30, 15.3f, 9.1f, 100}, {20, 15, 30, 25, 10},
                 {20, 15, 1.2f, 1.2f, 0}};
    constexpr int margin = 3;
    const unsigned char full = 200;
    for (const auto& c : cases) {
        const Vexa<unsigned char> filled = drawn(41 + 2 * margin, 31 + 2 * margin, [&](Vexa<unsigned char>& img, const unsigned char* col) {
            img.draw_ellipse(c.x0 + margin, c.y0 + margin, c.rx, c.ry, c.angle, col, 1.0f, false);
        });
        const auto in = [&](long long x, long long y) { return filled((unsigned)(x + margin), (unsigned)(y + margin)) == 1; };
        const Vexa<unsigned char> expected = expected_mask(41, 31, [&](long long x, long long y) {
            return in(x, y) && (!in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1));
        });
        Vexa<unsigned char> got(41, 31, 1, 1, 0);
        got.draw_ellipse(c.x0, c.y0, c.rx, c.ry, c.angle, &full, 0.5f, true);
        unsigned int differences = 0;
        for (unsigned int y = 0; y < 31; ++y)
            for (unsigned int x = 0; x < 41; ++x)
                if (got(x, y) != (expected(x, y) ? 100 : 0)) ++differences;
        EXPECT_EQ(differences, 0U) << c.rx << "x" << c.ry << " at " << c.angle;
        // The filled form through the flag is the seven-argument form.
        EXPECT_TRUE(same_image(drawn(41, 31, [&](Vexa<unsigned char>& img, const unsigned char* col) {
                                   img.draw_ellipse(c.x0, c.y0, c.rx, c.ry, c.angle, col, 1.0f, false);
                               }),
                               drawn(41, 31, [&](Vexa<unsigned char>& img, const unsigned char* col) {
                                   img.draw_ellipse(c.x0, c.y0, c.rx, c.ry, c.angle, col);
                               })));
    }
    // A circle of radius 5: a closed ring of the disc's boundary, its inside untouched.
    const Vexa<unsigned char> ring = drawn(13, 13, [](Vexa<unsigned char>& i, const unsigned char* col) {
        i.draw_ellipse(6, 6, 5.0f, 5.0f, 0, col, 1.0f, true);
    });
    EXPECT_EQ(ring(6, 6), 0);
    EXPECT_EQ(ring(1, 6), 1);
    EXPECT_EQ(ring(6, 11), 1);
    EXPECT_EQ(ring(0, 6), 0);
    // Huge radii cost the visible rows only: the ring passes outside a small image entirely.
    const auto start = std::chrono::steady_clock::now();
    const Vexa<unsigned char> big = drawn(64, 64, [](Vexa<unsigned char>& i, const unsigned char* col) {
        i.draw_ellipse(32, 32, 3e38f, 3e38f, 10, col, 1.0f, true);
    });
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_EQ(big.sum(), 0.0);
    Vexa<unsigned char> img(4, 4, 1, 1, 0);
    EXPECT_THROW_MSG(img.draw_ellipse(1, 1, NAN, 2, 0, &full, 1.0f, true), VexaArgumentException,
                     "Vexa<unsigned char>::draw_ellipse() : Invalid radius : nan specified.");
    EXPECT_THROW_MSG(img.draw_ellipse(1, 1, 2, 2, 0, nullptr, 1.0f, true), VexaArgumentException,
                     "Vexa<unsigned char>::draw_ellipse() : Specified color is (null).");
}

TEST_F(FiguresTest, ThickLines) {
    const struct {
        int x0, y0, x1, y1;
        float t;
    } cases[] = {{3, 4, 35, 20, 5.0f}, {35, 20, 3, 4, 5.0f}, {5, 25, 30, 2, 3.5f}, {2, 15, 38, 15, 4.0f},
                 {20, 1, 20, 29, 7.0f}, {-50, -40, 80, 60, 9.0f}};
    for (const auto& c : cases) {
        const Vexa<unsigned char> got = drawn(41, 31, [&](Vexa<unsigned char>& img, const unsigned char* col) {
            img.draw_line(c.x0, c.y0, c.x1, c.y1, c.t, col);
        });
        const double ex = c.x1 - c.x0, ey = c.y1 - c.y0, L = std::sqrt(ex * ex + ey * ey);
        unsigned int differences = 0, count = 0;
        for (unsigned int y = 0; y < 31; ++y)
            for (unsigned int x = 0; x < 41; ++x) {
                const double px = (double)x - c.x0, py = (double)y - c.y0;
                const double across = (ex * py - ey * px) / L, along = (ex * px + ey * py) / L;
                const double margin = std::min({std::fabs(std::fabs(across) - c.t / 2), std::fabs(along), std::fabs(along - L)});
                if (margin < 1e-9) continue;
                const bool in = std::fabs(across) <= c.t / 2 && along >= 0 && along <= L;
                if (in != (got(x, y) == 1)) ++differences;
                count += in;
            }
        EXPECT_EQ(differences, 0U) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1 << " t " << c.t;
        EXPECT_GT(count, 0U);
    }
    // A thickness of 1 or less is the one-pixel line; a point is a disc.
    const Vexa<unsigned char> thin = drawn(9, 9, [](Vexa<unsigned char>& i, const unsigned char* col) { i.draw_line(0, 0, 8, 5, 1.0f, col); });
    const Vexa<unsigned char> plain = drawn(9, 9, [](Vexa<unsigned char>& i, const unsigned char* col) { i.draw_line(0, 0, 8, 5, col); });
    EXPECT_TRUE(same_image(thin, plain));
    EXPECT_GT(drawn(9, 9, [](Vexa<unsigned char>& i, const unsigned char* col) { i.draw_line(4, 4, 4, 4, 5.0f, col); }).sum(), 9.0);
    // Translucent thick lines blend each pixel once.
    Vexa<unsigned char> img(41, 31, 1, 1, 0);
    const unsigned char ten = 10;
    img.draw_line(3, 4, 35, 20, 6.0f, &ten, -1.0f);
    EXPECT_EQ(img.max(), 10);
    EXPECT_THROW_MSG(img.draw_line(0, 0, 3, 3, NAN, &ten), VexaArgumentException,
                     "Vexa<unsigned char>::draw_line() : Invalid thickness : nan specified.");
    EXPECT_EQ(drawn(9, 9, [](Vexa<unsigned char>& i, const unsigned char* col) { i.draw_line(0, 0, 8, 8, -2.0f, col); }).sum(), 0.0);
    // Far outside, with a huge thickness: the visible rows only.
    const Vexa<unsigned char> wide = drawn(16, 16, [](Vexa<unsigned char>& i, const unsigned char* col) {
        i.draw_line(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1e30f, col);
    });
    EXPECT_EQ(wide.sum(), 256.0);
}

// Thick polylines: the union of the thick segments and of discs at the inner points (and at
// repeated points), each pixel once; compared with the union of the masks of draw_line with a
// thickness and of draw_ellipse, drawn one by one.
TEST_F(FiguresTest, ThickPolylines) {
    const std::vector<std::vector<int>> cases = {
        {3, 4, 35, 20, 10, 28},                  // a sharp turn
        {5, 5, 35, 5, 35, 25, 5, 25, 5, 6},      // right angles, nearly closed
        {20, 15, 20, 15, 30, 2},                 // a repeated first point
        {-40, -30, 20, 15, 90, 70},              // ends far outside
        {12, 12},                                // one point
        {2, 28, 10, 3, 18, 28, 26, 3, 34, 28}};  // a zigzag with overlapping joins
    const unsigned char full = 200;
    for (float t : {2.0f, 3.5f, 6.0f, 11.0f})
        for (const auto& pts : cases) {
            const unsigned int n = (unsigned)pts.size() / 2;
            const Vexa<unsigned char> expected = drawn(41, 31, [&](Vexa<unsigned char>& img, const unsigned char* col) {
                if (n == 1) img.draw_ellipse(pts[0], pts[1], 0.5f * t, 0.5f * t, 0, col);
                for (unsigned int k = 0; k + 1 < n; ++k) {
                    const bool repeated = pts[2 * k] == pts[2 * k + 2] && pts[2 * k + 1] == pts[2 * k + 3];
                    if (!repeated) img.draw_line(pts[2 * k], pts[2 * k + 1], pts[2 * k + 2], pts[2 * k + 3], t, col);
                    if (k > 0 || repeated) img.draw_ellipse(pts[2 * k], pts[2 * k + 1], 0.5f * t, 0.5f * t, 0, col);
                }
            });
            Vexa<unsigned char> got(41, 31, 1, 1, 0);
            got.draw_polyline(pts.data(), n, t, &full, 0.5f);
            unsigned int differences = 0;
            for (unsigned int y = 0; y < 31; ++y)
                for (unsigned int x = 0; x < 41; ++x)
                    if (got(x, y) != (expected(x, y) ? 100 : 0)) ++differences;
            EXPECT_EQ(differences, 0U) << "thickness " << t << ", " << n << " points from (" << pts[0] << "," << pts[1] << ")";
        }
    // Thin: the one-pixel lines one after the other.
    const int zig[] = {2, 2, 20, 9, 5, 25};
    const Vexa<unsigned char> thin = drawn(41, 31, [&](Vexa<unsigned char>& i, const unsigned char* col) { i.draw_polyline(zig, 3, 1.0f, col); });
    const Vexa<unsigned char> lines = drawn(41, 31, [&](Vexa<unsigned char>& i, const unsigned char* col) {
        i.draw_line(2, 2, 20, 9, col);
        i.draw_line(20, 9, 5, 25, col);
    });
    EXPECT_TRUE(same_image(thin, lines));
    // Huge thickness and coordinates cost the visible rows only.
    const int far[] = {INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX};
    const auto start = std::chrono::steady_clock::now();
    Vexa<unsigned char> img(64, 64, 1, 1, 0);
    img.draw_polyline(far, 3, 3e38f, &full);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
    EXPECT_EQ(img.sum(), 64.0 * 64.0 * 200.0);
    EXPECT_EQ(img.draw_polyline(nullptr, 0, 3.0f, &full).width, 64U);
    EXPECT_THROW_MSG(img.draw_polyline(nullptr, 2, 3.0f, &full), VexaArgumentException,
                     "Vexa<unsigned char>::draw_polyline() : Specified points are (null).");
    EXPECT_THROW_MSG(img.draw_polyline(zig, 3, NAN, &full), VexaArgumentException,
                     "Vexa<unsigned char>::draw_polyline() : Invalid thickness : nan specified.");
    EXPECT_THROW_MSG(img.draw_polyline(zig, 3, 3.0f, nullptr), VexaArgumentException,
                     "Vexa<unsigned char>::draw_polyline() : Specified color is (null).");
}

TEST_F(FiguresTest, TextBoxIsWhatDrawTextSizes) {
    for (unsigned int size : {11U, 13U, 24U, 57U})
        for (bool variable : {false, true})
            for (const char* text : {"Hello", "Two\nlines\tand a tab", "", "\n\n", "trailing\n"}) {
                const VexaList<unsigned char> font = VexaList<unsigned char>::get_font(size, variable);
                Vexa<unsigned char> img;
                const unsigned char fg[3] = {255, 255, 255};  // one value per channel of the glyphs
                img.draw_text(text, 0, 0, fg, nullptr, font);
                const vexa::text_size box = vexa::text_box(text, size, variable);
                // A box without width or height sizes no image.
                if (!box.width || !box.height) EXPECT_TRUE(img.is_empty());
                else {
                    EXPECT_EQ(box.width, img.width) << size << " '" << text << "'";
                    EXPECT_EQ(box.height, img.height) << size << " '" << text << "'";
                }
                const vexa::text_size box2 = vexa::text_box(text, VexaList<float>::get_font(size, variable));
                EXPECT_EQ(box2.width, box.width);
                EXPECT_EQ(box2.height, box.height);
            }
    EXPECT_THROW_MSG(vexa::text_box(nullptr, 13), VexaArgumentException, "vexa::text_box() : Specified input string is (null).");
}
