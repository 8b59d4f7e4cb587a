// The process-wide X11 state: the one connection that all displays share, the registry of open
// displays, what is known about the screen, and the lock that guards all of it.
//
// Lock rules: one lock guards everything that touches X, the X library's own display lock
// (XLockDisplay, nestable by one thread), which XInitThreads enables before the connection opens;
// take it through detail::display_lock. X11State is read and written under that lock, except
// that the connection is opened before the lock exists, and the screen-size queries read the
// connection's screen record and the size table without it. Values written by the event thread
// and read by the application thread without the lock are detail::shared_value.
#ifndef VEXA_DISPLAY_X11_STATE_H
#define VEXA_DISPLAY_X11_STATE_H
// Every display header includes this one: a translation unit that has it is one with the display
// layer, which detail/end.h completes with all of <vexa/Vexa> (the dialog and its reporter).
#define VEXA_DETAIL_DISPLAY_LAYER

#include "../detail/begin.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../detail/owned.h"
#include "../image/image.h"

namespace vexa_library {

struct VexaDisplay;

namespace detail {

// A value written by one thread and read by another without a lock. It behaves like a plain
// value of type T (reads convert, assignments store) while every access is an atomic relaxed
// operation of the same width: the reader always fetches the current value from memory and no
// ordering between different fields is promised, nor needed.
//
// Who writes: the event thread writes the input fields of a display, under the display lock;
// the program's thread reads them without it, and also writes some: it clears `button` and
// `key` once it has taken a press in (the editor, the dialog), clears `is_event` and
// `is_resized`, and sets `events`. So the compound assignments are single atomic
// read-modify-writes (fetch_or, fetch_and, fetch_add, fetch_sub), not a load and a store: the
// event thread setting a button bit can then never undo a clear the program made in between.
template <typename T> class shared_value {
  public:
    shared_value(T v = T()) noexcept : value_(v) {}
    shared_value(const shared_value& other) noexcept : value_(other.load()) {}
    shared_value& operator=(T v) noexcept {
        store(v);
        return *this;
    }
    shared_value& operator=(const shared_value& other) noexcept {
        store(other.load());
        return *this;
    }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T v) noexcept { value_.store(v, std::memory_order_relaxed); }
    shared_value& operator+=(T v) noexcept {
        value_.fetch_add(v, std::memory_order_relaxed);
        return *this;
    }
    shared_value& operator-=(T v) noexcept {
        value_.fetch_sub(v, std::memory_order_relaxed);
        return *this;
    }
    shared_value& operator|=(T v) noexcept {
        value_.fetch_or(v, std::memory_order_relaxed);
        return *this;
    }
    shared_value& operator&=(T v) noexcept {
        value_.fetch_and(v, std::memory_order_relaxed);
        return *this;
    }
    shared_value& operator++() noexcept { return *this += (T)1; }
    shared_value& operator--() noexcept { return *this -= (T)1; }

  private:
    std::atomic<T> value_;
};

}  // namespace detail

/// The single process-wide X11 record, returned by vexa::X11attr(): the connection that all
/// displays share, the registry of open displays, the event thread and what is known about the
/// screen. Every field starts zero; the first window opens the connection and starts the thread,
/// which then live until the process ends. Read and written under the display lock
/// (XLockDisplay on the connection).
struct X11State {
    /// Number of entries of windows in use.
    unsigned int window_count;
    /// The event thread, or null until the connection is opened.
    pthread_t* event_thread;
    /// The open displays, in order of creation (entries from window_count on mean nothing).
    VexaDisplay* windows[1024];
    /// The shared connection, or null until the first window is created.
    Display* connection;
    /// Default depth of the default screen, in bits per pixel: 8, 16, 24 or 32.
    unsigned int screen_bits;
    /// The default screen's graphics context, used by every image transfer.
    GC* gc;
    /// Whether the default visual's red mask is lower than its blue mask.
    bool blue_first;
    /// Whether the server's image byte order is most significant byte first.
    bool msb_first;
    /// Outcome of the latest shared-memory attach: false when the server refused it.
    bool shm_ok;
    /// The XRandR screen sizes offered by the server, or null until full screen is first used.
    XRRScreenSize* resolutions;
    /// The screen's rotation as read when full screen was set up.
    Rotation current_rotation;
    /// Index into resolutions that full screen switched the screen to, as the server reported it
    /// after the switch; 0 when none is in force (also when the server did not make it).
    unsigned int current_resolution;
    /// Number of entries of resolutions.
    unsigned int resolution_count;
    /// Index into resolutions of the size in force when full screen switched the screen: the one
    /// it is switched back to. Meaningful while current_resolution is not 0.
    unsigned int previous_resolution;
    /// The refresh rate in force then (0 when the server gives none).
    short previous_rate;
};

namespace vexa {

/// The X11 state of the process, created zeroed on first use (thread-safe) and never destroyed:
/// the event thread may still use it while static objects are torn down at exit.
/// @return the one X11State of the process
inline X11State& X11attr() {
    static X11State* const state = new X11State();
    return *state;
}

}  // namespace vexa

namespace detail {

// How many display_lock holders the calling thread has open.
inline int& display_lock_depth() {
    static thread_local int depth = 0;
    return depth;
}

// Holds the display lock for one scope, and counts the holds of its thread, so that the workers
// that need the lock can check (in debug builds) that their caller took it.
//
// While a thread holds the lock, SIGPIPE is blocked for it. A write to a connection whose server
// has gone raises SIGPIPE, whose default action ends the process before Xlib has seen the broken
// connection and called on_x_io_error, which says what happened; with the signal blocked the
// write fails with EPIPE and Xlib takes that path. A SIGPIPE raised while the lock was held is
// taken off the thread before the outermost hold ends, so the program's own handling of the
// signal (default, ignored or caught) is as it was for its own writes.
class display_lock {
  public:
    explicit display_lock(Display* connection) : connection_(connection) {
        if (display_lock_depth()++ == 0) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, &previous_mask_);
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            pipe_was_pending_ = sigismember(&pending, SIGPIPE) == 1;
            outermost_ = true;
        }
        XLockDisplay(connection_);
    }
    ~display_lock() {
        XUnlockDisplay(connection_);
        --display_lock_depth();
        if (!outermost_) return;
        if (!pipe_was_pending_) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                const timespec no_wait = {0, 0};
                while (sigtimedwait(&pipe, nullptr, &no_wait) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    }
    display_lock(const display_lock&) = delete;
    display_lock& operator=(const display_lock&) = delete;

  private:
    Display* connection_;
    sigset_t previous_mask_;
    bool outermost_ = false;
    bool pipe_was_pending_ = false;
};

// Checks, in debug builds, that the calling thread holds the display lock.
inline void assert_display_locked() {
#ifndef NDEBUG
    assert(display_lock_depth() > 0 && "this display worker runs only inside the display lock");
#endif
}

// Calls XInitThreads once per process, before the first connection of any kind is opened, so
// that the display lock exists on the shared connection.
inline bool init_threads() {
    static bool xinit_threads = false;
    if (!xinit_threads) xinit_threads = XInitThreads() != 0;
    return xinit_threads;
}

// The server named by DISPLAY, or the first local one when it is unset.
inline const char* display_name() {
    const char* name = std::getenv("DISPLAY");
    return name ? name : ":0.0";
}

// Milliseconds of the wall clock, wrapping in 32 bits.
inline unsigned int time_ms() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (unsigned int)tv.tv_sec * 1000U + (unsigned int)(tv.tv_usec / 1000);
}

// Sleeps for the given number of milliseconds, the rest of it again after a signal.
inline void sleep_ms(unsigned int milliseconds) {
    struct timespec left = {(time_t)(milliseconds / 1000U), (long)(milliseconds % 1000U) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Closes a connection at the end of a scope unless it was handed on.
class connection_holder {
  public:
    explicit connection_holder(Display* connection) : connection_(connection) {}
    ~connection_holder() {
        if (connection_) XCloseDisplay(connection_);
    }
    Display* get() const { return connection_; }
    Display* release() {
        Display* c = connection_;
        connection_ = nullptr;
        return c;
    }
    connection_holder(const connection_holder&) = delete;
    connection_holder& operator=(const connection_holder&) = delete;

  private:
    Display* connection_;
};

// The windows this process has created on the shared connection, newest last: a ring that
// forgets the oldest of more than 1024. Xlib never hands out a window id twice, and the library
// sends no request for a window after destroying it, so an X error about one of these ids means
// that the window is gone: destroyed by another client, or by us while an error about an
// earlier request of ours was still on its way. Written and read under the display lock.
struct own_windows {
    Window ids[1024];
    unsigned int count;

    void add(Window id) { ids[count++ % 1024] = id; }
    bool contains(Window id) const {
        const unsigned int n = count < 1024 ? count : 1024;
        for (unsigned int i = 0; i < n; ++i)
            if (ids[i] == id) return true;
        return false;
    }
};
inline own_windows& windows_of_this_process() {
    static own_windows list;  // zero-initialised, no construction at run time
    return list;
}

// The error handler in force before the library installed its own (Xlib's default, which prints
// the error and ends the process, unless the program installed one).
inline XErrorHandler& previous_error_handler() {
    static XErrorHandler handler = nullptr;
    return handler;
}

// The X error handler of the process (events.h): errors about windows of ours that no longer
// exist are taken as their loss, everything else goes to the previous handler.
int on_x_error(Display* connection, XErrorEvent* error);

// The I/O error handler in force before the library installed its own.
inline XIOErrorHandler& previous_io_error_handler() {
    static XIOErrorHandler handler = nullptr;
    return handler;
}

// The process's X I/O error handler: the server of the shared connection is gone (it ended or
// crashed, or the connection broke). Nothing can go on without it, and the other thread may be
// inside Xlib with the lock held, so this writes one line to standard error and ends the
// process at once with status 1, without running exit handlers that could wait for that lock.
// Xlib does not let such a handler return to it. Other connections go to the previous handler.
inline int on_x_io_error(Display* connection) {
    if (connection && connection == vexa::X11attr().connection) {
        char line[512];
        const char* const name = DisplayString(connection);
        const int n = std::snprintf(line, sizeof(line),
                                    "VexaDisplay : Lost the connection to the X server \"%s\"; the program ends.\n",
                                    name ? name : "");
        if (n > 0) {
            const ssize_t written = write(2, line, (std::size_t)n < sizeof(line) ? (std::size_t)n : sizeof(line) - 1);
            (void)written;
        }
        _exit(1);
    }
    const XIOErrorHandler previous = previous_io_error_handler();
    if (previous) return previous(connection);
    _exit(1);
}

// Opens the shared connection and reads what the conversions need to know about the screen.
// A refused screen depth closes the connection again, so a later creation tests it anew.
inline void open_connection() {
    X11State& x = vexa::X11attr();
    if (!init_threads()) throw VexaDisplayException("VexaDisplay::_create_window() : Can't open X11 display");
    x.window_count = 0;
    connection_holder connection(XOpenDisplay(display_name()));
    if (!connection.get()) throw VexaDisplayException("VexaDisplay::_create_window() : Can't open X11 display");
    Display* const c = connection.get();
    const int screen = DefaultScreen(c);
    const unsigned int depth = (unsigned int)DefaultDepth(c, screen);
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        throw VexaDisplayException(
            "VexaDisplay::_create_window() : %u bits mode is not supported (only 8, 16, 24 and 32 bits modes are "
            "supported)",
            depth);
    detail::owned<GC> gc(new GC(DefaultGC(c, screen)));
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
    // X errors are reported through one handler for the whole process; ours passes on what is
    // not about a lost window of ours.
    XErrorHandler previous = XSetErrorHandler(on_x_error);
    if (previous != on_x_error) previous_error_handler() = previous;
    XIOErrorHandler previous_io = XSetIOErrorHandler(on_x_io_error);
    if (previous_io != on_x_io_error) previous_io_error_handler() = previous_io;
    x.connection = connection.release();
}

// Screen width or height: from the shared connection (or the switched size) when it exists,
// else through a temporary connection. Reads the shared connection without the lock.
VEXA_DETAIL_HEADER_ONLY_INLINE unsigned int screen_dim(bool horizontal);
#if VEXA_DETAIL_WITH_DEFINITIONS
VEXA_DETAIL_HEADER_ONLY_INLINE unsigned int screen_dim(bool horizontal) {
    const X11State& x = vexa::X11attr();
    if (x.connection) {
        if (x.resolutions && x.current_resolution) {
            const XRRScreenSize& size = x.resolutions[x.current_resolution];
            return (unsigned int)(horizontal ? size.width : size.height);
        }
        const int screen = DefaultScreen(x.connection);
        return (unsigned int)(horizontal ? DisplayWidth(x.connection, screen) : DisplayHeight(x.connection, screen));
    }
    init_threads();
    connection_holder temporary(XOpenDisplay(display_name()));
    if (!temporary.get()) {
        if (horizontal) throw VexaDisplayException("VexaDisplay::screen_dimx() : Can't open X11 display");
        throw VexaDisplayException("VexaDisplay::screen_dimy() : Can't open X11 display");
    }
    const int screen = DefaultScreen(temporary.get());
    return (unsigned int)(horizontal ? DisplayWidth(temporary.get(), screen) : DisplayHeight(temporary.get(), screen));
}
#endif

}  // namespace detail
}  // namespace vexa_library

#include "../detail/end.h"
#endif
