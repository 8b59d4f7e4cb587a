// Helpers shared by the tests that run against an X server (tests/display and tests/editor): a
// poll with a deadline, what the server holds for a window (attributes, pixels, position), real
// input through XTEST, and the shared-memory segments a process left behind. Each works on the
// test's own connection and waits until the server has handled the requests sent so far, so
// that what it reads or sends is ordered after everything the test did before.
#ifndef VEXA_TESTS_X_SUPPORT_H
#define VEXA_TESTS_X_SUPPORT_H

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// GoogleTest uses the name None, which Xlib defines as a macro, so it comes first.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace x_test {

// Polls a condition every `poll_ms` until it holds or `deadline_ms` has passed, and returns
// whether it held. What the server shows changes asynchronously, so the tests wait on it with
// a deadline instead of sleeping for a guessed while.
inline bool poll_until(const std::function<bool()>& condition, int deadline_ms, int poll_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
    return true;
}

// Reads from a descriptor until its end, until the byte `stop` (when not 0; it is not kept), or
// until `deadline_ms` has passed, whichever comes first: a program that never writes or never
// closes cannot hold the test.
inline std::string read_until(int fd, char stop, int deadline_ms) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return text;
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, (int)left.count());
        if (ready < 0) continue;
        if (ready == 0) return text;
        char c = 0;
        if (read(fd, &c, 1) != 1 || (stop && c == stop)) return text;
        text += c;
    }
}

// Waits up to `deadline_ms` for a child process to end; returns whether it did, with its wait
// status in `status`.
inline bool wait_for_exit(pid_t pid, int* status, int deadline_ms) {
    return poll_until([&] { return waitpid(pid, status, WNOHANG) == pid; }, deadline_ms, 2);
}

// The System V shared-memory segments that a process created and that still exist (attached or
// not), from the kernel's table.
inline std::vector<int> segments_of(pid_t pid) {
    std::vector<int> ids;
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        if (fields >> key >> id >> perms >> size >> cpid && cpid == (long)pid) ids.push_back((int)id);
    }
    return ids;
}

// A colour of a 24-bit TrueColor window.
struct Rgb {
    unsigned int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
    // Channel k: 0 red, 1 green, 2 blue.
    unsigned int operator[](int k) const { return k == 0 ? r : k == 1 ? g : b; }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& p) {
    return os << '(' << p.r << ',' << p.g << ',' << p.b << ')';
}

// The colour of a 24-bit TrueColor pixel value.
inline Rgb rgb_of(unsigned long p) {
    return {(unsigned int)(p >> 16) & 255, (unsigned int)(p >> 8) & 255, (unsigned int)p & 255};
}

// The attributes of window w (zeros if it is gone).
inline XWindowAttributes read_attributes(Display* x, Window w) {
    XWindowAttributes a;
    std::memset(&a, 0, sizeof(a));
    XSync(x, False);
    XGetWindowAttributes(x, w, &a);
    return a;
}

// The value of pixel (px, py) of window w as the server holds it, ~0 if it cannot be read.
inline unsigned long read_pixel_value(Display* x, Window w, int px, int py) {
    XSync(x, False);
    XImage* img = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!img) return ~0UL;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p;
}

// Pixel (px, py) of a 24-bit TrueColor window w; (999,999,999) if it cannot be read.
inline Rgb read_pixel(Display* x, Window w, int px, int py) {
    const unsigned long p = read_pixel_value(x, w, px, py);
    if (p == ~0UL) return {999, 999, 999};
    return rgb_of(p);
}

// Where point (px, py) of window w lies in root coordinates (px, py may lie outside the window).
inline void root_position(Display* x, Window w, int px, int py, int& rx, int& ry) {
    Window child;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), px, py, &rx, &ry, &child);
}

// Moves the real pointer to (px, py) of window w.
inline void point_at(Display* x, Window w, int px, int py) {
    int rx = 0, ry = 0;
    root_position(x, w, px, py, rx, ry);
    XTestFakeMotionEvent(x, DefaultScreen(x), rx, ry, 0);
    XSync(x, False);
}

// Presses (down) or releases a real pointer button, wherever the pointer is.
inline void press_button(Display* x, unsigned int number, bool down) {
    XTestFakeButtonEvent(x, number, down ? True : False, 0);
    XSync(x, False);
}

// Presses (down) or releases the real key of a keysym; false when no key of the keyboard
// map gives it.
inline bool press_key(Display* x, KeySym keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(x, keysym);
    if (!code) return false;
    XTestFakeKeyEvent(x, code, down ? True : False, 0);
    XSync(x, False);
    return true;
}

// Gives window w the keyboard focus (no window manager runs under a bare Xvfb to give it).
inline void focus(Display* x, Window w) {
    XSetInputFocus(x, w, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
}

}  // namespace x_test

#endif
