// The input that the event thread holds back for one display so that no click or key tap is
// lost: a press stays visible in `button` or `key` for at least min_press_ms before a release
// that came sooner is applied, and, while the program runs frames paced by `wait`, until two of
// its frames have ended since the press (so a frame that samples the fields once sees it,
// however long frames take on a busy machine), for at most max_press_ms. The held release waits here, and
// every later event of the window waits behind it, in the order the server sent them; when the
// time is up they are applied in that order. So `button`, `key` and the histories pass through
// exactly the values they would without holding, only later.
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

// The held-back events of one display and when its presses were applied.
struct held_input {
    typedef std::chrono::steady_clock clock;

    std::deque<XEvent> events;              // taken from the server, not yet applied, oldest first
    clock::time_point pressed[3];           // when bits 1, 2 and 4 of `button` were last set
    clock::time_point key_pressed;          // when `key` was last set by a press
    unsigned long frames = 0;               // frames the program has ended with `wait`
    clock::time_point last_frame;           // when it made the last one
    unsigned long frames_at_press[3] = {};  // `frames` when bits 1, 2 and 4 were last set
    unsigned long frames_at_key = 0;        // `frames` when `key` was last set by a press
    bool replaying = false;                 // applying `events`: handlers must not take more from the server

    // Records that the program ended a frame.
    void count_frame() {
        ++frames;
        last_frame = clock::now();
    }

    // Whether a press made at `at`, when `frames_then` frames had been painted, must stay
    // visible at `now`: for min_press_ms, and while the program runs frames, until
    // frames_per_press more have ended, for at most max_press_ms.
    bool press_must_stay(clock::time_point at, unsigned long frames_then, clock::time_point now) const {
        if (now < at + std::chrono::milliseconds(min_press_ms)) return true;
        if (now >= at + std::chrono::milliseconds(max_press_ms)) return false;
        const bool framing = frames != 0 && now < last_frame + std::chrono::milliseconds(max_press_ms);
        return framing && frames - frames_then < frames_per_press;
    }

    // Forgets everything (creation and destruction).
    void clear() {
        events.clear();
        for (clock::time_point& t : pressed) t = clock::time_point();
        key_pressed = clock::time_point();
        frames = 0;
        last_frame = clock::time_point();
        for (unsigned long& f : frames_at_press) f = 0;
        frames_at_key = 0;
        replaying = false;
    }
};

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
