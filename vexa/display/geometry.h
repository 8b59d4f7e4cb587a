// Size, position and visibility of an open display: `resize` (window and pixel buffer, with the
// old picture stretched over or a black one), `show` for a closed window and `move`.
//
// Lock rules: `resize`, `show` and `move` take the display lock separately for each X step (the
// size change, the showing, the move, each repaint request), so the event thread runs between
// them and may report a size again while a resize is in progress. `_resize` and `_show_locked`
// run inside a caller's hold. The screen size is read without the lock.
//
// The size change and the move end with a round trip (XSync) before they release the lock: the
// server has carried the request out before the call returns, so a resize or move that the user
// (or another client) makes right afterwards comes after ours and wins. A flush alone is not
// enough: the server may serve the other client's connection first when both have requests
// waiting, and our older size then undoes the user's.
#ifndef VEXA_DISPLAY_GEOMETRY_H
#define VEXA_DISPLAY_GEOMETRY_H

#include "../detail/begin.h"

#include <algorithm>
#include <cstring>

#include "paint.h"
#include "pixel_buffer.h"
#include "render.h"
#include "window.h"
#include "x11_state.h"

namespace vexa_library {

// See the declaration; each X step takes the lock on its own, so the event thread runs between.
#if VEXA_DETAIL_WITH_DEFINITIONS
VEXA_DETAIL_HEADER_ONLY_INLINE VexaDisplay& VexaDisplay::resize(int w, int h, bool redraw) {
    if (!w || !h) return assign();
    if (is_empty()) {
        if (w < 0 || h < 0) return assign();
        return assign((unsigned int)w, (unsigned int)h, nullptr, 3, 3, false, false);
    }
    // Percentages of the current size; 64-bit so that large percentages cannot wrap.
    unsigned long long nw = w < 0 ? (0ULL - (unsigned long long)(long long)w) * width / 100 : (unsigned long long)w;
    unsigned long long nh = h < 0 ? (0ULL - (unsigned long long)(long long)h) * height / 100 : (unsigned long long)h;
    if (!nw) nw = 1;
    if (!nh) nh = 1;
    nw = std::min(nw, (unsigned long long)screen_dimx());
    nh = std::min(nh, (unsigned long long)screen_dimy());
    const unsigned int new_width = (unsigned int)nw, new_height = (unsigned int)nh;
    X11State& x = vexa::X11attr();
    if (new_width != width || new_height != height) {
        detail::display_lock lock(x.connection);
        // The new buffer is made before the window changes, so a failure leaves both as they were.
        switch (x.screen_bits) {
            case 8: _resize((unsigned char)0, new_width, new_height, redraw); break;
            case 16: _resize((unsigned short)0, new_width, new_height, redraw); break;
            default: _resize((unsigned int)0, new_width, new_height, redraw); break;
        }
        XResizeWindow(x.connection, window, new_width, new_height);
        window_width = new_width;
        window_height = new_height;
        is_resized = false;
        width = new_width;
        height = new_height;
        XSync(x.connection, False);
    } else if (new_width != window_width || new_height != window_height) {
        detail::display_lock lock(x.connection);
        XResizeWindow(x.connection, window, new_width, new_height);
        window_width = new_width;
        window_height = new_height;
        is_resized = false;
        XSync(x.connection, False);
    } else {
        return *this;
    }
    if (is_fullscreen && !is_empty()) {
        const unsigned int screen_width = screen_dimx(), screen_height = screen_dimy();
        if (is_closed) {
            detail::display_lock lock(x.connection);
            _show_locked();
        }
        paint(true);
        move((int)((screen_width - width) / 2), (int)((screen_height - height) / 2));
    }
    if (redraw && !is_empty()) paint(true);
    return *this;
}
#endif

// Builds the new buffer completely before it replaces the old one: a failure changes nothing.
template <typename P>
void VexaDisplay::_resize(P, unsigned int new_width, unsigned int new_height, bool redraw) {
    detail::assert_display_locked();
    detail::pixel_buffer fresh;
    fresh.create(new_width, new_height, shminfo != nullptr, _assign_xshm);
    if (redraw)
        vexa::_stretch_nearest(data, width, height, fresh.data(), new_width, new_height, (unsigned int)sizeof(P));
    else
        std::memset(fresh.data(), 0, (std::size_t)new_width * new_height * sizeof(P));
    detail::pixel_buffer old(image, shminfo);
    image = fresh.image();
    shminfo = fresh.shminfo();
    data = fresh.data();
    fresh.release();
}

// Maps a closed window, waits until it is viewable, then requests a repaint.
#if VEXA_DETAIL_WITH_DEFINITIONS
VEXA_DETAIL_HEADER_ONLY_INLINE VexaDisplay& VexaDisplay::show() {
    if (is_empty() || !is_closed) return *this;
    {
        detail::display_lock lock(vexa::X11attr().connection);
        _show_locked();
        XFlush(vexa::X11attr().connection);
    }
    paint(true);
    return *this;
}
#endif

// Maps a closed window and waits until it is viewable; called with the display lock held.
inline void VexaDisplay::_show_locked() {
    detail::assert_display_locked();
    if (_window_gone) return;  // destroyed by another client: there is nothing left to show
    // A full-screen display created closed has no resolution switch and no background yet;
    // one closed later keeps the background it had, which stays tracked for destruction.
    if (is_fullscreen && !background_window) _prepare_fullscreen();
    _map_and_wait();
    if (!_window_gone) is_closed = false;
}

// Shows the window if needed, moves it and records the position the program asked for.
#if VEXA_DETAIL_WITH_DEFINITIONS
VEXA_DETAIL_HEADER_ONLY_INLINE VexaDisplay& VexaDisplay::move(int x, int y) {
    if (is_empty()) return *this;
    show();
    {
        detail::display_lock lock(vexa::X11attr().connection);
        XMoveWindow(vexa::X11attr().connection, window, x, y);
        is_moved = false;
        window_x = x;
        window_y = y;
        XSync(vexa::X11attr().connection, False);
    }
    paint(true);
    return *this;
}
#endif

}  // namespace vexa_library

#include "../detail/end.h"
#endif
