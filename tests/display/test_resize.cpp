// Resizing, showing and moving a display, and full-screen mode with its resolution switch and
// background window, against a real server. The full-screen fixture gives the server extra
// RandR sizes (Xvfb offers only its own).
#include "display_support.h"

#include <X11/extensions/Xrandr.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace display_test;

namespace {

unsigned int bytes_per_pixel() { return vexa_library::detail::bytes_per_pixel(X11attr().screen_bits); }

class ResizeTest : public DisplayTest {
  protected:
    void TearDown() override {
        display_.assign();
        DisplayTest::TearDown();
    }
    // The window's size as the server has it, once it equals the expected size.
    bool window_size_is(unsigned int w, unsigned int h) {
        return eventually([&] {
            const XWindowAttributes a = attributes(display_.window);
            return a.width == (int)w && a.height == (int)h;
        });
    }
    std::size_t buffer_bytes() const { return (std::size_t)display_.width * display_.height * bytes_per_pixel(); }

    VexaDisplay display_;
};

TEST_F(ResizeTest, PercentagesOfTheCurrentSize) {
    display_.assign(300, 300, "percent", 0, 3, false, false);
    display_.resize(-50, -50);
    EXPECT_EQ(display_.width, 150u);
    EXPECT_EQ(display_.height, 150u);
    EXPECT_EQ(display_.window_width, 150u);
    EXPECT_EQ(display_.window_height, 150u);
    EXPECT_TRUE(window_size_is(150, 150));
    ASSERT_NE(display_.image, nullptr);
    EXPECT_EQ(display_.image->width, 150);
    EXPECT_EQ(display_.image->height, 150);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(display_.image->data), display_.data);
    display_.resize(-200, -400);
    EXPECT_EQ(display_.width, 300u);
    EXPECT_EQ(display_.height, 600u);
    display_.resize(-100, -1000);  // 6000 rows clamp to the screen
    EXPECT_EQ(display_.width, 300u);
    EXPECT_EQ(display_.height, VexaDisplay::screen_dimy());
    display_.resize(-1, -1);  // 1 % of 300 is 3; of 3 it would be 0, which becomes 1
    EXPECT_EQ(display_.width, 3u);
    display_.resize(-1, -1);
    EXPECT_EQ(display_.width, 1u);
    EXPECT_EQ(display_.height, 1u);
    EXPECT_TRUE(window_size_is(1, 1));
}

TEST_F(ResizeTest, SharedMemoryFollowsTheNewBuffer) {
    display_.assign(64, 64, "shm resize", 0, 3, false, false);
    const bool shared = display_.shminfo != nullptr;
    display_.resize(128, 96);
    EXPECT_EQ(display_.shminfo != nullptr, shared);
    if (shared) {
        EXPECT_EQ(reinterpret_cast<unsigned char*>(display_.shminfo->shmaddr), display_.data);
        struct shmid_ds ds;
        ASSERT_EQ(shmctl(display_.shminfo->shmid, IPC_STAT, &ds), 0);
        EXPECT_NE(ds.shm_perm.mode & SHM_DEST, 0u);
        EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
        EXPECT_EQ(ds.shm_segsz, buffer_bytes());
        EXPECT_EQ(own_segments().size(), 1u);  // the old segment is gone
    }
    // The new buffer reaches the server.
    std::memset(display_.data, 0xFF, buffer_bytes());
    display_.paint(false);
    EXPECT_NE(window_pixel(display_.window, 127, 95), 0u);
}

TEST_F(ResizeTest, RedrawStretchesTheOldPictureAndNoRedrawIsBlack) {
    display_.assign(100, 100, "redraw", 0, 3, false, false);
    const unsigned int bytes = bytes_per_pixel();
    for (std::size_t i = 0; i < buffer_bytes(); ++i) display_.data[i] = (unsigned char)(i * 31 + 7);
    std::vector<unsigned char> old(display_.data, display_.data + buffer_bytes());
    display_.resize(200, 200, true);
    ASSERT_EQ(display_.width, 200u);
    unsigned int mismatches = 0;
    for (unsigned int y = 0; y < 200; ++y)
        for (unsigned int x = 0; x < 200; ++x)
            mismatches += std::memcmp(display_.data + ((std::size_t)y * 200 + x) * bytes,
                                      old.data() + ((std::size_t)(y / 2) * 100 + x / 2) * bytes, bytes) != 0;
    EXPECT_EQ(mismatches, 0u);
    display_.resize(150, 120, false);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < buffer_bytes(); ++i) nonzero += display_.data[i] != 0;
    EXPECT_EQ(nonzero, 0u);
}

TEST_F(ResizeTest, TakingOverAUserResize) {
    display_.assign(300, 300, "user resize", 0, 3, false, false);
    XResizeWindow(peer_, display_.window, 400, 350);
    XSync(peer_, 0);
    ASSERT_TRUE(eventually([&] { return (bool)display_.is_resized; }));
    ASSERT_EQ(display_.window_width, 400u);
    {
        // The event thread paints from the buffer on exposures: it is written under the lock.
        vexa_library::detail::display_lock lock(X11attr().connection);
        std::memset(display_.data, 0x55, buffer_bytes());
    }
    display_.resize((int)display_.window_width, (int)display_.window_height, false);
    EXPECT_FALSE(display_.is_resized);
    EXPECT_EQ(display_.width, 400u);
    EXPECT_EQ(display_.height, 350u);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < buffer_bytes(); ++i) nonzero += display_.data[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_TRUE(window_size_is(400, 350));
}

TEST_F(ResizeTest, WindowOnlyChangeKeepsTheBuffer) {
    display_.assign(300, 300, "window only", 0, 3, false, false);
    XResizeWindow(peer_, display_.window, 420, 330);
    XSync(peer_, 0);
    ASSERT_TRUE(eventually([&] { return display_.window_width == 420u; }));
    unsigned char* const data = display_.data;
    XImage* const image = display_.image;
    display_.resize(300, 300, true);
    EXPECT_EQ(display_.data, data);
    EXPECT_EQ(display_.image, image);
    EXPECT_EQ(display_.window_width, 300u);
    EXPECT_EQ(display_.window_height, 300u);
    EXPECT_FALSE(display_.is_resized);
    EXPECT_TRUE(window_size_is(300, 300));
}

// The program's resize reaches the server before resize() returns, so a user's resize made right
// afterwards is the last one the server sees: it wins and is reported, every time. Both kinds of
// resize are raced: with a new drawing area, and of the window alone.
TEST_F(ResizeTest, UserResizeRightAfterTheProgramsWins) {
    display_.assign(300, 300, "race", 0, 3, false, false);
    for (int round = 0; round < 50; ++round) {
        const unsigned int mine = 200 + (unsigned int)round, theirs = 500 + (unsigned int)round;
        if (round % 2) display_.resize((int)mine, (int)mine - 50, false);
        else display_.resize((int)display_.width, (int)display_.height, false);  // the window alone
        const unsigned int asked_w = display_.window_width, asked_h = display_.window_height;
        ASSERT_FALSE(display_.is_resized);
        XResizeWindow(peer_, display_.window, theirs, theirs - 100);
        XSync(peer_, 0);
        ASSERT_TRUE(eventually([&] {
            return display_.is_resized && display_.window_width == theirs && display_.window_height == theirs - 100;
        })) << "round " << round << ": the program asked for " << asked_w << "x" << asked_h << ", the user for "
            << theirs << "x" << theirs - 100 << "; reported " << display_.window_width << "x"
            << display_.window_height;
        // Several passes of the event thread later, nothing older has undone it.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const XWindowAttributes a = attributes(display_.window);
        EXPECT_EQ(a.width, (int)theirs) << "round " << round;
        EXPECT_EQ(a.height, (int)theirs - 100) << "round " << round;
        EXPECT_EQ(display_.window_width, theirs) << "round " << round;
    }
}

// The same for a move: the user's position, given right after the program's, wins.
TEST_F(ResizeTest, UserMoveRightAfterTheProgramsWins) {
    display_.assign(100, 100, "race", 0, 3, false, false);
    for (int round = 0; round < 50; ++round) {
        const int mine = 10 + round, theirs = 300 + round;
        display_.move(mine, mine);
        ASSERT_FALSE(display_.is_moved);
        XMoveWindow(peer_, display_.window, theirs, theirs + 10);
        XSync(peer_, 0);
        ASSERT_TRUE(eventually([&] {
            return display_.is_moved && display_.window_x == theirs && display_.window_y == theirs + 10;
        })) << "round " << round << ": reported " << display_.window_x << "," << display_.window_y;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const XWindowAttributes a = attributes(display_.window);
        EXPECT_EQ(a.x, theirs) << "round " << round;
        EXPECT_EQ(a.y, theirs + 10) << "round " << round;
    }
}

TEST_F(ResizeTest, SameSizeDoesNothing) {
    display_.assign(120, 80, "same", 0, 3, false, false);
    unsigned char* const data = display_.data;
    display_.is_resized = true;  // left alone when nothing is to be done
    display_.resize(120, 80, true);
    display_.resize(-100, -100, true);
    EXPECT_EQ(display_.data, data);
    EXPECT_TRUE(display_.is_resized);
}

TEST_F(ResizeTest, EmptyDisplayOpensOrStaysEmpty) {
    display_.resize(-50, 10);
    EXPECT_TRUE(display_.is_empty());
    display_.resize(10, -50);
    EXPECT_TRUE(display_.is_empty());
    display_.resize(200, 100);
    ASSERT_FALSE(display_.is_empty());
    EXPECT_EQ(display_.width, 200u);
    EXPECT_EQ(display_.height, 100u);
    EXPECT_EQ(display_.normalization, 3u);
    EXPECT_EQ(display_.events, 3u);
    EXPECT_FALSE(display_.is_closed);
    EXPECT_FALSE(display_.is_fullscreen);
}

TEST_F(ResizeTest, ZeroSizeDestroys) {
    const int sizes[2][2] = {{0, 10}, {10, 0}};
    for (const auto& size : sizes) {
        display_.assign(50, 50, "zero", 0, 3, false, false);
        const Window w = display_.window;
        display_.resize(size[0], size[1]);
        EXPECT_TRUE(display_.is_empty());
        EXPECT_EQ(display_.window, 0u);
        EXPECT_FALSE(exists(w));
    }
}

TEST_F(ResizeTest, ShowIgnoresShownAndEmptyDisplays) {
    display_.show();
    EXPECT_TRUE(display_.is_empty());
    display_.assign(40, 40, "shown", 0, 3, false, false);
    const int x = display_.window_x;
    display_.show();
    EXPECT_FALSE(display_.is_closed);
    EXPECT_EQ(display_.window_x, x);
}

TEST_F(ResizeTest, ShowMapsAClosedDisplay) {
    display_.assign(40, 40, "hidden", 0, 3, false, true);
    ASSERT_EQ(attributes(display_.window).map_state, IsUnmapped);
    display_.show();
    EXPECT_FALSE(display_.is_closed);
    const XWindowAttributes a = attributes(display_.window);
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(display_.window_x, a.x);
    EXPECT_EQ(display_.window_y, a.y);
}

TEST_F(ResizeTest, MoveShowsAWindowClosedByTheWindowManager) {
    display_.assign(60, 60, "moved", 0, 3, false, false);
    request_close(display_.window);
    ASSERT_TRUE(eventually([&] { return (bool)display_.is_closed; }));
    display_.move(10, 20);
    EXPECT_FALSE(display_.is_closed);
    EXPECT_FALSE(display_.is_moved);
    EXPECT_EQ(display_.window_x, 10);
    EXPECT_EQ(display_.window_y, 20);
    EXPECT_TRUE(eventually([&] {
        const XWindowAttributes a = attributes(display_.window);
        return a.map_state == IsViewable && a.x == 10 && a.y == 20;
    }));
    // The server's configure event for the move reports what move() recorded: no is_moved.
    point_at(display_.window, 5, 5);
    ASSERT_TRUE(eventually([&] { return display_.mouse_x == 5; }));
    EXPECT_FALSE(display_.is_moved);
    VexaDisplay empty;
    empty.move(3, 4);
    EXPECT_TRUE(empty.is_empty());
}

// ---- Full screen ----------------------------------------------------------------------------

class FullScreenTest : public ResizeTest {
  protected:
    // Asked through the core protocol: libXrandr's own query leaks its record of a server
    // without the extension when the connection is closed.
    static bool has_randr(Display* connection) {
        int opcode = 0, event_base = 0, error_base = 0;
        return XQueryExtension(connection, "RANDR", &opcode, &event_base, &error_base) != 0;
    }
    // Notes an X error of the fixture's own connection (a server may refuse new modes, Xephyr
    // and Xvnc with BadName); errors of other connections go to the handler in force before.
    static int note_refusal(Display* connection, XErrorEvent* error) {
        if (connection != modes_) return previous_handler_ ? previous_handler_(connection, error) : 0;
        if (!refusal_) refusal_ = error->error_code;
        return 0;
    }
    // Adds 1024x768 and 800x600 to the server's single size, once per process, on a connection
    // kept open for all the tests (the library reads the size table once per process). A server
    // that refuses is noted, and the tests that need the sizes skip.
    static void SetUpTestSuite() {
        modes_ = XOpenDisplay(nullptr);
        if (!modes_) return;
        if (!has_randr(modes_)) return;
        skip_reason_ = "the server offers RandR without sizes to add modes to";
        const Window root = DefaultRootWindow(modes_);
        XRRScreenResources* resources = XRRGetScreenResources(modes_, root);
        if (!resources || resources->noutput < 1) {
            if (resources) XRRFreeScreenResources(resources);
            return;
        }
        XSync(modes_, 0);
        refusal_ = 0;
        previous_handler_ = XSetErrorHandler(note_refusal);
        const int sizes[2][2] = {{1024, 768}, {800, 600}};
        for (const auto& s : sizes) {
            char name[32];
            std::snprintf(name, sizeof(name), "%dx%d", s[0], s[1]);
            XRRModeInfo mode;
            std::memset(&mode, 0, sizeof(mode));
            mode.width = (unsigned int)s[0];
            mode.height = (unsigned int)s[1];
            mode.hTotal = mode.width;
            mode.vTotal = mode.height;
            mode.dotClock = (unsigned long)mode.width * mode.height * 60;
            mode.name = name;
            mode.nameLength = (unsigned int)std::strlen(name);
            const RRMode id = XRRCreateMode(modes_, root, &mode);
            XRRAddOutputMode(modes_, resources->outputs[0], id);
        }
        XRRFreeScreenResources(resources);
        XSync(modes_, 0);
        XSetErrorHandler(previous_handler_);
        if (refusal_) {
            char text[128];
            XGetErrorText(modes_, refusal_, text, sizeof(text));
            skip_reason_ = std::string("the server refused to add RandR modes (") + text + ")";
            return;
        }
        randr_ = true;
    }
    static void TearDownTestSuite() {
        if (modes_) XCloseDisplay(modes_);
        modes_ = nullptr;
    }
    // The size index the server has in force.
    int current_size_index() { return screen_size_index(peer_, root_); }

    // Puts the screen at size index `index` of the server's table from the test's own connection;
    // returns whether the server reports it done.
    bool switch_screen_to(int index) {
        XRRScreenConfiguration* config = XRRGetScreenInfo(peer_, root_);
        if (!config) return false;
        Rotation rotation = 0;
        XRRConfigCurrentConfiguration(config, &rotation);
        XRRSetScreenConfig(peer_, config, root_, index, rotation, CurrentTime);
        XRRFreeScreenConfigInfo(config);
        XSync(peer_, 0);
        return current_size_index() == index;
    }

    static Display* modes_;
    static bool randr_;
    static int refusal_;
    static XErrorHandler previous_handler_;
    static std::string skip_reason_;
};
Display* FullScreenTest::modes_ = nullptr;
bool FullScreenTest::randr_ = false;
int FullScreenTest::refusal_ = 0;
XErrorHandler FullScreenTest::previous_handler_ = nullptr;
std::string FullScreenTest::skip_reason_ = "the server offers no RandR";

TEST_F(FullScreenTest, SmallWindowSwitchesToTheSmallestSizeThatHoldsIt) {
    if (!randr_) GTEST_SKIP() << skip_reason_;
    display_.assign(900, 700, "full", 0, 3, true, false);
    const X11State& x = X11attr();
    ASSERT_NE(x.resolutions, nullptr);
    ASSERT_EQ(x.resolution_count, 3u);
    ASSERT_NE(x.current_resolution, 0u);
    EXPECT_EQ(x.resolutions[x.current_resolution].width, 1024);
    EXPECT_EQ(x.resolutions[x.current_resolution].height, 768);
    EXPECT_EQ(VexaDisplay::screen_dimx(), 1024u);
    EXPECT_EQ(VexaDisplay::screen_dimy(), 768u);
    EXPECT_EQ(current_size_index(), (int)x.current_resolution);
    EXPECT_TRUE(display_.is_fullscreen);
    ASSERT_NE(display_.background_window, 0u);
    const XWindowAttributes back = attributes(display_.background_window);
    EXPECT_EQ(back.map_state, IsViewable);
    EXPECT_TRUE(back.override_redirect);
    EXPECT_EQ(back.width, 1024);
    EXPECT_EQ(back.height, 768);
    EXPECT_EQ(window_pixel(display_.background_window, 5, 5), 0u);
    const XWindowAttributes a = attributes(display_.window);
    EXPECT_TRUE(a.override_redirect);
    EXPECT_EQ(a.border_width, 0);
    EXPECT_EQ(a.x, (1024 - 900) / 2);
    EXPECT_EQ(a.y, (768 - 700) / 2);
    EXPECT_EQ(a.map_state, IsViewable);

    // The keyboard is grabbed, and the repaint gives the window the focus.
    EXPECT_EQ(XGrabKeyboard(peer_, root_, 1, GrabModeAsync, GrabModeAsync, CurrentTime), AlreadyGrabbed);
    EXPECT_TRUE(eventually([&] {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(peer_, &focused, &revert);
        return focused == display_.window;
    }));

    // Resizing keeps it centred on the switched screen.
    display_.resize(600, 500, true);
    EXPECT_TRUE(eventually([&] {
        const XWindowAttributes b = attributes(display_.window);
        return b.x == (1024 - 600) / 2 && b.y == (768 - 500) / 2 && b.width == 600;
    }));

    const Window background = display_.background_window;
    display_.assign();
    EXPECT_EQ(x.current_resolution, 0u);
    EXPECT_EQ(current_size_index(), 0);
    EXPECT_EQ(VexaDisplay::screen_dimx(), 1280u);
    EXPECT_FALSE(exists(background));
    EXPECT_EQ(XGrabKeyboard(peer_, root_, 1, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    XUngrabKeyboard(peer_, CurrentTime);
    XSync(peer_, 0);
}

// Full screen starts from the size in force, whichever index of the table that is, and destroying
// the display puts the screen back at that size, not at the first of the table; a window that the
// size in force fits exactly switches nothing. Where the server has a size that another one fits
// in, the test first puts the screen at such a size other than the first (and back at the end).
TEST_F(FullScreenTest, EndingFullScreenRestoresTheSizeInForceWhenItBegan) {
    if (!has_randr(peer_)) GTEST_SKIP() << "the server offers no RandR";
    int n = 0;
    const XRRScreenSize* table = XRRSizes(peer_, DefaultScreen(peer_), &n);
    const std::vector<XRRScreenSize> sizes(table, table + std::max(n, 0));
    // Entry j is another size, which fits in entry k.
    auto fits_in = [&](int j, int k) {
        return sizes[j].width <= sizes[k].width && sizes[j].height <= sizes[k].height &&
               (sizes[j].width != sizes[k].width || sizes[j].height != sizes[k].height);
    };
    // The largest size other than the first that fits in entry k, or -1.
    auto largest_in = [&](int k) {
        int best = -1;
        for (int j = 1; j < n; ++j)
            if (fits_in(j, k) && (best < 0 || sizes[j].width * sizes[j].height > sizes[best].width * sizes[best].height))
                best = j;
        return best;
    };
    const int first = current_size_index();
    int start = first > 0 && largest_in(first) >= 0 ? first : -1;
    for (int k = 1; k < n && start < 0; ++k)
        if (largest_in(k) >= 0) start = k;
    if (start < 0) GTEST_SKIP() << "no size of the server's table fits in another one but the first";
    if (start != first && !switch_screen_to(start)) GTEST_SKIP() << "the server does not switch to size " << start;
    const XRRScreenSize& from = sizes[(std::size_t)start];
    const XRRScreenSize& smaller = sizes[(std::size_t)largest_in(start)];
    struct Case {
        const char* what;
        int width, height;
        bool switches;
    };
    const Case cases[] = {{"a smaller size holds the window", smaller.width, smaller.height, true},
                          {"the size in force fits the window", from.width, from.height, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        display_.assign((unsigned int)c.width, (unsigned int)c.height, "from where it was", 0, 3, true, false);
        const int during = current_size_index();
        ASSERT_GE(during, 0);
        EXPECT_EQ(during != start, c.switches) << "the server is at size " << during;
        EXPECT_EQ(X11attr().current_resolution, c.switches ? (unsigned int)during : 0u);
        if (c.switches) {
            EXPECT_EQ(sizes[(std::size_t)during].width, c.width);
            EXPECT_EQ(sizes[(std::size_t)during].height, c.height);
            EXPECT_EQ(VexaDisplay::screen_dimx(), (unsigned int)c.width);
        }
        display_.assign();
        EXPECT_EQ(current_size_index(), start) << "the screen is not back at the size it had";
        EXPECT_EQ(X11attr().current_resolution, 0u);
    }
    if (start != first) {
        EXPECT_TRUE(switch_screen_to(first));
    }
}

TEST_F(FullScreenTest, ScreenSizedWindowNeedsNoSwitchAndNoBackground) {
    if (!randr_) GTEST_SKIP() << skip_reason_;
    const std::size_t before = top_level_windows().size();
    display_.assign(1280, 1024, "whole screen", 0, 3, true, false);
    EXPECT_EQ(X11attr().current_resolution, 0u);
    EXPECT_EQ(display_.background_window, 0u);
    EXPECT_EQ(top_level_windows().size(), before + 1);
    EXPECT_EQ(current_size_index(), 0);
    const XWindowAttributes a = attributes(display_.window);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
}

TEST_F(FullScreenTest, WithoutRandRItWarnsAndCoversTheScreen) {
    if (has_randr(peer_)) GTEST_SKIP() << "the server offers RandR";
    ExceptionMode console(1);
    testing::internal::CaptureStderr();
    display_.assign(640, 480, "no randr", 0, 3, true, false);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("\n<Vexa Warning> VexaDisplay::_create_window() : Xrandr extension is not supported by the "
                        "X server.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(X11attr().resolutions, nullptr);
    ASSERT_NE(display_.background_window, 0u);
    const XWindowAttributes back = attributes(display_.background_window);
    EXPECT_EQ(back.width, DisplayWidth(peer_, DefaultScreen(peer_)));
    EXPECT_EQ(back.map_state, IsViewable);
    const XWindowAttributes a = attributes(display_.window);
    EXPECT_EQ(a.x, (DisplayWidth(peer_, DefaultScreen(peer_)) - 640) / 2);
}

TEST_F(FullScreenTest, ClosedFullScreenDisplayPreparesTheScreenWhenShown) {
    display_.assign(800, 600, "later", 0, 3, true, true);
    EXPECT_EQ(display_.background_window, 0u);
    EXPECT_EQ(X11attr().current_resolution, 0u);
    {
        ExceptionMode quiet(0);
        display_.show();
    }
    EXPECT_FALSE(display_.is_closed);
    ASSERT_EQ(attributes(display_.window).map_state, IsViewable);
    // With the added sizes the screen switches to 800x600, which the window fills. A server with
    // sizes of its own may switch to one of them, and without RandR nothing switches; a screen
    // the window does not fill gets the background.
    const bool fills = VexaDisplay::screen_dimx() == 800u && VexaDisplay::screen_dimy() == 600u;
    if (randr_) {
        EXPECT_NE(X11attr().current_resolution, 0u);
        EXPECT_TRUE(fills);
    }
    EXPECT_EQ(display_.background_window != 0u, !fills);
    // A close request keeps the background tracked; showing again reuses it.
    request_close(display_.window);
    ASSERT_TRUE(eventually([&] { return (bool)display_.is_closed; }));
    const Window background = display_.background_window;
    display_.show();
    EXPECT_EQ(display_.background_window, background);
    display_.assign();
    EXPECT_EQ(X11attr().current_resolution, 0u);
    if (background) {
        EXPECT_FALSE(exists(background));
    }
}

}  // namespace
