// The input that the event thread holds back for one display so that no click or key tap is
// lost: a press stays visible in `button` or `key` for at least min_press_ms before a release
// that came sooner is applied, and, while the program runs frames paced by `wait`, until two of
// its frames have ended since the press (so a frame that samples the fields once sees it,
// however long frames take on a busy machine), for at most max_press_ms. The held release waits here, and
// every later event of the window waits behind it, in the order the server sent them; when the
// time is up they are applied in that order. So `button`, `key` and the histories pass through
// exactly the values they would without holding, only later.
//
// The pointer is held the same way around a press: a motion or crossing that comes while a press
// of a button must stay visible waits too, so that a reader sees the press with the position
// where the button went down (a drag started at once would otherwise be taken as a press where
// the pointer has already got to), and a release after a pointer move waits until that move has
// stayed visible as long, so that a quick drag is seen to end where it went.
//
// Lock rules: touched only under the display lock: by the event thread, by creation and
// destruction, and by the application thread's `wait`, which counts its frames here.
#ifndef VEXA_DISPLAY_HELD_INPUT_H
#define VEXA_DISPLAY_HELD_INPUT_H

#include "../detail/begin.h"

#include <chrono>
#include <deque>

#include "x11_state.h"

namespace vexa_library {
namespace detail {

// How long a press stays visible at least. The editor samples the fields once per 25 ms frame:
// two frames' time lets a frame that starts late still see the press.
constexpr unsigned int min_press_ms = 50;

// While the program runs frames, a press also stays visible until this many of them have ended
// (a frame ends with `wait`): the first may have sampled the fields just before the press. It
// runs frames while its last wait is less than max_press_ms old, and no press waits longer.
constexpr unsigned long frames_per_press = 2;
constexpr unsigned int max_press_ms = 1000;

// Held releases never build up past this many waiting events; beyond it, waiting ends at once
// (the events are still applied in order). Taps as fast as that are not made by hand.
constexpr std::size_t max_held_events = 256;

// The bit of the `button` field for an X pointer button: 1 left, 2 right, 4 middle; other
// buttons (the wheel among them) have none.
inline unsigned int button_bit(unsigned int number) {
    return number == 1 ? 1U : number == 2 ? 4U : number == 3 ? 2U : 0U;
}

// Whether an event moves the pointer: a motion or a crossing of the window's edge.
inline bool moves_pointer(const XEvent& event) {
    return event.type == MotionNotify || event.type == EnterNotify || event.type == LeaveNotify;
}

// Whether a KeyRelease is the first half of an autorepeat: the server sends it together with the
// next press of the same key, stamped with the same time. Holding it would only slow the repeat.
inline bool is_autorepeat(const XEvent& release, const XEvent* next) {
    return next && next->type == KeyPress && next->xkey.window == release.xkey.window &&
           next->xkey.keycode == release.xkey.keycode && next->xkey.time == release.xkey.time;
}

// The held-back events of one display, when its presses were applied and how many frames the
// program has ended: the queue decides which events wait and hands them back, in order, when
// their time has come. It never applies an event itself; the event thread translates what it
// lets through (events.h).
class held_input {
  public:
    typedef std::chrono::steady_clock clock;

    // Records that the program ended a frame.
    void count_frame() {
        ++frames_;
        last_frame_ = clock::now();
    }

    // Whether events are waiting.
    bool empty() const { return events_.empty(); }

    // Takes an event on its way to the display: keeps it, and returns true, when it must wait:
    // behind events already waiting (they go first), or as a release that comes too early
    // (must_wait). `next` is the event the server sent after it, or null when none is known.
    bool offer(const XEvent& event, const XEvent* next, clock::time_point now) {
        if (events_.empty() && !must_wait(event, next, now)) return false;
        events_.push_back(event);
        return true;
    }

    // Records that an event is being applied to the display: a press of a button with a bit, or
    // of a key, starts the time its release may have to wait, and so does a pointer move for
    // the releases of the buttons pressed before it; a press of a button also starts the time
    // that pointer moves wait.
    void applying(const XEvent& event) {
        if (event.type == ButtonPress) {
            const unsigned int bit = button_bit(event.xbutton.button);
            if (!bit) return;
            pressed_[slot(bit)] = last_press_ = clock::now();
            frames_at_press_[slot(bit)] = frames_at_last_press_ = frames_;
        } else if (moves_pointer(event)) {
            moved_ = clock::now();
            frames_at_move_ = frames_;
        } else if (event.type == KeyPress) {
            key_pressed_ = clock::now();
            frames_at_key_ = frames_;
        }
    }

    // Hands the waiting events whose time has come to `apply`, oldest first, up to the next
    // release that must still wait; `peek_server()` gives the first event the server has sent
    // since, or null (it tells whether the last waiting key release is an autorepeat). Each event
    // is recorded as applied (applying) before `apply` gets it; `apply` returns false when the
    // display takes no more events (it was closed), which drops what is left.
    template <typename PeekServer, typename Apply>
    void replay(clock::time_point now, PeekServer&& peek_server, Apply&& apply) {
        while (!events_.empty()) {
            const XEvent* next = events_.size() > 1 ? &events_[1] : peek_server();
            if (must_wait(events_.front(), next, now)) break;
            const XEvent event = events_.front();
            events_.pop_front();
            applying(event);
            if (!apply(event)) {
                events_.clear();
                break;
            }
        }
    }

    // Drops the waiting events (a close).
    void drop() { events_.clear(); }

    // Forgets everything (creation and destruction).
    void clear() { *this = held_input(); }

  private:
    // Where pressed_ keeps the time of a button bit (1, 2 or 4).
    static unsigned int slot(unsigned int bit) { return bit == 1 ? 0U : bit == 2 ? 1U : 2U; }

    // Whether a press made at `at`, when `frames_then` frames had been painted, must stay
    // visible at `now`: for min_press_ms, and while the program runs frames, until
    // frames_per_press more have ended, for at most max_press_ms.
    bool press_must_stay(clock::time_point at, unsigned long frames_then, clock::time_point now) const {
        if (now < at + std::chrono::milliseconds(min_press_ms)) return true;
        if (now >= at + std::chrono::milliseconds(max_press_ms)) return false;
        const bool framing = frames_ != 0 && now < last_frame_ + std::chrono::milliseconds(max_press_ms);
        return framing && frames_ - frames_then < frames_per_press;
    }

    // Whether an event must wait before it is applied: a release of a button (1, 2, 3) whose
    // press, or a pointer move made since, must stay visible a while yet; a pointer move while the
    // latest press of a button must; a release of a key whose press must. Never once
    // max_held_events wait.
    bool must_wait(const XEvent& event, const XEvent* next, clock::time_point now) const {
        if (events_.size() >= max_held_events) return false;
        if (event.type == ButtonRelease) {
            const unsigned int bit = button_bit(event.xbutton.button);
            if (!bit) return false;
            const unsigned int k = slot(bit);
            return press_must_stay(pressed_[k], frames_at_press_[k], now) ||
                   (moved_ >= pressed_[k] && press_must_stay(moved_, frames_at_move_, now));
        }
        if (moves_pointer(event)) return press_must_stay(last_press_, frames_at_last_press_, now);
        if (event.type == KeyRelease)
            return !is_autorepeat(event, next) && press_must_stay(key_pressed_, frames_at_key_, now);
        return false;
    }

    std::deque<XEvent> events_;              // taken from the server, not yet applied, oldest first
    clock::time_point pressed_[3];           // when bits 1, 2 and 4 of `button` were last set
    clock::time_point key_pressed_;          // when `key` was last set by a press
    unsigned long frames_ = 0;               // frames the program has ended with `wait`
    clock::time_point last_frame_;           // when it made the last one
    unsigned long frames_at_press_[3] = {};  // `frames_` when bits 1, 2 and 4 were last set
    unsigned long frames_at_key_ = 0;        // `frames_` when `key` was last set by a press
    clock::time_point last_press_;           // when a button with a bit was last pressed
    unsigned long frames_at_last_press_ = 0; // `frames_` then
    clock::time_point moved_;                // when a pointer move was last applied
    unsigned long frames_at_move_ = 0;       // `frames_` then
};

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
