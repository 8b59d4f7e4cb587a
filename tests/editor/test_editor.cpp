// The Blobs Editor as a user meets it: the program runs against a private X server, the pointer
// and the keyboard are driven through XTEST, and what the window shows is read back from the
// server. Polls wait on what the window shows, with deadlines; nothing sleeps and hopes.
#include "editor_support.h"

#include <utility>

namespace {

using namespace editor_test;

class EditorTest : public EditorRunTest {
  protected:
    Window window = 0;
    unsigned int width = 300, height = 300;  // The window's size as the test last set it.
    std::vector<std::pair<int, int>> created_;  // Where the test created blobs.

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EditorRunTest::SetUp());
        window = editor->window();
    }

    XWindowAttributes attributes() { return editor->attributes(); }

    // A pixel of the editor's window as the server holds it (24-bit TrueColor).
    Rgb pixel(int px, int py) { return editor->pixel(px, py); }

    bool shows_background(int px, int py) {
        return pixel(px, py) == background(width, height, (unsigned int)px, (unsigned int)py);
    }

    // Resizes the window as a user would and waits until the editor shows a frame of that size
    // (its rightmost column shows the background; needs at least one blob, else the frame is
    // the help screen). Input sent before the resize has then been seen by at least one whole
    // frame.
    void resize_window(unsigned int w, unsigned int h) {
        width = w;
        height = h;
        XResizeWindow(x, window, w, h);
        XSync(x, False);
        ASSERT_TRUE(eventually([&] { return shows_background((int)w - 1, 0); }))
            << "no frame of " << w << "x" << h << ": the window is " << attributes().width << "x" << attributes().height
            << " and shows " << pixel((int)w - 1, 0) << " at its top-right corner";
    }

    // Whether a blob's body covers (px, py): every blob colour has a channel of 255 there, which
    // the background (254 at most) does not have, and also a channel of 0, so it is never the
    // white of the help screen's letters.
    bool shows_blob(int px, int py) {
        const Rgb c = pixel(px, py);
        return (c.r == 255 || c.g == 255 || c.b == 255) && c != (Rgb{255, 255, 255});
    }

    // Moves the real pointer to (px, py) of the window.
    void point_at(int px, int py) { editor->point_at(px, py); }

    void button(unsigned int number, bool down) { editor->button(number, down); }

    Settle settle;

    // Creates a blob with a left press held at (px, py) until the window shows it, then releases.
    void create_blob_at(int px, int py) {
        point_at(px, py);
        settle();  // A press read with an older pointer position could pick up another blob.
        const auto pressed = std::chrono::steady_clock::now();
        button(1, true);
        ASSERT_TRUE(eventually([&] { return shows_blob(px, py); })) << "no blob appeared at " << px << "," << py;
        settle.measured(std::chrono::steady_clock::now() - pressed);
        button(1, false);
        settle();  // The next press must not continue this drag.
        created_.push_back({px, py});
        for (const auto& c : created_)
            ASSERT_TRUE(shows_blob(c.first, c.second)) << "the blob at " << c.first << "," << c.second << " moved";
    }

    void key(KeySym keysym) { hold_key(keysym); }

    // Waits for the editor to end and returns whether it ended normally with status 0.
    bool ends_with_status_zero() { return editor->ends_with_status_zero(); }
};

TEST_F(EditorTest, OpensA300x300WindowTitledBlobsEditor) {
    const XWindowAttributes a = attributes();
    EXPECT_EQ(a.width, 300);
    EXPECT_EQ(a.height, 300);
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(x, window, &name));
    EXPECT_STREQ(name, "Blobs Editor");
    XFree(name);
}

TEST_F(EditorTest, LeftPressCreatesABlobThatFollowsADrag) {
    create_blob_at(120, 80);
    // The centre shows the blob's colour itself: one channel 255 and one 0 after normalization.
    const Rgb c = pixel(120, 80);
    EXPECT_EQ(std::max({c.r, c.g, c.b}), 255u) << c;
    EXPECT_EQ(std::min({c.r, c.g, c.b}), 0u) << c;
    EXPECT_EQ(pixel(0, 0), (Rgb{254, 179, 254}));
    EXPECT_EQ(pixel(299, 299), (Rgb{0, 0, 0}));

    // Pick it up inside its radius and drag it in small steps.
    point_at(120, 80);
    settle();
    button(1, true);
    for (int step = 1; step <= 20; ++step) {
        point_at(120 + 4 * step, 80 + 3 * step);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(eventually([&] { return pixel(200, 140) == c; })) << pixel(200, 140);
    button(1, false);
    EXPECT_TRUE(eventually([&] { return shows_background(120, 80); })) << pixel(120, 80);
}

TEST_F(EditorTest, RightPressRemovesTheNearestBlobOnlyOnce) {
    create_blob_at(80, 80);
    point_at(220, 220);  // Far from the first blob, so the press creates a second one.
    create_blob_at(220, 220);
    point_at(95, 90);
    settle();  // The nearest blob is found from the pointer position of the frame.
    button(3, true);
    EXPECT_TRUE(eventually([&] { return shows_background(80, 80); })) << pixel(80, 80);
    // Holding the button through further frames removes nothing more; a resize shows that frames
    // went on (it leaves the pointer outside, which does not matter once the press was seen).
    resize_window(301, 300);
    resize_window(302, 300);
    EXPECT_TRUE(shows_blob(220, 220));
    button(3, false);
}

TEST_F(EditorTest, ShrinkingTheWindowRemovesBlobsOutside) {
    create_blob_at(50, 50);
    point_at(250, 100);
    create_blob_at(250, 100);
    point_at(100, 250);
    create_blob_at(100, 250);
    point_at(0, 299);  // Out of the way; no button held.
    resize_window(200, 150);
    EXPECT_TRUE(shows_blob(50, 50));
    resize_window(300, 300);
    EXPECT_TRUE(shows_blob(50, 50));
    EXPECT_TRUE(shows_background(250, 100)) << pixel(250, 100);
    EXPECT_TRUE(shows_background(100, 250)) << pixel(100, 250);
}

TEST_F(EditorTest, InputWithThePointerOutsideIsIgnored) {
    create_blob_at(150, 150);
    point_at(700, 700);  // Outside the window.
    button(3, true);  // Would remove the blob if the pointer were inside.
    resize_window(301, 300);
    resize_window(302, 300);
    EXPECT_TRUE(shows_blob(150, 150));
    button(3, false);
}

TEST_F(EditorTest, QEndsTheProgram) {
    point_at(150, 150);
    key(XK_q);
    EXPECT_TRUE(ends_with_status_zero());
}

TEST_F(EditorTest, EscapeEndsTheProgram) {
    point_at(150, 150);
    key(XK_Escape);
    EXPECT_TRUE(ends_with_status_zero());
}

TEST_F(EditorTest, CloseRequestEndsTheProgram) {
    XEvent e;
    std::memset(&e, 0, sizeof(e));
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(x, "WM_DELETE_WINDOW", False);
    XSendEvent(x, window, False, 0, &e);
    XSync(x, False);
    EXPECT_TRUE(ends_with_status_zero());
}

}  // namespace
