// The Blobs Editor on a desktop: the real program under a real window manager (openbox, started
// on the test's server by `with_xvfb.sh --wm`), which reparents the window into a frame, resizes
// and closes it on request. The input is real (XTEST) and what the window shows is read back from
// the server. Also here: the window's identity for managers and taskbars, the start without an X
// server, and a soak of random input ending with Escape.
#include "editor_support.h"
#include "../sanitizers.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

using namespace editor_test;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Atoms of the window manager protocols, on the test's connection.
Atom atom(Display* x, const char* name) { return XInternAtom(x, name, False); }

// Sends a request to the window manager about a window, as pagers and taskbars do: a client
// message to the root window.
void send_to_manager(Display* x, Window w, const char* message, const long (&data)[5]) {
    XEvent e;
    std::memset(&e, 0, sizeof(e));
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(x, message);
    e.xclient.format = 32;
    for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = data[i];
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(x, False);
}

// The four numbers of a CARDINAL[4] property (left, right, top, bottom for _NET_FRAME_EXTENTS),
// or an empty vector.
std::vector<long> cardinals(Display* x, Window w, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(x, w, atom(x, property), 0, 16, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data && format == 32) {
        const long* v = reinterpret_cast<const long*>(data);
        values.assign(v, v + n);
    }
    if (data) XFree(data);
    return values;
}

// The test's view of the editor's window: its connection, with reads and real input (XTEST).
struct Client {
    Display* x = nullptr;
    Window window = 0;

    XWindowAttributes attributes() { return read_attributes(x, window); }
    // The window's parent: the root without a window manager, a frame with one.
    Window parent() { return parent_of(window); }
    Window parent_of(Window w) {
        Window root_return, parent_return = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(x, w, &root_return, &parent_return, &children, &n) && children) XFree(children);
        return parent_return;
    }
    // A pixel of the window as the server holds it (24-bit TrueColor).
    Rgb pixel(int px, int py) { return read_pixel(x, window, px, py); }
    // Whether a blob's body covers (px, py): every blob colour has a channel of 255 there, which
    // the background (254 at most) and the help screen's grey do not have, and it is not the
    // white of the help screen's letters.
    bool shows_blob(int px, int py) {
        const Rgb c = pixel(px, py);
        return (c.r == 255 || c.g == 255 || c.b == 255) && c != (Rgb{255, 255, 255});
    }
    // Moves the real pointer to (px, py) of the window (which may lie outside it).
    void point_at(int px, int py) { x_test::point_at(x, window, px, py); }
    void button(unsigned int number, bool down) { x_test::press_button(x, number, down); }
    // Presses a button and keeps it down for a while before releasing it.
    void click(unsigned int number, int hold_ms = 80) {
        button(number, true);
        sleep_ms(hold_ms);
        button(number, false);
    }
    // Gives the window the keyboard focus, then presses a key and releases it after hold_ms.
    void key(KeySym keysym, int hold_ms) {
        x_test::focus(x, window);
        x_test::press_key(x, keysym, true);
        sleep_ms(hold_ms);
        x_test::press_key(x, keysym, false);
    }
    // A property of the window as xprop prints it, e.g. `WM_CLASS(STRING) = "a", "b"`.
    std::string xprop(const char* property) {
        XSync(x, False);
        return command_output("timeout 10 xprop -id " + std::to_string(window) + " " + property + " 2>&1");
    }
};

class DesktopTest : public ::testing::Test {
  protected:
    Client w;
    std::unique_ptr<EditorRun> editor;
    unsigned int width = 300, height = 300;  // The client's size as the test last asked for it.

    void SetUp() override {
        // Windows of the manager and of ended editors may vanish while the test looks at them:
        // errors about them are expected, and must not end the test through Xlib's default handler.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        w.x = XOpenDisplay(nullptr);
        ASSERT_NE(w.x, nullptr) << "no X server: run through scripts/with_xvfb.sh --wm";
        ASSERT_TRUE(has_manager()) << "no window manager: run through scripts/with_xvfb.sh --wm";
        editor.reset(new EditorRun(w.x));
        ASSERT_TRUE(editor->start(editor_environment()));
        w.window = editor->window();
        // Managed: reparented into a frame, with the frame's extents announced.
        ASSERT_TRUE(eventually([&] { return w.parent() != DefaultRootWindow(w.x); })) << "the manager left it alone";
        ASSERT_TRUE(eventually([&] { return cardinals(w.x, w.window, "_NET_FRAME_EXTENTS").size() == 4; }));
    }

    void TearDown() override {
        editor.reset();
        if (w.x) XCloseDisplay(w.x);
    }

    // The editor's wait status once it has ended, else -1.
    int status() {
        int s = -1;
        return editor->exited(&s) ? s : -1;
    }

    // Variables set for the editor beyond the test's own environment.
    virtual std::vector<std::string> editor_environment() { return {}; }

    // Whether a window manager announces itself on the root window.
    bool has_manager() {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(w.x, DefaultRootWindow(w.x), atom(w.x, "_NET_SUPPORTING_WM_CHECK"), 0,
                                              1, False, XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
                           n == 1;
        if (data) XFree(data);
        return found;
    }

    bool shows_background(int px, int py) {
        return w.pixel(px, py) == background(width, height, (unsigned int)px, (unsigned int)py);
    }

    Settle settle;

    // Creates a blob with a left press held at (px, py) until the window shows it, then releases.
    void create_blob_at(int px, int py) {
        w.point_at(px, py);
        settle();  // A press read with an older pointer position could pick up another blob.
        const auto pressed = std::chrono::steady_clock::now();
        w.button(1, true);
        ASSERT_TRUE(eventually([&] { return w.shows_blob(px, py); })) << "no blob appeared at " << px << "," << py;
        settle.measured(std::chrono::steady_clock::now() - pressed);
        w.button(1, false);
        settle();  // The next press must not continue this drag.
    }

    // Asks the manager to resize the client (_NET_MOVERESIZE_WINDOW with width and height, from a
    // pager) and waits until the editor shows a frame of that size: its rightmost column shows
    // the background (needs a blob, else the frame is black).
    void manager_resizes_to(unsigned int new_width, unsigned int new_height) {
        width = new_width;
        height = new_height;
        const long flags = (1L << 10) | (1L << 11) | (2L << 12);  // width, height; source: pager
        send_to_manager(w.x, w.window, "_NET_MOVERESIZE_WINDOW", {flags, 0, 0, (long)new_width, (long)new_height});
        ASSERT_TRUE(eventually([&] {
            const XWindowAttributes a = w.attributes();
            return a.width == (int)new_width && a.height == (int)new_height;
        })) << "the manager did not resize the window to "
            << new_width << "x" << new_height;
        ASSERT_TRUE(eventually([&] { return shows_background((int)new_width - 1, 0); }))
            << "no frame of " << new_width << "x" << new_height << ": the window shows "
            << w.pixel((int)new_width - 1, 0) << " at its top-right corner";
    }
};

TEST_F(DesktopTest, TheFrameLeavesTheClientArea300x300) {
    const XWindowAttributes a = w.attributes();
    EXPECT_EQ(a.width, 300);
    EXPECT_EQ(a.height, 300);
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(w.x, w.window, &name));
    EXPECT_STREQ(name, "Blobs Editor");
    XFree(name);

    // The frame is the client plus the extents the manager announces: a title bar at least.
    const std::vector<long> extents = cardinals(w.x, w.window, "_NET_FRAME_EXTENTS");
    ASSERT_EQ(extents.size(), 4u);
    EXPECT_GT(extents[2], 0) << "no title bar above the client";
    XWindowAttributes frame;
    Window top = w.window;
    for (Window p = w.parent(); p && p != DefaultRootWindow(w.x);) {  // the outermost frame
        top = p;
        Window root_return, parent_return = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(w.x, p, &root_return, &parent_return, &children, &n) && children) XFree(children);
        p = parent_return;
    }
    XGetWindowAttributes(w.x, top, &frame);
    EXPECT_EQ(frame.width + 2 * frame.border_width, 300 + extents[0] + extents[1]);
    EXPECT_EQ(frame.height + 2 * frame.border_width, 300 + extents[2] + extents[3]);

    // The drawing covers the client area exactly: the gradient's first and last pixels.
    create_blob_at(150, 150);
    EXPECT_EQ(w.pixel(0, 0), (Rgb{254, 179, 254}));
    EXPECT_EQ(w.pixel(299, 299), (Rgb{0, 0, 0}));
}

TEST_F(DesktopTest, ClicksLandAtClientCoordinatesAndDragsFollow) {
    create_blob_at(120, 80);
    // The centre shows the blob's colour itself: one channel 255 and one 0 after normalization.
    const Rgb c = w.pixel(120, 80);
    EXPECT_EQ(std::max({c.r, c.g, c.b}), 255u) << c;
    EXPECT_EQ(std::min({c.r, c.g, c.b}), 0u) << c;

    w.point_at(120, 80);
    settle();
    w.button(1, true);
    for (int step = 1; step <= 20; ++step) {
        w.point_at(120 + 4 * step, 80 + 3 * step);
        sleep_ms(30);
    }
    EXPECT_TRUE(eventually([&] { return w.pixel(200, 140) == c; })) << w.pixel(200, 140);
    w.button(1, false);
    EXPECT_TRUE(eventually([&] { return shows_background(120, 80); })) << w.pixel(120, 80);
}

// A quick press-and-drag, as a hand makes it: the first moves reach the server within a few
// milliseconds of the press, before the editor's next frame. The blob under the press is picked
// up and follows to where the drag ends, also when the button comes up at once; no new blob is
// made where the pointer had got to.
TEST_F(DesktopTest, AQuickDragMovesTheBlobUnderThePress) {
    struct Drag {
        int from_x, from_y, to_x, to_y;
        bool release_at_once;
    };
    const Drag drags[] = {{120, 80, 200, 140, false}, {60, 220, 150, 260, true}};
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.release_at_once ? "released at once" : "held");
        create_blob_at(d.from_x, d.from_y);
        const Rgb c = w.pixel(d.from_x, d.from_y);
        w.point_at(d.from_x, d.from_y);
        settle();
        w.button(1, true);
        for (int step = 1; step <= 4; ++step) {
            w.point_at(d.from_x + (d.to_x - d.from_x) * step / 4, d.from_y + (d.to_y - d.from_y) * step / 4);
            if (step < 4) sleep_ms(2);
        }
        if (d.release_at_once) w.button(1, false);
        EXPECT_TRUE(eventually([&] { return w.pixel(d.to_x, d.to_y) == c; })) << w.pixel(d.to_x, d.to_y) << ", not " << c;
        EXPECT_TRUE(eventually([&] { return shows_background(d.from_x, d.from_y); }))
            << "a blob stays where the drag began: " << w.pixel(d.from_x, d.from_y);
        if (!d.release_at_once) w.button(1, false);
        settle();
        // The next drag starts on an empty scene (the help screen), where the blob's centre shows
        // its colour alone.
        w.click(3);
        ASSERT_TRUE(eventually([&] { return w.pixel(0, 0) == (Rgb{100, 100, 100}); })) << "the blob was not removed";
        settle();
    }
}

TEST_F(DesktopTest, RightClickRemovesTheNearestBlob) {
    create_blob_at(80, 80);
    create_blob_at(220, 220);
    w.point_at(95, 90);
    settle();
    w.click(3);
    EXPECT_TRUE(eventually([&] { return shows_background(80, 80); })) << w.pixel(80, 80);
    EXPECT_TRUE(w.shows_blob(220, 220));
}

TEST_F(DesktopTest, ResizesByTheManagerAreFollowed) {
    create_blob_at(50, 50);
    create_blob_at(250, 100);
    w.point_at(10, 290);  // Out of the way; no button held.
    manager_resizes_to(420, 360);
    EXPECT_TRUE(w.shows_blob(50, 50));
    EXPECT_TRUE(w.shows_blob(250, 100));
    manager_resizes_to(200, 150);  // Removes the blob at x = 250.
    EXPECT_TRUE(w.shows_blob(50, 50));
    manager_resizes_to(300, 300);
    EXPECT_TRUE(w.shows_blob(50, 50));
    EXPECT_TRUE(shows_background(250, 100)) << w.pixel(250, 100);
    // Clicks still land at client coordinates after the frame has changed.
    create_blob_at(260, 260);
}

TEST_F(DesktopTest, NetCloseWindowEndsTheProgram) {
    send_to_manager(w.x, w.window, "_NET_CLOSE_WINDOW", {CurrentTime, 2, 0, 0, 0});
    EXPECT_TRUE(editor->ends_with_status_zero());
}

// The manager's own close key (Alt+F4 in openbox's default bindings), which sends
// WM_DELETE_WINDOW to the focused client.
TEST_F(DesktopTest, TheManagersCloseKeyEndsTheProgram) {
    w.point_at(150, 150);
    XSetInputFocus(w.x, w.window, RevertToPointerRoot, CurrentTime);
    XSync(w.x, False);
    const KeyCode alt = XKeysymToKeycode(w.x, XK_Alt_L), f4 = XKeysymToKeycode(w.x, XK_F4);
    XTestFakeKeyEvent(w.x, alt, True, 0);
    XTestFakeKeyEvent(w.x, f4, True, 0);
    XTestFakeKeyEvent(w.x, f4, False, 0);
    XTestFakeKeyEvent(w.x, alt, False, 0);
    XSync(w.x, False);
    EXPECT_TRUE(editor->ends_with_status_zero());
}

TEST_F(DesktopTest, WmDeleteWindowToTheFramedClientEndsTheProgram) {
    XEvent e;
    std::memset(&e, 0, sizeof(e));
    e.xclient.type = ClientMessage;
    e.xclient.window = w.window;
    e.xclient.message_type = atom(w.x, "WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)atom(w.x, "WM_DELETE_WINDOW");
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(w.x, w.window, False, 0, &e);
    XSync(w.x, False);
    EXPECT_TRUE(editor->ends_with_status_zero());
}

TEST_F(DesktopTest, TheWindowTellsManagersWhatItIs) {
    EXPECT_EQ(w.xprop("WM_CLASS"), "WM_CLASS(STRING) = \"blob_editor\", \"Blob_editor\"\n");
    EXPECT_EQ(w.xprop("_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \"Blobs Editor\"\n");
    EXPECT_EQ(w.xprop("_NET_WM_PID"), "_NET_WM_PID(CARDINAL) = " + std::to_string(editor->pid()) + "\n");
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(w.xprop("WM_CLIENT_MACHINE"), std::string("WM_CLIENT_MACHINE(STRING) = \"") + host + "\"\n");
    // WM_DELETE_WINDOW is offered, so that managers close it by asking instead of killing it.
    EXPECT_NE(w.xprop("WM_PROTOCOLS").find("WM_DELETE_WINDOW"), std::string::npos) << w.xprop("WM_PROTOCOLS");
}

// Without an X server the editor reports the failure in the console form and ends at once with a
// non-zero status: nothing waits for a server that is not there.
TEST(NoServerTest, TheEditorReportsAndEndsAtOnce) {
    int number = 300;  // A display number nobody serves: no socket, no lock file.
    while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0 ||
           access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
        ++number;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn_editor(":" + std::to_string(number), fds[1]);
    close(fds[1]);
    ASSERT_GT(pid, 0);
    const std::string text = x_test::read_until(fds[0], 0, 2000);  // Until the editor closes its standard error.
    close(fds[0]);
    int status = 0;
    const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 2000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(ended) << "the editor still runs";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0))
        << "the editor ended with status 0 without a display";
    EXPECT_NE(text.find("\n# VexaDisplayException :\nVexaDisplay::_create_window() : Can't open X11 display\n\n"),
              std::string::npos)
        << text;
}

// Built with AddressSanitizer, the editor keeps freed memory in a quarantine (256 MB by default)
// to catch late uses of it, and its resident size grows until that is full. The soak caps it at
// 8 MB, which the warm-up fills, so that the resident size can be compared all the same. The
// sanitizers' allocators also hand out fresh memory as the quarantine cycles and give it back to
// the system late, so their builds are allowed more slack (address_sanitizer and
// thread_sanitizer: tests/sanitizers.h).

// How much the peak resident size may grow from the end of the warm-up to the end of the run, in
// kB. A single reading, even in the same state (300x300, empty scene), lands on one of two levels
// (about 9 MB and 12-14.5 MB here) depending on what the allocator kept from the sizes before, so
// the run compares peaks instead: the largest of the readings taken after every action of a
// stretch of random input, a round through every window size and the return to the start state,
// once after the warm-up and once at the end. Such a peak includes the largest frame, whichever
// level the heap is on; it still varies by a megabyte or two, so the bound is a quarter, and at
// least 4 MB (8 MB under a sanitizer): a leak of ten kilobytes per frame exceeds it within the
// run.
long allowed_growth_kb(long start_kb) {
    return std::max(start_kb / 4, (address_sanitizer || thread_sanitizer) ? 8192L : 4096L);
}

class SoakTest : public DesktopTest {
  protected:
    std::vector<std::string> editor_environment() override {
        if (!address_sanitizer) return {};
        const char* options = std::getenv("ASAN_OPTIONS");
        return {std::string("ASAN_OPTIONS=") + (options ? options : "") + (options && *options ? ":" : "") +
                "quarantine_size_mb=8"};
    }
};

// Random clicks, drags, right clicks, keys other than Escape and q, and resizes for a while
// (VEXA_SOAK_SECONDS, 20 s by default), then Escape: the editor must end with status 0, leave no
// shared-memory segment, and its resident size must stay flat. A warm-up (every window size of
// the run twice, then a third of the time) lets the editor's buffers reach their working sizes;
// the peak resident size over a stretch of input and a round through every size is then taken at
// its end and at the end of the run.
TEST_F(SoakTest, RandomInputEndsCleanly) {
    const char* seconds_text = std::getenv("VEXA_SOAK_SECONDS");
    const int seconds = seconds_text ? std::max(3, std::atoi(seconds_text)) : 20;
    const unsigned int seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const KeySym keys[] = {XK_a, XK_s, XK_w, XK_x, XK_1, XK_space, XK_Return, XK_BackSpace, XK_Left, XK_Up};
    // Window sizes from a fixed set, each taken in the warm-up: the allocator's heap then reaches
    // the shape it keeps, so that what is left to see is growth of the editor's own.
    const unsigned int sizes[][2] = {{300, 300}, {640, 480}, {420, 360}, {200, 150}, {520, 260}, {160, 400}};
    unsigned int client_w = 300, client_h = 300;
    int actions = 0, clicks = 0, drags = 0, right_clicks = 0, key_taps = 0, resizes = 0;

    // Asks for a client size and waits until the manager has applied it. The editor answers a
    // resize with a request of its own, which may reach the server after a newer one of the
    // test's and undo it; asking again then wins.
    auto resize_client = [&](unsigned int cw, unsigned int ch) {
        client_w = cw;
        client_h = ch;
        for (int attempt = 0; attempt < 3; ++attempt) {
            XResizeWindow(w.x, w.window, cw, ch);  // Redirected to the manager.
            XSync(w.x, False);
            if (eventually([&] {
                    const XWindowAttributes a = w.attributes();
                    return a.width == (int)cw && a.height == (int)ch;
                }, 2000))
                return true;
        }
        return false;
    };

    // One random action inside the client area. Removals are about as frequent as creations
    // (a left press on empty space creates a blob, also when it starts a drag), so the scene
    // stays small and its buffers reach their working size in the warm-up.
    auto act = [&] {
        // Inside the window as it is, not as last asked: a resize the manager has not applied
        // yet (or refused) would otherwise put a click on the root window, where a right click
        // opens the manager's menu, which then takes the keyboard, the final Escape included.
        const XWindowAttributes now = w.attributes();
        if (now.width > 0 && now.height > 0) {
            client_w = (unsigned int)now.width;
            client_h = (unsigned int)now.height;
        }
        const int px = uniform(0, (int)client_w - 1), py = uniform(0, (int)client_h - 1);
        const int choice = uniform(0, 99);
        if (choice < 20) {
            w.point_at(px, py);
            sleep_ms(uniform(10, 40));
            w.click(1, uniform(30, 80));
            ++clicks;
        } else if (choice < 35) {
            w.point_at(px, py);
            sleep_ms(30);
            w.button(1, true);
            for (int step = 0, steps = uniform(3, 10); step < steps; ++step) {
                w.point_at(uniform(0, (int)client_w - 1), uniform(0, (int)client_h - 1));
                sleep_ms(uniform(10, 40));
            }
            w.button(1, false);
            ++drags;
        } else if (choice < 70) {
            w.point_at(px, py);
            sleep_ms(uniform(10, 40));
            w.click(3, uniform(30, 80));
            ++right_clicks;
        } else if (choice < 85) {
            w.point_at(px, py);
            w.key(keys[uniform(0, (int)(sizeof(keys) / sizeof(keys[0])) - 1)], uniform(5, 60));
            ++key_taps;
        } else {
            const auto& size = sizes[uniform(0, (int)(sizeof(sizes) / sizeof(sizes[0])) - 1)];
            resize_client(size[0], size[1]);
            ++resizes;
        }
        sleep_ms(uniform(5, 50));
        ++actions;
    };

    // Takes a reading of the resident size into the largest so far (a failed reading, 0, makes
    // the peak -1 for good).
    auto sample = [&](long& peak) {
        const long now = resident_kb(editor->pid());
        peak = (!now || peak < 0) ? -1 : std::max(peak, now);
    };

    // Brings the client back to 300x300, removes every blob (the frame's top-right corner shows
    // the background only while there is one) and returns the resident size once settled.
    auto resident_at_start_state = [&]() -> long {
        EXPECT_TRUE(resize_client(300, 300)) << "the window did not return to 300x300";
        width = height = 300;
        for (int i = 0; i < 200 && eventually([&] { return shows_background(299, 0); }, 300); ++i) {
            w.point_at(uniform(0, 299), uniform(0, 299));
            sleep_ms(30);
            w.click(3, 60);
        }
        EXPECT_FALSE(shows_background(299, 0)) << "blobs are left";
        w.point_at(-50, -50);  // Outside: no further input.
        sleep_ms(500);
        return resident_kb(editor->pid());
    };

    // Random actions for a while, with a reading after each one into `peak` when given.
    auto run_for = [&](std::chrono::steady_clock::duration length, long* peak) {
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) {
            act();
            ASSERT_FALSE(editor->exited()) << "the editor ended during the soak, status " << status()
                                          << ", after " << actions << " actions";
            if (peak) sample(*peak);
        }
    };

    // The peak resident size over a stretch of random actions, a round through every window size
    // (three actions at each) and the return to the start state, read after every action.
    long rss_start = 0, rss_end = 0;
    auto peak_over_a_window = [&](std::chrono::steady_clock::duration length, long& at_start_state) -> long {
        long peak = 0;
        run_for(length, &peak);
        if (HasFatalFailure()) return -1;
        for (const auto& size : sizes) {
            resize_client(size[0], size[1]);
            for (int i = 0; i < 3; ++i) {
                act();
                sample(peak);
            }
        }
        EXPECT_FALSE(editor->exited()) << "the editor ended during the soak, status " << status();
        at_start_state = resident_at_start_state();
        sample(peak);
        return peak;
    };

    for (int round = 0; round < 2; ++round) {
        for (const auto& size : sizes) {
            resize_client(size[0], size[1]);
            for (int i = 0; i < 3; ++i) act();
        }
    }
    // The time: a third of warm-up, a sixth of measuring, a third between, a sixth of measuring.
    const std::chrono::steady_clock::duration total = std::chrono::seconds(seconds), window = total / 6;
    run_for(total / 3, nullptr);
    if (HasFatalFailure()) return;
    const long peak_start = peak_over_a_window(window, rss_start);
    if (HasFatalFailure()) return;
    ASSERT_GT(peak_start, 0) << "the resident size could not be read";
    run_for(total - total / 3 - 2 * window, nullptr);
    if (HasFatalFailure()) return;
    const long peak_end = peak_over_a_window(window, rss_end);
    if (HasFatalFailure()) return;
    ASSERT_GT(peak_end, 0) << "the resident size could not be read";
    std::printf("soak: %d s, %d actions (%d clicks, %d drags, %d right clicks, %d keys, %d resizes), "
                "peak resident size %ld kB after the warm-up, %ld kB at the end; at 300x300 and empty, "
                "%ld kB and %ld kB\n",
                seconds, actions, clicks, drags, right_clicks, key_taps, resizes, peak_start, peak_end, rss_start,
                rss_end);
    RecordProperty("rss_peak_start_kb", (int)peak_start);
    RecordProperty("rss_peak_end_kb", (int)peak_end);
    EXPECT_LE(peak_end, peak_start + allowed_growth_kb(peak_start)) << "the resident size grew";

    const pid_t pid = editor->pid();
    w.point_at(150, 150);
    w.key(XK_Escape, 100);
    const bool ended = editor->ends_with_status_zero(10000);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(w.x, &focus, &revert);
    EXPECT_TRUE(ended) << "status " << status() << "; the keyboard focus is on window 0x" << std::hex << focus
                       << ", the editor's is 0x" << w.window << std::dec;
    EXPECT_TRUE(eventually([&] { return segments_of(pid).empty(); }))
        << "the editor left a shared-memory segment";
}

}  // namespace
