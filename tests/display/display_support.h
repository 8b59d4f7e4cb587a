// Helpers of the display tests: a fixture with a connection of the test's own to examine windows
// and to send real input (through the X helpers of x_support.h), polling with a deadline, and the
// check that no shared-memory segment of the process is left behind.
#ifndef VEXA_TESTS_DISPLAY_SUPPORT_H
#define VEXA_TESTS_DISPLAY_SUPPORT_H

#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// XTest's header (in x_support.h) uses Xlib's Bool and Status, which the library's header drops,
// so it comes before the library.
#include "x_support.h"

#include <X11/extensions/Xrandr.h>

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

// The XRandR size index the server has in force, asked on a fresh configuration of the
// connection `x` (-1 when it cannot be read).
inline int screen_size_index(Display* x, Window root) {
    XRRScreenConfiguration* config = XRRGetScreenInfo(x, root);
    Rotation rotation;
    const int index = config ? XRRConfigCurrentConfiguration(config, &rotation) : -1;
    if (config) XRRFreeScreenConfigInfo(config);
    return index;
}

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
    XWindowAttributes attributes(Window w) { return x_test::read_attributes(peer_, w); }
    // The window's origin (inside its border) in root coordinates.
    void origin(Window w, int& x, int& y) { x_test::root_position(peer_, w, 0, 0, x, y); }
    // Moves the real pointer to (x, y) of the window's drawing area.
    void point_at(Window w, int x, int y) { x_test::point_at(peer_, w, x, y); }
    // Presses or releases a real pointer button.
    void press_button(unsigned int number, bool down) { x_test::press_button(peer_, number, down); }
    // Presses or releases a real key given by its keysym.
    void press_key(KeySym keysym, bool down) { ASSERT_TRUE(x_test::press_key(peer_, keysym, down)); }
    // Gives a window the keyboard focus (no window manager runs under Xvfb).
    void focus(Window w) { x_test::focus(peer_, w); }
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
    // One pixel of the window as the server holds it (~0 if it cannot be read).
    unsigned long window_pixel(Window w, int x, int y) { return x_test::read_pixel_value(peer_, w, x, y); }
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
