// Spans, discs and lines: the midpoint disc row by row, translucent blending, the line clipping,
// steep lines and the dash pattern that runs on from one line to the next, and coordinates far
// outside the image.
#include <climits>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "reference/disc_reference.h"
#include "support.h"

using namespace vexa_library;

namespace {

// An image viewing the middle of a larger buffer whose margins hold a sentinel value, so that a
// write outside the image shows up as a changed sentinel (besides AddressSanitizer's view).
template <typename T> struct Guarded {
    static constexpr std::size_t margin = 64;
    std::vector<T> buffer;
    Vexa<T> img;
    T sentinel;

    Guarded(unsigned int w, unsigned int h, unsigned int d, unsigned int v, T value, T guard)
        : buffer((std::size_t)w * h * d * v + 2 * margin, guard), sentinel(guard) {
        img.width = w; img.height = h; img.depth = d; img.dim = v;
        img.data = buffer.data() + margin;
        img.is_shared = true;
        img.fill(value);
    }
    bool margins_intact() const {
        for (std::size_t i = 0; i < margin; ++i)
            if (buffer[i] != sentinel || buffer[buffer.size() - 1 - i] != sentinel) return false;
        return true;
    }
};

// The disc of the midpoint algorithm as it is defined, row by row: for every row offset from the
// centre, the half-widths of the spans drawn on it (so a row drawn twice shows two entries).
std::map<long long, std::vector<long long>> reference_disc(long long r) {
    std::map<long long, std::vector<long long>> rows;
    reference::walk_disc(r, [&](long long dy, long long h) { rows[dy].push_back(h); });
    return rows;
}

// The half-width of each row of a disc drawn additively with value 1 into a zero image, checking
// on the way that every row is one run of ones centred on cx (no pixel blended twice).
std::vector<int> measured_half_widths(const Vexa<unsigned int>& img, int cx) {
    std::vector<int> widths;
    for (unsigned int y = 0; y < img.height; ++y) {
        int first = -1, last = -1;
        for (unsigned int x = 0; x < img.width; ++x) {
            const unsigned int v = img(x, y);
            EXPECT_LE(v, 1u) << "pixel " << x << "," << y << " blended more than once";
            if (v) {
                if (first < 0) first = (int)x;
                last = (int)x;
            }
        }
        if (first < 0) continue;
        for (int x = first; x <= last; ++x) EXPECT_EQ(img((unsigned int)x, y), 1u) << "gap in row " << y;
        EXPECT_EQ(cx - first, last - cx) << "row " << y << " is not centred";
        widths.push_back(last - cx);
    }
    return widths;
}

class ShapesTest : public QuietTest {};

struct HalfWidthCase {
    int radius;
    std::vector<int> half_widths;  // Rows from top to bottom.
};

TEST_F(ShapesTest, DiscRowsHaveTheMidpointHalfWidthsAndAreFilledOnce) {
    const std::vector<HalfWidthCase> cases = {
        {0, {0}},
        {1, {0, 1, 0}},
        {3, {1, 2, 3, 3, 3, 2, 1}},
        {5, {2, 3, 4, 5, 5, 5, 5, 5, 4, 3, 2}},
        {10, {3, 5, 6, 7, 8, 9, 9, 10, 10, 10, 10, 10, 10, 10, 9, 9, 8, 7, 6, 5, 3}},
    };
    const unsigned int one = 1;
    for (const HalfWidthCase& c : cases) {
        Vexa<unsigned int> img(41, 41, 1, 1, 0);
        img.draw_circle(20, 20, c.radius, &one, -1.0f);  // Additive: a pixel drawn twice shows 2.
        EXPECT_EQ(measured_half_widths(img, 20), c.half_widths) << "radius " << c.radius;
    }
}

// Every radius up to 300, and discs cut by every image border: the drawn pixels are exactly those
// of the algorithm's spans, each once.
TEST_F(ShapesTest, DiscsMatchTheAlgorithmAndClipAtEveryBorder) {
    const unsigned int one = 1;
    for (int r = 0; r <= 300; ++r) {
        const auto rows = reference_disc(r);
        ASSERT_EQ(rows.size(), 2 * (std::size_t)r + 1) << "radius " << r;
        for (const auto& row : rows) ASSERT_EQ(row.second.size(), 1u) << "radius " << r << " row " << row.first;
    }
    struct Placement { int w, h, cx, cy, r; };
    const std::vector<Placement> placements = {
        {30, 20, 0, 0, 7}, {30, 20, 29, 19, 12}, {30, 20, -3, 10, 5}, {30, 20, 32, 10, 5},
        {30, 20, 15, -6, 9}, {30, 20, 15, 25, 9}, {30, 20, 15, 10, 40}, {1, 1, 0, 0, 3},
        {7, 300, 3, 150, 200}, {300, 7, 150, 3, 200},
    };
    for (const Placement& p : placements) {
        Guarded<unsigned int> g((unsigned int)p.w, (unsigned int)p.h, 1, 1, 0, 0xDEADBEEF);
        g.img.draw_circle(p.cx, p.cy, p.r, &one, -1.0f);
        EXPECT_TRUE(g.margins_intact());
        Vexa<unsigned int> expected((unsigned int)p.w, (unsigned int)p.h, 1, 1, 0);
        for (const auto& row : reference_disc(p.r)) {
            const long long y = p.cy + row.first;
            if (y < 0 || y >= p.h) continue;
            for (long long x = p.cx - row.second[0]; x <= p.cx + row.second[0]; ++x)
                if (x >= 0 && x < p.w) expected((unsigned int)x, (unsigned int)y) += 1;
        }
        EXPECT_TRUE(same_image(g.img, expected)) << p.w << "x" << p.h << " disc at " << p.cx << "," << p.cy
                                                 << " radius " << p.r;
    }
}

struct BlendCase {
    unsigned int under;
    std::vector<unsigned int> after;  // After one, two and three white discs at opacity 0.2.
};

TEST_F(ShapesTest, WhiteDiscsAtOpacityPointTwoBlendOncePerDraw) {
    const std::vector<BlendCase> cases = {{100, {131, 155, 175}}, {0, {51, 91, 123}}, {255, {255, 255, 255}}};
    const unsigned int white[3] = {255, 255, 255};
    for (const BlendCase& c : cases) {
        Vexa<unsigned int> img(21, 21, 1, 3, c.under);
        for (int k = 0; k < 3; ++k) {
            img.draw_circle(10, 10, 6, white, 0.2f);
            for (unsigned int v = 0; v < 3; ++v) {
                EXPECT_EQ(img(10, 10, 0, v), c.after[(std::size_t)k]) << "under " << c.under << " draw " << k;
                EXPECT_EQ(img(10, 4, 0, v), c.after[(std::size_t)k]);  // The top row of the disc.
                EXPECT_EQ(img(10, 3, 0, v), c.under);                  // Just outside it.
            }
        }
    }
    // The same on unsigned char images.
    Vexa<unsigned char> img8(5, 5, 1, 1, 100);
    const unsigned char white8 = 255;
    img8.draw_circle(2, 2, 1, &white8, 0.2f).draw_circle(2, 2, 1, &white8, 0.2f).draw_circle(2, 2, 1, &white8, 0.2f);
    EXPECT_EQ(img8(2, 2), 175);
}

TEST_F(ShapesTest, DiscEdgeCases) {
    const unsigned char v = 9;
    Vexa<unsigned char> img(10, 10, 1, 1, 0);
    img.draw_circle(4, 6, 0, &v);
    EXPECT_EQ(img(4, 6), 9);
    unsigned int count = 0;
    for (unsigned int i = 0; i < img.size(); ++i) count += img.data[i] != 0;
    EXPECT_EQ(count, 1u);

    Vexa<unsigned char> untouched(10, 10, 1, 1, 0), before(untouched);
    untouched.draw_circle(4, 4, -1, &v);   // Negative radius.
    untouched.draw_circle(-5, 4, 3, &v);   // Left of the image: every span ends before column 0.
    untouched.draw_circle(4, -4, 3, &v);   // Above.
    untouched.draw_circle(4, 13, 3, &v);   // Below.
    untouched.draw_circle(13, 4, 3, &v);   // Right.
    EXPECT_TRUE(same_image(untouched, before));

    // Depth 2: only slice 0 is drawn; every channel gets its own colour value.
    Vexa<unsigned char> deep(5, 5, 2, 2, 0);
    const unsigned char two[2] = {7, 8};
    deep.draw_circle(2, 2, 1, two);
    EXPECT_EQ(deep(2, 2, 0, 0), 7);
    EXPECT_EQ(deep(2, 2, 0, 1), 8);
    EXPECT_EQ(deep(2, 2, 1, 0), 0);
    EXPECT_EQ(deep(2, 2, 1, 1), 0);
}

TEST_F(ShapesTest, DiscsFarOutsideClipWithoutOverflow) {
    const unsigned int one = 1;
    struct Far { int cx, cy, r; int ones; };  // ones < 0: any count.
    const std::vector<Far> cases = {
        {20, 15, INT_MAX, 1200},    {INT_MIN, 15, INT_MAX, 0},   {INT_MAX, 15, INT_MAX, 1200},
        {20, INT_MIN, INT_MAX, 0},  {20, INT_MAX, INT_MAX, -1},  {INT_MAX, INT_MAX, INT_MAX, 0},
        {INT_MIN, INT_MIN, INT_MAX, 0}, {-1000000000, 15, 1000000010, 11 * 30}, {20, 15, 1, 5},
    };
    for (const Far& c : cases) {
        Guarded<unsigned int> g(40, 30, 1, 1, 0, 0xDEADBEEF);
        g.img.draw_circle(c.cx, c.cy, c.r, &one, -1.0f);
        EXPECT_TRUE(g.margins_intact()) << c.cx << "," << c.cy << " r " << c.r;
        unsigned int ones = 0;
        for (unsigned int i = 0; i < g.img.size(); ++i) {
            EXPECT_LE(g.img.data[i], 1u);
            ones += g.img.data[i];
        }
        if (c.ones >= 0) {
            EXPECT_EQ(ones, (unsigned int)c.ones) << c.cx << "," << c.cy << " r " << c.r;
        }
    }
    // A disc whose edge passes through the image from far away: the rows it crosses are drawn
    // with the half-widths the algorithm gives them.
    Guarded<unsigned int> g(40, 30, 1, 1, 0, 0xDEADBEEF);
    const int r = 100000;
    g.img.draw_circle(20, 15 + r, r, &one, -1.0f);
    EXPECT_TRUE(g.margins_intact());
    const auto rows = reference_disc(r);
    for (unsigned int y = 0; y < 30; ++y) {
        const auto row = rows.find((long long)y - (15 + r));
        const long long h = row == rows.end() ? -1 : row->second[0];
        for (unsigned int x = 0; x < 40; ++x)
            EXPECT_EQ(g.img(x, y), (long long)x >= 20 - h && (long long)x <= 20 + h ? 1u : 0u) << x << "," << y;
    }
}

// The integer square root under the disc rows is exact where the floating-point root is not:
// just below, at and just above the squares of large numbers, up to the largest 64-bit value.
TEST_F(ShapesTest, IntegerSquareRootIsExactAroundEverySquare) {
    std::mt19937_64 random(7);
    std::vector<unsigned long long> roots = {0, 1, 2, 3, 94906265ULL, 2147483647ULL, 2147483648ULL, 3037000499ULL,
                                             4294967295ULL};
    for (int k = 0; k < 2000; ++k) roots.push_back(random() % 4294967296ULL);
    for (const unsigned long long k : roots) {
        const unsigned long long square = k * k;
        EXPECT_EQ(detail::isqrt(square), k);
        if (k) {
            EXPECT_EQ(detail::isqrt(square - 1), k - 1) << k;
        }
        EXPECT_EQ(detail::isqrt(square + 2 * k), k) << k;  // (k+1)^2 - 1, which may not fit for the largest k
    }
    EXPECT_EQ(detail::isqrt(~0ULL), 4294967295ULL);
}

// The half-width of every row of every radius up to 8000 is the walk's. (Huge radii, up to the
// largest int, where the squares approach 64 bits, are checked through drawing below.)
TEST_F(ShapesTest, DiscRowHalfWidthsAreTheWalksForEveryRadius) {
    for (long long r = 0; r <= 8000; ++r) {
        const detail::disc_rows rows(r);
        long long mismatches = 0, first_bad = -1;
        reference::walk_disc(r, [&](long long dy, long long h) {
            if (dy >= 0 && rows.half_width(dy) != h && mismatches++ == 0) first_bad = dy;
        });
        ASSERT_EQ(mismatches, 0) << "radius " << r << " row " << first_bad;
    }
}

// Discs far from a small image and discs of huge radius, their centres and radii drawn at random
// (seeded, so a failure repeats), and huge discs whose rows in the image are reached by each of
// the walk's two halves (rows near the bottom, rows near the centre row), placed so that their edge
// crosses the image: drawn into the image, every pixel is what the literal walk's clipped spans
// give. (The walk over 2^31 rows takes seconds, so the discs of one radius share one walk;
// draw_circle visits only the image's rows.)
TEST_F(ShapesTest, FarAndHugeDiscsDrawTheWalksSpans) {
    const int W = 16, H = 12;
    struct Disc { long long cx, cy; };
    std::map<long long, std::vector<Disc>> discs;  // by radius
    // A disc of radius r whose row d0 below its centre is image row 6, and whose right edge
    // crosses that row at column 8.
    auto edge_through_image = [&](long long r, long long d0) {
        const long long h = (long long)std::sqrt((double)r * (double)r - (double)d0 * (double)d0);
        discs[r].push_back({8 - h, 6 - d0});
    };
    edge_through_image(INT_MAX, INT_MAX - 5);   // the bottom rows, where the squares nearly fill 64 bits
    edge_through_image(INT_MAX, 2000000000LL);  // rows of the bottom half
    edge_through_image(1LL << 29, 1LL << 28);   // rows near the centre row
    std::mt19937_64 random(20261225);
    for (int k = 0; k < 60; ++k) {
        const long long r = (long long)(random() % (1ULL << (8 + k % 17)));
        // The disc's edge passes through the image or near it: the interesting rows.
        const double angle = (double)(random() % 6283) / 1000.0;
        const long long cx = 8 - (long long)((double)r * std::cos(angle)) + (long long)(random() % 9) - 4;
        const long long cy = 6 - (long long)((double)r * std::sin(angle)) + (long long)(random() % 9) - 4;
        discs[r].push_back({cx, cy});
    }
    const unsigned int one = 1;
    for (const auto& same_radius : discs) {
        const long long r = same_radius.first;
        std::vector<Vexa<unsigned int>> expected(same_radius.second.size(), Vexa<unsigned int>(W, H, 1, 1, 0));
        // The row offsets that meet the image for some disc: most of the walk's rows meet none.
        long long lowest = LLONG_MAX, highest = LLONG_MIN;
        for (const Disc& d : same_radius.second) {
            lowest = std::min(lowest, -d.cy);
            highest = std::max(highest, H - 1 - d.cy);
        }
        auto draw = [&](long long dy, long long h) {
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const Disc& d = same_radius.second[i];
                const long long y = d.cy + dy;
                if (y < 0 || y >= H) continue;
                for (long long x = std::max(d.cx - h, 0LL); x <= std::min(d.cx + h, (long long)W - 1); ++x)
                    expected[i]((unsigned int)x, (unsigned int)y) += 1;
            }
        };
        reference::walk_disc(r, [lowest, highest, &draw](long long dy, long long h) {
            if (dy >= lowest && dy <= highest) draw(dy, h);
        });
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Disc& d = same_radius.second[i];
            ASSERT_TRUE(d.cx >= INT_MIN && d.cx <= INT_MAX && d.cy >= INT_MIN && d.cy <= INT_MAX);
            Guarded<unsigned int> g(W, H, 1, 1, 0, 0xDEADBEEF);
            g.img.draw_circle((int)d.cx, (int)d.cy, (int)r, &one, -1.0f);
            EXPECT_TRUE(g.margins_intact());
            EXPECT_TRUE(same_image(g.img, expected[i])) << "disc at " << d.cx << "," << d.cy << " radius " << r;
        }
    }
}

TEST_F(ShapesTest, NullColourIsRejectedOnlyForANonEmptyImage) {
    Vexa<unsigned int> img(4, 4, 1, 3, 0);
    EXPECT_THROW_MSG(img.draw_circle(1, 1, 1, nullptr), VexaArgumentException,
                     "Vexa<unsigned int>::draw_circle : Specified color is (null).");
    EXPECT_THROW_MSG(img.draw_line(0, 0, 3, 3, nullptr), VexaArgumentException,
                     "Vexa<unsigned int>::draw_line() : Specified color is (null)");
    Vexa<unsigned char> img8(4, 4, 1, 1, 0);
    EXPECT_THROW_MSG(img8.draw_line(0, 0, 3, 3, nullptr), VexaArgumentException,
                     "Vexa<unsigned char>::draw_line() : Specified color is (null)");
    Vexa<unsigned int> empty;
    EXPECT_NO_THROW(empty.draw_circle(1, 1, 1, nullptr));
    EXPECT_NO_THROW(empty.draw_line(0, 0, 3, 3, nullptr));
    EXPECT_TRUE(empty.is_empty());
}

// ---- Spans -----------------------------------------------------------------------------------

struct SpanCase {
    int x0, x1, y;
    float opacity, brightness;
    std::vector<unsigned char> row0, row1;  // Rows 0 and 1 of a 6x2 image of 100 afterwards.
};

TEST_F(ShapesTest, ScanlineClipsBlendsAndBrightens) {
    const unsigned char c = 100, d = 201;
    const std::vector<SpanCase> cases = {
        {1, 3, 0, 1, 1, {100, 201, 201, 201, 100, 100}, {100, 100, 100, 100, 100, 100}},
        {-5, 100, 1, 1, 1, {100, 100, 100, 100, 100, 100}, {201, 201, 201, 201, 201, 201}},
        {4, 2, 0, 1, 1, {100, 100, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}},    // Reversed.
        {INT_MIN, INT_MAX, 0, 1, 1, {201, 201, 201, 201, 201, 201}, {100, 100, 100, 100, 100, 100}},
        {6, INT_MAX, 0, 1, 1, {100, 100, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}},  // Right of it.
        {0, 1, 5, 1, 1, {100, 100, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}},    // Row below.
        {0, 1, -1, 1, 1, {100, 100, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}},   // Row above.
        {0, 0, 0, 0.5f, 1, {150, 100, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}}, // 150.5 -> 150.
        {0, 0, 0, -0.5f, 1, {200, 100, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}}, // Adds half.
        {0, 0, 0, 1, 2, {255, 100, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}},    // Full brightening.
        {0, 0, 0, 1, 1.5f, {228, 100, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}}, // 127.5 + 100.5.
        {0, 0, 0, 1, 0.5f, {100, 100, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}}, // 201/2 = 100.
        {0, 0, 0, 1, 0.25f, {50, 100, 100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}},
    };
    for (const SpanCase& s : cases) {
        Guarded<unsigned char> g(6, 2, 1, 1, c, 0xEE);
        g.img._draw_scanline(0, 0, 0, &d, s.opacity, 1, true);
        g.img._draw_scanline(s.x0, s.x1, s.y, &d, s.opacity, s.brightness, false);
        EXPECT_TRUE(g.margins_intact());
        EXPECT_EQ(std::vector<unsigned char>(g.img.data, g.img.data + 6), s.row0)
            << s.x0 << ".." << s.x1 << " row " << s.y << " opacity " << s.opacity << " brightness " << s.brightness;
        EXPECT_EQ(std::vector<unsigned char>(g.img.data + 6, g.img.data + 12), s.row1);
    }
}

TEST_F(ShapesTest, ScanlineUsesThePrimedCoefficientsAndTheCallsOpacityTest) {
    const unsigned char d = 200;
    Vexa<unsigned char> img(4, 1, 1, 1, 100);
    // Primed at 0.5, but drawn with opacity 1: the span replaces.
    img._draw_scanline(0, 0, 0, &d, 0.5f, 1, true)._draw_scanline(0, 0, 0, &d, 1, 1, false);
    EXPECT_EQ(img(0), 200);
    // Primed at 0.25, drawn with any opacity below 1: the primed coefficients blend.
    img._draw_scanline(0, 0, 0, &d, 0.25f, 1, true)._draw_scanline(1, 1, 0, &d, 0.9f, 1, false);
    EXPECT_EQ(img(1), 125);  // 0.25*200 + 0.75*100.
    // Full brightening of unsigned int reaches the type's largest value exactly.
    Vexa<unsigned int> wide(1, 1, 1, 1, 0);
    const unsigned int w = 7;
    wide._draw_scanline(0, 0, 0, &w, 1, 2, false);
    EXPECT_EQ(wide(0), 4294967295u);
}

TEST_F(ShapesTest, ScanlinePrimedOnALargerImageStaysInsideASmallerOne) {
    Vexa<unsigned char> big(100, 100, 1, 3, 0);
    big._draw_scanline(0, 0, 0, nullptr, 1, 1, true);
    Guarded<unsigned char> small(3, 2, 1, 3, 0, 0xEE);
    const unsigned char col[3] = {1, 2, 3};
    small.img._draw_scanline(0, 2, 1, col, 1, 1, false);
    EXPECT_TRUE(small.margins_intact());
    for (unsigned int v = 0; v < 3; ++v)
        for (unsigned int x = 0; x < 3; ++x) {
            EXPECT_EQ(small.img(x, 1, 0, v), col[v]);
            EXPECT_EQ(small.img(x, 0, 0, v), 0);
        }
}

// ---- Lines -----------------------------------------------------------------------------------

using Points = std::set<std::pair<int, int>>;

// The pixels of an image that differ from 0.
template <typename T> Points drawn(const Vexa<T>& img) {
    Points p;
    for (unsigned int y = 0; y < img.height; ++y)
        for (unsigned int x = 0; x < img.width; ++x)
            if (img(x, y)) p.insert({(int)x, (int)y});
    return p;
}

Points row_points(std::vector<int> xs, int y) {
    Points p;
    for (int x : xs) p.insert({x, y});
    return p;
}

struct LineCase {
    int x0, y0, x1, y1;
    Points expected;
};

TEST_F(ShapesTest, LinesAreClippedAndSteppedAsDefined) {
    Points diagonal, steep, huge;
    for (int i = 0; i <= 10; ++i) diagonal.insert({i, 10 + i});
    const int steep_x[10] = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2};
    for (int y = 0; y < 10; ++y) steep.insert({steep_x[y], y});
    // From (INT_MIN, INT_MIN) to (INT_MAX, INT_MAX) in 50x40: the x clip leaves (0,0)-(49,50) and
    // the y clip, whose quotient is taken at the row below the image, then (0,0)-(40,39).
    {  // The stepping of (0,0)-(40,39): error starts at 40/2 and loses 39 per point.
        long long error = 20;
        int y = 0;
        for (int x = 0; x <= 40; ++x) {
            huge.insert({x, y});
            error -= 39;
            if (error < 0) { ++y; error += 40; }
        }
    }
    const std::vector<LineCase> cases = {
        {0, 0, 9, 0, row_points({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0)},
        {9, 0, 0, 0, row_points({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0)},
        {-10, 0, 10, 20, diagonal},
        {10, 20, -10, 0, diagonal},
        {0, 0, 2, 9, steep},
        {3, 3, 3, 3, {{3, 3}}},
        {-5, 5, -1, 9, {}},                 // Left of the image.
        {5, -9, 9, -1, {}},                 // Above.
        {60, 5, 70, 9, {}},                 // Right.
        {5, 45, 9, 60, {}},                 // Below.
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, huge},
        {INT_MIN, 0, INT_MAX, 0, row_points([] { std::vector<int> v; for (int x = 0; x < 50; ++x) v.push_back(x); return v; }(), 0)},
        // The anti-diagonal x + y = -1 from far away: both clipped ends land above the image.
        {INT_MAX, INT_MIN, INT_MIN, INT_MAX, {}},
    };
    const unsigned char one = 1;
    for (const LineCase& c : cases) {
        Guarded<unsigned char> g(50, 40, 1, 1, 0, 0xEE);
        g.img.draw_line(c.x0, c.y0, c.x1, c.y1, &one);
        EXPECT_TRUE(g.margins_intact());
        EXPECT_EQ(drawn(g.img), c.expected) << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")";
    }
}

TEST_F(ShapesTest, DashPatternRunsOnAcrossCallsAndWraps) {
    const unsigned char one = 1;
    Vexa<unsigned char> img(40, 4, 1, 1, 0);
    img.draw_line(0, 0, 9, 0, &one, 1, 0xAAAAAAAAU, true);
    EXPECT_EQ(drawn(img), row_points({0, 2, 4, 6, 8}, 0));
    // Nine points leave the dash position on a clear bit: the next line, continuing, starts with
    // a gap; the same line started afresh starts with a dot.
    img.fill(0);
    img.draw_line(0, 0, 8, 0, &one, 1, 0xAAAAAAAAU, true);
    img.draw_line(0, 1, 9, 1, &one, 1, 0xAAAAAAAAU, false);
    img.draw_line(0, 2, 9, 2, &one, 1, 0xAAAAAAAAU, true);
    Points expected = row_points({0, 2, 4, 6, 8}, 0);
    for (const auto& p : row_points({1, 3, 5, 7, 9}, 1)) expected.insert(p);
    for (const auto& p : row_points({0, 2, 4, 6, 8}, 2)) expected.insert(p);
    EXPECT_EQ(drawn(img), expected);
    // The pattern is read from bit 31 down and starts again after 32 points.
    img.fill(0);
    img.draw_line(0, 0, 39, 0, &one, 1, 0x80000001U, true);
    EXPECT_EQ(drawn(img), row_points({0, 31, 32}, 0));
    // A solid line leaves the dash position alone.
    img.fill(0);
    img.draw_line(0, 0, 0, 0, &one, 1, 0xAAAAAAAAU, true);   // One dot: position now at bit 30.
    img.draw_line(0, 1, 5, 1, &one, 1, 0xFFFFFFFFU, false);  // Solid.
    img.draw_line(0, 2, 3, 2, &one, 1, 0xAAAAAAAAU, false);  // Continues at bit 30: gap first.
    expected = {{0, 0}};
    for (const auto& p : row_points({0, 1, 2, 3, 4, 5}, 1)) expected.insert(p);
    for (const auto& p : row_points({1, 3}, 2)) expected.insert(p);
    EXPECT_EQ(drawn(img), expected);
    // Points clipped away are never visited and do not advance the pattern.
    img.fill(0);
    img.draw_line(-3, 3, 5, 3, &one, 1, 0xAAAAAAAAU, true);
    EXPECT_EQ(drawn(img), row_points({0, 2, 4}, 3));
}

TEST_F(ShapesTest, LinesBlendPerChannelInSliceZero) {
    const unsigned char col[3] = {201, 0, 50};
    Vexa<unsigned char> img(4, 1, 2, 3, 100);
    img.draw_line(0, 0, 1, 0, col, 0.5f);
    EXPECT_EQ(img(0, 0, 0, 0), 150);  // 150.5 truncated.
    EXPECT_EQ(img(1, 0, 0, 1), 50);
    EXPECT_EQ(img(1, 0, 0, 2), 75);
    EXPECT_EQ(img(2, 0, 0, 0), 100);
    EXPECT_EQ(img(0, 0, 1, 0), 100);  // Slice 1 untouched.
    img.draw_line(3, 0, 3, 0, col, -0.5f);
    EXPECT_EQ(img(3, 0, 0, 0), 200);
    img.draw_line(2, 0, 2, 0, col, 1);
    EXPECT_EQ(img(2, 0, 0, 2), 50);
}

}  // namespace
