// The message dialog's layout, button pictures and input rules, without a window. The dialog on
// a real server is tests/display/test_dialog.cpp.
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"

using namespace vexa_library;
using detail::dialog_layout;

namespace {

typedef unsigned char uchar;

// The colours of the dialog, as packed 0xRRGGBB.
constexpr unsigned int black = 0x000000, white = 0xFFFFFF, gray = 0xC8C8C8, gray2 = 0x969696;

// Packs the first three channels into one 0xRRGGBB number, so a single comparison covers red,
// green and blue. The coordinates are cast to unsigned, so callers must pass non-negative
// positions inside the image.
unsigned int rgb(const Vexa<uchar>& img, int x, int y) {
    return (unsigned)img((unsigned)x, (unsigned)y, 0, 0) << 16 | (unsigned)img((unsigned)x, (unsigned)y, 0, 1) << 8 |
           img((unsigned)x, (unsigned)y, 0, 2);
}

// The points of the dotted focus frame that carry a dot: the four edges are walked as the lines
// are drawn, both ends of each included (so each corner is passed twice), and every other point
// of the whole walk is inked, starting with the first.
std::vector<std::vector<bool>> focus_dots(int bw, int bh) {
    // Indexed as dots[y][x], row first. Entries are only ever set to true, so a corner inked by
    // one pass stays inked if the next pass lands on it with a gap.
    std::vector<std::vector<bool>> dots((std::size_t)bh, std::vector<bool>((std::size_t)bw, false));
    // Shared by the four walks through the capture by reference. Restarting it at each edge would
    // put a dot on the first point of each edge and lose the running pattern.
    int k = 0;
    auto walk = [&](int x0, int y0, int x1, int y1) {
        // Each edge is horizontal or vertical, so one of the two steps is zero and the other is +1
        // or -1 towards the end point.
        const int sx = x1 > x0 ? 1 : x1 < x0 ? -1 : 0, sy = y1 > y0 ? 1 : y1 < y0 ? -1 : 0;
        for (int x = x0, y = y0;; x += sx, y += sy) {
            if (k++ % 2 == 0) dots[(std::size_t)y][(std::size_t)x] = true;
            // Tested after the inking and before the step, so the end point is counted too: 4 to
            // 59 makes 56 points, not 55.
            if (x == x1 && y == y1) break;
        }
    };
    // The order and direction matter, since they decide the parity each edge starts with. At 64 x
    // 24 the edges start at counts 0, 56, 72 and 128; at 65 wide the top edge has 57 points, so
    // the right edge starts on an odd count.
    walk(4, 4, bw - 5, 4);
    walk(bw - 5, 4, bw - 5, bh - 5);
    walk(bw - 5, bh - 5, 4, bh - 5);
    walk(4, bh - 5, 4, 4);
    return dots;
}

// The expected colour of every pixel of the three templates, from their drawing rules.
unsigned int normal_pixel(int x, int y, int bw, int bh) {
    // The order of the tests settles the corners. Black comes before white, so (0, bh - 1) and (bw
    // - 1, 0) are black; white comes before the dark gray, so (0, bh - 2) is white.
    if (x == bw - 1 || y == bh - 1) return black;
    if (x == 0 || y == 0) return white;
    if (y == bh - 2 || x == bw - 2) return gray2;
    return gray;
}
// The normal bevel moved one pixel inwards, inside a black frame. The black second-last row and
// column are tested before the white ones, so (1, bh - 2) is black.
unsigned int selected_pixel(int x, int y, int bw, int bh, const std::vector<std::vector<bool>>& dots) {
    if (x == 0 || y == 0 || x == bw - 1 || y == bh - 1) return black;
    if (x == bw - 2 || y == bh - 2) return black;
    if (x == 1 || y == 1) return white;
    if (y == bh - 3 || x == bw - 3) return gray2;
    // The dots lie between 4 and bw - 5 across and 4 and bh - 5 down, so they never meet the bevel
    // tested above.
    return dots[(std::size_t)y][(std::size_t)x] ? black : gray;
}
// The bevel is flat here: the same dark gray ring on all four sides, with no white edge. The focus
// dots are those of the selected look.
unsigned int pressed_pixel(int x, int y, int bw, int bh, const std::vector<std::vector<bool>>& dots) {
    if (x == 0 || y == 0 || x == bw - 1 || y == bh - 1) return black;
    if (x == 1 || y == 1 || x == bw - 2 || y == bh - 2) return gray2;
    return dots[(std::size_t)y][(std::size_t)x] ? black : gray;
}

// A label as the dialog draws it.
Vexa<uchar> label_image(const char* text) {
    // The paper value 200 is 0xC8, the gray of the button face, so the label's background blends
    // into the button. The image starts empty and takes its size from the text, which the tests
    // read back as the label's width and height.
    const uchar ink[3] = {0, 0, 0}, paper[3] = {200, 200, 200};
    Vexa<uchar> label;
    label.draw_text(text, 0, 0, ink, paper, VexaList<uchar>::get_font(13, true), 1);
    return label;
}

}  // namespace

// ---- Layout ---------------------------------------------------------------------------------------

TEST(DialogLayout, ButtonSizesFollowTheLargestLabelWithinTheirRange) {
    // The extent is the label's size plus 8, held between the two limits: 56 gives exactly 64, 57
    // gives 65, and 120 is the last size before the upper limit cuts in.
    EXPECT_EQ(detail::button_extent(0, 64, 128), 64u);
    EXPECT_EQ(detail::button_extent(56, 64, 128), 64u);
    EXPECT_EQ(detail::button_extent(57, 64, 128), 65u);
    EXPECT_EQ(detail::button_extent(120, 64, 128), 128u);
    EXPECT_EQ(detail::button_extent(500, 64, 128), 128u);
    EXPECT_EQ(detail::button_extent(13, 24, 48), 24u);
    EXPECT_EQ(detail::button_extent(17, 24, 48), 25u);
    // Adding 8 in 32 bits would wrap to 7 and yield the minimum of 24 instead of the maximum.
    EXPECT_EQ(detail::button_extent(0xFFFFFFFFu, 24, 48), 48u);  // no wrap-around
}

TEST(DialogLayout, OneAbortButtonAMessageLineAndTheLogo) {
    // The widths straddle the minimum of 196: 36 + 40 + 120 is exactly 196, and 121 is the first
    // text to widen the dialog, to 197.
    for (unsigned int text_width : {10u, 120u, 121u, 400u}) {
        const dialog_layout l = detail::layout_dialog(1, 64, 24, 40, 38, text_width, 13, true);
        EXPECT_EQ(l.width, std::max(196u, 36 + 40 + text_width)) << text_width;
        // 12 pixels of margin in three places, the 38-pixel logo and the 24-pixel button. The logo
        // is taller than the 13-pixel text, so it sets the height.
        EXPECT_EQ(l.height, 98u);
        EXPECT_EQ(l.button_y, 62);
        EXPECT_EQ(l.logo_x, 12);
        EXPECT_EQ(l.logo_y, (98 - 12 - 24 - 38) / 2);
        EXPECT_EQ(l.text_x, 64);
        EXPECT_EQ(l.text_y, (98 - 12 - 24 - 13) / 2);
        // The single button is centred on the final width: at 196 it starts at 66, and at 476, for
        // the 400-pixel text, at 206.
        EXPECT_EQ(l.button_x[0], (int)(l.width - 64) / 2);
    }
}

TEST(DialogLayout, ThreeSmallButtons) {
    const dialog_layout l = detail::layout_dialog(3, 64, 24, 0, 0, 0, 0, false);
    // Three buttons of 64 with two gaps of 12 between them; a margin of 12 on each side then makes
    // the width 240.
    EXPECT_EQ(l.all_buttons_width, 216u);
    EXPECT_EQ(l.width, 240u);
    // With neither logo nor text, the sum 36 + 0 + 24 would give only 60, so 96 shows the minimum
    // height at work.
    EXPECT_EQ(l.height, 96u);
    EXPECT_EQ(l.button_x[0], 12);
    EXPECT_EQ(l.button_x[1], 12 + 76);
    EXPECT_EQ(l.button_x[2], 12 + 152);
    EXPECT_EQ(l.button_y, 96 - 12 - 24);
}

TEST(DialogLayout, WithoutAMessageTheLogoIsCentred) {
    const dialog_layout l = detail::layout_dialog(1, 64, 24, 40, 38, 0, 0, false);
    EXPECT_EQ(l.width, 196u);
    // (196 - 40) / 2, where a dialog with a message would put the logo at the left margin of 12.
    EXPECT_EQ(l.logo_x, 78);
    EXPECT_EQ(l.logo_y, (98 - 12 - 24 - 38) / 2);
}

TEST(DialogLayout, SixLargeButtonsAndATallMessage) {
    // Here the text, at 200 pixels, is taller than the logo and sets the height of 284. The text
    // then starts at 12, while the logo is centred beside it at (284 - 12 - 48 - 38) / 2 = 93.
    const dialog_layout l = detail::layout_dialog(6, 128, 48, 40, 38, 100, 200, true);
    EXPECT_EQ(l.all_buttons_width, 5u * 140 + 128);
    EXPECT_EQ(l.width, 24 + 5u * 140 + 128);
    EXPECT_EQ(l.height, 36u + 200 + 48);
    EXPECT_EQ(l.text_y, 0 + (int)(l.height - 12 - 48 - 200) / 2);
    EXPECT_EQ(l.logo_y, (int)(l.height - 12 - 48 - 38) / 2);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(l.button_x[b], 12 + b * 140) << b;
}

// ---- Input rules ----------------------------------------------------------------------------------

TEST(DialogKeys, TheKeyTable) {
    // One key press: the key, the selection before it (-1 for none) and the number of buttons,
    // then the expected new selection and whether the dialog ends.
    struct Case {
        unsigned int key;
        int selected;
        unsigned int n;
        int result;
        bool stop;
    };
    // Left from none steps back from -1 and wraps, giving 1 of 3 and 4 of 6; with one button n - 2
    // would be negative, and 0 is expected. Enter with nothing selected answers 0, and Escape
    // answers -1 whatever was selected.
    const Case cases[] = {
        {0xff09, -1, 3, 0, false},  // Tab from none selects the first
        {0xff09, 0, 2, 1, false},   {0xff09, 1, 2, 0, false},  // and wraps
        {0xff53, 2, 3, 0, false},   {0xff54, 0, 3, 1, false},  // Right, Down
        {0xff51, -1, 3, 1, false},  // Left from none: n - 2
        {0xff51, -1, 6, 4, false},  {0xff52, -1, 2, 0, false}, {0xff51, -1, 1, 0, false},
        {0xff51, 0, 3, 2, false},   {0xff52, 2, 3, 1, false},  // Left, Up step back and wrap
        {0xff0d, -1, 3, 0, true},   {0xff0d, 2, 3, 2, true},   // Enter
        {vexa::key::keypad_enter, -1, 3, 0, true}, {vexa::key::keypad_enter, 1, 3, 1, true},  // keypad Enter
        {0xff1b, 1, 3, -1, true},   {0xff1b, -1, 3, -1, true}, // Escape
        {'a', 1, 3, 1, false},      {0xffe1, -1, 3, -1, false}, // others are ignored
    };
    for (const Case& c : cases) {
        // Reset for each case, because the function reports through this reference and a true left
        // over from Enter would spoil the next check.
        bool stop = false;
        EXPECT_EQ(detail::dialog_key(c.key, c.selected, c.n, stop), c.result) << std::hex << c.key << " " << c.selected;
        EXPECT_EQ(stop, c.stop) << std::hex << c.key;
    }
}

TEST(DialogMouse, PressOverAButtonThenReleaseEndsWithIt) {
    const dialog_layout l = detail::layout_dialog(3, 64, 24, 0, 0, 0, 0, false);
    // Both values are passed by reference and carry the state of the dialog from one mouse event
    // to the next.
    int selected = -1, pressed = -1;
    bool refresh = false, stop = false;
    detail::dialog_mouse(l, true, l.button_x[2] + 3, l.button_y + 3, selected, pressed, refresh, stop);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(pressed, 2);
    EXPECT_TRUE(refresh);
    EXPECT_FALSE(stop);
    refresh = false;
    // The release is reported outside the window at (-1, -1). It still ends the dialog, because
    // what counts is the button held at that moment, and both indices keep naming the answer.
    detail::dialog_mouse(l, false, -1, -1, selected, pressed, refresh, stop);
    EXPECT_TRUE(stop);
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(selected, 2);
}

TEST(DialogMouse, ButtonEdgesAreInclusiveLeftAndTopOnly) {
    const dialog_layout l = detail::layout_dialog(2, 64, 24, 0, 0, 0, 0, false);
    struct Case {
        int x, y, pressed;
    };
    const int x1 = l.button_x[1], y = l.button_y;
    // For a 64 x 24 button the last pixels inside are at offsets 63 and 23. The point x1 - 1 falls
    // in the 12-pixel gap, so it must not count as the first button either.
    const Case cases[] = {{x1, y, 1},      {x1 + 63, y + 23, 1}, {x1 + 64, y, -1},
                          {x1, y + 24, -1}, {x1 - 1, y, -1},      {x1, y - 1, -1}};
    for (const Case& c : cases) {
        // Fresh state for each point, so a hit in one case cannot show up as a hit in the next.
        int selected = -1, pressed = -1;
        bool refresh = false, stop = false;
        detail::dialog_mouse(l, true, c.x, c.y, selected, pressed, refresh, stop);
        EXPECT_EQ(pressed, c.pressed) << c.x << "," << c.y;
    }
}

TEST(DialogMouse, DraggedOffEveryButtonAndReleasedKeepsTheSelection) {
    const dialog_layout l = detail::layout_dialog(3, 64, 24, 0, 0, 0, 0, false);
    int selected = -1, pressed = -1;
    bool refresh = false, stop = false;
    detail::dialog_mouse(l, true, l.button_x[0] + 5, l.button_y + 5, selected, pressed, refresh, stop);
    // Moving with the mouse button still down takes the press along to the second button.
    detail::dialog_mouse(l, true, l.button_x[1] + 5, l.button_y + 5, selected, pressed, refresh, stop);
    EXPECT_EQ(pressed, 1);
    refresh = false;
    // (2, 2) is above and to the left of the first button, so the press is dropped while the
    // selection stays where it was.
    detail::dialog_mouse(l, true, 2, 2, selected, pressed, refresh, stop);
    EXPECT_EQ(pressed, -1);
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(refresh);
    // Nothing is held any more, so this release does not end the dialog.
    detail::dialog_mouse(l, false, 2, 2, selected, pressed, refresh, stop);
    EXPECT_FALSE(stop);
    EXPECT_EQ(selected, 1);
    // Holding still off the buttons asks for no redraw.
    refresh = false;
    detail::dialog_mouse(l, true, 2, 2, selected, pressed, refresh, stop);
    EXPECT_FALSE(refresh);
}

// ---- Pictures -------------------------------------------------------------------------------------

TEST(DialogButtons, TemplatesFollowTheirDrawingRules) {
    // The smallest size, the next odd one and the largest. Odd sizes change the number of points
    // on an edge, and with it whether the next edge starts on a dot or a gap.
    for (const unsigned int bw : {64u, 65u, 128u})
        for (const unsigned int bh : {24u, 25u, 48u}) {
            Vexa<uchar> normal, selected, pressed;
            detail::draw_button_templates(bw, bh, normal, selected, pressed);
            const auto dots = focus_dots((int)bw, (int)bh);
            for (const Vexa<uchar>* t : {&normal, &selected, &pressed}) {
                // The sizes are asserted before any pixel is read, because the loops below index
                // up to bw and bh.
                ASSERT_EQ(t->width, bw);
                ASSERT_EQ(t->height, bh);
                ASSERT_EQ(t->dim, 3u);
            }
            for (int y = 0; y < (int)bh; ++y)
                for (int x = 0; x < (int)bw; ++x) {
                    ASSERT_EQ(rgb(normal, x, y), normal_pixel(x, y, (int)bw, (int)bh)) << bw << "x" << bh << " " << x << "," << y;
                    ASSERT_EQ(rgb(selected, x, y), selected_pixel(x, y, (int)bw, (int)bh, dots))
                        << bw << "x" << bh << " " << x << "," << y;
                    ASSERT_EQ(rgb(pressed, x, y), pressed_pixel(x, y, (int)bw, (int)bh, dots))
                        << bw << "x" << bh << " " << x << "," << y;
                }
        }
}

TEST(DialogButtons, TheFocusDotsRunOnAroundTheCorners) {
    // 64 x 24: the top edge has 56 points (dots on the even ones, ending on a gap at x = 59), so
    // the right edge starts on its corner again with a dot, not a gap.
    const auto dots = focus_dots(64, 24);
    EXPECT_TRUE(dots[4][4]);
    EXPECT_FALSE(dots[4][5]);
    EXPECT_TRUE(dots[4][58]);
    EXPECT_TRUE(dots[4][59]);  // inked as the first point of the right edge
    // Point 57 of the walk, hence a gap; the corner above it was point 55 and then point 56.
    EXPECT_FALSE(dots[5][59]);
    Vexa<uchar> normal, selected, pressed;
    detail::draw_button_templates(64, 24, normal, selected, pressed);
    // The same three points read from the drawn picture, which ties the expected pattern to the
    // real template.
    EXPECT_EQ(rgb(selected, 59, 4), black);
    EXPECT_EQ(rgb(selected, 59, 5), gray);
    EXPECT_EQ(rgb(selected, 59, 6), black);
}

TEST(DialogButtons, LabelsAreCentredAndShiftedWhenPressed) {
    const char* const labels[6] = {"OK", "Cancel", nullptr, nullptr, nullptr, nullptr};
    // No message and an empty logo: only the buttons matter here. The first null label ends the
    // list, which leaves two.
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>(nullptr, labels, Vexa<uchar>());
    ASSERT_EQ(d.layout.button_count, 2u);
    for (unsigned int b = 0; b < 2; ++b) {
        const Vexa<uchar> label = label_image(labels[b]);
        // With the padding of 8, a label of up to 56 leaves the button at its minimum width of 64.
        ASSERT_LE(label.width, 56u);
        const int bw = (int)d.layout.button_width, bh = (int)d.layout.button_height;
        EXPECT_EQ(bw, 64);
        EXPECT_EQ(bh, 24);
        const int dx = (bw - (int)label.width) / 2, dy = (bh - (int)label.height) / 2;
        for (int y = 0; y < (int)label.height; ++y)
            for (int x = 0; x < (int)label.width; ++x) {
                ASSERT_EQ(rgb(d.normal_buttons[b], dx + x, dy + y), rgb(label, x, y));
                ASSERT_EQ(rgb(d.selected_buttons[b], dx + x, dy + y), rgb(label, x, y));
                // The pressed look moves the label one pixel right and down. The whole label
                // rectangle is compared, its paper included, not just the ink.
                ASSERT_EQ(rgb(d.pressed_buttons[b], 1 + dx + x, 1 + dy + y), rgb(label, x, y));
            }
        // Outside the label each button is its template.
        Vexa<uchar> normal, selected, pressed;
        detail::draw_button_templates(64u, 24u, normal, selected, pressed);
        EXPECT_EQ(rgb(d.normal_buttons[b], 0, 0), rgb(normal, 0, 0));
        // (4, 4) is where the dotted frame starts, so it carries a dot.
        EXPECT_EQ(rgb(d.selected_buttons[b], 4, 4), black);
        EXPECT_EQ(rgb(d.pressed_buttons[b], 1, 1), gray2);
    }
}

TEST(DialogButtons, ALabelLargerThanEveryButtonStaysInsideItsFrame) {
    const std::string wide(60, 'W');
    const std::string tall = "A\nB\nC\nD\nE";
    for (const std::string& text : {wide, tall}) {
        const Vexa<uchar> label = label_image(text.c_str());
        // Guards the premise: if the label fitted the largest button, nothing would be cut and the
        // checks below would prove little.
        ASSERT_TRUE(label.width > 128 || label.height > 48) << label.width << "x" << label.height;
        const char* const labels[6] = {text.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr};
        const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>(nullptr, labels, Vexa<uchar>());
        const int bw = (int)d.layout.button_width, bh = (int)d.layout.button_height;
        // The same rule as button_extent, written out: width plus 8, held between 64 and 128. The
        // tall text is expected to follow it just as the wide one does.
        EXPECT_EQ(bw, label.width > 128 ? 128 : (int)label.width + 8 < 64 ? 64 : (int)label.width + 8);
        Vexa<uchar> normal, selected, pressed;
        detail::draw_button_templates((unsigned)bw, (unsigned)bh, normal, selected, pressed);
        ASSERT_EQ(d.normal_buttons[0].width, (unsigned)bw);
        ASSERT_EQ(d.normal_buttons[0].height, (unsigned)bh);
        // The bevel of every look is untouched: the cut label keeps three pixels clear.
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
                // Only the border is compared, since the label may cover the interior, focus dots
                // included. At a width of 128 the columns 3 to 124 are skipped.
                if (x >= 3 && x < bw - 3 && y >= 3 && y < bh - 3) continue;
                ASSERT_EQ(rgb(d.normal_buttons[0], x, y), rgb(normal, x, y)) << x << "," << y;
                ASSERT_EQ(rgb(d.selected_buttons[0], x, y), rgb(selected, x, y)) << x << "," << y;
                // The shift moves the free area by one, to columns 4 to 125 at a width of 128, so
                // column 125 may hold label pixels in this look only.
                if (x >= 4 && x < bw - 2 && y >= 4 && y < bh - 2) continue;  // the pressed label is shifted
                ASSERT_EQ(rgb(d.pressed_buttons[0], x, y), rgb(pressed, x, y)) << x << "," << y;
            }
        // The middle of the label is what shows: the cut is centred.
        const detail::dialog_layout& l = d.layout;
        (void)l;
        const Vexa<uchar> cut = detail::fit_label(label, (unsigned)bw, (unsigned)bh);
        // Half of what was cut off lies before the visible part; a dimension that was not cut
        // gives an offset of 0.
        const int ox = ((int)label.width - (int)cut.width) / 2, oy = ((int)label.height - (int)cut.height) / 2;
        for (int y = 0; y < (int)cut.height; ++y)
            for (int x = 0; x < (int)cut.width; ++x) ASSERT_EQ(rgb(cut, x, y), rgb(label, ox + x, oy + y));
    }
}

TEST(DialogCanvas, EdgesTextLogoAndButtonsInPlace) {
    const Vexa<uchar> logo = Vexa<uchar>::get_logo40x38();
    const char* const labels[6] = {"Abort", nullptr, nullptr, nullptr, nullptr, nullptr};
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>("Something failed.", labels, logo);
    const detail::dialog_layout& l = d.layout;
    const Vexa<uchar> text = label_image("Something failed.");
    ASSERT_EQ(l.height, 98u);
    // 76 is three margins of 12 plus the 40-pixel logo.
    ASSERT_EQ(l.width, std::max(196u, 76 + text.width));
    const int w = (int)l.width, h = (int)l.height;
    EXPECT_EQ(rgb(d.canvas, 0, 0), white);
    EXPECT_EQ(rgb(d.canvas, w - 2, 0), white);
    // The right edge wins over the white top edge at their shared corner.
    EXPECT_EQ(rgb(d.canvas, w - 1, 0), black);
    EXPECT_EQ(rgb(d.canvas, 0, h - 1), black);  // the bottom edge is drawn after the left one
    EXPECT_EQ(rgb(d.canvas, 0, h - 2), white);
    EXPECT_EQ(rgb(d.canvas, w - 1, h - 1), black);
    EXPECT_EQ(rgb(d.canvas, 1, 1), gray);
    // The logo's top is (98 - 12 - 24 - 38) / 2 = 12, the same as its left margin.
    for (int y = 0; y < 38; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(rgb(d.canvas, 12 + x, 12 + y), rgb(logo, x, y));
    for (int y = 0; y < (int)text.height; ++y)
        for (int x = 0; x < (int)text.width; ++x) ASSERT_EQ(rgb(d.canvas, 64 + x, l.text_y + y), rgb(text, x, y));
    // The canvas already holds the buttons in their normal look, at row 98 - 12 - 24 = 62.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(rgb(d.canvas, l.button_x[0] + x, 62 + y), rgb(d.normal_buttons[0], x, y));
    // A view shows the selected or pressed look in place of the normal one; the pressed one wins.
    EXPECT_TRUE(same_image(detail::dialog_view(d, -1, -1), d.canvas));
    // The normal look is white at this corner, so black can only come from the selected picture.
    EXPECT_EQ(rgb(detail::dialog_view(d, 0, -1), l.button_x[0], 62), black);
    EXPECT_EQ(rgb(detail::dialog_view(d, 0, -1), l.button_x[0] + 1, 63), white);
    // Button 0 is both selected and pressed here: dark gray instead of white one pixel in means
    // the pressed picture was drawn.
    EXPECT_EQ(rgb(detail::dialog_view(d, 0, 0), l.button_x[0] + 1, 63), gray2);
}

TEST(DialogCanvas, NoMessageMeansNoTextAndACentredLogo) {
    const Vexa<uchar> logo = Vexa<uchar>::get_logo40x38();
    const char* const labels[6] = {"OK", nullptr, "ignored after the first null", nullptr, nullptr, nullptr};
    // A null message and an empty one must lead to the same layout.
    for (const char* text : {(const char*)nullptr, ""}) {
        const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>(text, labels, logo);
        EXPECT_EQ(d.layout.button_count, 1u);
        EXPECT_EQ(d.layout.width, 196u);
        EXPECT_EQ(d.layout.logo_x, 78);
        for (int y = 0; y < 38; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(rgb(d.canvas, 78 + x, d.layout.logo_y + y), rgb(logo, x, y));
    }
}

TEST(DialogCanvas, AnEmptyLabelMakesABlankButton) {
    // An empty string is not a null pointer, so it does not end the list: the blank button is
    // counted and "Go" comes second.
    const char* const labels[6] = {"", "Go", nullptr, nullptr, nullptr, nullptr};
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>("x", labels, Vexa<uchar>());
    ASSERT_EQ(d.layout.button_count, 2u);
    Vexa<uchar> normal, selected, pressed;
    detail::draw_button_templates(64u, 24u, normal, selected, pressed);
    EXPECT_TRUE(same_image(d.normal_buttons[0], normal));
    EXPECT_TRUE(same_image(d.pressed_buttons[0], pressed));
}

TEST(Dialog, NoButtonsIsRefusedBeforeAnyWindowOpens) {
    // No server is reachable here: had the dialog tried to open its window first, a display
    // failure would be reported before the argument one.
    setenv("DISPLAY", ":64999", 1);
    // In this mode the exception's message is also written to stderr, which the test captures and
    // compares.
    ExceptionMode m(1);
    ::testing::internal::CaptureStderr();
    // The first label is null, so the count is zero even though two more labels follow it.
    EXPECT_THROW_MSG(vexa::dialog("t", "text", nullptr, "second", "third", nullptr, nullptr, nullptr,
                                  Vexa<uchar>::get_logo40x38(), false),
                     VexaArgumentException,
                     "vexa::dialog() : No buttons have been defined. At least one is necessary");
    // The whole output is compared, so a display error printed before or after this message would
    // fail the test.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\n# VexaArgumentException :\nvexa::dialog() : No buttons have been defined. At least one is necessary\n\n");
    EXPECT_EQ(detail::dialogs_open(), 0u);
}

// One label is enough to get past the button check, so the call goes on to open its window and
// fails there.
TEST(Dialog, AWindowThatCannotOpenRaisesTheDisplayFailure) {
    setenv("DISPLAY", ":64999", 1);
    ExceptionMode m(0);
    EXPECT_THROW_MSG(vexa::dialog("t", "text", "OK"), VexaDisplayException,
                     "VexaDisplay::_create_window() : Can't open X11 display");
    // The count of open dialogs must be back at zero after the exception, not only after a normal
    // return.
    EXPECT_EQ(detail::dialogs_open(), 0u);
}
