// The message dialog on a real server, answered with real input through XTEST, and exceptions
// reporting themselves through it.
//
// The dialog blocks its thread, so each test runs it on a thread of its own and plays the user
// from the test's thread: it finds the window by its title, waits until the picture it expects
// is on the server, and sends keys and pointer events. Expected pictures are shown once in a
// reference window before the dialog opens and read back, so the comparison holds on every
// screen depth (the conversion to the screen's format is the same for both).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "display_support.h"
#include <vexa/image/parallel.h>
#include "../../tools/common/png_writer.h"

using namespace vexa_library;
using namespace display_test;

namespace {

typedef unsigned char uchar;

// A window's pixels as the server holds them.
struct Shot {
    unsigned int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    bool operator==(const Shot& o) const { return width == o.width && height == o.height && pixels == o.pixels; }
    bool operator!=(const Shot& o) const { return !(*this == o); }
};

const uchar ink[3] = {0, 0, 0}, paper[3] = {200, 200, 200};

// Text as the dialog draws its message and labels.
Vexa<uchar> text_image(const char* text) {
    Vexa<uchar> img;
    img.draw_text(text, 0, 0, ink, paper, VexaList<uchar>::get_font(13, true), 1);
    return img;
}

// A button in its normal look, drawn pixel by pixel from its rules, with its label centred.
Vexa<uchar> normal_button(const char* label_text, unsigned int bw, unsigned int bh) {
    Vexa<uchar> b(bw, bh, 1, 3);
    for (unsigned int y = 0; y < bh; ++y)
        for (unsigned int x = 0; x < bw; ++x) {
            const uchar v = (x == bw - 1 || y == bh - 1) ? 0 : (x == 0 || y == 0) ? 255 : (y == bh - 2 || x == bw - 2) ? 150 : 200;
            for (unsigned int c = 0; c < 3; ++c) b(x, y, 0, c) = v;
        }
    const Vexa<uchar> label = text_image(label_text);
    b.draw_image(label, ((int)bw - (int)label.width) / 2, ((int)bh - (int)label.height) / 2);
    return b;
}

// The canvas of a dialog with one button, built from the layout's own numbers: gray with raised
// edges, the message, the logo and the button.
Vexa<uchar> one_button_canvas(unsigned int w, unsigned int h, const Vexa<uchar>& text, int text_x, int text_y,
                              const Vexa<uchar>& logo, int logo_x, int logo_y, const char* label, int button_x,
                              int button_y) {
    Vexa<uchar> canvas(w, h, 1, 3);
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x) {
            const uchar v = (x == w - 1 || y == h - 1) ? 0 : (x == 0 || y == 0) ? 255 : 200;
            for (unsigned int c = 0; c < 3; ++c) canvas(x, y, 0, c) = v;
        }
    if (!text.is_empty()) canvas.draw_image(text, text_x, text_y);
    if (!logo.is_empty()) canvas.draw_image(logo, logo_x, logo_y);
    canvas.draw_image(normal_button(label, 64, 24), button_x, button_y);
    return canvas;
}

class DialogTest : public DisplayTest {
  protected:
    void TearDown() override {
        // A dialog that a failed test left open is closed, so that its thread can end.
        if (result_.valid() && result_.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            if (window_) request_close(window_);
            // A dialog that does not end even so would hold the program for ever (the future of
            // its thread waits for it when destroyed): the program ends here, saying why.
            if (result_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                std::fprintf(stderr, "a dialog did not return within 10 s of a close request: ending the test program\n");
                std::fflush(nullptr);
                std::_Exit(1);
            }
        }
        if (result_.valid()) result_.wait();
        // Every dialog has released its window: the library holds no display any more.
        EXPECT_EQ(X11attr().window_count, 0u);
        DisplayTest::TearDown();
    }

    // Runs a dialog (or anything that opens one) on a thread of its own.
    void start(std::function<int()> body) { result_ = std::async(std::launch::async, std::move(body)); }

    // The dialog's answer once it has returned; a dialog that does not return is a failure.
    int answer(int deadline_ms = 10000) {
        if (result_.wait_for(std::chrono::milliseconds(deadline_ms)) != std::future_status::ready) {
            ADD_FAILURE() << "the dialog did not return";
            return -100;
        }
        return result_.get();
    }
    bool has_returned() { return result_.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }

    // The viewable window of that title, made by this process (its _NET_WM_PID), whose input the
    // library has selected (so input sent from now on reaches it); 0 when none appears in time.
    // It is looked for in the whole tree: a window manager puts top-level windows into frames.
    Window find_window(const std::string& title, int deadline_ms = 10000) {
        std::vector<Window> found;
        eventually([&] { return !(found = windows_titled(title, true)).empty(); }, deadline_ms);
        window_ = found.empty() ? 0 : found[0];
        return window_;
    }
    // The windows of that title made by this process, wherever they are in the tree: all of them,
    // or (`ready`) those that are viewable and whose input the library has selected.
    std::vector<Window> windows_titled(const std::string& title, bool ready) {
        std::vector<Window> found;
        XSync(peer_, 0);
        collect_below(root_, title, ready, found);
        return found;
    }
    void collect_below(Window parent, const std::string& title, bool ready, std::vector<Window>& found) {
        const long wanted = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        Window root_return, parent_return, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(peer_, parent, &root_return, &parent_return, &children, &n)) return;
        for (unsigned int i = 0; i < n; ++i) {
            const Window w = children[i];
            char* name = nullptr;
            bool same = false;
            if (XFetchName(peer_, w, &name) && name) {
                same = title == name;
                XFree(name);
            }
            if (same && window_pid(w) == (long)getpid()) {
                const XWindowAttributes a = attributes(w);
                if (!ready || (a.map_state == IsViewable && (a.all_event_masks & wanted) == wanted)) found.push_back(w);
            }
            collect_below(w, title, ready, found);
        }
        if (children) XFree(children);
    }
    // The process id a window carries in _NET_WM_PID, or -1.
    long window_pid(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        long pid = -1;
        if (XGetWindowProperty(peer_, w, XInternAtom(peer_, "_NET_WM_PID", 0), 0, 1, 0, XA_CARDINAL, &type, &format,
                               &count, &after, &value) == 0 &&
            value && format == 32 && count == 1)
            pid = *reinterpret_cast<long*>(value);
        if (value) XFree(value);
        return pid;
    }

    Shot capture(Window w) {
        Shot p;
        const XWindowAttributes a = attributes(w);
        XImage* img = XGetImage(peer_, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
        if (!img) return p;
        p.width = (unsigned)a.width;
        p.height = (unsigned)a.height;
        p.pixels.resize((std::size_t)p.width * p.height);
        for (unsigned int y = 0; y < p.height; ++y)
            for (unsigned int x = 0; x < p.width; ++x) p.pixels[(std::size_t)y * p.width + x] = XGetPixel(img, (int)x, (int)y);
        XDestroyImage(img);
        return p;
    }

    // An image as the server shows it through a library window, read back and the window closed.
    Shot reference(const Vexa<uchar>& img) {
        VexaDisplay ref(img.width, img.height, "vexa reference", 0, 0, false, false);
        ref.display(img);
        return capture(ref.window);
    }

    // Whether the window comes to show exactly that picture.
    bool shows(Window w, const Shot& expected, int deadline_ms = 5000) {
        return eventually([&] { return capture(w) == expected; }, deadline_ms);
    }

    // Presses a key and holds it until the window shows the picture the key leads to.
    void key_until(Window w, KeySym keysym, const Shot& expected) {
        press_key(keysym, true);
        EXPECT_TRUE(shows(w, expected)) << "after key " << std::hex << keysym;
        press_key(keysym, false);
    }

    // Saves a picture of a 24-bit window as a PNG when VEXA_SCREENSHOT_DIR names a directory.
    void save(const Shot& p, const std::string& name) {
        const char* dir = std::getenv("VEXA_SCREENSHOT_DIR");
        if (!dir || DefaultDepth(peer_, DefaultScreen(peer_)) != 24) return;
        std::vector<unsigned char> rgb((std::size_t)p.width * p.height * 3);
        for (std::size_t i = 0; i < p.pixels.size(); ++i) {
            rgb[3 * i] = (unsigned char)(p.pixels[i] >> 16);
            rgb[3 * i + 1] = (unsigned char)(p.pixels[i] >> 8);
            rgb[3 * i + 2] = (unsigned char)p.pixels[i];
        }
        png_writer::write(std::string(dir) + "/" + name + ".png", p.width, p.height, rgb);
    }

    std::future<int> result_;
    Window window_ = 0;
};

}  // namespace

// ---- Keyboard -------------------------------------------------------------------------------------

TEST_F(DialogTest, EnterRightAfterOpeningReturnsTheFirstButton) {
    const char* const labels[6] = {"Yes", "No", nullptr, nullptr, nullptr, nullptr};
    const Shot canvas = reference(detail::build_dialog<uchar>("Proceed?", labels, Vexa<uchar>()).canvas);
    start([] { return vexa::dialog("dialog enter", "Proceed?", "Yes", "No"); });
    const Window w = find_window("dialog enter");
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(shows(w, canvas));
    focus(w);
    press_key(XK_Return, true);
    EXPECT_EQ(answer(), 0);
    press_key(XK_Return, false);
    EXPECT_FALSE(exists(w)) << "the window outlives the dialog";
}

TEST_F(DialogTest, EscapeReturnsMinusOne) {
    start([] { return vexa::dialog("dialog escape", "Leave?", "Yes", "No", "Maybe"); });
    const Window w = find_window("dialog escape");
    ASSERT_NE(w, 0u);
    focus(w);
    press_key(XK_Escape, true);
    EXPECT_EQ(answer(), -1);
    press_key(XK_Escape, false);
    EXPECT_FALSE(exists(w));
}

TEST_F(DialogTest, TabTabEnterWithTwoButtonsReturnsTheSecond) {
    const char* const labels[6] = {"Keep", "Drop", nullptr, nullptr, nullptr, nullptr};
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>("Two buttons", labels, Vexa<uchar>());
    const Shot first = reference(detail::dialog_view(d, 0, -1)), second = reference(detail::dialog_view(d, 1, -1));
    start([] { return vexa::dialog("dialog tab", "Two buttons", "Keep", "Drop"); });
    const Window w = find_window("dialog tab");
    ASSERT_NE(w, 0u);
    focus(w);
    key_until(w, XK_Tab, first);
    key_until(w, XK_Tab, second);
    press_key(XK_Return, true);
    EXPECT_EQ(answer(), 1);
    press_key(XK_Return, false);
}

TEST_F(DialogTest, LeftAsTheFirstKeyWithThreeButtonsSelectsTheMiddleOne) {
    const char* const labels[6] = {"A", "B", "C", nullptr, nullptr, nullptr};
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>("Three", labels, Vexa<uchar>());
    const Shot middle = reference(detail::dialog_view(d, 1, -1)), first = reference(detail::dialog_view(d, 0, -1));
    start([] { return vexa::dialog("dialog left", "Three", "A", "B", "C"); });
    const Window w = find_window("dialog left");
    ASSERT_NE(w, 0u);
    focus(w);
    key_until(w, XK_Left, middle);
    key_until(w, XK_Up, first);
    key_until(w, XK_Down, middle);
    press_key(XK_Return, true);
    EXPECT_EQ(answer(), 1);
    press_key(XK_Return, false);
}

TEST_F(DialogTest, OtherKeysAreIgnored) {
    const char* const labels[6] = {"A", "B", nullptr, nullptr, nullptr, nullptr};
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>("Keys", labels, Vexa<uchar>());
    const Shot second = reference(detail::dialog_view(d, 1, -1));
    start([] { return vexa::dialog("dialog other keys", "Keys", "A", "B"); });
    const Window w = find_window("dialog other keys");
    ASSERT_NE(w, 0u);
    focus(w);
    key_until(w, XK_Right, reference(detail::dialog_view(d, 0, -1)));
    key_until(w, XK_Right, second);
    for (KeySym k : {(KeySym)XK_a, (KeySym)XK_space, (KeySym)XK_Shift_L}) {
        press_key(k, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        press_key(k, false);
    }
    EXPECT_TRUE(shows(w, second));
    EXPECT_FALSE(has_returned());
    press_key(XK_Return, true);
    EXPECT_EQ(answer(), 1);
    press_key(XK_Return, false);
}

// ---- Mouse ----------------------------------------------------------------------------------------

TEST_F(DialogTest, PressAndReleaseOnAButtonReturnsIt) {
    const char* const labels[6] = {"One", "Two", "Three", nullptr, nullptr, nullptr};
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>("Pick", labels, Vexa<uchar>());
    const Shot pressed = reference(detail::dialog_view(d, 2, 2));
    start([] { return vexa::dialog("dialog click", "Pick", "One", "Two", "Three"); });
    const Window w = find_window("dialog click");
    ASSERT_NE(w, 0u);
    const detail::dialog_layout& l = d.layout;
    point_at(w, l.button_x[2] + 10, l.button_y + 10);
    press_button(1, true);
    EXPECT_TRUE(shows(w, pressed));
    EXPECT_FALSE(has_returned()) << "a press alone does not answer";
    press_button(1, false);
    EXPECT_EQ(answer(), 2);
}

TEST_F(DialogTest, APressDraggedToAnotherButtonReturnsThatOne) {
    const char* const labels[6] = {"One", "Two", nullptr, nullptr, nullptr, nullptr};
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>("Drag", labels, Vexa<uchar>());
    const Shot on_first = reference(detail::dialog_view(d, 0, 0)), on_second = reference(detail::dialog_view(d, 1, 1));
    start([] { return vexa::dialog("dialog drag", "Drag", "One", "Two"); });
    const Window w = find_window("dialog drag");
    ASSERT_NE(w, 0u);
    const detail::dialog_layout& l = d.layout;
    point_at(w, l.button_x[0] + 5, l.button_y + 5);
    press_button(1, true);
    EXPECT_TRUE(shows(w, on_first));
    point_at(w, l.button_x[1] + 30, l.button_y + 12);
    EXPECT_TRUE(shows(w, on_second));
    press_button(1, false);
    EXPECT_EQ(answer(), 1);
}

TEST_F(DialogTest, APressDraggedOffEveryButtonAndReleasedKeepsTheDialogOpen) {
    const char* const labels[6] = {"One", "Two", nullptr, nullptr, nullptr, nullptr};
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>("Off", labels, Vexa<uchar>());
    const Shot pressed = reference(detail::dialog_view(d, 1, 1)), selected = reference(detail::dialog_view(d, 1, -1));
    start([] { return vexa::dialog("dialog off", "Off", "One", "Two"); });
    const Window w = find_window("dialog off");
    ASSERT_NE(w, 0u);
    const detail::dialog_layout& l = d.layout;
    point_at(w, l.button_x[1] + 5, l.button_y + 5);
    press_button(1, true);
    EXPECT_TRUE(shows(w, pressed));
    point_at(w, 3, 3);  // inside the window, off every button
    EXPECT_TRUE(shows(w, selected)) << "the last button pressed over stays selected";
    press_button(1, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(has_returned()) << "a release off the buttons ended the dialog";
    EXPECT_TRUE(shows(w, selected));
    focus(w);
    press_key(XK_Return, true);
    EXPECT_EQ(answer(), 1);
    press_key(XK_Return, false);
}

// ---- Window manager -------------------------------------------------------------------------------

TEST_F(DialogTest, ACloseRequestAfterAKeyboardSelectionReturnsThatSelection) {
    const char* const labels[6] = {"Left", "Right", nullptr, nullptr, nullptr, nullptr};
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>("Close me", labels, Vexa<uchar>());
    const Shot first = reference(detail::dialog_view(d, 0, -1)), second = reference(detail::dialog_view(d, 1, -1));
    start([] { return vexa::dialog("dialog close", "Close me", "Left", "Right"); });
    const Window w = find_window("dialog close");
    ASSERT_NE(w, 0u);
    focus(w);
    key_until(w, XK_Tab, first);
    key_until(w, XK_Tab, second);
    request_close(w);
    EXPECT_EQ(answer(), 1);
    EXPECT_FALSE(exists(w));
}

TEST_F(DialogTest, ACloseRequestWithNothingSelectedReturnsMinusOne) {
    start([] { return vexa::dialog("dialog close none", "Close me", "OK"); });
    const Window w = find_window("dialog close none");
    ASSERT_NE(w, 0u);
    request_close(w);
    EXPECT_EQ(answer(), -1);
}

TEST_F(DialogTest, AUserResizeIsUndone) {
    const char* const labels[6] = {"OK", nullptr, nullptr, nullptr, nullptr, nullptr};
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>("Fixed size", labels, Vexa<uchar>());
    const Shot canvas = reference(d.canvas);
    start([] { return vexa::dialog("dialog resize", "Fixed size", "OK"); });
    const Window w = find_window("dialog resize");
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(shows(w, canvas));
    // Watch the window's size changes from the test's own connection.
    XSelectInput(peer_, w, StructureNotifyMask);
    XSync(peer_, 0);
    XResizeWindow(peer_, w, 400, 300);  // as a window manager would on the user's behalf
    XSync(peer_, 0);
    bool grown = false, restored = false;
    eventually([&] {
        while (XPending(peer_)) {
            XEvent e;
            XNextEvent(peer_, &e);
            if (e.type != ConfigureNotify || e.xconfigure.window != w) continue;
            if (e.xconfigure.width == 400 && e.xconfigure.height == 300) grown = true;
            else if (grown && (unsigned)e.xconfigure.width == d.layout.width &&
                     (unsigned)e.xconfigure.height == d.layout.height)
                restored = true;
        }
        return restored;
    });
    EXPECT_TRUE(grown);
    EXPECT_TRUE(restored);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const XWindowAttributes a = attributes(w);
    EXPECT_EQ((unsigned)a.width, d.layout.width);
    EXPECT_EQ((unsigned)a.height, d.layout.height);
    EXPECT_TRUE(shows(w, canvas)) << "the picture is redrawn at its size";
    focus(w);
    press_key(XK_Escape, true);
    EXPECT_EQ(answer(), -1);
    press_key(XK_Escape, false);
}

// ---- Sizes and placement --------------------------------------------------------------------------

TEST_F(DialogTest, WindowSizesOfTheWorkedExamples) {
    const Vexa<uchar> logo = Vexa<uchar>::get_logo40x38();
    struct Case {
        const char* title;
        const char* text;
        const char* labels[3];
        bool with_logo;
        unsigned int width, height;
    };
    const unsigned int line = text_image("The file could not be read.").width;
    const Case cases[] = {
        {"size abort", "The file could not be read.", {"Abort", nullptr, nullptr}, true, std::max(196u, 76 + line), 98},
        {"size three", nullptr, {"Yes", "No", "Cancel"}, false, 240, 96},
        {"size logo", nullptr, {"OK", nullptr, nullptr}, true, 196, 98},
    };
    for (const Case& c : cases) {
        start([&] {
            return vexa::dialog(c.title, c.text, c.labels[0], c.labels[1], c.labels[2], nullptr, nullptr, nullptr,
                                c.with_logo ? logo : Vexa<uchar>(), false);
        });
        const Window w = find_window(c.title);
        ASSERT_NE(w, 0u) << c.title;
        const XWindowAttributes a = attributes(w);
        EXPECT_EQ((unsigned)a.width, c.width) << c.title;
        EXPECT_EQ((unsigned)a.height, c.height) << c.title;
        focus(w);
        press_key(XK_Escape, true);
        EXPECT_EQ(answer(), -1) << c.title;
        press_key(XK_Escape, false);
    }
}

TEST_F(DialogTest, WithoutAMessageTheLogoIsCentred) {
    const Vexa<uchar> logo = Vexa<uchar>::get_logo40x38();
    // 196 x 98: the logo at x = 12 + (196 - 24 - 40) / 2 = 78, y = (98 - 12 - 24 - 38) / 2 = 12.
    const Shot expected = reference(one_button_canvas(196, 98, Vexa<uchar>(), 0, 0, logo, 78, 12, "OK", 66, 62));
    start([&] { return vexa::dialog("logo only", nullptr, "OK", nullptr, nullptr, nullptr, nullptr, nullptr, logo); });
    const Window w = find_window("logo only");
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(shows(w, expected));
    focus(w);
    press_key(XK_Return, true);
    EXPECT_EQ(answer(), 0);
    press_key(XK_Return, false);
}

TEST_F(DialogTest, ACentredDialogOpensInTheMiddleOfTheScreen) {
    const char* const labels[6] = {"OK", nullptr, nullptr, nullptr, nullptr, nullptr};
    const detail::dialog_pictures<uchar> d = detail::build_dialog<uchar>("In the middle", labels, Vexa<uchar>());
    const Shot canvas = reference(d.canvas);
    start([] {
        return vexa::dialog("dialog centred", "In the middle", "OK", nullptr, nullptr, nullptr, nullptr, nullptr,
                            Vexa<uchar>(), true);
    });
    const Window w = find_window("dialog centred");
    ASSERT_NE(w, 0u);
    const int sw = DisplayWidth(peer_, DefaultScreen(peer_)), sh = DisplayHeight(peer_, DefaultScreen(peer_));
    EXPECT_TRUE(eventually([&] {
        const XWindowAttributes a = attributes(w);
        return a.x == (sw - (int)d.layout.width) / 2 && a.y == (sh - (int)d.layout.height) / 2;
    })) << attributes(w).x << "," << attributes(w).y;
    EXPECT_TRUE(shows(w, canvas));
    focus(w);
    press_key(XK_Return, true);
    EXPECT_EQ(answer(), 0);
    press_key(XK_Return, false);
}

TEST_F(DialogTest, ANullTitleNamesTheWindowWithABlank) {
    start([] { return vexa::dialog(nullptr, "untitled", "OK"); });
    const Window w = find_window(" ");
    ASSERT_NE(w, 0u);
    focus(w);
    press_key(XK_Escape, true);
    EXPECT_EQ(answer(), -1);
    press_key(XK_Escape, false);
}

// ---- Exceptions reporting themselves --------------------------------------------------------------

TEST_F(DialogTest, AnErrorDialogShowsTheLogoTheMessageAndAbort) {
    // Built from the layout's numbers: one line of text, so 98 high, the logo at (12, 12), the
    // message at (64, (98 - 36 - text height) / 2), the button row at 62.
    const char* message = "Vexa<float>::resize() : Invalid interpolation method : 9 specified.";
    const Vexa<uchar> logo = Vexa<uchar>::get_logo40x38(), text = text_image(message);
    const unsigned int w = std::max(196u, 76 + text.width);
    const Vexa<uchar> expected_canvas = one_button_canvas(w, 98, text, 64, (int)(98 - 36 - text.height) / 2, logo, 12,
                                                          12, "Abort", (int)(w - 64) / 2, 62);
    const Shot expected = reference(expected_canvas);
    ExceptionMode m(2);
    ::testing::internal::CaptureStderr();
    start([&] {
        VexaArgumentException e("%s", message);
        return std::string(e.message) == message ? 1 : 0;
    });
    const Window win = find_window("VexaArgumentException");
    ASSERT_NE(win, 0u);
    EXPECT_TRUE(shows(win, expected));
    const Shot shot = capture(win);
    save(shot, "error_dialog");
    if (DefaultDepth(peer_, DefaultScreen(peer_)) == 24) {
        // On a 24-bit screen the server holds the very colours: a logo pixel, the gray, the edges.
        const unsigned long logo_pixel = (unsigned long)logo(20, 20, 0, 0) << 16 | (unsigned long)logo(20, 20, 0, 1) << 8 |
                                         logo(20, 20, 0, 2);
        EXPECT_EQ(shot.pixels[(12 + 20) + (std::size_t)(12 + 20) * shot.width] & 0xFFFFFF, logo_pixel);
        EXPECT_EQ(shot.pixels[5 + 5 * (std::size_t)shot.width] & 0xFFFFFF, 0xC8C8C8u);
        EXPECT_EQ(shot.pixels[0] & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(shot.pixels[shot.pixels.size() - 1] & 0xFFFFFF, 0u);
    }
    focus(win);
    press_key(XK_Return, true);
    EXPECT_EQ(answer(), 1) << "the constructor returns with its message once the dialog is answered";
    press_key(XK_Return, false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "mode 2 reports in the dialog, not on the console";
    EXPECT_FALSE(exists(win));
}

TEST_F(DialogTest, ModeThreePrintsTheBannerAfterTheDialog) {
    ExceptionMode m(3);
    ::testing::internal::CaptureStderr();
    start([] {
        VexaInstanceException e("Vexa<%s>::get_RGBtoLUT() : Instance is not a RGB image.", "float");
        return 0;
    });
    const Window w = find_window("VexaInstanceException");
    ASSERT_NE(w, 0u);
    focus(w);
    press_key(XK_Escape, true);  // any answer: the button picked is ignored
    EXPECT_EQ(answer(), 0);
    press_key(XK_Escape, false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("\n \033[4;31;59mVexa Library 1.2.9\033[0;0;0m, compiled ", 0), 0u) << err;
    EXPECT_EQ(err.find("# VexaInstanceException"), std::string::npos) << "the dialog was the report";
}

TEST_F(DialogTest, DisplayExceptionsNeverOpenADialog) {
    ExceptionMode m(2);
    const std::size_t before = top_level_windows().size();
    ::testing::internal::CaptureStderr();
    { VexaDisplayException e("VexaDisplay::test() : %s", "no dialog"); }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\n# VexaDisplayException :\nVexaDisplay::test() : no dialog\n\n");
    EXPECT_EQ(top_level_windows().size(), before);
}

TEST_F(DialogTest, AnExceptionWhileADialogIsOpenReportsOnTheConsole) {
    // A report from inside an open dialog (its own drawing failing, say) cannot open another one.
    ExceptionMode m(2);
    const std::size_t before = top_level_windows().size();
    ::testing::internal::CaptureStderr();
    {
        const detail::dialog_scope open;
        VexaArgumentException e("inner %d", 1);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\n# VexaArgumentException :\ninner 1\n\n");
    EXPECT_EQ(top_level_windows().size(), before);
}

// ---- Reports from several threads ------------------------------------------------------------------

namespace {

// The error dialog of a report, as the server shows it.
Vexa<uchar> report_canvas(const char* message) {
    const char* const labels[6] = {"Abort", nullptr, nullptr, nullptr, nullptr, nullptr};
    return detail::build_dialog<uchar>(message, labels, Vexa<uchar>::get_logo40x38()).canvas;
}

}  // namespace

// Plays the user of reports that may come from several threads: watches the dialogs titled with
// the class, checks that no two exist at the same time, tells which of the expected pictures
// each one shows and answers it with Enter.
class ReportTest : public DialogTest {
  protected:
    // Waits for the next dialog (up to deadline_ms), checks that it is the only one while it is
    // looked at, and answers it; returns the index of the picture it showed, or -1 for none.
    int answer_next(const std::vector<Shot>& pictures, int deadline_ms = 10000) {
        const Window w = find_window("VexaArgumentException", deadline_ms);
        if (!w) return -1;
        int shown = -1;
        eventually([&] {
            const Shot now = capture(w);
            for (std::size_t k = 0; k < pictures.size(); ++k)
                if (now == pictures[k]) shown = (int)k;
            return shown >= 0;
        });
        save(capture(w), std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                             std::to_string(++answered_));
        // A while for any other report to open its dialog beside this one.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < end) {
            const std::size_t open = windows_titled("VexaArgumentException", false).size();
            EXPECT_EQ(open, 1u) << "dialogs open at the same time";
            if (open != 1u) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        focus(w);
        press_key(XK_Return, true);
        EXPECT_TRUE(eventually([&] { return !exists(w); })) << "the answered dialog stays";
        press_key(XK_Return, false);
        return shown;
    }
    int answered_ = 0;  // dialogs answered so far, which name their pictures
};

// Every range of a call on four threads raises at once, in mode 2: one dialog opens, on the
// calling thread, for the exception that reaches the caller; once it is answered, the caller
// gets that exception, and no other range's exception is reported. Nothing reaches the console
// (an X error would).
TEST_F(ReportTest, ExceptionsOfSeveralWorkersAreReportedOnceOnTheCaller) {
    const char* const messages[4] = {"range 0 failed", "range 1 failed", "range 2 failed", "range 3 failed"};
    std::vector<Shot> pictures;
    for (const char* m : messages) pictures.push_back(reference(report_canvas(m)));
    ExceptionMode mode(2);
    ThreadCount threads(4);
    ::testing::internal::CaptureStderr();
    std::atomic<int> raising{0};
    start([&] {
        try {
            vexa::parallel_for(4, 4, [&](std::size_t first, std::size_t) {
                // Each range waits for the others (for 2 s at most), so that they raise together.
                ++raising;
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (raising.load() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                throw VexaArgumentException("range %u failed", (unsigned int)first);
            });
        } catch (const VexaArgumentException& e) {
            for (int k = 0; k < 4; ++k)
                if (std::string(e.message) == messages[k]) return k;
        }
        return -1;
    });
    const int shown = answer_next(pictures);
    EXPECT_GE(shown, 0) << "no dialog showed one of the messages";
    const int caught = answer();
    EXPECT_EQ(caught, shown) << "the dialog did not report the exception that reached the caller";
    EXPECT_EQ(raising.load(), 4) << "not every range ran";
    EXPECT_FALSE(eventually([&] { return !windows_titled("VexaArgumentException", false).empty(); }, 500))
        << "another range's exception was reported";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Two program threads report at the same time: their dialogs open one after the other, each
// once the one before has been answered, and both reports are shown.
TEST_F(ReportTest, ReportsFromTwoThreadsOpenOneDialogAtATime) {
    const std::vector<Shot> pictures = {reference(report_canvas("first thread")),
                                        reference(report_canvas("second thread"))};
    ExceptionMode mode(2);
    ::testing::internal::CaptureStderr();
    start([] {
        std::future<int> other = std::async(std::launch::async, [] {
            VexaArgumentException e("second thread");
            return 1;
        });
        VexaArgumentException e("first thread");
        return other.get() + 1;
    });
    const int one = answer_next(pictures), two = answer_next(pictures);
    EXPECT_EQ(answer(), 2);
    EXPECT_EQ(std::min(one, two), 0) << one << ", " << two;
    EXPECT_EQ(std::max(one, two), 1) << one << ", " << two;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
