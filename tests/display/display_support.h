// Helpers of the display tests: a connection of the test's own to examine windows and to send
// real input, polling with a deadline, read-back of window pixels and the check that no
// shared-memory segment of the process is left behind.
#ifndef VEXA_TESTS_DISPLAY_SUPPORT_H
#define VEXA_TESTS_DISPLAY_SUPPORT_H

#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// XTest's header uses Xlib's Bool and Status, which the library's header drops, so it comes
// before the library; GoogleTest uses the name None, which Xlib defines, so it comes first.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "x_support.h"

#include "support.h"

namespace display_test {

using vexa_library::VexaDisplay;
using vexa_library::X11State;
using vexa_library::vexa::X11attr;

// Polls a condition every millisecond until it holds or the deadline passes.
inline bool eventually(const std::function<bool()>& condition, int deadline_ms = 5000) {
    return x_test::poll_until(condition, deadline_ms, 1);
}

// The shared-memory segments created by this process that still exist (attached or not).
inline std::vector<int> own_segments() { return x_test::segments_of(getpid()); }

// Whether the server offers MIT-SHM to the library (asked on the library's own connection).
inline bool server_has_shm(Display* connection) { return XShmQueryExtension(connection) != 0; }

// A connection of the test's own; every test leaves no segment of the process behind.
class DisplayTest : public QuietTest {
  protected:
    void SetUp() override {
        peer_ = XOpenDisplay(nullptr);
        ASSERT_NE(peer_, nullptr) << "no X server: run through scripts/with_xvfb.sh";
        root_ = DefaultRootWindow(peer_);
    }
    void TearDown() override {
        if (peer_) XCloseDisplay(peer_);
        EXPECT_TRUE(own_segments().empty()) << "a shared-memory segment of the process remains";
    }

    // The window's attributes as the server reports them to the test's connection.
    XWindowAttributes attributes(Window w) {
        XWindowAttributes a;
        std::memset(&a, 0, sizeof(a));
        XSync(peer_, 0);
        XGetWindowAttributes(peer_, w, &a);
        return a;
    }
    // The window's origin (inside its border) in root coordinates.
    void origin(Window w, int& x, int& y) {
        Window child;
        XTranslateCoordinates(peer_, w, root_, 0, 0, &x, &y, &child);
    }
    // Moves the real pointer to (x, y) of the window's drawing area.
    void point_at(Window w, int x, int y) {
        int ox = 0, oy = 0;
        origin(w, ox, oy);
        XTestFakeMotionEvent(peer_, DefaultScreen(peer_), ox + x, oy + y, 0);
        XSync(peer_, 0);
    }
    // Presses or releases a real pointer button.
    void press_button(unsigned int number, bool down) {
        XTestFakeButtonEvent(peer_, number, down ? 1 : 0, 0);
        XSync(peer_, 0);
    }
    // Presses or releases a real key given by its keysym.
    void press_key(KeySym keysym, bool down) {
        const KeyCode code = XKeysymToKeycode(peer_, keysym);
        ASSERT_NE(code, 0);
        XTestFakeKeyEvent(peer_, code, down ? 1 : 0, 0);
        XSync(peer_, 0);
    }
    // Gives a window the keyboard focus (no window manager runs under Xvfb).
    void focus(Window w) {
        XSetInputFocus(peer_, w, RevertToPointerRoot, 0);
        XSync(peer_, 0);
    }
    // Sends the close request a window manager sends: WM_PROTOCOLS with WM_DELETE_WINDOW.
    void request_close(Window w) {
        XEvent e;
        std::memset(&e, 0, sizeof(e));
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", 0);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(peer_, "WM_DELETE_WINDOW", 0);
        e.xclient.data.l[1] = 0;
        XSendEvent(peer_, w, 0, 0, &e);
        XSync(peer_, 0);
    }
    // One pixel of the window as the server holds it.
    unsigned long window_pixel(Window w, int x, int y) {
        XSync(peer_, 0);
        XImage* img = XGetImage(peer_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return ~0UL;
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return p;
    }
    // The children of the root window, in stacking order.
    std::vector<Window> top_level_windows() {
        Window root_return, parent;
        Window* children = nullptr;
        unsigned int n = 0;
        std::vector<Window> list;
        XSync(peer_, 0);
        if (XQueryTree(peer_, root_, &root_return, &parent, &children, &n)) {
            list.assign(children, children + n);
            if (children) XFree(children);
        }
        return list;
    }
    bool exists(Window w) {
        for (Window c : top_level_windows())
            if (c == w) return true;
        return false;
    }

    Display* peer_ = nullptr;
    Window root_ = 0;
};

}  // namespace display_test

#endif
