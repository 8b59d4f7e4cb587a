// Full screen through XRandR: choosing and switching to the smallest screen size that holds the
// window, covering the rest of the screen with a black override-redirect background window, and
// switching back when the display is destroyed. At most one switch is in force per process
// (X11State::current_resolution); the size table is fetched once per process.
//
// Lock rules: everything here runs inside a caller's hold of the display lock (creation, `show`,
// destruction).
#ifndef VEXA_DISPLAY_FULLSCREEN_H
#define VEXA_DISPLAY_FULLSCREEN_H

#include "../detail/begin.h"

#include <cstring>

#include "pixel_buffer.h"
#include "window.h"
#include "x11_state.h"

namespace vexa_library {

// Full-screen preparation at creation; a display created closed gets it when shown. Lock held.
inline void VexaDisplay::_init_fullscreen() {
    detail::assert_display_locked();
    background_window = 0;
    if (!is_fullscreen || is_closed) return;
    _prepare_fullscreen();
}

// The resolution switch and the black background of a full-screen display that is shown; lock
// held.
inline void VexaDisplay::_prepare_fullscreen() {
    detail::assert_display_locked();
    X11State& x = vexa::X11attr();
    Display* const connection = x.connection;
    const int screen = DefaultScreen(connection);
    const Window root = RootWindow(connection, screen);
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(connection, &event_base, &error_base)) {
        XRRRotations(connection, screen, &x.current_rotation);
        if (!x.resolutions) {
            // A private copy: the extension's own table may be replaced when its cache is renewed.
            int count = 0;
            const XRRScreenSize* sizes = XRRSizes(connection, screen, &count);
            if (sizes && count > 0) {
                XRRScreenSize* table = new XRRScreenSize[(std::size_t)count];
                std::memcpy(table, sizes, sizeof(XRRScreenSize) * (std::size_t)count);
                x.resolution_count = (unsigned int)count;
                x.resolutions = table;
            }
        }
        if (x.resolutions) {
            unsigned int chosen = 0;
            for (unsigned int i = 0; i < x.resolution_count; ++i) {
                const unsigned int rw = (unsigned int)x.resolutions[i].width, rh = (unsigned int)x.resolutions[i].height;
                const unsigned int cw = (unsigned int)x.resolutions[chosen].width,
                                   ch = (unsigned int)x.resolutions[chosen].height;
                if (rw >= width && rh >= height && rw <= cw && rh <= ch) chosen = i;
            }
            x.current_resolution = 0;
            if (chosen) {
                XRRScreenConfiguration* config = XRRGetScreenInfo(connection, root);
                if (config) {
                    // Only a switch the server accepted is in force for screen_dimx/screen_dimy.
                    if (XRRSetScreenConfig(connection, config, root, (int)chosen, x.current_rotation, CurrentTime) ==
                        RRSetConfigSuccess)
                        x.current_resolution = chosen;
                    XRRFreeScreenConfigInfo(config);
                }
                XSync(connection, False);
            }
        }
    }
    if (!x.resolutions) vexa::warn("VexaDisplay::_create_window() : Xrandr extension is not supported by the X server.");

    const unsigned int screen_width = screen_dimx(), screen_height = screen_dimy();
    if (screen_width == width && screen_height == height) return;
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    attributes.override_redirect = True;
    const Window background = XCreateWindow(connection, root, 0, 0, screen_width, screen_height, 0, CopyFromParent,
                                            InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    if (!background) return;
    detail::windows_of_this_process().add(background);
    background_window = background;
    detail::ximage_ptr black = detail::create_plain_image(connection, screen_width, screen_height);
    XSelectInput(connection, background, StructureNotifyMask);
    XMapRaised(connection, background);
    // Bounded like the wait for the display's own window: a server that never shows it must not
    // hang the creation.
    XWindowAttributes state;
    detail::wait_until_viewable(
        connection, background, StructureNotifyMask, state, [](const XEvent&) {}, [] { return false; });
    XPutImage(connection, background, *x.gc, black.get(), 0, 0, 0, 0, screen_width, screen_height);
}

// Switches the screen back to its first size when full screen switched it; lock held.
inline void VexaDisplay::_restore_screen_size() {
    detail::assert_display_locked();
    X11State& x = vexa::X11attr();
    if (!x.resolutions || !x.current_resolution) return;
    Display* const connection = x.connection;
    const Window root = RootWindow(connection, DefaultScreen(connection));
    XRRScreenConfiguration* config = XRRGetScreenInfo(connection, root);
    if (config) {
        XRRSetScreenConfig(connection, config, root, 0, x.current_rotation, CurrentTime);
        XRRFreeScreenConfigInfo(config);
    }
    XSync(connection, False);
    x.current_resolution = 0;
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
