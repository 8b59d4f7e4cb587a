// The display window and its lifecycle against a real X server: creation, naming, destruction,
// re-creation, the registry, the shared connection and event thread, shared memory, the limit of
// 1024 displays, frame pacing and the screen-size queries.
#include <signal.h>
#include <sys/shm.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "display_support.h"

using namespace display_test;
using vexa_library::VexaDisplayException;
using vexa_library::Vexa;

namespace {

// Reads a text property of a window from the test's connection ("" when it is missing).
std::string text_property(Display* peer, Window w, const char* name, const char* type_name) {
    const Atom property = XInternAtom(peer, name, 0), type = XInternAtom(peer, type_name, 0);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    std::string text;
    if (XGetWindowProperty(peer, w, property, 0, 1024, 0, type, &actual, &format, &count, &after, &value) == 0 &&
        value) {
        text.assign(reinterpret_cast<char*>(value), count);
        XFree(value);
    }
    return text;
}

bool registered(const VexaDisplay& d) {
    const vexa_library::X11State& x = X11attr();
    unsigned int found = 0;
    for (unsigned int i = 0; i < x.window_count; ++i) found += x.windows[i] == &d;
    return found == 1;
}

// Checks every field of the empty state.
void expect_default_state(const VexaDisplay& d) {
    EXPECT_EQ(d.width, 0u);
    EXPECT_EQ(d.height, 0u);
    EXPECT_EQ(d.normalization, 0u);
    EXPECT_EQ(d.events, 0u);
    EXPECT_EQ(d.title, nullptr);
    EXPECT_EQ(d.window_x, 0);
    EXPECT_EQ(d.window_y, 0);
    EXPECT_EQ(d.window_width, 0u);
    EXPECT_EQ(d.window_height, 0u);
    EXPECT_EQ(d.mouse_x, 0);
    EXPECT_EQ(d.mouse_y, 0);
    EXPECT_EQ(d.wheel, 0);
    EXPECT_EQ(d.button, 0u);
    EXPECT_EQ(d.key, 0u);
    EXPECT_EQ(d.released_key, 0u);
    EXPECT_TRUE(d.is_closed);
    EXPECT_FALSE(d.is_resized);
    EXPECT_FALSE(d.is_moved);
    EXPECT_FALSE(d.is_event);
    EXPECT_FALSE(d.is_fullscreen);
    EXPECT_EQ(d.min, 0.0f);
    EXPECT_EQ(d.max, 0.0f);
    EXPECT_EQ(d.timer, 0u);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(d.window, 0u);
    EXPECT_EQ(d.background_window, 0u);
    EXPECT_EQ(d.image, nullptr);
    EXPECT_EQ(d.colormap, 0u);
    EXPECT_EQ(d.shminfo, nullptr);
    EXPECT_FALSE(registered(d));
}

class WindowTest : public DisplayTest {};

TEST_F(WindowTest, ConstructedDisplayIsEmpty) {
    VexaDisplay d;
    expect_default_state(d);
    for (unsigned int k = 0; k < 512; ++k) ASSERT_EQ(d.buttons[k] + d.keys[k] + d.released_keys[k], 0u);
}

TEST_F(WindowTest, CreationShowsAMappedWindowWithTheArguments) {
    VexaDisplay d(300, 300, "Blobs Editor", 0, 3, false, false);
    EXPECT_EQ(d.width, 300u);
    EXPECT_EQ(d.height, 300u);
    EXPECT_EQ(d.normalization, 0u);
    EXPECT_EQ(d.events, 3u);
    EXPECT_STREQ(d.title, "Blobs Editor");
    EXPECT_FALSE(d.is_closed);
    EXPECT_FALSE(d.is_fullscreen);
    EXPECT_EQ(d.window_width, 300u);
    EXPECT_EQ(d.window_height, 300u);
    EXPECT_EQ(d.mouse_x, -1);
    EXPECT_EQ(d.mouse_y, -1);
    EXPECT_TRUE(registered(d));
    ASSERT_NE(d.image, nullptr);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(d.image->data), d.data);
    EXPECT_EQ(d.image->width, 300);
    EXPECT_EQ(d.image->height, 300);
    EXPECT_NE(d.wm_delete_window, 0u);
    EXPECT_NE(d.wm_protocols, 0u);
    const XWindowAttributes a = attributes(d.window);
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(a.width, 300);
    EXPECT_EQ(a.height, 300);
    EXPECT_EQ(a.border_width, 2);
    EXPECT_EQ(d.window_x, a.x);
    EXPECT_EQ(d.window_y, a.y);
    // The buffer starts black.
    const std::size_t bytes = (std::size_t)300 * 300 * vexa_library::detail::bytes_per_pixel(X11attr().screen_bits);
    std::size_t nonzero = 0;
    for (std::size_t i = 0; i < bytes; ++i) nonzero += d.data[i] != 0;
    EXPECT_EQ(nonzero, 0u);
}

TEST_F(WindowTest, TheScreenFormatIsRecorded) {
    VexaDisplay d(10, 10, "format", 0, 0, false, true);
    const X11State& x = X11attr();
    EXPECT_EQ(x.screen_bits, (unsigned int)DefaultDepth(peer_, DefaultScreen(peer_)));
    EXPECT_EQ(x.msb_first, ImageByteOrder(peer_) != LSBFirst);
    Visual* v = DefaultVisual(peer_, DefaultScreen(peer_));
    EXPECT_EQ(x.blue_first, v->red_mask < v->blue_mask);
    ASSERT_NE(x.gc, nullptr);
}

TEST_F(WindowTest, WindowCarriesItsNameClassPidAndHost) {
    VexaDisplay d(50, 40, "Blobs Editor", 0, 3, false, false);
    char* name = nullptr;
    ASSERT_NE(XFetchName(peer_, d.window, &name), 0);
    EXPECT_STREQ(name, "Blobs Editor");
    XFree(name);
    EXPECT_EQ(text_property(peer_, d.window, "_NET_WM_NAME", "UTF8_STRING"), "Blobs Editor");
    XClassHint hint;
    ASSERT_NE(XGetClassHint(peer_, d.window, &hint), 0);
    std::string instance = program_invocation_short_name, class_name = instance;
    class_name[0] = (char)std::toupper((unsigned char)class_name[0]);
    EXPECT_EQ(std::string(hint.res_name), instance);
    EXPECT_EQ(std::string(hint.res_class), class_name);
    XFree(hint.res_name);
    XFree(hint.res_class);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    ASSERT_EQ(XGetWindowProperty(peer_, d.window, XInternAtom(peer_, "_NET_WM_PID", 0), 0, 1, 0, 6 /*CARDINAL*/,
                                 &actual, &format, &count, &after, &value),
              0);
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<long*>(value), (long)getpid());
    XFree(value);
    char host[256] = {0};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    EXPECT_EQ(text_property(peer_, d.window, "WM_CLIENT_MACHINE", "STRING"), std::string(host));
    Atom* protocols = nullptr;
    int n = 0;
    ASSERT_NE(XGetWMProtocols(peer_, d.window, &protocols, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(protocols[0], XInternAtom(peer_, "WM_DELETE_WINDOW", 0));
    XFree(protocols);
}

TEST_F(WindowTest, NullTitleNamesTheWindowBlank) {
    VexaDisplay d(20, 20, nullptr, 0, 3, false, false);
    EXPECT_EQ(d.title, nullptr);
    char* name = nullptr;
    ASSERT_NE(XFetchName(peer_, d.window, &name), 0);
    EXPECT_STREQ(name, " ");
    XFree(name);
}

TEST_F(WindowTest, ReassigningWithItsOwnTitleKeepsTheText) {
    VexaDisplay d(20, 20, "kept title", 0, 3, false, false);
    const Window first = d.window;
    d.assign(30, 25, d.title, 1, 2, false, false);
    EXPECT_STREQ(d.title, "kept title");
    EXPECT_NE(d.window, first);
    EXPECT_FALSE(exists(first));
    char* name = nullptr;
    ASSERT_NE(XFetchName(peer_, d.window, &name), 0);
    EXPECT_STREQ(name, "kept title");
    XFree(name);
}

TEST_F(WindowTest, ZeroSizeDestroysTheDisplay) {
    const unsigned int sizes[][2] = {{0, 100}, {100, 0}, {0, 0}};
    for (const auto& s : sizes) {
        VexaDisplay d(40, 30, "doomed", 2, 3, false, false);
        const Window w = d.window;
        d.key = 65;  // input state is cleared too
        d.assign(s[0], s[1], "doomed", 2, 3, false, false);
        expect_default_state(d);
        EXPECT_FALSE(exists(w));
    }
}

TEST_F(WindowTest, DestructionReturnsToTheDefaultStateAndDestroysTheWindow) {
    VexaDisplay d(40, 30, "short-lived", 1, 3, false, false);
    const Window w = d.window;
    ASSERT_TRUE(exists(w));
    d.assign();
    expect_default_state(d);
    EXPECT_FALSE(exists(w));
    d.assign();  // destroying an empty display does nothing
    expect_default_state(d);
}

TEST_F(WindowTest, SizeLargerThanTheScreenIsReducedInThatDimensionOnly) {
    const unsigned int sw = (unsigned int)DisplayWidth(peer_, DefaultScreen(peer_));
    const unsigned int sh = (unsigned int)DisplayHeight(peer_, DefaultScreen(peer_));
    VexaDisplay wide(sw + 500, 120, "wide", 0, 0, false, true);
    EXPECT_EQ(wide.width, sw);
    EXPECT_EQ(wide.height, 120u);
    VexaDisplay tall(130, sh * 3, "tall", 0, 0, false, true);
    EXPECT_EQ(tall.width, 130u);
    EXPECT_EQ(tall.height, sh);
}

TEST_F(WindowTest, ClosedDisplayHasAnUnmappedRegisteredWindow) {
    VexaDisplay d(60, 50, "hidden", 0, 3, false, true);
    EXPECT_TRUE(d.is_closed);
    EXPECT_EQ(d.window_x, INT_MIN);
    EXPECT_EQ(d.window_y, INT_MIN);
    ASSERT_NE(d.window, 0u);
    EXPECT_TRUE(exists(d.window));
    EXPECT_EQ(attributes(d.window).map_state, IsUnmapped);
    EXPECT_TRUE(registered(d));
}

// Another client destroying the window (XDestroyWindow on its own connection, as
// `xdotool windowclose` does) is a close, at every input level: the process goes on, the input
// is cleared, every operation on the display stays harmless, and re-creation gives a new window.
TEST_F(WindowTest, WindowDestroyedByAnotherClientIsAClose) {
    for (unsigned int level : {3u, 1u, 0u}) {
        SCOPED_TRACE("input level " + std::to_string(level));
        VexaDisplay d(200, 150, "destroyed", 0, level, false, false);
        if (level == 3) {
            XSetInputFocus(peer_, d.window, RevertToPointerRoot, 0);
            point_at(d.window, 20, 30);
            press_button(1, true);
            ASSERT_TRUE(eventually([&] { return d.button == 1u && d.mouse_x == 20; }));
        }
        const Window first = d.window;
        XDestroyWindow(peer_, first);
        XSync(peer_, 0);
        ASSERT_TRUE(eventually([&] { return (bool)d.is_closed; }));
        if (level == 3) {
            press_button(1, false);
            EXPECT_EQ(d.button, 0u);
            EXPECT_EQ(d.buttons[1], 1u);
            EXPECT_EQ(d.mouse_x, -1);
            EXPECT_TRUE(d.is_event);
        }
        EXPECT_FALSE(d.is_empty());
        EXPECT_TRUE(registered(d));
        Vexa<unsigned char> picture(200, 150, 1, 3, (unsigned char)90);
        d.display(picture).paint(true).paint(false);
        d.resize(220, 160, true).show().move(10, 10);
        EXPECT_TRUE(d.is_closed);
        EXPECT_EQ(d.width, 220u);
        // The event thread keeps running for the other displays.
        VexaDisplay other(50, 40, "other", 0, 3, false, false);
        point_at(other.window, 7, 8);
        EXPECT_TRUE(eventually([&] { return other.mouse_x == 7 && other.mouse_y == 8; }));
        d.assign(120, 90, "again", 0, 3, false, false);
        EXPECT_NE(d.window, first);
        EXPECT_FALSE(d.is_closed);
        EXPECT_EQ(attributes(d.window).map_state, IsViewable);
        point_at(d.window, 11, 12);
        EXPECT_TRUE(eventually([&] { return d.mouse_x == 11 && d.mouse_y == 12; }));
        d.assign();
        EXPECT_FALSE(exists(first));
    }
}

// A window destroyed while it is closed is found lost when it is to be shown: show() returns
// without waiting for a window that will never appear.
TEST_F(WindowTest, ClosedWindowDestroyedByAnotherClientIsNotShownAgain) {
    VexaDisplay d(80, 60, "hidden", 0, 3, false, true);
    XDestroyWindow(peer_, d.window);
    XSync(peer_, 0);
    d.show();
    EXPECT_TRUE(d.is_closed);
    d.move(5, 5);
    EXPECT_TRUE(d.is_closed);
    d.assign();
    expect_default_state(d);
}

// A window manager that takes the map request and never maps the window (the test's connection
// redirects the root's children and ignores what it gets): creation waits a bounded time, goes on
// as if the window were shown and leaves the event thread working; the window is shown and
// painted once somebody maps it.
TEST_F(WindowTest, CreationDoesNotWaitForeverForAWindowNobodyMaps) {
    XSelectInput(peer_, root_, SubstructureRedirectMask);
    XSync(peer_, 0);
    const auto start = std::chrono::steady_clock::now();
    VexaDisplay d(120, 90, "never mapped", 0, 3, false, false);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(vexa_library::detail::map_wait_ms + 1000));
    EXPECT_GE(waited, std::chrono::milliseconds(vexa_library::detail::map_wait_ms));
    XEvent request;
    ASSERT_TRUE(XCheckTypedWindowEvent(peer_, root_, MapRequest, &request)) << "the map was not redirected";
    EXPECT_EQ(request.xmaprequest.window, d.window);
    EXPECT_FALSE(d.is_closed);
    EXPECT_TRUE(registered(d));
    EXPECT_EQ(attributes(d.window).map_state, IsUnmapped);
    XSelectInput(peer_, root_, 0);
    XSync(peer_, 0);

    // The event thread goes on: the exposure of the map made now repaints the window.
    Vexa<unsigned char> grey(120, 90, 1, 3, (unsigned char)200);
    d.render(grey);
    XMapWindow(peer_, d.window);
    XSync(peer_, 0);
    EXPECT_TRUE(eventually([&] { return window_pixel(d.window, 60, 45) == window_pixel(d.window, 0, 0) &&
                                        window_pixel(d.window, 60, 45) != 0 && window_pixel(d.window, 60, 45) != ~0UL; }))
        << std::hex << window_pixel(d.window, 60, 45);
    VexaDisplay other(50, 40, "other", 0, 3, false, false);
    EXPECT_EQ(attributes(other.window).map_state, IsViewable);
}

TEST_F(WindowTest, RecreationGivesANewWindowAndClearedInput) {
    VexaDisplay d(60, 50, "first", 0, 3, false, false);
    const Window first = d.window;
    d.wait(5);
    EXPECT_NE(d.timer, 0u);
    d.key = 113;
    d.is_resized = true;
    d.min = 3;
    d.max = 9;
    d.assign(70, 40, "second", 5, 7, false, false);
    EXPECT_NE(d.window, first);
    EXPECT_EQ(d.normalization, 1u);  // 5 & 3
    EXPECT_EQ(d.events, 3u);         // 7 & 3
    EXPECT_EQ(d.key, 0u);
    EXPECT_FALSE(d.is_resized);
    EXPECT_EQ(d.timer, 0u);
    EXPECT_EQ(d.min, 0.0f);
    EXPECT_EQ(d.max, 0.0f);
    EXPECT_TRUE(registered(d));
    EXPECT_EQ(X11attr().window_count, 1u);
}

TEST_F(WindowTest, InputAliasesAreElementZeroOfTheirHistories) {
    VexaDisplay d;
    d.button = 5;
    EXPECT_EQ(d.buttons[0], 5u);
    d.keys[0] = 65307;
    const unsigned int k = d.key;
    EXPECT_EQ(k, 65307u);
    d.released_key = 113;
    EXPECT_EQ(d.released_keys[0], 113u);
    EXPECT_EQ(&d.button, &d.buttons[0]);
    EXPECT_EQ(&d.key, &d.keys[0]);
    EXPECT_EQ(&d.released_key, &d.released_keys[0]);
    d.button = 0;
    d.key = 0;
    d.released_key = 0;
    // Widths of the shared fields are those of plain values.
    EXPECT_EQ(sizeof(d.button), 4u);
    EXPECT_EQ(sizeof(d.mouse_x), 4u);
    EXPECT_EQ(sizeof(d.is_closed), 1u);
}

TEST_F(WindowTest, ConnectionAndEventThreadOutliveTheLastDisplay) {
    Display* connection = nullptr;
    pthread_t* thread = nullptr;
    {
        VexaDisplay d(20, 20, "one", 0, 3, false, false);
        connection = X11attr().connection;
        thread = X11attr().event_thread;
    }
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(X11attr().window_count, 0u);
    EXPECT_EQ(X11attr().connection, connection);
    EXPECT_EQ(X11attr().event_thread, thread);
    // The thread is still running.
    EXPECT_EQ(pthread_kill(*thread, 0), 0);
    VexaDisplay again(20, 20, "two", 0, 3, false, false);
    EXPECT_EQ(X11attr().connection, connection);
    EXPECT_EQ(X11attr().event_thread, thread);
}

// Counts the SIGPIPEs delivered to the handler the test installs.
volatile sig_atomic_t pipe_signals = 0;
void count_pipe_signal(int) { pipe_signals = pipe_signals + 1; }

// Whether SIGPIPE is pending for the calling thread or the process.
bool pipe_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// A write to a connection whose server has gone raises SIGPIPE on the writing thread: under the
// display lock it is held back and dropped, so that Xlib reports the lost connection instead of
// the signal's default action ending the program unannounced. Outside the lock the program's own
// handling of the signal is untouched, and a SIGPIPE that was pending before the lock stays so.
TEST_F(WindowTest, ABrokenPipeUnderTheDisplayLockIsLeftToXlib) {
    VexaDisplay d(20, 20, "pipe", 0, 3, false, false);
    struct sigaction counting, previous;
    std::memset(&counting, 0, sizeof(counting));
    counting.sa_handler = count_pipe_signal;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &counting, &previous), 0);
    pipe_signals = 0;
    {
        vexa_library::detail::display_lock lock(X11attr().connection);
        {
            vexa_library::detail::display_lock nested(X11attr().connection);
            pthread_kill(pthread_self(), SIGPIPE);  // as a failing write raises it
        }
        EXPECT_EQ(pipe_signals, 0) << "delivered while the lock was held";
        EXPECT_TRUE(pipe_pending());
    }
    EXPECT_EQ(pipe_signals, 0) << "delivered when the lock ended";
    EXPECT_FALSE(pipe_pending()) << "left pending after the lock";

    pthread_kill(pthread_self(), SIGPIPE);
    EXPECT_EQ(pipe_signals, 1) << "the program's handler no longer runs outside the lock";

    sigset_t pipe, old_mask;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old_mask);
    pthread_kill(pthread_self(), SIGPIPE);
    { vexa_library::detail::display_lock lock(X11attr().connection); }
    EXPECT_TRUE(pipe_pending()) << "the program's own pending SIGPIPE was taken";
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 1) << "the program's mask was not restored";
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);  // delivers it to the counting handler
    EXPECT_EQ(pipe_signals, 2);
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(WindowTest, RegistryKeepsCreationOrderAcrossRemoval) {
    VexaDisplay a(10, 10, "a", 0, 1, false, true), b(10, 10, "b", 0, 1, false, true), c(10, 10, "c", 0, 1, false, true);
    const X11State& x = X11attr();
    ASSERT_EQ(x.window_count, 3u);
    EXPECT_EQ(x.windows[0], &a);
    EXPECT_EQ(x.windows[1], &b);
    EXPECT_EQ(x.windows[2], &c);
    b.assign();
    ASSERT_EQ(x.window_count, 2u);
    EXPECT_EQ(x.windows[0], &a);
    EXPECT_EQ(x.windows[1], &c);
    b.assign(10, 10, "b again", 0, 1, false, true);
    ASSERT_EQ(x.window_count, 3u);
    EXPECT_EQ(x.windows[2], &b);
}

TEST_F(WindowTest, SharedMemoryIsPrivateAndAlreadyMarkedForRemoval) {
    VexaDisplay d(64, 32, "shm", 0, 3, false, false);
    if (!server_has_shm(X11attr().connection)) {
        EXPECT_EQ(d.shminfo, nullptr);
        EXPECT_TRUE(own_segments().empty());
        return;
    }
    ASSERT_NE(d.shminfo, nullptr);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(d.shminfo->shmaddr), d.data);
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(d.shminfo->shmid, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    EXPECT_NE(ds.shm_perm.mode & SHM_DEST, 0u) << "the segment must not outlive the process";
    EXPECT_EQ(ds.shm_nattch, 2u);  // this process and the server
    EXPECT_EQ(ds.shm_segsz, (std::size_t)64 * 32 * vexa_library::detail::bytes_per_pixel(X11attr().screen_bits));
    EXPECT_EQ(own_segments().size(), 1u);
    d.assign();
    EXPECT_TRUE(own_segments().empty());
}

TEST_F(WindowTest, OddWidthOnNarrowPixelsStillGivesAGaplessBuffer) {
    // 8- and 16-bit servers pad shared rows to 32 bits; such sizes take the ordinary transfer.
    VexaDisplay d(33, 7, "odd", 0, 3, false, false);
    ASSERT_NE(d.image, nullptr);
    EXPECT_EQ((unsigned int)d.image->bytes_per_line,
              33u * vexa_library::detail::bytes_per_pixel(X11attr().screen_bits));
    std::memset(d.data, 0xFF, (std::size_t)d.image->bytes_per_line * 7);
    d.paint(false);
    EXPECT_EQ(window_pixel(d.window, 32, 6), window_pixel(d.window, 0, 0));
    EXPECT_NE(window_pixel(d.window, 32, 6), 0u);
}

TEST_F(WindowTest, The1025thDisplayIsRefusedBeforeAnyResource) {
    const X11State& x = X11attr();
    std::vector<std::unique_ptr<VexaDisplay>> many;
    while (x.window_count < 1024) many.emplace_back(new VexaDisplay(1, 1, nullptr, 0, 0, false, true));
    const std::size_t windows_before = top_level_windows().size();
    const std::size_t segments_before = own_segments().size();
    VexaDisplay extra;
    EXPECT_THROW_MSG(extra.assign(5, 5, "extra", 0, 3, false, false), VexaDisplayException,
                     "VexaDisplay::_create_window() : Cannot open more than 1024 displays.");
    expect_default_state(extra);
    EXPECT_EQ(x.window_count, 1024u);
    EXPECT_EQ(top_level_windows().size(), windows_before);
    EXPECT_EQ(own_segments().size(), segments_before);
    many.pop_back();
    extra.assign(5, 5, "extra", 0, 3, false, true);
    EXPECT_TRUE(registered(extra));
}

TEST_F(WindowTest, WaitSpacesFramesWithoutDrift) {
    VexaDisplay d;
    d.wait(25);  // starts the timer
    // Measured from where the timer says this frame ended, in its own clock: the wait may return
    // late on a busy machine, and the frames after it then end sooner, as drift-free pacing must.
    const unsigned int start = d.timer;
    int kept_up = 0;
    for (int frame = 0; frame < 8; ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the frame's work
        const unsigned int before = d.timer;
        d.wait(25);
        // A frame in time advances the timer by exactly the period (a late one restarts it).
        kept_up += d.timer == before + 25;
    }
    const long elapsed = (long)(vexa_library::detail::time_ms() - start);
    EXPECT_GE(kept_up, 6);  // a loaded machine may make a frame or two late
    EXPECT_GE(elapsed, 8 * 25 - 5);
    EXPECT_LT(elapsed, 8 * 25 + 200);
}

TEST_F(WindowTest, LateFrameReturnsAtOnceAndRestartsTheTimer) {
    VexaDisplay d;
    d.wait(25);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const unsigned int before = vexa_library::detail::time_ms();
    d.wait(25);
    const unsigned int after = vexa_library::detail::time_ms();
    EXPECT_LT(after - before, 20u);  // no sleep of a period
    EXPECT_GE(d.timer, before);      // restarted from the current time
    EXPECT_LE(d.timer, after);
    // The next call sleeps until a whole period after the restart.
    const unsigned int restart = d.timer;
    d.wait(25);
    EXPECT_GE(vexa_library::detail::time_ms(), restart + 25);
    EXPECT_EQ(d.timer, restart + 25);
}

TEST_F(WindowTest, ScreenSizeIsTheServers) {
    EXPECT_EQ(VexaDisplay::screen_dimx(), (unsigned int)DisplayWidth(peer_, DefaultScreen(peer_)));
    EXPECT_EQ(VexaDisplay::screen_dimy(), (unsigned int)DisplayHeight(peer_, DefaultScreen(peer_)));
}

// The following run in a fresh process each (the library's connection is kept for the life of
// a process), so that they meet the library before any window exists. Each child ends by
// SIGALRM after child_limit_s at most, so that a hang fails the test instead of holding it.
constexpr unsigned int child_limit_s = 20;

class FreshProcessTest : public DisplayTest {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        DisplayTest::SetUp();
    }
};

TEST_F(FreshProcessTest, ScreenSizeBeforeAnyWindowUsesATemporaryConnection) {
    const unsigned int w = (unsigned int)DisplayWidth(peer_, DefaultScreen(peer_));
    const unsigned int h = (unsigned int)DisplayHeight(peer_, DefaultScreen(peer_));
    EXPECT_EXIT(
        {
            alarm(child_limit_s);
            int failures = 0;
            failures += X11attr().connection != nullptr;
            failures += VexaDisplay::screen_dimx() != w;
            failures += VexaDisplay::screen_dimy() != h;
            failures += X11attr().connection != nullptr;  // nothing kept
            std::_Exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FreshProcessTest, UnreachableServerRaisesTheMessages) {
    EXPECT_EXIT(
        {
            alarm(child_limit_s);
            ExceptionMode quiet(0);
            // A display number with no server behind it.
            int number = 4000;
            while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) ++number;
            setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
            int failures = 0;
            auto expect_message = [&](const std::function<void()>& f, const char* text) {
                try {
                    f();
                    ++failures;
                } catch (const VexaDisplayException& e) {
                    failures += std::string(e.message) != text;
                }
            };
            expect_message([] { VexaDisplay::screen_dimx(); }, "VexaDisplay::screen_dimx() : Can't open X11 display");
            expect_message([] { VexaDisplay::screen_dimy(); }, "VexaDisplay::screen_dimy() : Can't open X11 display");
            VexaDisplay d;
            expect_message([&] { d.assign(10, 10, "x", 0, 3, false, false); },
                           "VexaDisplay::_create_window() : Can't open X11 display");
            failures += !d.is_empty() || d.title != nullptr;
            failures += X11attr().connection != nullptr || X11attr().event_thread != nullptr;
            std::_Exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FreshProcessTest, FirstDisplayOpensTheConnectionAndStartsTheThread) {
    EXPECT_EXIT(
        {
            alarm(child_limit_s);
            int failures = X11attr().connection != nullptr || X11attr().event_thread != nullptr;
            {
                VexaDisplay d(10, 10, "first", 0, 3, false, false);
                failures += X11attr().connection == nullptr || X11attr().event_thread == nullptr;
                failures += X11attr().window_count != 1;
            }
            failures += X11attr().connection == nullptr;
            std::_Exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
