// The event thread and its handlers: one background thread per process polls the server every
// 7 ms for all registered displays, keeps their input fields current (pointer, buttons, wheel,
// keys, window geometry, close requests) and repaints exposed windows from their buffers.
//
// Lock rules: each pass of the thread runs entirely under the display lock, and so do the
// handlers, which therefore never interleave with creation, destruction, rendering, painting or
// resizing. The sleep and the cancellation point are outside the lock. The input fields are
// written here under the lock and read by the application thread without it (shared_value).
#ifndef VEXA_DISPLAY_EVENTS_H
#define VEXA_DISPLAY_EVENTS_H

#include "../detail/begin.h"

#include <pthread.h>

#include <cstring>
#include <memory>

#include "paint.h"
#include "window.h"
#include "x11_state.h"

namespace vexa_library {
namespace detail {

// The X event mask selected on a window for each input level.
inline long event_mask(unsigned int level) {
    constexpr long level1 = ExposureMask | StructureNotifyMask;
    constexpr long level2 = level1 | KeyPressMask | ButtonPressMask | LeaveWindowMask | PointerMotionMask;
    constexpr long level3 = level2 | KeyReleaseMask | ButtonReleaseMask;
    // The values the input levels are documented with.
    static_assert(level1 == 0x28000L && level2 == 0x28065L && level3 == 0x2806FL, "input level masks");
    static const long masks[4] = {0L, level1, level2, level3};
    return masks[level & 3];
}

// The bit of the `button` field for an X pointer button: 1 left, 2 right, 4 middle; other
// buttons (the wheel among them) have none.
inline unsigned int button_bit(unsigned int number) { return number == 1 ? 1U : number == 2 ? 4U : number == 3 ? 2U : 0U; }

// Moves entries 0..510 of a history one place back; the oldest drops off.
inline void push_history(shared_value<unsigned int>* history) {
    for (unsigned int k = 511; k > 0; --k) history[k] = history[k - 1];
}

// Applies a ButtonPress or ButtonRelease, then each further event of the same type for the same
// window that is queued. A press of X button 1, 2 or 3 pushes the history and sets its bit; a
// release pushes it and clears the bit; releases of buttons 4 and 5 step the wheel. Lock held.
inline void apply_buttons(VexaDisplay& display, XEvent& event) {
    assert_display_locked();
    Display* const connection = vexa::X11attr().connection;
    const bool press = event.type == ButtonPress;
    do {
        const unsigned int number = event.xbutton.button;
        const unsigned int bit = button_bit(number);
        if (bit) {
            push_history(display.buttons);
            if (press) display.button |= bit;
            else display.button &= ~bit;
            display.is_event = true;
        } else if (!press && number == 4) {
            ++display.wheel;
            display.is_event = true;
        } else if (!press && number == 5) {
            --display.wheel;
            display.is_event = true;
        }
    } while (XCheckWindowEvent(connection, display.window, press ? ButtonPressMask : ButtonReleaseMask, &event));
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
                XSelectInput(connection, x.windows[i]->window, detail::event_mask(x.windows[i]->events));
            XEvent event;
            const bool taken = XCheckTypedEvent(connection, ClientMessage, &event) ||
                               XCheckMaskEvent(connection, detail::event_mask(3), &event);
            if (taken) {
                for (unsigned int i = 0; i < x.window_count; ++i) {
                    VexaDisplay& display = *x.windows[i];
                    if (!display.is_closed && display.window == event.xany.window) display._handle_events(&event);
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
    std::unique_ptr<pthread_t> thread(new pthread_t());
    if (pthread_create(thread.get(), nullptr, VexaDisplay::_events_thread, nullptr) != 0)
        throw VexaDisplayException("VexaDisplay::_create_window() : Cannot start the event thread.");
    x.event_thread = thread.release();
}
}  // namespace detail

// Applies one event (and the queued events it merges with) to this display; lock held.
inline void VexaDisplay::_handle_events(const XEvent* pevent) {
    detail::assert_display_locked();
    X11State& x = vexa::X11attr();
    Display* const connection = x.connection;
    XEvent event = *pevent;
    switch (event.type) {
        case MotionNotify: {
            while (XCheckWindowEvent(connection, window, PointerMotionMask, &event)) {}
            int mx = event.xmotion.x, my = event.xmotion.y;
            if (mx < 0 || my < 0 || mx >= (int)width || my >= (int)height) mx = my = -1;
            mouse_x = mx;
            mouse_y = my;
            is_event = true;
            break;
        }
        case LeaveNotify:
            while (XCheckWindowEvent(connection, window, LeaveWindowMask, &event)) {}
            mouse_x = mouse_y = -1;
            is_event = true;
            break;
        case ButtonPress:
        case ButtonRelease:
            detail::apply_buttons(*this, event);
            break;
        case KeyPress: {
            char text = 0;
            KeySym keysym = 0;
            XLookupString(&event.xkey, &text, 1, &keysym, nullptr);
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
            char text = 0;
            KeySym keysym = 0;
            XLookupString(&event.xkey, &text, 1, &keysym, nullptr);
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
            while (XCheckWindowEvent(connection, window, ExposureMask, &event)) {}
            if (!is_closed) _paint(false);
            if (is_fullscreen) {
                XWindowAttributes attributes;
                std::memset(&attributes, 0, sizeof(attributes));
                while (!XGetWindowAttributes(connection, window, &attributes) || attributes.map_state != IsViewable)
                    XSync(connection, False);
                XSetInputFocus(connection, window, RevertToParent, CurrentTime);
            }
            break;
        }
        case ConfigureNotify: {
            XEvent next;
            while (XCheckWindowEvent(connection, window, StructureNotifyMask, &next))
                if (next.type == ConfigureNotify) event = next;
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
            }
            break;
        default: break;
    }
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
