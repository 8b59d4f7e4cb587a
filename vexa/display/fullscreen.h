// Full screen through XRandR: choosing and switching to the smallest screen size that holds the
// window, covering the rest of the screen with a black override-redirect background window, and
// switching back to the configuration that was in force before when the display is destroyed.
// At most one switch is in force per process (X11State::current_resolution), and only one that
// the server reports made; the size table is fetched once per process.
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
        if (x.resolutions) _switch_screen_size();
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

namespace detail {

// The screen configuration the server has in force: its size index into the server's table (-1
// when it cannot be read) and its refresh rate.
struct screen_configuration {
    int size;
    short rate;
};
inline screen_configuration configuration_in_force(Display* connection, Window root) {
    screen_configuration now = {-1, 0};
    XRRScreenConfiguration* config = XRRGetScreenInfo(connection, root);
    if (!config) return now;
    Rotation rotation = 0;
    now.size = (int)XRRConfigCurrentConfiguration(config, &rotation);
    now.rate = XRRConfigCurrentRate(config);
    XRRFreeScreenConfigInfo(config);
    return now;
}

// Whether the server offers the refresh rate `rate` at the size index `size` (a rate it does not
// offer there would be refused with an X error).
inline bool offers_rate(XRRScreenConfiguration* config, unsigned int size, short rate) {
    int count = 0;
    const short* rates = XRRConfigRates(config, (int)size, &count);
    for (int i = 0; rates && i < count; ++i)
        if (rates[i] == rate) return true;
    return false;
}

// Asks the server for the size index `size` at `rotation`, and at `rate` when it is not 0 and
// offered there (else at the size's default rate); the answer is not taken on trust (some
// servers accept a switch they do not make): read the configuration in force afterwards.
inline void request_screen_size(Display* connection, Window root, unsigned int size, Rotation rotation, short rate) {
    XRRScreenConfiguration* config = XRRGetScreenInfo(connection, root);
    if (config) {
        if (rate && offers_rate(config, size, rate))
            XRRSetScreenConfigAndRate(connection, config, root, (int)size, rotation, rate, CurrentTime);
        else
            XRRSetScreenConfig(connection, config, root, (int)size, rotation, CurrentTime);
        XRRFreeScreenConfigInfo(config);
    }
    XSync(connection, False);
}

}  // namespace detail

// Switches the screen to the smallest size of the table that holds the display and is no larger
// than the size in force (when that is another size), and records the switch as in force only
// if the server reports it made. The size it comes from is kept for destruction, unless a switch
// of full screen is in force already: then that one's origin is still the size to come back to.
// Lock held.
inline void VexaDisplay::_switch_screen_size() {
    detail::assert_display_locked();
    X11State& x = vexa::X11attr();
    Display* const connection = x.connection;
    const Window root = RootWindow(connection, DefaultScreen(connection));
    const detail::screen_configuration before = detail::configuration_in_force(connection, root);
    if (before.size < 0 || (unsigned int)before.size >= x.resolution_count) return;
    if (!x.current_resolution) {
        x.previous_resolution = (unsigned int)before.size;
        x.previous_rate = before.rate;
    }
    // Of equal sizes the last one wins; none larger than the size in force is ever chosen.
    unsigned int chosen = (unsigned int)before.size;
    for (unsigned int i = 0; i < x.resolution_count; ++i) {
        const unsigned int rw = (unsigned int)x.resolutions[i].width, rh = (unsigned int)x.resolutions[i].height;
        const unsigned int cw = (unsigned int)x.resolutions[chosen].width, ch = (unsigned int)x.resolutions[chosen].height;
        if (rw >= width && rh >= height && rw <= cw && rh <= ch) chosen = i;
    }
    // Index 0 stands for "no switch" in current_resolution, so the first size is never switched to.
    if (chosen != (unsigned int)before.size && chosen != 0)
        detail::request_screen_size(connection, root, chosen, x.current_rotation, 0);
    const detail::screen_configuration after = detail::configuration_in_force(connection, root);
    x.current_resolution =
        after.size > 0 && (unsigned int)after.size < x.resolution_count && (unsigned int)after.size != x.previous_resolution
            ? (unsigned int)after.size
            : 0;
}

// Switches the screen back to the configuration in force before full screen switched it, when it
// did; lock held.
inline void VexaDisplay::_restore_screen_size() {
    detail::assert_display_locked();
    X11State& x = vexa::X11attr();
    if (!x.resolutions || !x.current_resolution) return;
    Display* const connection = x.connection;
    const Window root = RootWindow(connection, DefaultScreen(connection));
    detail::request_screen_size(connection, root, x.previous_resolution, x.current_rotation, x.previous_rate);
    x.current_resolution = 0;
}

}  // namespace vexa_library

#include "../detail/end.h"
#endif
