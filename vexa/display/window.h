// The X11 display window, the process-wide X11 state and the event thread.
//
// All displays of a process share one connection, opened with the first window and never closed,
// and one background thread that polls the server every 7 ms and keeps the input fields of every
// registered display current. One lock guards everything that touches X: the X library's own
// display lock (XLockDisplay, nestable by one thread), enabled by XInitThreads before the
// connection opens. The application thread reads the input fields without that lock, so they
// are relaxed atomics: each read fetches memory, and ThreadSanitizer sees no race.
#ifndef VEXA_DISPLAY_WINDOW_H
#define VEXA_DISPLAY_WINDOW_H

#include "../detail/begin.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <errno.h>  // program_invocation_short_name
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "../image/image.h"
#include "render.h"

namespace vexa_library {

struct VexaDisplay;

namespace vexa {

// A value written by one thread and read by another without a lock. It behaves like a plain
// value of type T (reads convert, assignments store) while every access is an atomic relaxed
// load or store of the same width: the reader always fetches the current value from memory and
// no ordering between different fields is promised, nor needed.
template <typename T> class _shared_value {
  public:
    _shared_value(T v = T()) noexcept : value_(v) {}
    _shared_value(const _shared_value& other) noexcept : value_(other.load()) {}
    _shared_value& operator=(T v) noexcept {
        store(v);
        return *this;
    }
    _shared_value& operator=(const _shared_value& other) noexcept {
        store(other.load());
        return *this;
    }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T v) noexcept { value_.store(v, std::memory_order_relaxed); }
    // Read-modify-write forms for the one writer of a field; they are not atomic as a whole,
    // which is fine because every writer holds the display lock.
    _shared_value& operator+=(T v) noexcept { store((T)(load() + v)); return *this; }
    _shared_value& operator-=(T v) noexcept { store((T)(load() - v)); return *this; }
    _shared_value& operator|=(T v) noexcept { store((T)(load() | v)); return *this; }
    _shared_value& operator&=(T v) noexcept { store((T)(load() & v)); return *this; }
    _shared_value& operator++() noexcept { return *this += (T)1; }
    _shared_value& operator--() noexcept { return *this -= (T)1; }

  private:
    std::atomic<T> value_;
};

}  // namespace vexa

// The single process-wide X11 record: the connection, the registry of open displays, the event
// thread and what is known about the screen. Every field starts zero.
struct X11State {
    unsigned int window_count;
    pthread_t* event_thread;
    VexaDisplay* windows[1024];
    Display* connection;
    unsigned int screen_bits;
    GC* gc;
    bool blue_first;
    bool msb_first;
    bool shm_ok;
    XRRScreenSize* resolutions;
    Rotation current_rotation;
    unsigned int current_resolution;
    unsigned int resolution_count;
};

namespace vexa {

// The X11 state of the process, created zeroed on first use (thread-safe) and never destroyed:
// the event thread may still use it while static objects are torn down at exit.
inline X11State& X11attr() {
    static X11State* const state = new X11State();
    return *state;
}

// Holds the display lock for one scope.
class _display_lock {
  public:
    explicit _display_lock(Display* connection) : connection_(connection) { XLockDisplay(connection_); }
    ~_display_lock() { XUnlockDisplay(connection_); }
    _display_lock(const _display_lock&) = delete;
    _display_lock& operator=(const _display_lock&) = delete;

  private:
    Display* connection_;
};

// Calls XInitThreads once per process, before the first connection of any kind is opened, so
// that the display lock exists on the shared connection.
inline bool _init_threads() {
    static bool xinit_threads = false;
    if (!xinit_threads) xinit_threads = XInitThreads() != 0;
    return xinit_threads;
}

// The server named by DISPLAY, or the first local one when it is unset.
inline const char* _display_name() {
    const char* name = std::getenv("DISPLAY");
    return name ? name : ":0.0";
}

// Milliseconds of the wall clock, wrapping in 32 bits.
inline unsigned int _time_ms() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (unsigned int)tv.tv_sec * 1000U + (unsigned int)(tv.tv_usec / 1000);
}

// Sleeps for the given number of milliseconds (the standard sleep resumes after signals).
inline void _sleep_ms(unsigned int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Closes a connection at the end of a scope unless it was handed on.
class _connection_holder {
  public:
    explicit _connection_holder(Display* connection) : connection_(connection) {}
    ~_connection_holder() {
        if (connection_) XCloseDisplay(connection_);
    }
    Display* get() const { return connection_; }
    Display* release() {
        Display* c = connection_;
        connection_ = nullptr;
        return c;
    }
    _connection_holder(const _connection_holder&) = delete;
    _connection_holder& operator=(const _connection_holder&) = delete;

  private:
    Display* connection_;
};

// Destroys an XImage at the end of a scope (which frees its data when the image owns it).
struct _ximage_deleter {
    void operator()(XImage* image) const {
        if (image) XDestroyImage(image);
    }
};
typedef std::unique_ptr<XImage, _ximage_deleter> _ximage_ptr;

// An XImage over a plain block from malloc; the image owns the block. The block is zeroed.
inline _ximage_ptr _create_plain_image(Display* connection, unsigned int width, unsigned int height) {
    const X11State& x = X11attr();
    const std::size_t size = (std::size_t)width * height * _bytes_per_pixel(x.screen_bits);
    char* block = static_cast<char*>(std::calloc(size ? size : 1, 1));
    if (!block) throw std::bad_alloc();
    const int screen = DefaultScreen(connection);
    XImage* image = XCreateImage(connection, DefaultVisual(connection, screen), x.screen_bits, ZPixmap, 0, block,
                                 width, height, 8, 0);
    if (!image) {
        std::free(block);
        throw std::bad_alloc();
    }
    return _ximage_ptr(image);
}

// A System V segment attached in this process, detached at the end of a scope unless handed on.
class _shm_attachment {
  public:
    _shm_attachment() = default;
    ~_shm_attachment() {
        if (address_) shmdt(address_);
        if (id_ != -1 && !removed_) shmctl(id_, IPC_RMID, nullptr);
    }
    _shm_attachment(const _shm_attachment&) = delete;
    _shm_attachment& operator=(const _shm_attachment&) = delete;

    // Creates a private segment readable and writable by this user only, and attaches it.
    bool create(std::size_t size) {
        id_ = shmget(IPC_PRIVATE, size, 0600 | IPC_CREAT);
        if (id_ == -1) return false;
        void* address = shmat(id_, nullptr, 0);
        if (address == (void*)-1) return false;
        address_ = static_cast<char*>(address);
        return true;
    }
    // Marks the segment for removal; it lives on until both sides have detached.
    void mark_removed() {
        if (id_ != -1 && !removed_) removed_ = shmctl(id_, IPC_RMID, nullptr) == 0;
    }
    int id() const { return id_; }
    char* address() const { return address_; }
    void release() {
        address_ = nullptr;
        id_ = -1;
    }

  private:
    int id_ = -1;
    char* address_ = nullptr;
    bool removed_ = false;
};

// The pixel buffer of a display: an XImage in the screen's format and, with MIT-SHM, the
// shared-memory segment behind it. Releasing follows the order the server needs: detach the
// segment from the server, destroy the image, detach locally.
class _pixel_buffer {
  public:
    _pixel_buffer() = default;
    // Takes over an image and its segment record (either may be null).
    _pixel_buffer(XImage* image, XShmSegmentInfo* shminfo) : image_(image), shminfo_(shminfo) {}
    ~_pixel_buffer() { reset(); }
    _pixel_buffer(const _pixel_buffer&) = delete;
    _pixel_buffer& operator=(const _pixel_buffer&) = delete;

    // Makes a buffer of width x height pixels: shared memory when allowed and when it works,
    // else an ordinary image. Throws std::bad_alloc only when no buffer can be had at all.
    void create(unsigned int width, unsigned int height, bool try_shared) {
        reset();
        if (try_shared && create_shared(width, height)) return;
        image_ = _create_plain_image(X11attr().connection, width, height).release();
    }
    XImage* image() const { return image_; }
    XShmSegmentInfo* shminfo() const { return shminfo_; }
    unsigned char* data() const { return image_ ? reinterpret_cast<unsigned char*>(image_->data) : nullptr; }
    // Hands the image and the record to the caller, which becomes responsible for them.
    void release() {
        image_ = nullptr;
        shminfo_ = nullptr;
    }
    // Frees everything held.
    void reset() {
        Display* const connection = X11attr().connection;
        if (shminfo_) {
            XShmDetach(connection, shminfo_);
            if (image_) {
                image_->data = nullptr;  // the segment is not the image's to free
                XDestroyImage(image_);
            }
            shmdt(shminfo_->shmaddr);
            // Marked for removal when it was attached; a repeat is harmless and covers the rest.
            shmctl(shminfo_->shmid, IPC_RMID, nullptr);
            delete shminfo_;
            // The segment ends once the server has processed the detach: make that now, on
            // every path (destruction, resizing, a failed resize), not at some later request.
            XSync(connection, False);
        } else if (image_) {
            XDestroyImage(image_);
        }
        image_ = nullptr;
        shminfo_ = nullptr;
    }

  private:
    // The MIT-SHM attempt; on any failure everything made so far is undone and false returned.
    bool create_shared(unsigned int width, unsigned int height);

    XImage* image_ = nullptr;
    XShmSegmentInfo* shminfo_ = nullptr;
};

}  // namespace vexa

namespace vexa {
// The bit of the `button` field for an X pointer button: 1 left, 2 right, 4 middle; other
// buttons (the wheel among them) have none.
inline unsigned int _button_bit(unsigned int number) { return number == 1 ? 1U : number == 2 ? 4U : number == 3 ? 2U : 0U; }
}  // namespace vexa

// One top-level X11 window with a pixel buffer in the screen's format, its input state and its
// frame timer.
struct VexaDisplay {
    unsigned int width;
    unsigned int height;
    unsigned int normalization;
    vexa::_shared_value<unsigned int> events;
    char* title;
    vexa::_shared_value<int> window_x;
    vexa::_shared_value<int> window_y;
    vexa::_shared_value<unsigned int> window_width;
    vexa::_shared_value<unsigned int> window_height;
    vexa::_shared_value<int> mouse_x;
    vexa::_shared_value<int> mouse_y;
    vexa::_shared_value<unsigned int> buttons[512];
    vexa::_shared_value<unsigned int>& button;
    vexa::_shared_value<int> wheel;
    vexa::_shared_value<unsigned int>& key;
    vexa::_shared_value<unsigned int> keys[512];
    vexa::_shared_value<unsigned int>& released_key;
    vexa::_shared_value<unsigned int> released_keys[512];
    vexa::_shared_value<bool> is_closed;
    vexa::_shared_value<bool> is_resized;
    vexa::_shared_value<bool> is_moved;
    vexa::_shared_value<bool> is_event;
    vexa::_shared_value<bool> is_fullscreen;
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
    static unsigned int screen_dimx() { return _screen_dim(true); }
    // Height of the screen in pixels (the switched size while full screen changed it).
    static unsigned int screen_dimy() { return _screen_dim(false); }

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

    // ---- Internals -------------------------------------------------------------------------

    VexaDisplay& _assign(unsigned int w, unsigned int h, const char* title_text, unsigned int normalization_mode,
                         unsigned int input_level, bool fullscreen, bool closed);
    static int _assign_xshm(Display* connection, XErrorEvent* error);
    void _paint(bool asynchronous);
    template <typename P> void _resize(P tag, unsigned int new_width, unsigned int new_height, bool redraw);
    void _init_fullscreen();
    static void* _events_thread(void* unused);
    void _handle_events(const XEvent* event);

    static unsigned int _screen_dim(bool horizontal);
    static void _open_connection();
    static void _start_event_thread();
    void _reset_state();
    void _release_resources();
    void _create_window(bool fullscreen);
    void _set_window_identity();
    void _create_colormap();
    void _store_palette(unsigned int dim);
    void _map_and_wait();
    void _show_locked();
    void _prepare_fullscreen();
    void _restore_screen_size();
    void _unregister();
    static void _push(vexa::_shared_value<unsigned int>* history);
};

namespace vexa {

// See the class above; defined here because it needs the error handler of VexaDisplay.
inline bool _pixel_buffer::create_shared(unsigned int width, unsigned int height) {
    X11State& x = X11attr();
    Display* const connection = x.connection;
    if (!XShmQueryExtension(connection)) return false;
    const std::size_t bytes = _bytes_per_pixel(x.screen_bits);
    std::unique_ptr<XShmSegmentInfo> info(new XShmSegmentInfo());
    const int screen = DefaultScreen(connection);
    _ximage_ptr image(XShmCreateImage(connection, DefaultVisual(connection, screen), x.screen_bits, ZPixmap,
                                      nullptr, info.get(), width, height));
    if (!image) return false;
    // The server pads shared rows to its scanline unit; the buffer must have no gap between
    // rows, so a padded layout (narrow 8- and 16-bit images) takes the ordinary transfer.
    if ((std::size_t)image->bytes_per_line != (std::size_t)width * bytes) {
        image->data = nullptr;
        return false;
    }
    _shm_attachment segment;
    if (!segment.create((std::size_t)width * height * bytes)) {
        image->data = nullptr;
        return false;
    }
    info->shmid = segment.id();
    info->shmaddr = image->data = segment.address();
    info->readOnly = False;
    x.shm_ok = true;
    XErrorHandler previous = XSetErrorHandler(VexaDisplay::_assign_xshm);
    const Status attached = XShmAttach(connection, info.get());
    XSync(connection, False);
    XSetErrorHandler(previous);
    if (!attached || !x.shm_ok) {
        image->data = nullptr;
        return false;  // the segment's holder detaches and removes it
    }
    // The server holds its own attachment now: marking the segment for removal at once means
    // it cannot outlive the process, however that ends.
    segment.mark_removed();
    segment.release();
    image_ = image.release();
    shminfo_ = info.release();
    return true;
}

}  // namespace vexa

// ---- Construction and destruction ------------------------------------------------------------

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
}

// The destruction, for a display that is open (and not necessarily completely): full-screen
// state, window, buffer and segment, colormap, title. Called with the display lock held.
inline void VexaDisplay::_release_resources() {
    X11State& x = vexa::X11attr();
    Display* const connection = x.connection;
    if (is_fullscreen) {
        XUngrabKeyboard(connection, CurrentTime);
        _restore_screen_size();
        if (background_window) XDestroyWindow(connection, background_window);
        background_window = 0;
        is_fullscreen = false;
    }
    if (window) XDestroyWindow(connection, window);
    window = 0;
    {
        vexa::_pixel_buffer old(image, shminfo);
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

// Switches the screen back to its first size when full screen switched it.
inline void VexaDisplay::_restore_screen_size() {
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

// Removes this display from the registry, keeping the order of the others.
inline void VexaDisplay::_unregister() {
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
    vexa::_display_lock lock(vexa::X11attr().connection);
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
    std::memset(data, 0, (std::size_t)width * height * vexa::_bytes_per_pixel(vexa::X11attr().screen_bits));
    if (!is_empty()) {
        vexa::_display_lock lock(vexa::X11attr().connection);
        if (!is_closed) _paint(true);
    }
    return *this;
}

// Opens the shared connection and reads what the conversions need to know about the screen.
// A refused screen depth closes the connection again, so a later creation tests it anew.
inline void VexaDisplay::_open_connection() {
    X11State& x = vexa::X11attr();
    if (!vexa::_init_threads())
        throw VexaDisplayException("VexaDisplay::_create_window() : Can't open X11 display");
    x.window_count = 0;
    vexa::_connection_holder connection(XOpenDisplay(vexa::_display_name()));
    if (!connection.get()) throw VexaDisplayException("VexaDisplay::_create_window() : Can't open X11 display");
    Display* const c = connection.get();
    const int screen = DefaultScreen(c);
    const unsigned int depth = (unsigned int)DefaultDepth(c, screen);
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        throw VexaDisplayException(
            "VexaDisplay::_create_window() : %u bits mode is not supported (only 8, 16, 24 and 32 bits modes are "
            "supported)",
            depth);
    std::unique_ptr<GC> gc(new GC(DefaultGC(c, screen)));
    bool blue_first = false;
    XVisualInfo pattern;
    std::memset(&pattern, 0, sizeof(pattern));
    pattern.visualid = XVisualIDFromVisual(DefaultVisual(c, screen));
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(c, VisualIDMask, &pattern, &count);
    if (info) {
        if (count > 0 && info->red_mask < info->blue_mask) blue_first = true;
        XFree(info);
    }
    x.screen_bits = depth;
    x.gc = gc.release();
    x.blue_first = blue_first;
    x.msb_first = ImageByteOrder(c) != LSBFirst;
    x.connection = connection.release();
}

// Starts the event thread; called with the display lock held, so the thread waits for the
// creation to finish before its first pass.
inline void VexaDisplay::_start_event_thread() {
    X11State& x = vexa::X11attr();
    std::unique_ptr<pthread_t> thread(new pthread_t());
    if (pthread_create(thread.get(), nullptr, _events_thread, nullptr) != 0)
        throw VexaDisplayException("VexaDisplay::_create_window() : Cannot start the event thread.");
    x.event_thread = thread.release();
}

// X error handler installed around one shared-memory attach: any error means no shared memory.
inline int VexaDisplay::_assign_xshm(Display*, XErrorEvent*) {
    vexa::X11attr().shm_ok = false;
    return 0;
}

// Clears a half-made display if creation is left by an exception.
namespace vexa {
class _creation_guard {
  public:
    explicit _creation_guard(VexaDisplay& display) : display_(display) {}
    ~_creation_guard() {
        if (done_) return;
        display_._release_resources();
        display_._reset_state();
    }
    void commit() { done_ = true; }
    _creation_guard(const _creation_guard&) = delete;
    _creation_guard& operator=(const _creation_guard&) = delete;

  private:
    VexaDisplay& display_;
    bool done_ = false;
};
}  // namespace vexa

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
    if (!x.connection) _open_connection();
    vexa::_display_lock lock(x.connection);
    if (!x.event_thread) _start_event_thread();
    if (x.window_count >= 1024)
        throw VexaDisplayException("VexaDisplay::_create_window() : Cannot open more than 1024 displays.");

    vexa::_creation_guard guard(*this);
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

    _create_window(fullscreen);
    _set_window_identity();
    if (x.screen_bits == 8) _create_colormap();
    window_width = width;
    window_height = height;

    vexa::_pixel_buffer buffer;
    buffer.create(width, height, true);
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
// and the background), else a plain window at the origin with a 2-pixel border.
inline void VexaDisplay::_create_window(bool fullscreen) {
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
}

// Names the window for window managers and taskbars: the title (or " ") as WM_NAME and as UTF-8
// _NET_WM_NAME, the program as WM_CLASS, and the process id with the host name, so that the
// window can be grouped with its program and its process found.
inline void VexaDisplay::_set_window_identity() {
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

// On 8-bit screens: a private colormap holding the 3-3-2 palette.
inline void VexaDisplay::_create_colormap() {
    Display* const connection = vexa::X11attr().connection;
    colormap = XCreateColormap(connection, window, DefaultVisual(connection, DefaultScreen(connection)), AllocAll);
    _store_palette(3);
    XSetWindowColormap(connection, window, colormap);
}

// Writes all 256 entries (red, green and blue) of the palette for images of `dim` channels into
// the window's colormap. Called with the display lock held.
inline void VexaDisplay::_store_palette(unsigned int dim) {
    unsigned short red[256], green[256], blue[256];
    vexa::_palette8(dim, red, green, blue);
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

// Maps the window and blocks until the server has exposed it and reports it viewable, so that
// a paint issued right afterwards reaches a visible window. Called with the display lock held.
inline void VexaDisplay::_map_and_wait() {
    Display* const connection = vexa::X11attr().connection;
    const long mask = ExposureMask | StructureNotifyMask;
    XSelectInput(connection, window, mask);
    XMapRaised(connection, window);
    XSync(connection, False);
    bool exposed = false, mapped = false;
    while (!exposed || !mapped) {
        XEvent event;
        XWindowEvent(connection, window, mask, &event);
        if (event.type == Expose) exposed = true;
        else if (event.type == MapNotify) mapped = true;
        else {
            XSync(connection, False);
            vexa::_sleep_ms(10);
        }
    }
    XWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    while (!XGetWindowAttributes(connection, window, &attributes) || attributes.map_state != IsViewable) {
        XSync(connection, False);
        vexa::_sleep_ms(10);
    }
    window_x = attributes.x;
    window_y = attributes.y;
}

// ---- Screen and timing -------------------------------------------------------------------------

// Screen width or height: from the shared connection (or the switched size) when it exists,
// else through a temporary connection. Reads the shared connection without the lock.
inline unsigned int VexaDisplay::_screen_dim(bool horizontal) {
    const X11State& x = vexa::X11attr();
    if (x.connection) {
        if (x.resolutions && x.current_resolution) {
            const XRRScreenSize& size = x.resolutions[x.current_resolution];
            return (unsigned int)(horizontal ? size.width : size.height);
        }
        const int screen = DefaultScreen(x.connection);
        return (unsigned int)(horizontal ? DisplayWidth(x.connection, screen) : DisplayHeight(x.connection, screen));
    }
    vexa::_init_threads();
    vexa::_connection_holder temporary(XOpenDisplay(vexa::_display_name()));
    if (!temporary.get()) {
        if (horizontal) throw VexaDisplayException("VexaDisplay::screen_dimx() : Can't open X11 display");
        throw VexaDisplayException("VexaDisplay::screen_dimy() : Can't open X11 display");
    }
    const int screen = DefaultScreen(temporary.get());
    return (unsigned int)(horizontal ? DisplayWidth(temporary.get(), screen) : DisplayHeight(temporary.get(), screen));
}

// Sleeps until `milliseconds` after the previous call's due time, or restarts the timer when late.
inline VexaDisplay& VexaDisplay::wait(unsigned int milliseconds) {
    if (!timer) timer = vexa::_time_ms();
    const unsigned int now = vexa::_time_ms();
    if (now >= timer + milliseconds) {
        timer = now;
        return *this;
    }
    vexa::_sleep_ms(timer + milliseconds - now);
    timer += milliseconds;
    return *this;
}

// ---- Rendering and painting --------------------------------------------------------------------

// Volumes become their projections and, on 8-bit screens, images are resized to the window and
// dithered to the palette first (without the lock); the conversion itself runs under the lock.
template <typename T> VexaDisplay& VexaDisplay::render(const Vexa<T>& img, bool skip_dither) {
    if (is_empty()) return *this;
    if (!img.data || !img.width || !img.height || !img.depth || !img.dim)
        throw VexaArgumentException("VexaDisplay::_render_image() : Specified input image (%u,%u,%u,%u,%p) is empty.",
                                    img.width, img.height, img.depth, img.dim, (const void*)img.data);
    X11State& x = vexa::X11attr();
    if (img.depth > 1)
        return render(img.get_projections2d(img.width / 2, img.height / 2, img.depth / 2, -100, -100, -100), false);
    if (x.screen_bits == 8 && (img.width != width || img.height != height))
        return render(img.get_resize((int)width, (int)height, 1, -100, 1, -1, false), false);
    if (x.screen_bits == 8 && !skip_dither && img.dim == 3) {
        const Vexa<T> builtin_palette;
        return render(img.get_RGBtoLUT(builtin_palette, true, false), true);
    }
    vexa::_display_lock lock(x.connection);
    if (x.screen_bits == 8 && colormap) _store_palette(img.dim);
    if (img.width == width && img.height == height) {
        vexa::_render_pixels(img, normalization, min, max, x.screen_bits, x.msb_first, x.blue_first, data);
    } else {
        const unsigned int bytes = vexa::_bytes_per_pixel(x.screen_bits);
        std::unique_ptr<unsigned char[]> converted(new unsigned char[(std::size_t)img.width * img.height * bytes]);
        vexa::_render_pixels(img, normalization, min, max, x.screen_bits, x.msb_first, x.blue_first,
                             converted.get());
        vexa::_stretch_nearest(converted.get(), img.width, img.height, data, width, height, bytes);
    }
    return *this;
}

// Takes the lock around _paint.
inline VexaDisplay& VexaDisplay::paint(bool asynchronous) {
    if (is_empty()) return *this;
    vexa::_display_lock lock(vexa::X11attr().connection);
    _paint(asynchronous);
    return *this;
}

// Sends the buffer (or a synthetic full-window Expose for the event thread); lock held by the caller.
inline void VexaDisplay::_paint(bool asynchronous) {
    if (is_closed) return;
    X11State& x = vexa::X11attr();
    if (asynchronous) {
        // Written only under the display lock.
        static XEvent event;
        std::memset(&event, 0, sizeof(event));
        event.xexpose.type = Expose;
        event.xexpose.serial = 0;
        event.xexpose.send_event = True;
        event.xexpose.display = x.connection;
        event.xexpose.window = window;
        event.xexpose.x = 0;
        event.xexpose.y = 0;
        event.xexpose.width = (int)width;
        event.xexpose.height = (int)height;
        event.xexpose.count = 0;
        XSendEvent(x.connection, window, False, 0L, &event);
        return;
    }
    if (shminfo) XShmPutImage(x.connection, window, *x.gc, image, 0, 0, 0, 0, width, height, False);
    else XPutImage(x.connection, window, *x.gc, image, 0, 0, 0, 0, width, height);
    XSync(x.connection, False);
}

// One frame: convert, then paint at once.
template <typename T> VexaDisplay& VexaDisplay::display(const Vexa<T>& img) {
    if (is_empty()) assign(img.width, img.height, nullptr, 3, 3, false, false);
    render(img, false);
    paint(false);
    return *this;
}

// ---- Size, position and visibility ---------------------------------------------------------------

// See the declaration; each X step takes the lock on its own, so the event thread runs between.
inline VexaDisplay& VexaDisplay::resize(int w, int h, bool redraw) {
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
        vexa::_display_lock lock(x.connection);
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
    } else if (new_width != window_width || new_height != window_height) {
        vexa::_display_lock lock(x.connection);
        XResizeWindow(x.connection, window, new_width, new_height);
        window_width = new_width;
        window_height = new_height;
        is_resized = false;
    } else {
        return *this;
    }
    if (is_fullscreen && !is_empty()) {
        const unsigned int screen_width = screen_dimx(), screen_height = screen_dimy();
        if (is_closed) {
            vexa::_display_lock lock(x.connection);
            _show_locked();
        }
        paint(true);
        move((int)((screen_width - width) / 2), (int)((screen_height - height) / 2));
    }
    if (redraw && !is_empty()) paint(true);
    return *this;
}

// Builds the new buffer completely before it replaces the old one: a failure changes nothing.
template <typename P>
void VexaDisplay::_resize(P, unsigned int new_width, unsigned int new_height, bool redraw) {
    vexa::_pixel_buffer fresh;
    fresh.create(new_width, new_height, shminfo != nullptr);
    if (redraw)
        vexa::_stretch_nearest(data, width, height, fresh.data(), new_width, new_height, (unsigned int)sizeof(P));
    else
        std::memset(fresh.data(), 0, (std::size_t)new_width * new_height * sizeof(P));
    vexa::_pixel_buffer old(image, shminfo);
    image = fresh.image();
    shminfo = fresh.shminfo();
    data = fresh.data();
    fresh.release();
}

// Maps a closed window, waits until it is viewable, then requests a repaint.
inline VexaDisplay& VexaDisplay::show() {
    if (is_empty() || !is_closed) return *this;
    {
        vexa::_display_lock lock(vexa::X11attr().connection);
        _show_locked();
    }
    paint(true);
    return *this;
}

// Maps a closed window and waits until it is viewable; called with the display lock held.
inline void VexaDisplay::_show_locked() {
    // A full-screen display created closed has no resolution switch and no background yet;
    // one closed later keeps the background it had, which stays tracked for destruction.
    if (is_fullscreen && !background_window) _prepare_fullscreen();
    _map_and_wait();
    is_closed = false;
}

// Shows the window if needed, moves it and records the position the program asked for.
inline VexaDisplay& VexaDisplay::move(int x, int y) {
    if (is_empty()) return *this;
    show();
    {
        vexa::_display_lock lock(vexa::X11attr().connection);
        XMoveWindow(vexa::X11attr().connection, window, x, y);
        is_moved = false;
        window_x = x;
        window_y = y;
    }
    paint(true);
    return *this;
}

// ---- Full screen -------------------------------------------------------------------------------

// Full-screen preparation at creation; a display created closed gets it when shown.
inline void VexaDisplay::_init_fullscreen() {
    background_window = 0;
    if (!is_fullscreen || is_closed) return;
    _prepare_fullscreen();
}

// The resolution switch and the black background of a full-screen display that is shown.
inline void VexaDisplay::_prepare_fullscreen() {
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
    background_window = background;
    vexa::_ximage_ptr black = vexa::_create_plain_image(connection, screen_width, screen_height);
    XSelectInput(connection, background, StructureNotifyMask);
    XMapRaised(connection, background);
    XEvent event;
    do {
        XWindowEvent(connection, background, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XPutImage(connection, background, *x.gc, black.get(), 0, 0, 0, 0, screen_width, screen_height);
    XWindowAttributes state;
    std::memset(&state, 0, sizeof(state));
    while (!XGetWindowAttributes(connection, background, &state) || state.map_state != IsViewable)
        XSync(connection, False);
}

// ---- The event thread ----------------------------------------------------------------------------

namespace vexa {
// The event mask selected on a window for each input level.
inline long _event_mask(unsigned int level) {
    static const long masks[4] = {0L, 0x28000L, 0x28065L, 0x2806FL};
    return masks[level & 3];
}
}  // namespace vexa

// The event thread: every 7 ms, under the lock, renew each window's event selection, take at
// most one event and hand it to the display it belongs to; the sleep is outside the lock.
inline void* VexaDisplay::_events_thread(void*) {
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    X11State& x = vexa::X11attr();
    Display* const connection = x.connection;
    for (;;) {
        {
            vexa::_display_lock lock(connection);
            for (unsigned int i = 0; i < x.window_count; ++i)
                XSelectInput(connection, x.windows[i]->window, vexa::_event_mask(x.windows[i]->events));
            XEvent event;
            const bool taken = XCheckTypedEvent(connection, ClientMessage, &event) ||
                               XCheckMaskEvent(connection, vexa::_event_mask(3), &event);
            if (taken) {
                for (unsigned int i = 0; i < x.window_count; ++i) {
                    VexaDisplay& display = *x.windows[i];
                    if (!display.is_closed && display.window == event.xany.window) display._handle_events(&event);
                }
            }
        }
        pthread_testcancel();
        vexa::_sleep_ms(7);
    }
    return nullptr;
}

// Moves entries 0..510 of a history one place back; the oldest drops off.
inline void VexaDisplay::_push(vexa::_shared_value<unsigned int>* history) {
    for (unsigned int k = 511; k > 0; --k) history[k] = history[k - 1];
}

// Applies one event (and the queued events it merges with) to this display; lock held.
inline void VexaDisplay::_handle_events(const XEvent* pevent) {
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
            do {
                const unsigned int number = event.xbutton.button;
                const unsigned int bit = vexa::_button_bit(number);
                if (bit) {
                    _push(buttons);
                    button |= bit;
                    is_event = true;
                }
            } while (XCheckWindowEvent(connection, window, ButtonPressMask, &event));
            break;
        case ButtonRelease:
            do {
                const unsigned int number = event.xbutton.button;
                const unsigned int bit = vexa::_button_bit(number);
                if (bit) {
                    _push(buttons);
                    button &= ~bit;
                    is_event = true;
                } else if (number == 4) {
                    ++wheel;
                    is_event = true;
                } else if (number == 5) {
                    --wheel;
                    is_event = true;
                }
            } while (XCheckWindowEvent(connection, window, ButtonReleaseMask, &event));
            break;
        case KeyPress: {
            char text = 0;
            KeySym keysym = 0;
            XLookupString(&event.xkey, &text, 1, &keysym, nullptr);
            if (key) _push(keys);
            key = (unsigned int)keysym;
            if (released_key) {
                _push(released_keys);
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
                _push(keys);
                key = 0;
            }
            if (released_key) _push(released_keys);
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
                    _push(buttons);
                    button = 0;
                }
                if (key) {
                    _push(keys);
                    key = 0;
                }
                if (released_key) {
                    _push(released_keys);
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
