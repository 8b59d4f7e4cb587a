// The event thread against a real server: pointer, buttons, wheel and keys sent through XTEST,
// user resizes and moves made from the test's own connection, close requests as a window
// manager sends them, and the event selection by input level.
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "display_support.h"

using namespace display_test;

namespace {

constexpr long kLevelMasks[4] = {0L, 0x28000L, 0x28075L, 0x2807FL};

class EventsTest : public DisplayTest {
  protected:
    // A shown 300x300 display at this input level with the pointer over it and the focus on it;
    // returns once the event thread has selected the level's events on the window.
    void open(unsigned int level) {
        display_.assign(300, 300, "events", 0, level, false, false);
        ASSERT_TRUE(selected(level));
        focus(display_.window);
        point_at(display_.window, 150, 150);
        if (level >= 2) {
            ASSERT_TRUE(eventually([&] { return display_.mouse_x == 150 && display_.mouse_y == 150; }));
        }
    }
    void TearDown() override {
        display_.assign();
        DisplayTest::TearDown();
    }
    // Waits until the window's selected events (of every client) are those of the level.
    bool selected(unsigned int level) {
        return eventually([&] { return attributes(display_.window).all_event_masks == kLevelMasks[level]; });
    }

    VexaDisplay display_;
};

TEST_F(EventsTest, PointerMotionGivesWindowPixelPositions) {
    open(3);
    display_.is_event = false;
    point_at(display_.window, 10, 20);
    EXPECT_TRUE(eventually([&] { return display_.mouse_x == 10 && display_.mouse_y == 20; }));
    EXPECT_TRUE(display_.is_event);
    point_at(display_.window, 299, 0);
    EXPECT_TRUE(eventually([&] { return display_.mouse_x == 299 && display_.mouse_y == 0; }));
}

TEST_F(EventsTest, LeavingTheWindowPutsThePointerAtMinusOne) {
    open(3);
    XTestFakeMotionEvent(peer_, DefaultScreen(peer_), 900, 900, 0);
    XSync(peer_, 0);
    EXPECT_TRUE(eventually([&] { return display_.mouse_x == -1 && display_.mouse_y == -1; }));
}

// A window manager that grabs the pointer for a moment on a press (to raise or focus the window)
// makes the server report a leave and an entry of the grab's modes although the pointer stays:
// the position stands. A real crossing still counts, and an entry gives the position.
TEST_F(EventsTest, CrossingsOfAGrabKeepThePointer) {
    open(3);
    point_at(display_.window, 40, 30);
    ASSERT_TRUE(eventually([&] { return display_.mouse_x == 40 && display_.mouse_y == 30; }));
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(XGrabPointer(peer_, root_, 0, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
                  GrabSuccess);
        XSync(peer_, 0);
        XUngrabPointer(peer_, CurrentTime);
        XSync(peer_, 0);
    }
    // A key press queued behind the crossings: once it is seen, they have been handled.
    press_key(XK_k, true);
    ASSERT_TRUE(eventually([&] { return display_.key == (unsigned int)XK_k; }));
    press_key(XK_k, false);
    EXPECT_EQ(display_.mouse_x, 40);
    EXPECT_EQ(display_.mouse_y, 30);

    // A window of another client mapped over the pointer is a real leave; unmapped, a real entry
    // at the same place, without any motion.
    const Window cover = XCreateSimpleWindow(peer_, root_, 0, 0, 400, 400, 0, 0, 0);
    XSetWindowAttributes redirect;
    redirect.override_redirect = 1;
    XChangeWindowAttributes(peer_, cover, CWOverrideRedirect, &redirect);
    XMapRaised(peer_, cover);
    XSync(peer_, 0);
    EXPECT_TRUE(eventually([&] { return display_.mouse_x == -1 && display_.mouse_y == -1; }));
    XUnmapWindow(peer_, cover);
    XSync(peer_, 0);
    EXPECT_TRUE(eventually([&] { return display_.mouse_x == 40 && display_.mouse_y == 30; }))
        << display_.mouse_x << "," << display_.mouse_y;
    XDestroyWindow(peer_, cover);
    XSync(peer_, 0);
}

// A press without any motion event before it (the window appeared under a still pointer) is made
// where the press says, not outside.
TEST_F(EventsTest, APressCarriesThePointerPosition) {
    XTestFakeMotionEvent(peer_, DefaultScreen(peer_), 100, 80, 0);
    XSync(peer_, 0);
    display_.assign(300, 300, "still", 0, 3, false, false);
    ASSERT_TRUE(selected(3));
    int ox = 0, oy = 0;
    origin(display_.window, ox, oy);
    EXPECT_EQ(display_.mouse_x, -1);  // the entry on mapping came before the window took input
    press_button(1, true);
    EXPECT_TRUE(eventually([&] { return display_.button == 1u && display_.mouse_x == 100 - ox; }));
    EXPECT_EQ(display_.mouse_x, 100 - ox);
    EXPECT_EQ(display_.mouse_y, 80 - oy);
    press_button(1, false);
    EXPECT_TRUE(eventually([&] { return display_.button == 0u; }));
    EXPECT_EQ(display_.mouse_x, 100 - ox);
}

TEST_F(EventsTest, ButtonsFormABitMaskWithHistory) {
    open(3);
    press_button(1, true);
    ASSERT_TRUE(eventually([&] { return display_.button == 1u; }));
    press_button(3, true);
    ASSERT_TRUE(eventually([&] { return display_.button == 3u && display_.buttons[1] == 1u; }));
    EXPECT_EQ(display_.buttons[1], 1u);
    EXPECT_EQ(display_.buttons[2], 0u);
    press_button(1, false);
    ASSERT_TRUE(eventually([&] { return display_.button == 2u && display_.buttons[1] == 3u; }));
    EXPECT_EQ(display_.buttons[1], 3u);
    press_button(2, true);
    ASSERT_TRUE(eventually([&] { return display_.button == 6u; }));
    press_button(2, false);
    press_button(3, false);
    ASSERT_TRUE(eventually([&] { return display_.button == 0u; }));
    EXPECT_TRUE(display_.is_event);
}

TEST_F(EventsTest, WheelCountsReleasesOfButtons4And5) {
    open(3);
    for (int step = 0; step < 2; ++step) {
        press_button(4, true);
        press_button(4, false);
    }
    EXPECT_TRUE(eventually([&] { return display_.wheel == 2; }));
    press_button(5, true);
    press_button(5, false);
    EXPECT_TRUE(eventually([&] { return display_.wheel == 1; }));
    EXPECT_EQ(display_.button, 0u);  // wheel buttons do not enter the mask
}

TEST_F(EventsTest, Level2SeesNoReleases) {
    open(2);
    press_button(4, true);
    press_button(4, false);
    press_button(1, true);
    press_button(1, false);
    // A key press is selected at level 2; once it is seen, the events before it were handled.
    press_key(XK_a, true);
    ASSERT_TRUE(eventually([&] { return display_.key == (unsigned int)XK_a; }));
    press_key(XK_a, false);
    press_key(XK_b, true);
    ASSERT_TRUE(eventually([&] { return display_.key == (unsigned int)XK_b; }));
    press_key(XK_b, false);
    EXPECT_EQ(display_.wheel, 0);
    EXPECT_EQ(display_.button, 1u);  // never cleared without release events
    EXPECT_EQ(display_.released_key, 0u);
    EXPECT_EQ(display_.keys[1], (unsigned int)XK_a);
}

TEST_F(EventsTest, EscapePressAndReleaseFillTheKeyHistories) {
    open(3);
    // One event writes several fields, and a reader may see them one at a time (no ordering
    // between fields is promised): each wait covers every field the event writes.
    press_key(XK_Escape, true);
    ASSERT_TRUE(eventually([&] { return display_.key == 65307u && (bool)display_.is_event; }));
    EXPECT_EQ(display_.released_key, 0u);
    press_key(XK_Escape, false);
    ASSERT_TRUE(eventually([&] { return display_.released_key == 65307u && display_.key == 0u; }));
    EXPECT_EQ(display_.key, 0u);
    EXPECT_EQ(display_.keys[1], 65307u);
    // The next press pushes the released key and clears it.
    press_key(XK_q, true);
    ASSERT_TRUE(eventually([&] { return display_.key == 113u && display_.released_key == 0u; }));
    EXPECT_EQ(display_.released_key, 0u);
    EXPECT_EQ(display_.released_keys[1], 65307u);
    press_key(XK_q, false);
    ASSERT_TRUE(eventually([&] { return display_.released_key == 113u; }));
}

TEST_F(EventsTest, UserResizeIsReportedAndThePointerReset) {
    open(3);
    display_.is_event = false;
    XResizeWindow(peer_, display_.window, 400, 350);
    XSync(peer_, 0);
    ASSERT_TRUE(eventually([&] {
        return display_.window_width == 400u && display_.window_height == 350u && display_.is_resized &&
               display_.mouse_x == -1 && display_.mouse_y == -1 && display_.is_event;
    }));
    EXPECT_TRUE(display_.is_resized);
    EXPECT_TRUE(display_.is_event);
    EXPECT_FALSE(display_.is_moved);
    EXPECT_EQ(display_.mouse_x, -1);
    EXPECT_EQ(display_.mouse_y, -1);
    EXPECT_EQ(display_.width, 300u);  // the drawing area is the program's business
    // The pointer inside the window but beyond the drawing area is outside.
    point_at(display_.window, 10, 10);
    ASSERT_TRUE(eventually([&] { return display_.mouse_x == 10; }));
    point_at(display_.window, 350, 10);
    EXPECT_TRUE(eventually([&] { return display_.mouse_x == -1 && display_.mouse_y == -1; }));
    point_at(display_.window, 20, 320);
    point_at(display_.window, 21, 11);
    EXPECT_TRUE(eventually([&] { return display_.mouse_x == 21 && display_.mouse_y == 11; }));
}

TEST_F(EventsTest, MoveWithoutResizeSetsOnlyIsMoved) {
    open(3);
    display_.is_event = false;
    XMoveWindow(peer_, display_.window, 50, 60);
    XSync(peer_, 0);
    ASSERT_TRUE(eventually([&] { return display_.window_x == 50 && display_.window_y == 60 && display_.is_moved && display_.is_event; }));
    EXPECT_TRUE(display_.is_moved);
    EXPECT_TRUE(display_.is_event);
    EXPECT_FALSE(display_.is_resized);
    EXPECT_EQ(display_.window_width, 300u);
}

TEST_F(EventsTest, CloseRequestUnmapsAndClearsTheInput) {
    open(3);
    press_button(1, true);
    press_key(XK_x, true);
    ASSERT_TRUE(eventually([&] { return display_.button == 1u && display_.key == (unsigned int)XK_x; }));
    request_close(display_.window);
    ASSERT_TRUE(eventually([&] {
        return display_.is_closed && display_.button == 0u && display_.key == 0u && display_.mouse_x == -1;
    }));
    EXPECT_TRUE(eventually([&] { return attributes(display_.window).map_state == IsUnmapped; }));
    EXPECT_EQ(display_.mouse_x, -1);
    EXPECT_EQ(display_.mouse_y, -1);
    EXPECT_EQ(display_.button, 0u);
    EXPECT_EQ(display_.buttons[1], 1u);
    EXPECT_EQ(display_.key, 0u);
    EXPECT_EQ(display_.keys[1], (unsigned int)XK_x);
    EXPECT_TRUE(display_.is_event);
    EXPECT_FALSE(display_.is_empty());  // still created and registered
    const X11State& x = X11attr();
    bool found = false;
    for (unsigned int i = 0; i < x.window_count; ++i) found |= x.windows[i] == &display_;
    EXPECT_TRUE(found);
    press_button(1, false);
    press_key(XK_x, false);

    // Later events for the closed window are dropped: one sent to it first, then one to another
    // window, which is seen once the first has been taken.
    VexaDisplay other(50, 50, "other", 0, 3, false, false);
    auto send_press = [&](Window w) {
        XEvent e;
        std::memset(&e, 0, sizeof(e));
        e.xbutton.type = ButtonPress;
        e.xbutton.window = w;
        e.xbutton.button = 1;
        e.xbutton.same_screen = 1;
        XSendEvent(peer_, w, 0, 0, &e);
        XSync(peer_, 0);
    };
    send_press(display_.window);
    send_press(other.window);
    ASSERT_TRUE(eventually([&] { return other.button == 1u; }));
    EXPECT_EQ(display_.button, 0u);
}

TEST_F(EventsTest, OtherClientMessagesAreIgnored) {
    open(3);
    XEvent e;
    std::memset(&e, 0, sizeof(e));
    e.xclient.type = ClientMessage;
    e.xclient.window = display_.window;
    e.xclient.message_type = XInternAtom(peer_, "WM_PROTOCOLS", 0);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(peer_, "WM_TAKE_FOCUS", 0);
    XSendEvent(peer_, display_.window, 0, 0, &e);
    XSync(peer_, 0);
    point_at(display_.window, 33, 44);  // handled after the message
    ASSERT_TRUE(eventually([&] { return display_.mouse_x == 33 && display_.mouse_y == 44; }));
    EXPECT_FALSE(display_.is_closed);
}

// An exposed full-screen window takes the input focus, and the event thread waits for nothing
// to give it: an exposure of a full-screen window that is not viewable (here, unmapped by another
// client) leaves the lock free for the program at once and the focus where it is, and the
// exposure the server sends when the window is shown again gives it the focus.
TEST_F(EventsTest, AnExposureOfAHiddenFullScreenWindowHoldsNothing) {
    display_.assign(300, 300, "full screen", 0, 3, true, false);
    auto focused = [&] {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(peer_, &w, &revert);
        return w;
    };
    ASSERT_TRUE(eventually([&] { return focused() == display_.window; }));
    XUnmapWindow(peer_, display_.window);
    XSync(peer_, 0);
    ASSERT_EQ(attributes(display_.window).map_state, IsUnmapped);
    display_.paint(true);  // an exposure, which the event thread takes within a pass
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto asked = std::chrono::steady_clock::now();
    { vexa_library::detail::display_lock lock(X11attr().connection); }
    const long long held_ms =
        (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    // Far below the bounded wait for a window to be shown, which the exposure must not start.
    EXPECT_LT(held_ms, (long long)vexa_library::detail::map_wait_ms / 3) << "the lock was held for " << held_ms << " ms";
    EXPECT_NE(focused(), display_.window);
    XMapRaised(peer_, display_.window);
    XSync(peer_, 0);
    EXPECT_TRUE(eventually([&] { return focused() == display_.window; }));
}

TEST_F(EventsTest, ChangedLevelTakesEffectOnTheNextPass) {
    open(3);
    for (unsigned int level : {2u, 1u, 0u, 3u}) {
        display_.events = level;
        EXPECT_TRUE(selected(level)) << "level " << level;
    }
}

TEST_F(EventsTest, Level1ReportsResizesButNoInput) {
    open(1);
    press_button(1, true);
    press_button(1, false);
    XResizeWindow(peer_, display_.window, 320, 310);
    XSync(peer_, 0);
    ASSERT_TRUE(eventually([&] { return display_.window_width == 320u && display_.is_resized; }));
    EXPECT_EQ(display_.buttons[1], 0u);
    EXPECT_EQ(display_.button, 0u);
    EXPECT_EQ(display_.mouse_x, -1);
}

}  // namespace

// ---- Quick taps --------------------------------------------------------------------------------

// A press and its release sent within a millisecond: the press stays visible for at least the
// shortest press time (50 ms) before the release is applied, and the fields and histories go
// through the same values as for a slow click. The visible time is measured by polling, which a
// busy machine may start late: the checks ask for 30 ms, where without holding it is one pass
// of the event thread (7 ms) or nothing.
class QuickTapTest : public EventsTest {
  protected:
    using clock = std::chrono::steady_clock;
    // Polls `field` until it shows `pressed` and then leaves it; returns how long it was seen.
    template <typename Field>
    clock::duration visible_time(const Field& field, unsigned int pressed) {
        const clock::time_point deadline = clock::now() + std::chrono::seconds(5);
        while (field != pressed && clock::now() < deadline) std::this_thread::yield();
        const clock::time_point seen = clock::now();
        if (field != pressed) return clock::duration::zero();
        while (field == pressed && clock::now() < deadline) std::this_thread::yield();
        return clock::now() - seen;
    }
    static long long ms(clock::duration d) { return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
};

TEST_F(QuickTapTest, AQuickClickStaysVisible) {
    open(3);
    for (int tap = 0; tap < 5; ++tap) {
        XTestFakeButtonEvent(peer_, 1, 1, 0);
        XTestFakeButtonEvent(peer_, 1, 0, 0);
        XSync(peer_, 0);
        const clock::duration shown = visible_time(display_.button, 1u);
        EXPECT_GE(ms(shown), 30) << "tap " << tap;
        ASSERT_TRUE(eventually([&] { return display_.button == 0u; }));
        EXPECT_EQ(display_.buttons[1], 1u);
        EXPECT_EQ(display_.buttons[2], 0u);
    }
}

TEST_F(QuickTapTest, AQuickKeyTapStaysVisible) {
    open(3);
    const KeyCode escape = XKeysymToKeycode(peer_, XK_Escape);
    XTestFakeKeyEvent(peer_, escape, 1, 0);
    XTestFakeKeyEvent(peer_, escape, 0, 0);
    XSync(peer_, 0);
    EXPECT_GE(ms(visible_time(display_.key, 65307u)), 30);
    ASSERT_TRUE(eventually([&] { return display_.released_key == 65307u; }));
    EXPECT_EQ(display_.key, 0u);
    EXPECT_EQ(display_.keys[1], 65307u);
    EXPECT_EQ(display_.keys[2], 0u);
}

// A program whose frames take longer than the shortest press time still sees every quick tap:
// the press stays visible until two of its frames have ended (with `wait`) since, the first of
// which may have sampled the fields just before the press. Each frame here samples the fields,
// then waits.
TEST_F(QuickTapTest, AQuickTapStaysVisibleForTwoSlowFrames) {
    open(3);
    display_.wait(1);  // the program runs frames
    const KeyCode escape = XKeysymToKeycode(peer_, XK_Escape);
    struct Tap {
        const char* what;
        std::function<void()> send;
        std::function<bool()> seen;
    };
    const Tap taps[] = {
        {"click",
         [&] {
             XTestFakeButtonEvent(peer_, 1, 1, 0);
             XTestFakeButtonEvent(peer_, 1, 0, 0);
         },
         [&] { return display_.button == 1u; }},
        {"key tap",
         [&] {
             XTestFakeKeyEvent(peer_, escape, 1, 0);
             XTestFakeKeyEvent(peer_, escape, 0, 0);
         },
         [&] { return display_.key == 65307u; }},
    };
    for (const Tap& tap : taps) {
        tap.send();
        XSync(peer_, 0);
        ASSERT_TRUE(eventually(tap.seen)) << tap.what;
        int frames_seen = 0;
        for (int frame = 0; frame < 8 && tap.seen(); ++frame) {
            ++frames_seen;
            display_.wait(120);
        }
        // Two frames at least; a third may sample the fields before the event thread's next pass
        // (every 7 ms) has applied the release that the second frame's end let through.
        EXPECT_GE(frames_seen, 2) << tap.what;
        EXPECT_LE(frames_seen, 3) << tap.what;
        EXPECT_TRUE(eventually([&] { return !tap.seen(); })) << tap.what;
    }
    EXPECT_EQ(display_.buttons[1], 1u);
    EXPECT_EQ(display_.keys[1], 65307u);
}

// Events behind a held release wait with it: a pointer move sent after a quick click is applied
// only once the click's release is, so no reader sees the new position with the button down.
TEST_F(QuickTapTest, EventsBehindAHeldReleaseWaitForIt) {
    open(3);
    int ox = 0, oy = 0;
    origin(display_.window, ox, oy);
    XTestFakeButtonEvent(peer_, 1, 1, 0);
    XTestFakeButtonEvent(peer_, 1, 0, 0);
    XTestFakeMotionEvent(peer_, DefaultScreen(peer_), ox + 10, oy + 20, 0);
    XSync(peer_, 0);
    bool pressed_seen = false, moved_while_pressed = false;
    const clock::time_point deadline = clock::now() + std::chrono::seconds(5);
    while (clock::now() < deadline) {
        const int mx = display_.mouse_x;
        std::atomic_signal_fence(std::memory_order_seq_cst);  // read the position first
        const unsigned int b = display_.button;
        if (b == 1u) pressed_seen = true;
        if (mx == 10 && b != 0u) moved_while_pressed = true;
        if (mx == 10 && b == 0u) break;
    }
    EXPECT_TRUE(pressed_seen);
    EXPECT_FALSE(moved_while_pressed);
    EXPECT_EQ(display_.mouse_x, 10);
    EXPECT_EQ(display_.mouse_y, 20);
    EXPECT_EQ(display_.button, 0u);
}

// A quick drag: a press, a pointer move and (in the second case) the release, all sent at once.
// The press is seen for the shortest press time with the position where the button went down,
// then the move with the button still down, for as long, and then the release.
TEST_F(QuickTapTest, AQuickDragIsSeenFromWhereThePressWasMade) {
    open(3);
    int ox = 0, oy = 0;
    origin(display_.window, ox, oy);
    struct State {
        int x, y;
        unsigned int button;
        bool operator==(const State& o) const { return x == o.x && y == o.y && button == o.button; }
    };
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "press, move and release" : "press and move");
        point_at(display_.window, 150, 150);
        ASSERT_TRUE(eventually([&] { return display_.mouse_x == 150 && display_.mouse_y == 150; }));
        XTestFakeButtonEvent(peer_, 1, 1, 0);
        XTestFakeMotionEvent(peer_, DefaultScreen(peer_), ox + 10, oy + 20, 0);
        if (release) XTestFakeButtonEvent(peer_, 1, 0, 0);
        XSync(peer_, 0);
        // Every state the fields go through, with how long it was seen, until the last one.
        const State last = {10, 20, release ? 0u : 1u};
        std::vector<std::pair<State, clock::duration>> seen;
        clock::time_point since = clock::now();
        const clock::time_point deadline = since + std::chrono::seconds(5);
        for (;;) {
            const State now = {display_.mouse_x, display_.mouse_y, display_.button};
            const clock::time_point t = clock::now();
            if (seen.empty() || !(seen.back().first == now)) {
                if (!seen.empty()) seen.back().second = t - since;
                seen.push_back({now, clock::duration::zero()});
                since = t;
            }
            if (now == last || t > deadline) break;
            std::this_thread::yield();
        }
        auto shown = [&](const State& s) {
            clock::duration longest = clock::duration::zero();
            for (const auto& e : seen)
                if (e.first == s) longest = std::max(longest, e.second);
            return ms(longest);
        };
        ASSERT_TRUE(seen.back().first == last) << "the fields never reached the end of the drag";
        for (const auto& e : seen)
            if (e.first.button == 1u) {
                EXPECT_TRUE(e.first == (State{150, 150, 1u})) << "the button was first seen down at " << e.first.x << ","
                                                             << e.first.y;
                break;
            }
        EXPECT_GE(shown({150, 150, 1u}), 30) << "the press where it was made";
        if (release) {
            EXPECT_GE(shown({10, 20, 1u}), 30) << "the move with the button down";
        } else {
            press_button(1, false);
            ASSERT_TRUE(eventually([&] { return display_.button == 0u; }));
        }
    }
}

// A second quick click that comes while the first one's release is held waits behind it: each
// press is seen for the shortest press time, in order, and the histories hold the same values
// as for slow clicks.
TEST_F(QuickTapTest, QuickClicksInARowKeepTheirOrder) {
    open(3);
    XTestFakeButtonEvent(peer_, 1, 1, 0);
    XTestFakeButtonEvent(peer_, 1, 0, 0);
    XSync(peer_, 0);
    ASSERT_TRUE(eventually([&] { return display_.button == 1u; }));
    XTestFakeButtonEvent(peer_, 3, 1, 0);
    XTestFakeButtonEvent(peer_, 3, 0, 0);
    XSync(peer_, 0);
    EXPECT_GE(ms(visible_time(display_.button, 2u)), 30);
    ASSERT_TRUE(eventually([&] { return display_.button == 0u && display_.buttons[1] == 2u; }));
    const unsigned int expected[5] = {0u, 2u, 0u, 1u, 0u};
    for (unsigned int k = 0; k < 5; ++k) EXPECT_EQ(display_.buttons[k], expected[k]) << "entry " << k;
}

// A held key repeats as release-and-press pairs stamped with the same time: those releases are
// not held back, so a repeat is not slowed down. 30 pairs would take at least 1.5 s if each
// repeated press had to stay visible for 50 ms.
TEST_F(QuickTapTest, AutorepeatIsNotSlowedDown) {
    open(3);
    const KeyCode a = XKeysymToKeycode(peer_, XK_a), b = XKeysymToKeycode(peer_, XK_b);
    auto send = [&](int type, KeyCode code, Time time) {
        XEvent e;
        std::memset(&e, 0, sizeof(e));
        e.xkey.type = type;
        e.xkey.window = display_.window;
        e.xkey.root = root_;
        e.xkey.keycode = code;
        e.xkey.time = time;
        e.xkey.same_screen = 1;
        XSendEvent(peer_, display_.window, 0, 0, &e);
    };
    const clock::time_point start = clock::now();
    send(KeyPress, a, 1000);
    for (Time t = 1100; t < 1100 + 30 * 40; t += 40) {
        send(KeyRelease, a, t);
        send(KeyPress, a, t);
    }
    send(KeyRelease, a, 5000);
    send(KeyPress, b, 6000);  // seen once everything before it has been applied
    XSync(peer_, 0);
    // The event thread sets the key before it clears the released key, so the test waits for
    // the whole state of b's press, not for its key alone.
    ASSERT_TRUE(eventually([&] { return display_.key == (unsigned int)XK_b && display_.released_key == 0u; }));
    EXPECT_LT(ms(clock::now() - start), 1400);
    EXPECT_EQ(display_.keys[1], (unsigned int)XK_a);
    EXPECT_EQ(display_.released_key, 0u);
    EXPECT_EQ(display_.released_keys[1], (unsigned int)XK_a);
}
