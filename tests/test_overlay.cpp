// The editor's overlay: the help screen of an empty scene and the three highlight discs of each
// blob, checked pixel by pixel.
#include <cmath>
#include <limits>
#include <vector>

#include "blob_overlay.h"
#include "support.h"
#include "reference/disc_reference.h"

using namespace vexa_library;

namespace {

class OverlayTest : public QuietTest {};

const char* const quoted_help =
    "Vexa Blobs Editor\n-----------------\n\n* Left mouse button :\n   Create and Move Blob.\n\n* Right mouse button "
    ":\n  Remove nearest Blob.\n\n* Colors and size of Appearing Blobs\n  are randomly chosen.\n\n\n >> Press mouse "
    "button to start ! <<";

// The help frame as it must look: grey 100, and white exactly on the ink of the help text laid out
// line by line in the variable-width font of size 11 (lines of 11 rows), the text's box centred
// with truncating divisions.
Vexa<unsigned int> expected_help(unsigned int W, unsigned int H) {
    const VexaList<unsigned int> font = VexaList<unsigned int>::get_font(11, true);
    std::vector<std::string> lines(1);
    for (const char* p = quoted_help; *p; ++p) {
        if (*p == '\n') lines.emplace_back();
        else lines.back() += *p;
    }
    int box_w = 0;
    for (const std::string& line : lines) {
        int w = 0;
        for (unsigned char c : line) w += (int)font[c].width;
        box_w = std::max(box_w, w);
    }
    const int box_h = 11 * (int)lines.size();
    const int x0 = ((int)W - box_w) / 2, y0 = ((int)H - box_h) / 2;
    Vexa<unsigned int> img(W, H, 1, 3, 100);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        int pen = x0;
        for (unsigned char c : lines[l]) {
            const Vexa<unsigned int>& mask = font[256 + c];
            for (unsigned int y = 0; y < mask.height; ++y)
                for (unsigned int x = 0; x < mask.width; ++x) {
                    const int X = pen + (int)x, Y = y0 + 11 * (int)l + (int)y;
                    if (mask(x, y) && X >= 0 && Y >= 0 && X < (int)W && Y < (int)H)
                        for (unsigned int k = 0; k < 3; ++k) img((unsigned int)X, (unsigned int)Y, 0, k) = 255;
                }
            pen += (int)mask.width;
        }
    }
    return img;
}

TEST_F(OverlayTest, HelpTextIsTheQuotedOne) { EXPECT_STREQ(blob_editor::help_text, quoted_help); }

TEST_F(OverlayTest, EmptySceneShowsTheCentredHelpOnGrey) {
    const std::vector<std::pair<unsigned int, unsigned int>> sizes = {{300, 300}, {301, 200}, {640, 480}, {100, 50}, {1, 1}};
    const VexaList<float> no_blobs;
    for (const auto& s : sizes) {
        Vexa<unsigned int> img(s.first, s.second, 1, 3, 12345);  // Whatever the field left.
        blob_editor::draw_overlay(img, no_blobs, 0.3f);
        EXPECT_TRUE(same_image(img, expected_help(s.first, s.second))) << s.first << "x" << s.second;
    }
    // The 300x300 frame: only grey 100 and white, with white present and centred.
    Vexa<unsigned int> img(300, 300, 1, 3, 0);
    blob_editor::draw_overlay(img, no_blobs, 0);
    unsigned int white = 0, left = 300, right = 0, top = 300, bottom = 0;
    for (unsigned int y = 0; y < 300; ++y)
        for (unsigned int x = 0; x < 300; ++x) {
            const unsigned int r = img(x, y, 0, 0), g = img(x, y, 0, 1), b = img(x, y, 0, 2);
            ASSERT_TRUE((r == 100 && g == 100 && b == 100) || (r == 255 && g == 255 && b == 255)) << x << "," << y;
            if (r == 255) {
                ++white;
                left = std::min(left, x); right = std::max(right, x);
                top = std::min(top, y); bottom = std::max(bottom, y);
            }
        }
    EXPECT_GT(white, 500u);
    // Fourteen lines of 11 rows: the box starts at row (300 - 154) / 2 = 73 and the ink lies inside.
    EXPECT_GE(top, 73u);
    EXPECT_LE(bottom, 73u + 154u - 1u);
    EXPECT_LE(std::abs((int)left - (int)(299 - right)), 12) << left << ".." << right;  // Roughly centred.
}

// Whether (px, py) lies in the midpoint disc of radius r around (cx, cy).
bool in_disc(int px, int py, int cx, int cy, int r) {
    if (r < 0 || std::abs(py - cy) > r) return false;
    return std::abs(px - cx) <= reference::disc_half_widths(r)[(std::size_t)std::abs(py - cy)];
}

struct HighlightCase {
    float x, y, radius, frequency, alpha;
    int cx, cy, r;  // The expected highlight centre and pulse radius (truncated).
};

TEST_F(OverlayTest, HighlightsAreThreeNestedTranslucentDiscs) {
    const std::vector<HighlightCase> cases = {
        {100, 100, 20, 0, 0, 108, 91, 21},   // rho = 21: 108.4 and 91.6 truncate; radii 10, 7, 4.
        {0, 0, 20, 0, 0, 8, -8, 21},         // Clipped at the top-left corner.
        {150, 120, 40, 0, 0, 166, 103, 42},  // rho = 42: 166.8 and 103.2.
        {299, 299, 10, 3, 0, 303, 295, 10},  // rho = 10.5; clipped at the bottom-right corner.
        // rho = 25 (1 + 0.05 cos 1) = 25.67..: r = 25, and 25 * 0.4f rounds to 10 in single
        // precision, so the centre is (60, 50) exactly (in double it would be 49.99999985).
        {50, 60, 25, 2, 0.5f, 60, 50, 25},
        // r = 40: 40 * -0.4f rounds to -16 and 17 - 16 = 1; fused into one rounding it would be
        // 0.99999976 and truncate to 0.
        {100, 17, 38.1f, 0, 0, 116, 1, 40},
    };
    for (const HighlightCase& c : cases) {
        ASSERT_EQ((int)blob_editor::pulse_radius(c.radius, c.frequency, c.alpha), c.r);
        VexaList<float> blobs;
        blobs.insert(Vexa<float>::vector(c.x, c.y, c.radius, c.frequency), ~0U, false);
        Vexa<unsigned int> img(300, 300, 1, 3, 100);
        blob_editor::draw_overlay(img, blobs, c.alpha);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                const int n = in_disc(x, y, c.cx, c.cy, c.r >> 1) + in_disc(x, y, c.cx, c.cy, c.r / 3) +
                              in_disc(x, y, c.cx, c.cy, c.r / 5);
                const unsigned int want = n == 0 ? 100 : n == 1 ? 131 : n == 2 ? 155 : 175;
                for (unsigned int k = 0; k < 3; ++k)
                    ASSERT_EQ(img((unsigned int)x, (unsigned int)y, 0, k), want)
                        << "blob at " << c.x << "," << c.y << ": pixel " << x << "," << y;
            }
    }
}

TEST_F(OverlayTest, TheWorkedHighlightExample) {
    // rho = 21 at (100, 100): centre (108, 91), radii 10, 7 and 4.
    VexaList<float> blobs;
    blobs.insert(Vexa<float>::vector(100, 100, 20, 0), ~0U, false);
    Vexa<unsigned int> img(200, 200, 1, 3, 100);
    blob_editor::draw_overlay(img, blobs, 0);
    EXPECT_EQ(img(108, 91), 175u);
    EXPECT_EQ(img(112, 91), 175u);
    EXPECT_EQ(img(113, 91), 155u);
    EXPECT_EQ(img(115, 91), 155u);
    EXPECT_EQ(img(116, 91), 131u);
    EXPECT_EQ(img(118, 91), 131u);
    EXPECT_EQ(img(119, 91), 100u);
    EXPECT_EQ(img(108, 81), 131u);  // The top row of the largest disc: half-width 3.
    EXPECT_EQ(img(111, 81), 131u);
    EXPECT_EQ(img(112, 81), 100u);
    EXPECT_EQ(img(108, 80), 100u);
    // The largest disc covers the area of the half-width table of radius 10.
    const int table[21] = {3, 5, 6, 7, 8, 9, 9, 10, 10, 10, 10, 10, 10, 10, 9, 9, 8, 7, 6, 5, 3};
    unsigned int area = 0, changed = 0;
    for (int h : table) area += 2 * (unsigned int)h + 1;
    for (unsigned int i = 0; i < 200 * 200; ++i) changed += img.data[i] != 100;
    EXPECT_EQ(changed, area);
}

TEST_F(OverlayTest, EntriesThatAreNoBlobsDrawNothing) {
    VexaList<float> blobs;
    blobs.insert(Vexa<float>(1, 2, 1, 1, 50.0f), ~0U, false);  // Two values only.
    blobs.insert(Vexa<float>::vector(50, 50, std::numeric_limits<float>::quiet_NaN(), 0), ~0U, false);
    blobs.insert(Vexa<float>::vector(50, 50, -30, 0), ~0U, false);  // Negative radius: no disc.
    Vexa<unsigned int> img(100, 100, 1, 3, 100), before(img);
    blob_editor::draw_overlay(img, blobs, 0);
    EXPECT_TRUE(same_image(img, before));
}

TEST_F(OverlayTest, EditorFrameOfOneBlobShowsTheHighlightOverTheField) {
    VexaList<float> blobs;
    VexaList<unsigned int> colors;
    blobs.insert(Vexa<float>::vector(150, 150, 20, 0), ~0U, false);
    Vexa<unsigned int> c(3, 1, 1, 1);
    c.data[0] = 255; c.data[1] = 0; c.data[2] = 0;
    colors.insert(c, ~0U, false);
    Vexa<unsigned int> img(300, 300, 1, 3);
    blob_editor::render_field(img, blobs, colors, 0, 0, 0);
    const Vexa<unsigned int> field(img);
    blob_editor::draw_overlay(img, blobs, 0);
    // The highlight centre (158, 141) lies in the red body: green and blue go 0 -> 51 -> 91 -> 123.
    EXPECT_EQ(field(158, 141, 0, 1), 0u);
    EXPECT_EQ(img(158, 141, 0, 1), 123u);
    EXPECT_EQ(img(158, 141, 0, 2), 123u);
    // Red there is 255 exp(-145 / 882) = 216 in the field: 216 -> 223 -> 229 -> 234.
    EXPECT_EQ(field(158, 141, 0, 0), 216u);
    EXPECT_EQ(img(158, 141, 0, 0), 234u);
    // Outside the discs the field is untouched.
    EXPECT_EQ(img(150, 150, 0, 0), field(150, 150, 0, 0));
    EXPECT_EQ(img(150, 150, 0, 1), 0u);
    EXPECT_EQ(img(0, 0, 0, 0), field(0, 0, 0, 0));
}

}  // namespace
