// The display on a rootless server whose windows a Wayland compositor shows (Xwayland -rootless
// over a headless compositor, started by scripts/with_xwayland.sh). Such a server offers XRandR
// sizes and answers a switch as done, yet keeps the screen as it was: full screen must go by
// what the server then reports in force, not by its answer.
#include "display_support.h"

#include <X11/extensions/Xrandr.h>

#include <vector>

using namespace display_test;

namespace {

class RootlessTest : public DisplayTest {
  protected:
    void TearDown() override {
        display_.assign();
        DisplayTest::TearDown();
    }
    // The size index the server has in force.
    int current_size_index() { return screen_size_index(peer_, root_); }

    VexaDisplay display_;
};

// A full-screen display smaller than the screen: the server keeps its size, so no switch is in
// force, the library reports the screen's own size, and the black background covers it around
// the centred window.
TEST_F(RootlessTest, AFullScreenSwitchThatTheServerDoesNotMakeIsNone) {
    int opcode = 0, event_base = 0, error_base = 0;
    if (!XQueryExtension(peer_, "RANDR", &opcode, &event_base, &error_base)) GTEST_SKIP() << "no RandR";
    int n = 0;
    const XRRScreenSize* table = XRRSizes(peer_, DefaultScreen(peer_), &n);
    const std::vector<XRRScreenSize> sizes(table, table + (n > 0 ? n : 0));
    const int start = current_size_index();
    ASSERT_GE(start, 0);
    ASSERT_LT(start, n);
    const int screen_width = DisplayWidth(peer_, DefaultScreen(peer_)), screen_height = DisplayHeight(peer_, DefaultScreen(peer_));
    // The largest size of the table smaller than the screen in both directions: the one the
    // library asks the server for.
    int smaller = -1;
    for (int i = 0; i < n; ++i)
        if (sizes[i].width < screen_width && sizes[i].height < screen_height &&
            (smaller < 0 || sizes[i].width * sizes[i].height > sizes[smaller].width * sizes[smaller].height))
            smaller = i;
    ASSERT_GE(smaller, 0) << "the server offers no size smaller than its screen";
    const unsigned int w = (unsigned int)sizes[smaller].width, h = (unsigned int)sizes[smaller].height;

    display_.assign(w, h, "rootless full screen", 0, 3, true, false);
    if (current_size_index() != start) GTEST_SKIP() << "this server switches its size";
    EXPECT_EQ(X11attr().current_resolution, 0u) << "a switch the server did not make is taken as in force";
    EXPECT_EQ(VexaDisplay::screen_dimx(), (unsigned int)screen_width);
    EXPECT_EQ(VexaDisplay::screen_dimy(), (unsigned int)screen_height);
    ASSERT_NE(display_.background_window, 0u) << "no background around the window";
    const XWindowAttributes back = attributes(display_.background_window);
    EXPECT_EQ(back.width, screen_width);
    EXPECT_EQ(back.height, screen_height);
    const XWindowAttributes a = attributes(display_.window);
    EXPECT_EQ(a.x, (screen_width - (int)w) / 2);
    EXPECT_EQ(a.y, (screen_height - (int)h) / 2);
    display_.assign();
    EXPECT_EQ(current_size_index(), start);
}

}  // namespace
