// The input that the event thread holds back for one display so that no click or key tap is
// lost: a press stays visible in `button` or `key` for at least min_press_ms before a release
// that came sooner is applied. The held release waits here, and every later event of the
// window waits behind it, in the order the server sent them; when the time is up they are
// applied in that order. So `button`, `key` and the histories pass through exactly the values
// they would without holding, only later.
//
// Lock rules: touched only under the display lock, by the event thread and by creation and
// destruction; the application thread never reads it.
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

// Held releases never build up past this many waiting events; beyond it, waiting ends at once
// (the events are still applied in order). Taps as fast as that are not made by hand.
constexpr std::size_t max_held_events = 256;

// The held-back events of one display and when its presses were applied.
struct held_input {
    typedef std::chrono::steady_clock clock;

    std::deque<XEvent> events;      // taken from the server, not yet applied, oldest first
    clock::time_point pressed[3];   // when bits 1, 2 and 4 of `button` were last set
    clock::time_point key_pressed;  // when `key` was last set by a press
    bool replaying = false;         // applying `events`: handlers must not take more from the server

    // Forgets everything (creation and destruction).
    void clear() {
        events.clear();
        for (clock::time_point& t : pressed) t = clock::time_point();
        key_pressed = clock::time_point();
        replaying = false;
    }
};

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
