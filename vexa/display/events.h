// The event thread and its handlers: one background thread per process polls the server every
// 7 ms for all registered displays, keeps their input fields current (pointer, buttons, wheel,
// keys, window geometry, close requests) and repaints exposed windows from their buffers.
//
// An event goes three steps. The intake (`_handle_events`) first offers it to the display's
// held-input queue, which keeps it when it must wait (below); otherwise it merges the queued
// events of the server that the event stands for (the newest motion of a run, one repaint for
// a burst of exposures, the last of the structure events) and applies it. Applying is the
// translator (`_translate`): one X event, one change of the input state, and nothing taken from
// the server. Each pass of the thread first lets the queue hand back what has waited long
// enough, and translates that too, in order.
//
// Lock rules: each pass of the thread runs entirely under the display lock, and so do the
// handlers, which therefore never interleave with creation, destruction, rendering, painting or
// resizing. A pass waits for nothing but the server's replies, so a program that needs the lock
// waits for one short pass at most. The sleep and the cancellation point are outside the lock.
// The input fields are written here under the lock and read by the application thread without
// it (shared_value).
//
// Quick taps: a press and its release can both fall between two samples of a reader (the editor
// reads the fields once per 25 ms frame). So a release that comes less than min_press_ms after
// the press it undoes, or before two of the program's frames have ended since (when it runs
// frames paced by `wait`), is held back, together with every later event of its window, and
// applied when that time is up (held_input.h). The fields go through the same values in the
// same order.
#ifndef VEXA_DISPLAY_EVENTS_H
#define VEXA_DISPLAY_EVENTS_H

#include "../detail/begin.h"

#include <pthread.h>

#include <chrono>
#include <cstring>

#include "../detail/owned.h"
#include "held_input.h"
#include "paint.h"
#include "window.h"
#include "x11_state.h"

namespace vexa_library {
namespace detail {

// The X event mask selected on a window for each input level. Levels 2 and 3 take the pointer
// entering as well as leaving: when it comes back without moving (a window raised under it), the
// entry is the only news of where it is.
inline long event_mask(unsigned int level) {
    constexpr long level1 = ExposureMask | StructureNotifyMask;
    constexpr long level2 =
        level1 | KeyPressMask | ButtonPressMask | EnterWindowMask | LeaveWindowMask | PointerMotionMask;
    constexpr long level3 = level2 | KeyReleaseMask | ButtonReleaseMask;
    // The values the input levels are documented with.
    static_assert(level1 == 0x28000L && level2 == 0x28075L && level3 == 0x2807FL, "input level masks");
    static const long masks[4] = {0L, level1, level2, level3};
    return masks[level & 3];
}

// Sets the pointer position from an event that carries it (motion, entry, button), in window
// pixels: -1 and -1 when it lies outside the drawing area, which may be smaller than the window.
inline void set_pointer(VexaDisplay& display, int x, int y) {
    if (x < 0 || y < 0 || x >= (int)display.width || y >= (int)display.height) x = y = -1;
    display.mouse_x = x;
    display.mouse_y = y;
}

// Whether a crossing (EnterNotify, LeaveNotify) means that the pointer really entered or left.
// A grab that a window manager takes for a moment on a press (to raise or focus the window)
// makes the server report a leave (mode NotifyGrab) and an entry (NotifyUngrab) around the
// press although the pointer never moved: those say nothing about where it is.
inline bool is_real_crossing(const XEvent& event) { return event.xcrossing.mode == NotifyNormal; }

// The keysym of a key event, as XLookupString reports it.
inline KeySym keysym_of(const XKeyEvent& event) {
    char text = 0;
    KeySym keysym = 0;
    XKeyEvent copy = event;  // the lookup takes a modifiable record
    XLookupString(&copy, &text, 1, &keysym, nullptr);
    return keysym;
}

// Moves entries 0..510 of a history one place back; the oldest drops off.
inline void push_history(shared_value<unsigned int>* history) {
    for (unsigned int k = 511; k > 0; --k) history[k] = history[k - 1];
}

// The first event the server has sent us that is not yet taken, if any (without blocking).
inline const XEvent* peek_server_event(Display* connection, XEvent& buffer) {
    if (!XEventsQueued(connection, QueuedAfterReading)) return nullptr;
    XPeekEvent(connection, &buffer);
    return &buffer;
}

// The queue scan of merge_run: matches the next event of the window if it has the type wanted,
// and nothing after another event of the window.
struct run_scan {
    Window window;
    int type;
    bool ended;
};
inline Bool is_next_of_run(Display*, XEvent* event, XPointer argument) {
    run_scan& scan = *reinterpret_cast<run_scan*>(argument);
    if (scan.ended || event->xany.window != scan.window) return False;
    if (event->type == scan.type) return True;
    scan.ended = true;
    return False;
}

// Takes the next queued event of the display's window into `event` if it has the type `type`;
// returns whether it did. Lock held.
inline bool take_next_of_run(VexaDisplay& display, int type, XEvent& event) {
    run_scan scan = {display.window, type, false};
    return XCheckIfEvent(vexa::X11attr().connection, &event, is_next_of_run, reinterpret_cast<XPointer>(&scan));
}

// Takes the queued events of the type of `event` for the display's window that follow it with no
// other event of that window between them, in its place (the newest wins). Events that carry the
// pointer's position are merged only so: not across a button event, whose own position must not
// be applied before an older one. Lock held.
inline void merge_run(VexaDisplay& display, XEvent& event) {
    while (take_next_of_run(display, event.type, event)) {}
}

// Takes further queued events of `mask` for the display's window in place of `event` (the
// newest wins). Lock held.
inline void drain(VexaDisplay& display, long mask, XEvent& event) {
    while (XCheckWindowEvent(vexa::X11attr().connection, display.window, mask, &event)) {}
}

// Takes the queued structure events of the display's window: the last ConfigureNotify among
// them takes the place of `event`, the others are dropped, except a destruction, which then
// takes its place instead: it ends the window. Lock held.
inline void merge_structure(VexaDisplay& display, XEvent& event) {
    XEvent next;
    bool destroyed = false;
    while (XCheckWindowEvent(vexa::X11attr().connection, display.window, StructureNotifyMask, &next)) {
        if (next.type == ConfigureNotify && !destroyed) event = next;
        else if (next.type == DestroyNotify && next.xdestroywindow.window == display.window) {
            event = next;
            destroyed = true;
        }
    }
}

// Merges into an event just taken from the server the queued events of its window that it
// stands for: later motions and crossings of its run, every queued exposure, the structure
// events after a configuration. Events that wait in the held-input queue are never merged: they
// are applied as they came. Lock held.
inline void merge_queued(VexaDisplay& display, XEvent& event) {
    switch (event.type) {
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify: merge_run(display, event); break;
    case Expose: drain(display, ExposureMask, event); break;
    case ConfigureNotify: merge_structure(display, event); break;
    default: break;
    }
}

}  // namespace detail

// The event thread: every 7 ms, under the lock, renew each window's event selection, take at
// most one event and hand it to the display it belongs to; the sleep is outside the lock.
inline void* VexaDisplay::_events_thread(void*) {
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    X11State& x = vexa::X11attr();
    Display* const connection = x.connection;
    for (;;) {
        {
            detail::display_lock lock(connection);
            for (unsigned int i = 0; i < x.window_count; ++i)
                if (!x.windows[i]->_window_gone)
                    XSelectInput(connection, x.windows[i]->window, detail::event_mask(x.windows[i]->events));
            // Held input whose time has come goes first: it is older than anything still queued.
            const detail::held_input::clock::time_point now = detail::held_input::clock::now();
            for (unsigned int i = 0; i < x.window_count; ++i) x.windows[i]->_replay_held(now);
            XEvent event;
            const bool taken = XCheckTypedEvent(connection, ClientMessage, &event) ||
                               XCheckMaskEvent(connection, detail::event_mask(3), &event);
            if (taken) {
                for (unsigned int i = 0; i < x.window_count; ++i) {
                    VexaDisplay& display = *x.windows[i];
                    if (display.window != event.xany.window) continue;
                    // A closed window takes no events, but its destruction is still its loss.
                    if (event.type == DestroyNotify && display.is_closed) display._lose_window();
                    if (display.is_closed) continue;
                    display._handle_events(&event);
                }
            }
        }
        pthread_testcancel();
        detail::sleep_ms(7);
    }
    return nullptr;
}

namespace detail {
// Starts the event thread; called with the display lock held, so the thread waits for the
// creation to finish before its first pass.
inline void start_event_thread() {
    assert_display_locked();
    X11State& x = vexa::X11attr();
    detail::owned<pthread_t> thread(new pthread_t());
    if (pthread_create(thread.get(), nullptr, VexaDisplay::_events_thread, nullptr) != 0)
        throw VexaDisplayException("VexaDisplay::_create_window() : Cannot start the event thread.");
    x.event_thread = thread.release();
}
}  // namespace detail

// The intake of one event taken from the server for this display: the held-input queue keeps
// it when it must wait; otherwise it is merged with the queued events it stands for and applied.
// A press or release of a button is followed by the further ones of its run (the same type, for
// this window, next in the queue), each offered and applied in turn. Lock held.
inline void VexaDisplay::_handle_events(const XEvent* pevent) {
    detail::assert_display_locked();
    Display* const connection = vexa::X11attr().connection;
    XEvent event = *pevent;
    XEvent buffer;
    const XEvent* next = event.type == KeyRelease ? detail::peek_server_event(connection, buffer) : nullptr;
    if (_held_input.offer(event, next, detail::held_input::clock::now())) return;
    detail::merge_queued(*this, event);
    _apply(event);
    if (event.type != ButtonPress && event.type != ButtonRelease) return;
    while (detail::take_next_of_run(*this, event.type, event)) {
        if (_held_input.offer(event, nullptr, detail::held_input::clock::now())) break;
        _apply(event);
    }
}

// Applies the held events whose time has come, in order (see held_input::replay); a close drops
// what is left, as for any event of a closed window. Lock held.
inline void VexaDisplay::_replay_held(detail::held_input::clock::time_point now) {
    detail::assert_display_locked();
    if (_held_input.empty()) return;
    Display* const connection = vexa::X11attr().connection;
    XEvent buffer;
    _held_input.replay(
        now, [&] { return detail::peek_server_event(connection, buffer); },
        [&](const XEvent& event) {
            if (is_closed) return false;
            _translate(event);
            return true;
        });
}

// Applies one event: the held-input queue notes a press, the translator changes the state.
inline void VexaDisplay::_apply(const XEvent& event) {
    _held_input.applying(event);
    _translate(event);
}

// The translator: the change of the input state that one X event makes, and the repaint an
// exposure asks for. It takes nothing from the server's queue. Lock held.
inline void VexaDisplay::_translate(const XEvent& event) {
    detail::assert_display_locked();
    Display* const connection = vexa::X11attr().connection;
    switch (event.type) {
    case MotionNotify:
        detail::set_pointer(*this, event.xmotion.x, event.xmotion.y);
        is_event = true;
        break;
    case EnterNotify:
        if (!detail::is_real_crossing(event)) break;
        detail::set_pointer(*this, event.xcrossing.x, event.xcrossing.y);
        is_event = true;
        break;
    case LeaveNotify:
        if (!detail::is_real_crossing(event)) break;
        mouse_x = mouse_y = -1;
        is_event = true;
        break;
    case ButtonPress:
    case ButtonRelease: {
        // The event says where the pointer was: a press without motion before it (or after a
        // crossing that did not count) must not be taken as made outside.
        detail::set_pointer(*this, event.xbutton.x, event.xbutton.y);
        const bool press = event.type == ButtonPress;
        const unsigned int number = event.xbutton.button, bit = detail::button_bit(number);
        if (bit) {
            // One read-modify-write each: the program may clear `button` meanwhile.
            detail::push_history(buttons);
            if (press) button |= bit;
            else button &= ~bit;
            is_event = true;
        } else if (!press && number == 4) {
            ++wheel;
            is_event = true;
        } else if (!press && number == 5) {
            --wheel;
            is_event = true;
        }
        break;
    }
    case KeyPress: {
        const KeySym keysym = detail::keysym_of(event.xkey);
        if (key) detail::push_history(keys);
        key = (unsigned int)keysym;
        if (released_key) {
            detail::push_history(released_keys);
            released_key = 0;
        }
        is_event = true;
        break;
    }
    case KeyRelease: {
        const KeySym keysym = detail::keysym_of(event.xkey);
        if (key) {
            detail::push_history(keys);
            key = 0;
        }
        if (released_key) detail::push_history(released_keys);
        released_key = (unsigned int)keysym;
        is_event = true;
        break;
    }
    case Expose: {
        if (!is_closed) _paint(false);
        // An exposed full-screen window takes the input focus, which only a viewable window can
        // take. Nothing is waited for here, under the lock: creation and show() have waited (a
        // bounded while) for the window to be shown, and a window that is not viewable yet (an
        // exposure sent before the server has shown it) takes the focus with the exposure that
        // the server sends when it shows it.
        if (is_fullscreen && !_window_gone) {
            XWindowAttributes attributes;
            std::memset(&attributes, 0, sizeof(attributes));
            if (XGetWindowAttributes(connection, window, &attributes) && attributes.map_state == IsViewable &&
                !_window_gone)
                XSetInputFocus(connection, window, RevertToParent, CurrentTime);
        }
        break;
    }
    case ConfigureNotify: {
        const int cx = event.xconfigure.x, cy = event.xconfigure.y;
        const unsigned int cw = (unsigned int)event.xconfigure.width, ch = (unsigned int)event.xconfigure.height;
        if (cw && ch && (cw != window_width || ch != window_height)) {
            window_width = cw;
            window_height = ch;
            mouse_x = mouse_y = -1;
            XResizeWindow(connection, window, cw, ch);
            is_event = is_resized = true;
        }
        if (cx != window_x || cy != window_y) {
            window_x = cx;
            window_y = cy;
            is_event = is_moved = true;
        }
        break;
    }
    case ClientMessage:
        if (event.xclient.message_type == wm_protocols && (Atom)event.xclient.data.l[0] == wm_delete_window) {
            XUnmapWindow(connection, window);
            _apply_close();
        }
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == window) _lose_window();
        break;
    default: break;
    }
}

// The input state of a close: the pointer outside, no button or key down (each history pushed
// when its value was set), and is_closed. Lock held.
inline void VexaDisplay::_apply_close() {
    detail::assert_display_locked();
    mouse_x = mouse_y = -1;
    if (button) {
        detail::push_history(buttons);
        button = 0;
    }
    if (key) {
        detail::push_history(keys);
        key = 0;
    }
    if (released_key) {
        detail::push_history(released_keys);
        released_key = 0;
    }
    is_event = is_closed = true;
    _held_input.drop();
}

// Another client destroyed the window: that is a close, and the display sends nothing more for
// the window until it is destroyed or re-created (which makes a new one). Lock held.
inline void VexaDisplay::_lose_window() {
    detail::assert_display_locked();
    if (_window_gone && is_closed) return;
    _window_gone = true;
    _apply_close();
}

namespace detail {

// The process's X error handler. An error about a window of ours that is gone (BadWindow, or
// BadDrawable for image transfers) is the sign of its loss and must not end the process: the
// display it belonged to is closed, and the error is otherwise ignored. Any other error goes to
// the handler that was in force before. Runs inside Xlib, on the thread that holds the display
// lock for the request in question: it touches only our own records.
inline int on_x_error(Display* connection, XErrorEvent* error) {
    X11State& x = vexa::X11attr();
    const bool about_a_window = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (connection && connection == x.connection && about_a_window &&
        windows_of_this_process().contains((Window)error->resourceid)) {
        for (unsigned int i = 0; i < x.window_count; ++i)
            if (x.windows[i]->window == (Window)error->resourceid) x.windows[i]->_lose_window();
        return 0;
    }
    const XErrorHandler previous = previous_error_handler();
    return previous ? previous(connection, error) : 0;
}

}  // namespace detail

}  // namespace vexa_library

#include "../detail/end.h"
#endif
