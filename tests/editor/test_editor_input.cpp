// Quick taps on the real editor: clicks and key taps whose press and release reach the server
// within a millisecond, as touchpad taps and many keyboards make them. The editor samples the
// input once per 25 ms frame, so both halves of such a tap usually fall between two samples;
// every one must still be seen.
#include "editor_support.h"

#include <X11/keysym.h>

using namespace editor_test;

namespace {

class EditorInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr) << "no X server: run through scripts/with_xvfb.sh";
    }
    void TearDown() override {
        if (x_) XCloseDisplay(x_);
    }

    // A click whose press and release are sent in one go: the server handles them back to back.
    void quick_click(unsigned int number) {
        XTestFakeButtonEvent(x_, number, True, 0);
        XTestFakeButtonEvent(x_, number, False, 0);
        XSync(x_, False);
    }
    void quick_key_tap(KeySym keysym) {
        const KeyCode code = XKeysymToKeycode(x_, keysym);
        XTestFakeKeyEvent(x_, code, True, 0);
        XTestFakeKeyEvent(x_, code, False, 0);
        XSync(x_, False);
    }
    // Whether a blob covers (px, py): its colour shows there or a few pixels off (inside the
    // smallest radius, 10), so that a highlight drawn over the very centre does not hide it.
    static bool blob_at(EditorRun& editor, int px, int py) {
        static const int offsets[5][2] = {{0, 0}, {-4, 0}, {4, 0}, {0, -4}, {0, 4}};
        for (const auto& o : offsets)
            if (editor.shows_blob_colour(px + o[0], py + o[1])) return true;
        return false;
    }

    Display* x_ = nullptr;
};

// Each of 40 quick clicks creates a blob; a right press held until the blob is gone removes it
// before the next click, so every click lands on empty ground.
TEST_F(EditorInputTest, EveryQuickClickCreatesABlob) {
    EditorRun editor(x_);
    ASSERT_TRUE(editor.start());
    const int px = 150, py = 150;
    editor.point_at(px, py);
    for (int click = 0; click < 40; ++click) {
        quick_click(1);
        ASSERT_TRUE(eventually([&] { return blob_at(editor, px, py); })) << "quick click " << click << " made no blob";
        editor.button(3, true);
        ASSERT_TRUE(eventually([&] { return !blob_at(editor, px, py); }))
            << "the blob of click " << click << " was not removed";
        editor.button(3, false);
    }
    editor.point_at(px, py);
    x_test::focus(x_, editor.window());
    quick_key_tap(XK_Escape);
    EXPECT_TRUE(editor.ends_with_status_zero());
}

// Each of 20 fresh editors ends with status 0 on one quick Escape tap.
TEST_F(EditorInputTest, EveryQuickEscapeTapEndsTheEditor) {
    for (int tap = 0; tap < 20; ++tap) {
        EditorRun editor(x_);
        ASSERT_TRUE(editor.start()) << "editor " << tap;
        editor.point_at(150, 150);
        x_test::focus(x_, editor.window());
        quick_key_tap(XK_Escape);
        EXPECT_TRUE(editor.ends_with_status_zero()) << "quick Escape tap " << tap << " did not end the editor";
    }
}

}  // namespace
