// Helpers of the editor tests that drive the real blob_editor program: starting it against an X
// server (with its standard error kept in a file), finding its window, reading pixels back,
// sending input through XTEST and waiting for the program to end.
#ifndef VEXA_TESTS_EDITOR_SUPPORT_H
#define VEXA_TESTS_EDITOR_SUPPORT_H

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../x_support.h"

#include <X11/Xatom.h>

extern char** environ;

namespace editor_test {

using x_test::read_attributes;
using x_test::read_pixel;
using x_test::Rgb;

// What a window shows, read in one request.
struct Snapshot {
    unsigned int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[(std::size_t)y * width + (std::size_t)x]; }
};

// The editor's background colour at (x, y) of a W x H frame: a gradient along storage order.
inline Rgb background(unsigned int W, unsigned int H, unsigned int x, unsigned int y) {
    const unsigned int k = W * H - 1 - (x + y * W);
    return {255 * k / (W * H), 180 * k / (W * H), 255 * k / (W * H)};
}

// Polls a condition every 2 ms until it holds or the deadline passes.
inline bool eventually(const std::function<bool()>& condition, int deadline_ms = 5000) {
    return x_test::poll_until(condition, deadline_ms, 2);
}

// Lets the editor take in the input sent so far. The editor reads the pointer at the start of
// a frame and the buttons later in it, and it ends a drag only in a frame that sees the button
// up with the pointer inside; neither shows on screen, so a call waits for a measured while:
// four times the press-to-screen latency last measured, and at least six frames.
class Settle {
  public:
    using duration = std::chrono::steady_clock::duration;
    void operator()() const { std::this_thread::sleep_for(wait_); }
    // A press took `latency` to show on screen: later calls wait accordingly.
    void measured(duration latency) { wait_ = std::max<duration>(minimum(), 4 * latency); }

  private:
    static duration minimum() { return std::chrono::milliseconds(150); }
    duration wait_ = minimum();
};

// The standard output of a shell command.
inline std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The resident set size of a process in kB, 0 when it cannot be read.
inline long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Starts the editor program with the test's environment, DISPLAY set to `display`, the variables
// of `extra` ("NAME=value") added, and its standard error going to the descriptor `stderr_fd`.
// ThreadSanitizer builds sleep a second before a process exits (to catch races at exit); the
// tests time how fast the editor ends, so that sleep is turned off. Returns the process id, or -1.
inline pid_t spawn_editor(const std::string& display, int stderr_fd, const std::vector<std::string>& extra = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    posix_spawn_file_actions_addclose(&actions, stderr_fd);
    std::vector<std::string> env_text;
    std::string tsan_options = "TSAN_OPTIONS=atexit_sleep_ms=0";
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) == 0) continue;
        if (std::strncmp(*e, "TSAN_OPTIONS=", 13) == 0) {
            tsan_options = std::string(*e) + ":atexit_sleep_ms=0";
            continue;
        }
        bool replaced = false;
        for (const std::string& x : extra) replaced = replaced || std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
        if (!replaced) env_text.push_back(*e);
    }
    env_text.push_back("DISPLAY=" + display);
    env_text.push_back(tsan_options);
    env_text.insert(env_text.end(), extra.begin(), extra.end());
    std::vector<char*> env;
    for (std::string& s : env_text) env.push_back(&s[0]);
    env.push_back(nullptr);
    char* const argv[] = {(char*)BLOB_EDITOR_PATH, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, BLOB_EDITOR_PATH, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

using x_test::segments_of;

// One run of the editor program on the server of the connection `x`.
class EditorRun {
  public:
    explicit EditorRun(Display* x) : x_(x) {}
    ~EditorRun() {
        if (pid_ > 0 && !exited()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!stderr_path_.empty()) std::remove(stderr_path_.c_str());
    }
    EditorRun(const EditorRun&) = delete;
    EditorRun& operator=(const EditorRun&) = delete;

    // Starts the program with DISPLAY naming the connection's server, the variables of `extra`
    // ("NAME=value") added to its environment and its standard error going to a file, then waits
    // until its window is viewable, selects its input and shows a first frame (not waited for
    // with `wait_for_frame` false: where the window cannot be read back directly). Returns false
    // (with a failure recorded) when it does not get that far.
    bool start(const std::vector<std::string>& extra = {}, bool wait_for_frame = true) {
        char path[] = "/tmp/vexa-editor-stderr.XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return false;
        stderr_path_ = path;
        pid_ = spawn_editor(DisplayString(x_), fd, extra);
        started_pid_ = pid_;
        close(fd);
        EXPECT_GT(pid_, 0) << "the editor did not start";
        if (pid_ <= 0) return false;
        if (!eventually([&] { return (window_ = find_window()) != 0; })) {
            ADD_FAILURE() << "no editor window";
            return false;
        }
        if (!eventually([&] { return attributes().map_state == IsViewable; })) {
            ADD_FAILURE() << "the editor window is not viewable";
            return false;
        }
        // Input sent before the editor selects it would be lost.
        const long wanted = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
        if (!eventually([&] { return (attributes().all_event_masks & wanted) == wanted; })) {
            ADD_FAILURE() << "the editor does not select its input";
            return false;
        }
        if (!wait_for_frame) return true;
        // The first frame: the help screen of the empty scene, grey where no letter is. (The window
        // is black before it; input sent then may meet an editor still busy with its first frame,
        // which decodes the help text's font.)
        if (!eventually([&] { return pixel(0, 0) == Rgb{100, 100, 100}; })) {
            ADD_FAILURE() << "no frame";
            return false;
        }
        return true;
    }

    pid_t pid() const { return pid_; }
    Window window() const { return window_; }

    XWindowAttributes attributes() { return read_attributes(x_, window_); }

    // The whole window as the server holds it (24-bit TrueColor); empty if unreadable.
    Snapshot snapshot() {
        Snapshot s;
        const XWindowAttributes a = attributes();
        XImage* img = XGetImage(x_, window_, 0, 0, (unsigned int)a.width, (unsigned int)a.height, AllPlanes, ZPixmap);
        if (!img) return s;
        s.width = (unsigned int)a.width;
        s.height = (unsigned int)a.height;
        s.pixels.reserve((std::size_t)s.width * s.height);
        for (int py = 0; py < a.height; ++py)
            for (int px = 0; px < a.width; ++px) {
                s.pixels.push_back(x_test::rgb_of(XGetPixel(img, px, py)));
            }
        XDestroyImage(img);
        return s;
    }

    // A pixel of the window as the server holds it (24-bit TrueColor); (999,999,999) if unreadable.
    Rgb pixel(int px, int py) { return read_pixel(x_, window_, px, py); }

    // Whether (px, py) shows a blob's own colour, as the centre of a blob does: colours are
    // stretched so that one channel is 255 and one is 0, which neither the background gradient
    // nor black nor white has.
    bool shows_blob_colour(int px, int py) {
        const Rgb c = pixel(px, py);
        return std::max({c.r, c.g, c.b}) == 255 && std::min({c.r, c.g, c.b}) == 0;
    }

    // Moves the real pointer to (px, py) of the window.
    void point_at(int px, int py) { x_test::point_at(x_, window_, px, py); }

    // Presses (down) or releases a pointer button through XTEST, wherever the pointer is.
    void button(unsigned int number, bool down) { x_test::press_button(x_, number, down); }

    // Ends the program with SIGTERM if it still runs (SIGKILL if that has not ended it within
    // the deadline), then waits until the server has destroyed its window, which it does only
    // after noticing the closed connection: a later run then cannot meet this window. Returns
    // whether the window went within the deadline.
    bool stop(int deadline_ms = 5000) {
        if (pid_ > 0 && !exited()) {
            kill(pid_, SIGTERM);
            int s = 0;
            if (!x_test::wait_for_exit(pid_, &s, deadline_ms)) {
                ADD_FAILURE() << "the editor did not end on SIGTERM";
                kill(pid_, SIGKILL);
                waitpid(pid_, &s, 0);
            }
            status_ = s;
            pid_ = -1;
        }
        return started_pid_ <= 0 || eventually([&] { return find_window() == 0; }, deadline_ms);
    }

    // Whether the program has ended; its wait status goes to `status`.
    bool exited(int* status = nullptr) {
        if (pid_ <= 0) {
            if (status) *status = status_;
            return true;
        }
        int s = 0;
        if (waitpid(pid_, &s, WNOHANG) != pid_) return false;
        pid_ = -1;
        status_ = s;
        if (status) *status = s;
        return true;
    }

    // Waits for the program to end and returns whether it ended normally with status 0.
    bool ends_with_status_zero(int deadline_ms = 5000) {
        int status = -1;
        if (!eventually([&] { return exited(&status); }, deadline_ms)) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // What the program wrote to standard error so far.
    std::string standard_error() const {
        std::ifstream in(stderr_path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    // The process id a window carries in _NET_WM_PID, or -1.
    long window_pid(Window w) {
        const Atom property = XInternAtom(x_, "_NET_WM_PID", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        long pid = -1;
        if (XGetWindowProperty(x_, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &value) ==
                Success &&
            value && format == 32 && count == 1)
            pid = *reinterpret_cast<long*>(value);
        if (value) XFree(value);
        return pid;
    }

    // The window of this run titled "Blobs Editor" (an earlier run's may linger), or 0: a child
    // of the root, or deeper when a window manager has put it into a frame.
    Window find_window() {
        XSync(x_, False);
        return find_window_below(DefaultRootWindow(x_));
    }
    Window find_window_below(Window w) {
        Window root_return, parent, *children = nullptr;
        unsigned int n = 0;
        Window found = 0;
        if (XQueryTree(x_, w, &root_return, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n && !found; ++i) {
                char* name = nullptr;
                if (XFetchName(x_, children[i], &name) && name) {
                    if (std::string(name) == "Blobs Editor" && window_pid(children[i]) == (long)started_pid_)
                        found = children[i];
                    XFree(name);
                }
                if (!found) found = find_window_below(children[i]);
            }
            if (children) XFree(children);
        }
        return found;
    }

    Display* x_;
    pid_t pid_ = -1;          // -1 once the program has ended and been reaped
    pid_t started_pid_ = -1;  // the process id the run started with, which its window carries
    int status_ = -1;
    Window window_ = 0;
    std::string stderr_path_;
};

// A test with its own connection to the server and one run of the editor on it, started with the
// test and shown its first frame before the test body sends any input.
class EditorRunTest : public ::testing::Test {
  protected:
    Display* x = nullptr;
    std::unique_ptr<EditorRun> editor;
    std::vector<KeyCode> held_;  // Keys the test pressed and holds.

    void SetUp() override {
        // A window can vanish between two requests (an editor ending): the requests about it
        // then fail and the polls go on, instead of the default handler ending the test program.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr) << "no X server: run through scripts/with_xvfb.sh";
        editor = std::make_unique<EditorRun>(x);
        ASSERT_TRUE(editor->start());
    }

    void TearDown() override {
        if (!x) return;
        // Waits for the window to go too, so that the next test cannot meet it.
        if (editor) editor->stop();
        // A key left down would be seen by the next test's editor as held from its start.
        for (KeyCode code : held_) XTestFakeKeyEvent(x, code, False, 0);
        XSync(x, False);
        editor.reset();
        XCloseDisplay(x);
    }

    // Gives the window the keyboard focus and presses a key, held until the test ends.
    void hold_key(KeySym keysym) {
        x_test::focus(x, editor->window());
        ASSERT_TRUE(x_test::press_key(x, keysym, true));
        held_.push_back(XKeysymToKeycode(x, keysym));
    }
};

}  // namespace editor_test

#endif
