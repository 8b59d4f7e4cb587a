// The Blobs Editor's overlay as a user sees it: the help screen while the scene is empty and the
// highlight discs on a blob. The program runs against a private X server, input goes through
// XTEST, and the window's pixels are read back from the server. The expected help frame is drawn
// in this process with the editor's own overlay step, and also checked for what it must show on
// its own terms (grey, white letters, centred).
#include "editor_support.h"

// After the X helpers: the library drops Xlib's short macros (True, None, Bool, ...) when it
// closes, and the helpers use them.
#include "blob_overlay.h"

namespace {

using namespace editor_test;

// The help frame of a W x H window, drawn by the editor's overlay step over any field.
Snapshot expected_help(unsigned int W, unsigned int H) {
    vexa_library::Vexa<unsigned int> img(W, H, 1, 3, 0);
    const vexa_library::VexaList<float> no_blobs;
    blob_editor::draw_overlay(img, no_blobs, 0);
    Snapshot s;
    s.width = W;
    s.height = H;
    for (unsigned int y = 0; y < H; ++y)
        for (unsigned int x = 0; x < W; ++x) s.pixels.push_back({img(x, y, 0, 0), img(x, y, 0, 1), img(x, y, 0, 2)});
    return s;
}

class EditorHelpTest : public EditorRunTest {
  protected:
    Snapshot snapshot() { return editor->snapshot(); }
    Rgb pixel(int px, int py) { return editor->pixel(px, py); }

    // Whether the window shows exactly the help frame.
    bool shows_help() {
        static const Snapshot help = expected_help(300, 300);
        const Snapshot s = snapshot();
        return s.width == help.width && s.height == help.height && s.pixels == help.pixels;
    }

    // A blob's centre shows its colour: a channel of 255 and one of 0 (so never the white of the
    // help text, nor the grey).
    bool shows_blob(int px, int py) { return editor->shows_blob_colour(px, py); }

    void point_at(int px, int py) { editor->point_at(px, py); }
    void button(unsigned int number, bool down) { editor->button(number, down); }

    // A few frames' time for the editor to read the pointer before a press.
    Settle settle;

    // Creates a blob with a left press at (px, py), held until the window shows it.
    void create_blob_at(int px, int py) {
        point_at(px, py);
        settle();
        button(1, true);
        ASSERT_TRUE(eventually([&] { return shows_blob(px, py); })) << "no blob appeared at " << px << "," << py;
        button(1, false);
        settle();
    }
};

TEST(EditorHelpFrame, IsGreyWithCentredWhiteText) {
    // What the comparisons below hold the window to: grey 100 and white only, the white present
    // and its extent centred in the frame to within a glyph.
    const Snapshot help = expected_help(300, 300);
    unsigned int white = 0;
    int left = 300, right = -1, top = 300, bottom = -1;
    for (int y = 0; y < 300; ++y)
        for (int px = 0; px < 300; ++px) {
            const Rgb c = help.at(px, y);
            ASSERT_TRUE(c == (Rgb{100, 100, 100}) || c == (Rgb{255, 255, 255})) << c << " at " << px << "," << y;
            if (c.r == 255) {
                ++white;
                left = std::min(left, px); right = std::max(right, px);
                top = std::min(top, y); bottom = std::max(bottom, y);
            }
        }
    EXPECT_GT(white, 500u);
    EXPECT_LE(std::abs(left - (299 - right)), 12) << left << ".." << right;
    EXPECT_LE(std::abs(top - (299 - bottom)), 12) << top << ".." << bottom;
}

TEST_F(EditorHelpTest, StartUpShowsTheHelpScreen) {
    EXPECT_TRUE(eventually([&] { return shows_help(); })) << "the window shows " << pixel(0, 0) << " at 0,0";
}

TEST_F(EditorHelpTest, ANewBlobGetsThreeHighlightDiscs) {
    ASSERT_TRUE(eventually([&] { return shows_help(); }));
    create_blob_at(150, 150);
    const Rgb c = pixel(150, 150);
    int zero = -1;  // A channel in which the blob's colour is 0: its body shows 0 there.
    for (int k = 0; k < 3; ++k)
        if (c[k] == 0) zero = k;
    ASSERT_GE(zero, 0) << c;
    // The body (and its rim) keeps that channel at 0; left of the centre no highlight reaches, so
    // walking left finds the body's radius. Within three quarters of it every pixel is body.
    const Snapshot s = snapshot();
    ASSERT_EQ(s.width, 300u);
    int body = 0;
    while (body < 140 && s.at(150 - body - 1, 150)[zero] == 0) ++body;
    ASSERT_GE(body, 10) << "no blob body around the centre";
    const int reach = body * 3 / 4;
    // White discs at opacity 0.2 raise that channel from 0 to 51, 91 and 123 where one, two and
    // three of them overlap, up and to the right of the centre; the mirror image of the
    // brightest disc on the other side of the centre keeps 0.
    unsigned int count[3] = {0, 0, 0};
    long long sum_x = 0, sum_y = 0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            if (dx * dx + dy * dy >= reach * reach) continue;
            const unsigned int v = s.at(150 + dx, 150 + dy)[zero];
            const int n = v == 51 ? 0 : v == 91 ? 1 : v == 123 ? 2 : -1;
            ASSERT_TRUE(n >= 0 || v == 0) << "channel " << zero << " is " << v << " at " << 150 + dx << "," << 150 + dy;
            if (n < 0) continue;
            ++count[n];
            if (n == 2) {
                sum_x += 150 + dx;
                sum_y += 150 + dy;
                EXPECT_EQ(s.at(150 - dx, 150 - dy)[zero], 0u) << "mirror of " << 150 + dx << "," << 150 + dy;
            }
        }
    EXPECT_GT(count[0], 0u);
    EXPECT_GT(count[1], 0u);
    ASSERT_GE(count[2], 5u) << "no brightest disc";
    EXPECT_GT(sum_x / count[2], 150) << "the highlight is not right of the centre";
    EXPECT_LT(sum_y / count[2], 150) << "the highlight is not above the centre";
}

TEST_F(EditorHelpTest, RemovingTheLastBlobBringsTheHelpBack) {
    ASSERT_TRUE(eventually([&] { return shows_help(); }));
    create_blob_at(150, 150);
    EXPECT_FALSE(shows_help());
    point_at(155, 152);
    settle();
    button(3, true);
    EXPECT_TRUE(eventually([&] { return shows_help(); })) << "the window shows " << pixel(150, 150) << " at the blob";
    button(3, false);
}

}  // namespace
