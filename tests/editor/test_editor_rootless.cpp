// The editor on a rootless server whose windows a Wayland compositor shows (Xwayland -rootless
// over a headless compositor, started by scripts/with_xwayland.sh), with no X window manager.
// Such a server maps a window without ever exposing it: the editor must not wait for an
// exposure that never comes. It must show its first frame at once and end normally when another
// client destroys its window. No pointer input is sent: XTEST pointer events bring that server
// down.
#include "editor_support.h"

#include <X11/extensions/Xcomposite.h>

using namespace editor_test;

namespace {

// How long the start may take at most: the editor waits for its window a bounded 1.5 s if the
// server never reports it shown (here it does at once), and the first frame follows.
constexpr int first_frame_deadline_ms = 3000;

// A pixel of what a window shows on a server where the window itself cannot be read (a rootless
// server refuses XGetImage on windows): through the Composite extension, from the window's
// pixmap, which includes the border. The window must have been redirected.
Rgb shown_pixel(Display* x, Window w, int px, int py) {
    const XWindowAttributes a = read_attributes(x, w);
    const Pixmap pixmap = XCompositeNameWindowPixmap(x, w);
    XSync(x, False);
    Rgb p = read_pixel(x, pixmap, px + a.border_width, py + a.border_width);
    XFreePixmap(x, pixmap);
    return p;
}

TEST(RootlessServerTest, TheFirstFrameShowsAtOnceAndADestroyedWindowEndsTheEditor) {
    // The window vanishes when it is destroyed: requests about it then fail and the polls go on.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr) << "no X server: run through scripts/with_xwayland.sh";
    int event_base = 0, error_base = 0;
    ASSERT_TRUE(XCompositeQueryExtension(x, &event_base, &error_base)) << "the server has no Composite extension";
    {
        EditorRun editor(x);
        const auto start = std::chrono::steady_clock::now();
        // The editor selects its input only once its window is created: a creation that waits
        // for an exposure never gets there.
        ASSERT_TRUE(editor.start({}, false));
        // Redirected, the window keeps its contents in a pixmap that can be read; the editor
        // paints every frame, so the pixmap soon shows one: the help screen's grey, from the
        // first pixel to the last.
        XCompositeRedirectWindow(x, editor.window(), CompositeRedirectAutomatic);
        EXPECT_TRUE(eventually([&] { return shown_pixel(x, editor.window(), 0, 0) == Rgb{100, 100, 100}; }))
            << "no frame: the window shows " << shown_pixel(x, editor.window(), 0, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(first_frame_deadline_ms));
        EXPECT_EQ(shown_pixel(x, editor.window(), 299, 299), (Rgb{100, 100, 100}));
        XDestroyWindow(x, editor.window());
        XSync(x, False);
        EXPECT_TRUE(editor.ends_with_status_zero());
        EXPECT_EQ(editor.standard_error(), "");
    }
    XCloseDisplay(x);
}

}  // namespace
