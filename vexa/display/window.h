// The display record, VexaDisplay, with its creation and destruction and its frame timer.
//
// A display is one top-level window, a pixel buffer in the screen's format (pixel_buffer.h) and
// the input state that the event thread keeps for it (events.h). Creation opens the shared
// connection and starts the event thread on first use; it then makes the window, names it,
// makes the buffer, maps the window and waits until it is viewable, and registers the display.
// Destruction unregisters it first and then releases everything in the order the server needs.
//
// Lock rules: creation holds the display lock from the connection on, destruction for all its
// work. The workers here that say "lock held" run inside that hold and check it in debug
// builds. The registry in X11State changes only under the lock, so the event thread sees a
// display only once it is complete and never once its destruction has begun. `wait` and
// `timer` belong to the application thread and take no lock.
#ifndef VEXA_DISPLAY_WINDOW_H
#define VEXA_DISPLAY_WINDOW_H

#include "../detail/begin.h"

#include <errno.h>  // program_invocation_short_name
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "../image/image.h"
#include "held_input.h"
#include "pixel_buffer.h"
#include "render.h"
#include "x11_state.h"

namespace vexa_library {

namespace detail {
// Starts the event thread (events.h); called by the first creation with the display lock held.
void start_event_thread();
// The X event mask of an input level (events.h).
long event_mask(unsigned int level);
}  // namespace detail

// One top-level X11 window with a pixel buffer in the screen's format, its input state and its
// frame timer.
struct VexaDisplay {
    unsigned int width;
    unsigned int height;
    unsigned int normalization;
    detail::shared_value<unsigned int> events;
    char* title;
    detail::shared_value<int> window_x;
    detail::shared_value<int> window_y;
    detail::shared_value<unsigned int> window_width;
    detail::shared_value<unsigned int> window_height;
    detail::shared_value<int> mouse_x;
    detail::shared_value<int> mouse_y;
    detail::shared_value<unsigned int> buttons[512];
    detail::shared_value<unsigned int>& button;
    detail::shared_value<int> wheel;
    detail::shared_value<unsigned int>& key;
    detail::shared_value<unsigned int> keys[512];
    detail::shared_value<unsigned int>& released_key;
    detail::shared_value<unsigned int> released_keys[512];
    detail::shared_value<bool> is_closed;
    detail::shared_value<bool> is_resized;
    detail::shared_value<bool> is_moved;
    detail::shared_value<bool> is_event;
    detail::shared_value<bool> is_fullscreen;
    float min;
    float max;
    unsigned int timer;
    unsigned char* data;
    Window window;
    Window background_window;
    XImage* image;
    Colormap colormap;
    Atom wm_delete_window;
    Atom wm_protocols;
    XShmSegmentInfo* shminfo;

    // The event thread's own state for this display, beyond the fields above: input it holds
    // back so that quick presses stay visible (held_input.h), and whether the window was
    // destroyed by another client (the display then stays closed until it is re-created). Only
    // under the display lock.
    detail::held_input _held_input;
    bool _window_gone;

    // ---- Construction and destruction ------------------------------------------------------

    // An empty display.
    VexaDisplay() : button(buttons[0]), key(keys[0]), released_key(released_keys[0]) { _reset_state(); }

    // A display with a window; see assign().
    VexaDisplay(unsigned int w, unsigned int h, const char* title_text = nullptr, unsigned int normalization_mode = 3,
                unsigned int input_level = 3, bool fullscreen = false, bool closed = false)
        : button(buttons[0]), key(keys[0]), released_key(released_keys[0]) {
        _reset_state();
        assign(w, h, title_text, normalization_mode, input_level, fullscreen, closed);
    }

    // Destroys the window, its buffer and its segment.
    ~VexaDisplay() { assign(); }

    // A display owns a window and is registered by address: it cannot be copied.
    VexaDisplay(const VexaDisplay&) = delete;
    VexaDisplay& operator=(const VexaDisplay&) = delete;

    // Destroys the window and returns to the empty state.
    VexaDisplay& assign();

    // (Re)creates the window with a black picture; a zero size leaves the display empty.
    VexaDisplay& assign(unsigned int w, unsigned int h, const char* title_text = nullptr,
                        unsigned int normalization_mode = 3, unsigned int input_level = 3, bool fullscreen = false,
                        bool closed = false);

    // Whether the display has no window (a zero size).
    bool is_empty() const { return !width || !height; }

    // ---- Screen and timing -----------------------------------------------------------------

    // Width of the screen in pixels (the switched size while full screen changed it).
    static unsigned int screen_dimx() { return detail::screen_dim(true); }
    // Height of the screen in pixels (the switched size while full screen changed it).
    static unsigned int screen_dimy() { return detail::screen_dim(false); }

    // Frame pacing: spaces successive calls `milliseconds` apart without drift.
    VexaDisplay& wait(unsigned int milliseconds);

    // ---- Rendering and painting ------------------------------------------------------------

    // Converts an image into the pixel buffer (does not paint).
    template <typename T> VexaDisplay& render(const Vexa<T>& img, bool skip_dither = false);
    // Sends the buffer to the window, now or through the event thread.
    VexaDisplay& paint(bool asynchronous = true);
    // Converts and paints an image, opening a window of its size when the display is empty.
    template <typename T> VexaDisplay& display(const Vexa<T>& img);

    // ---- Size, position and visibility -----------------------------------------------------

    // Changes the drawing area and the window; non-positive sizes are percentages.
    VexaDisplay& resize(int w, int h, bool redraw = true);
    // Maps a closed window again.
    VexaDisplay& show();
    // Moves the window, showing it first when it is closed.
    VexaDisplay& move(int x, int y);

    // ---- Workers ---------------------------------------------------------------------------
    // Each says whether it needs the display lock; those that do check it in debug builds.

    // Creation, destruction and the shared-memory attach check (window.h).
    VexaDisplay& _assign(unsigned int w, unsigned int h, const char* title_text, unsigned int normalization_mode,
                         unsigned int input_level, bool fullscreen, bool closed);
    static int _assign_xshm(Display* connection, XErrorEvent* error);
    void _reset_state();
    void _release_resources();
    void _unregister();
    void _create_window(bool fullscreen);
    void _set_window_identity();
    void _create_colormap();
    void _store_palette(unsigned int dim);
    void _map_and_wait();
    void _apply_close();
    void _lose_window();
    // Painting (paint.h).
    void _paint(bool asynchronous);
    void _count_frame();
    // Size and visibility (geometry.h).
    template <typename P> void _resize(P tag, unsigned int new_width, unsigned int new_height, bool redraw);
    void _show_locked();
    // Full screen (fullscreen.h).
    void _init_fullscreen();
    void _prepare_fullscreen();
    void _restore_screen_size();
    // The event thread (events.h).
    static void* _events_thread(void* unused);
    void _handle_events(const XEvent* event);
};

// Returns every field to the empty state (resources must have been released).
inline void VexaDisplay::_reset_state() {
    width = height = normalization = 0;
    events = 0;
    title = nullptr;
    window_x = window_y = 0;
    window_width = window_height = 0;
    mouse_x = mouse_y = 0;
    for (unsigned int k = 0; k < 512; ++k) buttons[k] = keys[k] = released_keys[k] = 0;
    wheel = 0;
    is_closed = true;
    is_resized = is_moved = is_event = is_fullscreen = false;
    min = max = 0;
    timer = 0;
    data = nullptr;
    window = background_window = 0;
    image = nullptr;
    colormap = 0;
    wm_delete_window = wm_protocols = 0;
    shminfo = nullptr;
    _held_input.clear();
    _window_gone = false;
}

// The destruction, for a display that is open (and not necessarily completely): full-screen
// state, window, buffer and segment, colormap, title. Called with the display lock held.
inline void VexaDisplay::_release_resources() {
    detail::assert_display_locked();
    X11State& x = vexa::X11attr();
    Display* const connection = x.connection;
    if (is_fullscreen) {
        XUngrabKeyboard(connection, CurrentTime);
        _restore_screen_size();
        if (background_window) XDestroyWindow(connection, background_window);
        background_window = 0;
        is_fullscreen = false;
    }
    // A window destroyed by another client is not destroyed again.
    if (window && !_window_gone) XDestroyWindow(connection, window);
    window = 0;
    _window_gone = false;
    {
        detail::pixel_buffer old(image, shminfo);
        image = nullptr;
        shminfo = nullptr;
        data = nullptr;
    }
    if (colormap) XFreeColormap(connection, colormap);
    colormap = 0;
    XSync(connection, False);
    delete[] title;
    title = nullptr;
}

// Removes this display from the registry, keeping the order of the others; lock held.
inline void VexaDisplay::_unregister() {
    detail::assert_display_locked();
    X11State& x = vexa::X11attr();
    for (unsigned int i = 0; i < x.window_count; ++i) {
        if (x.windows[i] != this) continue;
        for (unsigned int j = i + 1; j < x.window_count; ++j) x.windows[j - 1] = x.windows[j];
        --x.window_count;
        return;
    }
}

// Destruction: unregister first, so the event thread never sees a half-destroyed display.
inline VexaDisplay& VexaDisplay::assign() {
    if (is_empty()) return *this;
    detail::display_lock lock(vexa::X11attr().connection);
    _unregister();
    _release_resources();
    _reset_state();
    return *this;
}

// Creation with a black picture, which the event thread paints through a synthetic exposure.
inline VexaDisplay& VexaDisplay::assign(unsigned int w, unsigned int h, const char* title_text,
                                        unsigned int normalization_mode, unsigned int input_level, bool fullscreen,
                                        bool closed) {
    if (!w || !h) return assign();
    _assign(w, h, title_text, normalization_mode, input_level, fullscreen, closed);
    min = max = 0;
    std::memset(data, 0, (std::size_t)width * height * detail::bytes_per_pixel(vexa::X11attr().screen_bits));
    if (!is_empty()) {
        detail::display_lock lock(vexa::X11attr().connection);
        if (!is_closed) _paint(true);
    }
    return *this;
}

// X error handler installed around one shared-memory attach: any error means no shared memory.
inline int VexaDisplay::_assign_xshm(Display*, XErrorEvent*) {
    vexa::X11attr().shm_ok = false;
    return 0;
}

namespace detail {
// Clears a half-made display if creation is left by an exception.
class creation_guard {
  public:
    explicit creation_guard(VexaDisplay& display) : display_(display) {}
    ~creation_guard() {
        if (done_) return;
        display_._release_resources();
        display_._reset_state();
    }
    void commit() { done_ = true; }
    creation_guard(const creation_guard&) = delete;
    creation_guard& operator=(const creation_guard&) = delete;

  private:
    VexaDisplay& display_;
    bool done_ = false;
};
}  // namespace detail

// The creation worker; see assign(w, h, ...). Holds the display lock from the connection on.
inline VexaDisplay& VexaDisplay::_assign(unsigned int w, unsigned int h, const char* title_text,
                                         unsigned int normalization_mode, unsigned int input_level, bool fullscreen,
                                         bool closed) {
    // The copy comes first: the argument may be this display's own title, freed just below.
    std::unique_ptr<char[]> title_copy;
    if (title_text) {
        const std::size_t length = std::strlen(title_text);
        title_copy.reset(new char[length + 1]);
        std::memcpy(title_copy.get(), title_text, length + 1);
    }
    if (!is_empty()) assign();
    X11State& x = vexa::X11attr();
    if (!x.connection) detail::open_connection();
    detail::display_lock lock(x.connection);
    if (!x.event_thread) detail::start_event_thread();
    if (x.window_count >= 1024)
        throw VexaDisplayException("VexaDisplay::_create_window() : Cannot open more than 1024 displays.");

    detail::creation_guard guard(*this);
    width = std::min(w, screen_dimx());
    height = std::min(h, screen_dimy());
    normalization = normalization_mode & 3;
    events = input_level & 3;
    is_fullscreen = fullscreen;
    title = title_copy.release();
    wheel = 0;
    window_x = window_y = 0;
    mouse_x = mouse_y = -1;
    for (unsigned int k = 0; k < 512; ++k) buttons[k] = keys[k] = released_keys[k] = 0;
    is_event = is_moved = is_resized = false;
    timer = 0;
    is_closed = closed;
    _held_input.clear();
    _window_gone = false;

    _create_window(fullscreen);
    _set_window_identity();
    if (x.screen_bits == 8) _create_colormap();
    window_width = width;
    window_height = height;

    detail::pixel_buffer buffer;
    buffer.create(width, height, true, _assign_xshm);
    image = buffer.image();
    shminfo = buffer.shminfo();
    data = buffer.data();
    buffer.release();

    if (is_closed) {
        window_x = window_y = INT_MIN;
    } else {
        _map_and_wait();
    }
    if (events) {
        wm_delete_window = XInternAtom(x.connection, "WM_DELETE_WINDOW", False);
        wm_protocols = XInternAtom(x.connection, "WM_PROTOCOLS", False);
        XSetWMProtocols(x.connection, window, &wm_delete_window, 1);
        if (is_fullscreen) XGrabKeyboard(x.connection, window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    }
    x.windows[x.window_count++] = this;
    // The server has every property and the window itself once creation returns, also for a
    // closed window (nothing waited for it) and without shared memory (no attach synced).
    XSync(x.connection, False);
    guard.commit();
    return *this;
}

// Creates the window: centred and override-redirect in full screen (after the resolution switch
// and the background), else a plain window at the origin with a 2-pixel border; lock held.
inline void VexaDisplay::_create_window(bool fullscreen) {
    detail::assert_display_locked();
    Display* const connection = vexa::X11attr().connection;
    const Window root = RootWindow(connection, DefaultScreen(connection));
    if (fullscreen) {
        _init_fullscreen();
        XSetWindowAttributes attributes;
        std::memset(&attributes, 0, sizeof(attributes));
        attributes.override_redirect = True;
        const int x = (int)((screen_dimx() - width) / 2), y = (int)((screen_dimy() - height) / 2);
        window = XCreateWindow(connection, root, x, y, width, height, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &attributes);
    } else {
        window = XCreateSimpleWindow(connection, root, 0, 0, width, height, 2, 0, 0);
    }
    if (!window) throw std::bad_alloc();
    detail::windows_of_this_process().add(window);
}

// Names the window for window managers and taskbars: the title (or " ") as WM_NAME and as UTF-8
// _NET_WM_NAME, the program as WM_CLASS, and the process id with the host name, so that the
// window can be grouped with its program and its process found. Lock held.
inline void VexaDisplay::_set_window_identity() {
    detail::assert_display_locked();
    Display* const connection = vexa::X11attr().connection;
    const char* const name = title ? title : " ";
    XStoreName(connection, window, name);
    const Atom net_wm_name = XInternAtom(connection, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(connection, "UTF8_STRING", False);
    if (net_wm_name && utf8_string)
        XChangeProperty(connection, window, net_wm_name, utf8_string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(name), (int)std::strlen(name));

    const char* const program = program_invocation_short_name;
    std::unique_ptr<char[]> instance(new char[std::strlen(program) + 1]);
    std::unique_ptr<char[]> class_name(new char[std::strlen(program) + 1]);
    std::strcpy(instance.get(), program);
    std::strcpy(class_name.get(), program);
    class_name[0] = (char)std::toupper((unsigned char)class_name[0]);
    XClassHint hint;
    hint.res_name = instance.get();
    hint.res_class = class_name.get();
    XSetClassHint(connection, window, &hint);

    const Atom net_wm_pid = XInternAtom(connection, "_NET_WM_PID", False);
    const long pid = (long)getpid();
    if (net_wm_pid)
        XChangeProperty(connection, window, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);

    char host[256];
    if (gethostname(host, sizeof(host)) == 0) {
        host[sizeof(host) - 1] = 0;
        char* list[1] = {host};
        XTextProperty property;
        if (XStringListToTextProperty(list, 1, &property)) {
            XSetWMClientMachine(connection, window, &property);
            XFree(property.value);
        }
    }
}

// On 8-bit screens: a private colormap holding the 3-3-2 palette; lock held.
inline void VexaDisplay::_create_colormap() {
    detail::assert_display_locked();
    Display* const connection = vexa::X11attr().connection;
    colormap = XCreateColormap(connection, window, DefaultVisual(connection, DefaultScreen(connection)), AllocAll);
    _store_palette(3);
    XSetWindowColormap(connection, window, colormap);
}

// Writes all 256 entries (red, green and blue) of the palette for images of `dim` channels into
// the window's colormap. Called with the display lock held.
inline void VexaDisplay::_store_palette(unsigned int dim) {
    detail::assert_display_locked();
    unsigned short red[256], green[256], blue[256];
    detail::palette8(dim, red, green, blue);
    XColor colors[256];
    for (unsigned int i = 0; i < 256; ++i) {
        colors[i].pixel = i;
        colors[i].red = red[i];
        colors[i].green = green[i];
        colors[i].blue = blue[i];
        colors[i].flags = DoRed | DoGreen | DoBlue;
    }
    XStoreColors(vexa::X11attr().connection, colormap, colors, 256);
}

namespace detail {

// How long a new window is waited for before creation goes on as if it were shown. A server
// shows a window within milliseconds, or within a frame or two under a window manager; a
// manager that never maps it (or a server that never reports it) must not hang the program.
constexpr unsigned int map_wait_ms = 1500;

// How long one wait for the server lasts at most before the window's state is read again.
constexpr unsigned int map_poll_ms = 10;

// Waits until the server has sent something on the connection or `timeout_ms` has passed. It
// polls the connection's socket and does not enter Xlib, so it cannot block there for longer.
inline void poll_connection(Display* connection, unsigned int timeout_ms) {
    pollfd fd;
    fd.fd = ConnectionNumber(connection);
    fd.events = POLLIN;
    fd.revents = 0;
    while (poll(&fd, 1, (int)timeout_ms) < 0 && errno == EINTR) {}
}

// Waits, for at most map_wait_ms, until a window just mapped is viewable, and hands each event
// of `mask` for it that comes meanwhile to `on_event`. Returns whether it became viewable;
// `attributes` then holds the reading that said so. Ends early (returning false) when `gone()`
// says that the window was destroyed. Every Expose the map caused is among the events taken:
// the server sends a map's exposures before it answers a later request, so they are queued by
// the time the reading that reports the window viewable arrives. A server that sends none (a
// rootless server whose windows a compositor shows) is therefore not waited for. Lock held.
template <typename OnEvent, typename Gone>
bool wait_until_viewable(Display* connection, Window window, long mask, XWindowAttributes& attributes,
                         OnEvent on_event, Gone gone) {
    assert_display_locked();
    typedef std::chrono::steady_clock clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(map_wait_ms);
    XEvent event;
    for (;;) {
        while (!gone() && XCheckWindowEvent(connection, window, mask, &event)) on_event(event);
        if (gone()) return false;
        std::memset(&attributes, 0, sizeof(attributes));
        if (XGetWindowAttributes(connection, window, &attributes) && attributes.map_state == IsViewable) {
            while (!gone() && XCheckWindowEvent(connection, window, mask, &event)) on_event(event);
            return !gone();
        }
        const clock::time_point now = clock::now();
        if (gone() || now >= deadline) return false;
        const long long left =
            (long long)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        poll_connection(connection, (unsigned int)std::min<long long>(left, map_poll_ms));
    }
}

}  // namespace detail

// Maps the window and waits until the server reports it viewable, taking the exposures and the
// map notification of the map meanwhile, so that a paint issued right afterwards reaches a
// visible window. The wait is bounded (detail::map_wait_ms): creation then goes on as if the
// window were shown, and the event thread paints it when the server exposes it later. Called
// with the display lock held.
inline void VexaDisplay::_map_and_wait() {
    detail::assert_display_locked();
    Display* const connection = vexa::X11attr().connection;
    const long mask = ExposureMask | StructureNotifyMask;
    XSelectInput(connection, window, mask);
    XMapRaised(connection, window);
    XFlush(connection);
    // Another client may destroy the window meanwhile: then it will never be shown, and the
    // wait ends (the error handler or the DestroyNotify marks the loss).
    // The position comes from the last reading, also when the wait ran out.
    XWindowAttributes attributes;
    detail::wait_until_viewable(
        connection, window, mask, attributes,
        [&](const XEvent& event) {
            if (event.type == DestroyNotify) _lose_window();
        },
        [&] { return _window_gone; });
    if (_window_gone) {
        _lose_window();
        return;
    }
    window_x = attributes.x;
    window_y = attributes.y;
    // The wait narrowed the selection; the input of the display's level is selected again at
    // once rather than at the event thread's next pass, so input sent as soon as the window is
    // shown is not lost.
    XSelectInput(connection, window, detail::event_mask(events));
}

// Sleeps until `milliseconds` after the previous call's due time, or restarts the timer when late.
inline VexaDisplay& VexaDisplay::wait(unsigned int milliseconds) {
    if (!timer) timer = detail::time_ms();
    const unsigned int now = detail::time_ms();
    if (now >= timer + milliseconds) {
        timer = now;
    } else {
        detail::sleep_ms(timer + milliseconds - now);
        timer += milliseconds;
    }
    _count_frame();
    return *this;
}

// A wait ends one frame of the program: the event thread counts them for the presses it keeps
// visible (held_input.h). Takes the lock, under which the event thread reads the count.
inline void VexaDisplay::_count_frame() {
    if (is_empty()) return;
    detail::display_lock lock(vexa::X11attr().connection);
    _held_input.count_frame();
}


}  // namespace vexa_library

#include "../detail/end.h"
#endif
