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
#include <new>

#include "../detail/owned.h"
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
// The process's X error handler (events.h).
int on_x_error(Display* connection, XErrorEvent* error);
class creation_guard;
}  // namespace detail

/// One top-level X11 window with a pixel buffer in the screen's format, its input state and its
/// frame timer.
///
/// All displays of a process share one connection (X11State) and one background event thread,
/// which polls the server every 7 ms and keeps the input fields current: the application reads
/// them without a lock, once per frame. The fields the event thread writes read and assign like
/// plain values; each access is one atomic load or store, and no order between fields is
/// promised. A button or key press stays visible in #button or #key for at least 50 ms and, in a
/// program whose frames end with wait(), until two frames have ended since (at most a second),
/// so a quick tap is not missed. A display with a zero size is empty:
/// it owns no window, and every operation on it returns at once. A display cannot be copied.
struct VexaDisplay {
    /// Width of the drawing area and of the pixel buffer, in pixels; 0 when empty.
    unsigned int width;
    /// Height of the drawing area and of the pixel buffer, in pixels; 0 when empty.
    unsigned int height;
    /// How render() maps values to 8-bit intensities (vexa::normalization): 0 keeps the low 8 bits (values modulo
    /// 256); 1 scales each image's own range [smallest, largest] to 0..255; 2 scales by the range
    /// kept in #min and #max (recomputed only when max < min); 3 scales the pixel type's whole
    /// range 0..largest (for unsigned char, the values as they are).
    unsigned int normalization;
    /// Input level, 0 to 3 (vexa::input): 0 none (not even repainted on exposure); 1 exposure and window
    /// changes; 2 also key presses, button presses, pointer motion and leaving; 3 also key and
    /// button releases.
    detail::shared_value<unsigned int> events;
    /// Copy of the window title, or null for none.
    char* title;
    /// Column of the window's position on the screen, in pixels (INT_MIN for a window created
    /// closed).
    detail::shared_value<int> window_x;
    /// Row of the window's position on the screen, in pixels (INT_MIN for a window created closed).
    detail::shared_value<int> window_y;
    /// Width of the window as last reported by the server, in pixels.
    detail::shared_value<unsigned int> window_width;
    /// Height of the window as last reported by the server, in pixels.
    detail::shared_value<unsigned int> window_height;
    /// Pointer column in window pixels, or -1 when the pointer is outside the drawing area.
    detail::shared_value<int> mouse_x;
    /// Pointer row in window pixels, or -1 when the pointer is outside the drawing area.
    detail::shared_value<int> mouse_y;
    /// History of the button bit masks, newest first; entry 0 is #button.
    detail::shared_value<unsigned int> buttons[512];
    /// The buttons held down, a bit mask (vexa::button): 1 left, 2 right, 4 middle.
    detail::shared_value<unsigned int>& button;
    /// Wheel counter: +1 per step up, -1 per step down (input level 3); never reset by the library.
    detail::shared_value<int> wheel;
    /// The key last pressed, an X keysym (vexa::key; 65307 for Escape, 113 for q), or 0 after a
    /// release.
    /// The program may clear it after handling the key.
    detail::shared_value<unsigned int>& key;
    /// History of pressed keys, newest first; entry 0 is #key.
    detail::shared_value<unsigned int> keys[512];
    /// The key last released, an X keysym, or 0 after the next press.
    detail::shared_value<unsigned int>& released_key;
    /// History of released keys, newest first; entry 0 is #released_key.
    detail::shared_value<unsigned int> released_keys[512];
    /// Whether the window is not shown: created closed, closed by the window manager, or
    /// destroyed by another client.
    detail::shared_value<bool> is_closed;
    /// Whether the server reported a window size that the program has not yet taken over with
    /// resize() (which clears it).
    detail::shared_value<bool> is_resized;
    /// Whether the server reported a new window position (cleared by move(), else by the program).
    detail::shared_value<bool> is_moved;
    /// Whether some input or window event arrived; set by the event thread, cleared by the program.
    detail::shared_value<bool> is_event;
    /// Whether the display runs full screen.
    detail::shared_value<bool> is_fullscreen;
    /// Lower end of the value range of normalizations 1 to 3.
    float min;
    /// Upper end of the value range of normalizations 1 to 3.
    float max;
    /// Millisecond time stamp of wait(); 0 until its first call.
    unsigned int timer;
    /// The pixel buffer: width x height pixels of 1, 2 or 4 bytes in the screen's format, rows top
    /// to bottom without gaps.
    unsigned char* data;
    /// The display's X window.
    Window window;
    /// The black full-screen background window, or 0 when there is none.
    Window background_window;
    /// The X image that wraps #data.
    XImage* image;
    /// The private colormap, on 8-bit screens only; 0 otherwise.
    Colormap colormap;
    /// The atom "WM_DELETE_WINDOW" (set when the input level is not 0).
    Atom wm_delete_window;
    /// The atom "WM_PROTOCOLS" (set when the input level is not 0).
    Atom wm_protocols;
    /// The shared-memory segment behind #data, or null when images go to the server through the
    /// socket.
    XShmSegmentInfo* shminfo;

    // ---- Construction and destruction ------------------------------------------------------

    /// An empty display, without a window.
    VexaDisplay() : button(buttons[0]), key(keys[0]), released_key(released_keys[0]) { _reset_state(); }

    /// A display with a window, as assign(w, h, title_text, normalization_mode, input_level,
    /// fullscreen, closed) makes it.
    /// @param w width of the drawing area in pixels (reduced to the screen width)
    /// @param h height of the drawing area in pixels (reduced to the screen height)
    /// @param title_text the window title (copied), or null for none (the window is named " ")
    /// @param normalization_mode value mapping of render(), 0 to 3 (see #normalization)
    /// @param input_level the input level, 0 to 3 (see #events)
    /// @param fullscreen whether the window covers the screen: the screen is switched to the
    ///        smallest size that holds it (XRandR) and a black window covers the rest; destroying
    ///        the display switches the screen back to the size it had
    /// @param closed whether the window is created without being shown (see show())
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : Can't open X11 display" when the
    ///         first connection cannot be opened (DISPLAY, or ":0.0" when it is unset).
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : %u bits mode is not supported (only 8, 16, 24 and 32 bits modes are supported)"
    ///         for a screen of another depth.
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : Cannot start the event thread." when
    ///         the event thread cannot be created.
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : Cannot open more than 1024 displays."
    ///         when 1024 displays are open already.
    VexaDisplay(unsigned int w, unsigned int h, const char* title_text = nullptr, unsigned int normalization_mode = 3,
                unsigned int input_level = 3, bool fullscreen = false, bool closed = false)
        : button(buttons[0]), key(keys[0]), released_key(released_keys[0]) {
        _reset_state();
        assign(w, h, title_text, normalization_mode, input_level, fullscreen, closed);
    }

    /// Destroys the window, its buffer and its segment, as assign() does.
    ~VexaDisplay() { assign(); }

    /// A display owns a window and is registered by address: it cannot be copied.
    VexaDisplay(const VexaDisplay&) = delete;
    /// A display owns a window and is registered by address: it cannot be copied.
    VexaDisplay& operator=(const VexaDisplay&) = delete;

    /// Destroys the window (restoring the screen size a full-screen display switched), its buffer,
    /// segment and colormap, and returns to the empty state. The connection and the event thread
    /// stay.
    /// @return this display
    VexaDisplay& assign();

    /// (Re)creates the window with a black picture, destroying an open one first. On first use it
    /// opens the shared connection and starts the event thread. Unless closed, it maps the window
    /// and waits until the server reports it viewable (at most 1.5 s). A zero size leaves the
    /// display empty.
    /// @param w width of the drawing area in pixels (reduced to the screen width)
    /// @param h height of the drawing area in pixels (reduced to the screen height)
    /// @param title_text the window title (copied), or null for none (the window is named " ")
    /// @param normalization_mode value mapping of render(), 0 to 3 (see #normalization)
    /// @param input_level the input level, 0 to 3 (see #events)
    /// @param fullscreen whether the window covers the screen: the screen is switched to the
    ///        smallest size that holds it (XRandR) and a black window covers the rest; destroying
    ///        the display switches the screen back to the size it had
    /// @param closed whether the window is created without being shown (see show())
    /// @return this display
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : Can't open X11 display" when the
    ///         first connection cannot be opened (DISPLAY, or ":0.0" when it is unset).
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : %u bits mode is not supported (only 8, 16, 24 and 32 bits modes are supported)"
    ///         for a screen of another depth.
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : Cannot start the event thread." when
    ///         the event thread cannot be created.
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : Cannot open more than 1024 displays."
    ///         when 1024 displays are open already.
    VexaDisplay& assign(unsigned int w, unsigned int h, const char* title_text = nullptr,
                        unsigned int normalization_mode = 3, unsigned int input_level = 3, bool fullscreen = false,
                        bool closed = false);

    /// Whether the display has no window (a zero size).
    /// @return true for an empty display
    bool is_empty() const { return !width || !height; }

    // ---- Screen and timing -----------------------------------------------------------------

    /// Width of the screen (the switched size while full screen changed it). Before any window
    /// exists it asks the server through a temporary connection.
    /// @return the width in pixels
    /// @throws VexaDisplayException "VexaDisplay::screen_dimx() : Can't open X11 display" when no
    ///         window exists and the server cannot be reached.
    static unsigned int screen_dimx() { return detail::screen_dim(true); }
    /// Height of the screen (the switched size while full screen changed it). Before any window
    /// exists it asks the server through a temporary connection.
    /// @return the height in pixels
    /// @throws VexaDisplayException "VexaDisplay::screen_dimy() : Can't open X11 display" when no
    ///         window exists and the server cannot be reached.
    static unsigned int screen_dimy() { return detail::screen_dim(false); }

    /// Frame pacing: sleeps until `milliseconds` after the previous call's due time, so successive
    /// calls are spaced that far apart without drift; a call that comes late returns at once and
    /// restarts the timer. It also ends a frame for the input fields (see #button).
    /// @param milliseconds the frame period, in milliseconds
    /// @return this display
    VexaDisplay& wait(unsigned int milliseconds);

    // ---- Rendering and painting ------------------------------------------------------------

    /// Converts an image into the pixel buffer, in the screen's format, without painting it.
    /// Channel 0 is red, 1 green, 2 blue (one channel is grey, further channels are ignored);
    /// values are mapped by #normalization. An image of another size is converted at its own size
    /// and stretched to the drawing area by nearest neighbour. A volume (depth above 1) is shown
    /// as its projections through its centre (Vexa::get_projections2d()); on 8-bit screens a
    /// three-channel image is dithered to the built-in palette first. An empty display does
    /// nothing.
    /// @tparam T the image's pixel type
    /// @param img the image to show
    /// @param skip_dither on 8-bit screens, true when img already holds palette colours
    /// @return this display
    /// @throws VexaArgumentException "VexaDisplay::_render_image() : Specified input image (%u,%u,%u,%u,%p) is empty."
    ///         when img is empty and the display is not.
    template <typename T> VexaDisplay& render(const Vexa<T>& img, bool skip_dither = false);
    /// Sends the pixel buffer to the window: at once, or through the event thread (which paints
    /// on its next pass). A closed or empty display is not painted.
    /// @param asynchronous true to leave the painting to the event thread
    /// @return this display
    VexaDisplay& paint(bool asynchronous = true);
    /// Shows an image: render(img), then paint(false). An empty display first opens a window of
    /// the image's size (normalization 3, input level 3).
    /// @tparam T the image's pixel type
    /// @param img the image to show
    /// @return this display
    /// @throws VexaArgumentException "VexaDisplay::_render_image() : Specified input image (%u,%u,%u,%u,%p) is empty."
    ///         when img is empty.
    /// @throws VexaDisplayException the messages of assign() when a window must be opened.
    template <typename T> VexaDisplay& display(const Vexa<T>& img);
    // ---- Size, position and visibility -----------------------------------------------------

    /// Changes the size of the drawing area, the pixel buffer and the window, and clears
    /// #is_resized; sizes are clamped to the screen (a size of 0 after a percentage becomes 1).
    /// When the drawing area and the window have that size already, nothing happens at all. A
    /// size argument of 0 destroys the display; an empty display opens a window of that size
    /// (normalization 3, input level 3), or stays empty for negative sizes. A full-screen window
    /// is kept centred.
    /// @param w the new width in pixels, or -p for p percent of the current width
    /// @param h the new height in pixels, or -p for p percent of the current height
    /// @param redraw true to stretch the old picture over the new buffer and repaint, false for a
    ///        black buffer and no repaint
    /// @return this display
    VexaDisplay& resize(int w, int h, bool redraw = true);
    /// Maps a closed window again, waits until it is viewable (at most 1.5 s) and requests a
    /// repaint. A shown or empty display does nothing.
    /// @return this display
    VexaDisplay& show();
    /// Moves the window, showing it first when it is closed, and clears #is_moved.
    /// @param x the new column of the window on the screen, in pixels
    /// @param y the new row of the window on the screen, in pixels
    /// @return this display
    VexaDisplay& move(int x, int y);

  private:
    // From outside the class, creation is undone when it fails (below), the event thread is
    // started and the X error handler closes a display whose window is gone (events.h).
    friend class detail::creation_guard;
    friend void detail::start_event_thread();
    friend int detail::on_x_error(Display* connection, XErrorEvent* error);

    // The event thread's own state for this display, beyond the fields above: input it holds
    // back so that quick presses stay visible (held_input.h), and whether the window was
    // destroyed by another client (the display then stays closed until it is re-created). Only
    // under the display lock.
    detail::held_input _held_input;
    bool _window_gone;

    // ---- Workers ---------------------------------------------------------------------------
    // Each says whether it needs the display lock; those that do check it in debug builds.

    // Creation, destruction and the shared-memory attach check (window.h).
    /// Internal: the creation worker of assign(w, h, ...), with the same arguments; it takes the
    /// display lock from the connection on.
    /// @param w width of the drawing area in pixels (reduced to the screen width)
    /// @param h height of the drawing area in pixels (reduced to the screen height)
    /// @param title_text the window title (copied), or null for none (the window is named " ")
    /// @param normalization_mode value mapping of render(), 0 to 3 (see #normalization)
    /// @param input_level the input level, 0 to 3 (see #events)
    /// @param fullscreen whether the window covers the screen: the screen is switched to the
    ///        smallest size that holds it (XRandR) and a black window covers the rest; destroying
    ///        the display switches the screen back to the size it had
    /// @param closed whether the window is created without being shown (see show())
    /// @return this display
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : Can't open X11 display" when the
    ///         first connection cannot be opened (DISPLAY, or ":0.0" when it is unset).
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : %u bits mode is not supported (only 8, 16, 24 and 32 bits modes are supported)"
    ///         for a screen of another depth.
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : Cannot start the event thread." when
    ///         the event thread cannot be created.
    /// @throws VexaDisplayException "VexaDisplay::_create_window() : Cannot open more than 1024 displays."
    ///         when 1024 displays are open already.
    VexaDisplay& _assign(unsigned int w, unsigned int h, const char* title_text, unsigned int normalization_mode,
                         unsigned int input_level, bool fullscreen, bool closed);
    /// Internal: the X error handler installed around one shared-memory attach; any error means
    /// no shared memory (it clears X11State::shm_ok).
    /// @param connection the connection the error came from
    /// @param error the error, otherwise ignored
    /// @return 0
    static int _assign_xshm(Display* connection, XErrorEvent* error);
    /// Internal: returns every field to the empty state (resources must have been released).
    void _reset_state();
    /// Internal, called with the display lock held: releases the full-screen state, window, buffer,
    /// segment, colormap and title of an open display.
    void _release_resources();
    /// Internal, called with the display lock held: removes the display from the registry.
    void _unregister();
    /// Internal, called with the display lock held: creates the window, centred and override-redirect in
    /// full screen, else at the origin with a 2-pixel border.
    /// @param fullscreen whether the window is full screen
    void _create_window(bool fullscreen);
    /// Internal, called with the display lock held: names the window for window managers: title,
    /// class, process id and host.
    void _set_window_identity();
    /// Internal, called with the display lock held: creates the private colormap of an 8-bit screen.
    void _create_colormap();
    /// Internal, called with the display lock held: writes the 256-entry palette for images of dim
    /// channels into the colormap.
    /// @param dim the number of channels of the images rendered
    void _store_palette(unsigned int dim);
    /// Internal, called with the display lock held: maps the window and waits until the server reports
    /// it viewable (at most 1.5 s).
    void _map_and_wait();
    /// Internal, called with the display lock held: the input state of a close: pointer outside, no
    /// button or key down, #is_closed set.
    void _apply_close();
    /// Internal, called with the display lock held: marks the window as destroyed by another client
    /// and closes the display.
    void _lose_window();
    // Painting (paint.h).
    /// Internal, called with the display lock held: paint() without the emptiness test.
    /// @param asynchronous true to leave the painting to the event thread
    void _paint(bool asynchronous);
    /// Internal: counts a frame of the program for the input held back by the event thread.
    void _count_frame();
    // Size and visibility (geometry.h).
    /// Internal, called with the display lock held: replaces the pixel buffer and its image by ones of
    /// the new size (width and height are set by the caller).
    /// @tparam P the pixel type of the screen's format: unsigned char, unsigned short or unsigned int
    /// @param tag a value of P, which only selects the form
    /// @param new_width the new width in pixels
    /// @param new_height the new height in pixels
    /// @param redraw true to stretch the old picture into the new buffer, false to clear it to black
    template <typename P> void _resize(P tag, unsigned int new_width, unsigned int new_height, bool redraw);
    /// Internal, called with the display lock held: show() without the repaint.
    void _show_locked();
    // Full screen (fullscreen.h).
    /// Internal, called with the display lock held: the full-screen preparation at creation.
    void _init_fullscreen();
    /// Internal, called with the display lock held: the resolution switch and the black background of
    /// a full-screen display.
    void _prepare_fullscreen();
    /// Internal, called with the display lock held: switches the screen back to the configuration
    /// in force before full screen switched it.
    void _restore_screen_size();
    /// Internal, called with the display lock held: the resolution switch of full screen.
    void _switch_screen_size();
    // The event thread (events.h): its body, the intake of an event, the replay of held input,
    // applying an event and the translator.
    /// Internal: the body of the event thread, which never returns.
    /// @param unused null, ignored
    /// @return never
    static void* _events_thread(void* unused);
    /// Internal, called with the display lock held: applies one X event to this display.
    /// @param event the event
    void _handle_events(const XEvent* event);
    void _replay_held(detail::held_input::clock::time_point now);
    void _apply(const XEvent& event);
    void _translate(const XEvent& event);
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
#if VEXA_DETAIL_WITH_DEFINITIONS
VEXA_DETAIL_HEADER_ONLY_INLINE VexaDisplay& VexaDisplay::assign() {
    if (is_empty()) return *this;
    detail::display_lock lock(vexa::X11attr().connection);
    _unregister();
    _release_resources();
    _reset_state();
    return *this;
}
#endif

// Creation with a black picture, which the event thread paints through a synthetic exposure.
#if VEXA_DETAIL_WITH_DEFINITIONS
VEXA_DETAIL_HEADER_ONLY_INLINE VexaDisplay& VexaDisplay::assign(unsigned int w, unsigned int h, const char* title_text,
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
#endif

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
    detail::owned<char[]> title_copy;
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
    detail::owned<char[]> instance(new char[std::strlen(program) + 1]);
    detail::owned<char[]> class_name(new char[std::strlen(program) + 1]);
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
#if VEXA_DETAIL_WITH_DEFINITIONS
VEXA_DETAIL_HEADER_ONLY_INLINE VexaDisplay& VexaDisplay::wait(unsigned int milliseconds) {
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
#endif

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
