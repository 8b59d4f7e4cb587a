// Helpers of the end-to-end editor tests: the real editor program started as a child process,
// a connection of the test's own that finds its window (also inside a window manager's frame),
// sends real input through XTEST and reads the window's pixels back, and checks on the process
// (exit status, resident size, shared-memory segments). Polls wait with deadlines.
#ifndef VEXA_TESTS_EDITOR_SUPPORT_H
#define VEXA_TESTS_EDITOR_SUPPORT_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace editor_test {

struct Rgb {
    unsigned int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& p) {
    return os << '(' << p.r << ',' << p.g << ',' << p.b << ')';
}

// The editor's background colour at (x, y) of a W x H frame: a gradient along storage order.
inline Rgb background(unsigned int W, unsigned int H, unsigned int x, unsigned int y) {
    const unsigned int k = W * H - 1 - (x + y * W);
    return {255 * k / (W * H), 180 * k / (W * H), 255 * k / (W * H)};
}

// Polls a condition every 2 ms until it holds or the deadline passes.
inline bool eventually(const std::function<bool()>& condition, int deadline_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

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

// The shared-memory segments that a process created and that still exist.
inline std::vector<int> segments_created_by(pid_t pid) {
    std::vector<int> ids;
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        if (fields >> key >> id >> perms >> size >> cpid && cpid == (long)pid) ids.push_back((int)id);
    }
    return ids;
}

// The resident set size of a process in kB, 0 when it cannot be read.
inline long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The editor program as a child process, ended (SIGTERM) if it still runs when this goes.
class EditorProcess {
  public:
    EditorProcess() = default;
    ~EditorProcess() {
        if (pid_ > 0 && !exited()) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (stderr_fd_ >= 0) close(stderr_fd_);
    }
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    // Starts the editor with the test's environment, DISPLAY replaced by display when given
    // (an empty string removes it) and the variables of extra ("NAME=value") replaced or added.
    // With capture_stderr, standard error goes to a pipe read by standard_error().
    bool start(const char* display = nullptr, bool capture_stderr = false,
               const std::vector<std::string>& extra = {}) {
        auto replaced = [&](const char* entry) {
            if (display && std::strncmp(entry, "DISPLAY=", 8) == 0) return true;
            for (const auto& e : extra)
                if (std::strncmp(entry, e.c_str(), e.find('=') + 1) == 0) return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!replaced(*e)) env.push_back(*e);
        if (display && *display) env.push_back(std::string("DISPLAY=") + display);
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(&s[0]);
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipe_fds[2] = {-1, -1};
        if (capture_stderr) {
            if (pipe(pipe_fds) != 0) return false;
            posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
            posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
            posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
        }
        char* const argv[] = {(char*)BLOB_EDITOR_PATH, nullptr};
        const int rc = posix_spawn(&pid_, BLOB_EDITOR_PATH, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (capture_stderr) {
            close(pipe_fds[1]);
            stderr_fd_ = pipe_fds[0];
        }
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }

    pid_t pid() const { return pid_; }
    // The pid the editor had, also after it has been reaped.
    pid_t started_pid() const { return started_pid_ ? started_pid_ : pid_; }

    // Whether the editor has ended (reaping it, and keeping its wait status).
    bool exited() {
        if (pid_ <= 0) return true;
        int s = 0;
        if (waitpid(pid_, &s, WNOHANG) == pid_) {
            status_ = s;
            started_pid_ = pid_;
            pid_ = -1;
            return true;
        }
        return false;
    }
    int status() const { return status_; }

    // Waits for the editor to end and returns whether it ended normally with status 0.
    bool ends_with_status_zero(int deadline_ms = 5000) {
        if (!eventually([&] { return exited(); }, deadline_ms)) return false;
        return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
    }

    // Everything written to the captured standard error until the editor closed it.
    std::string standard_error() {
        std::string text;
        char buffer[512];
        ssize_t n;
        while (stderr_fd_ >= 0 && (n = read(stderr_fd_, buffer, sizeof(buffer))) > 0) text.append(buffer, (size_t)n);
        return text;
    }

  private:
    pid_t pid_ = -1;
    pid_t started_pid_ = 0;
    int status_ = -1;
    int stderr_fd_ = -1;
};

// The test's own connection to the server the editor runs on, with the editor's window.
class EditorWindow {
  public:
    Display* x = nullptr;
    Window window = 0;

    // Opens the connection. Windows of other clients may vanish while the tree is searched, and
    // the editor's own when it ends: errors about them are expected, so they are ignored instead
    // of ending the test through Xlib's default handler.
    bool open(const char* display = nullptr) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        x = XOpenDisplay(display);
        return x != nullptr;
    }
    ~EditorWindow() {
        if (x) XCloseDisplay(x);
    }

    // The window titled "Blobs Editor" anywhere in the tree (a window manager reparents it into
    // a frame of its own), or 0.
    Window find() {
        XSync(x, False);
        return find_below(DefaultRootWindow(x));
    }

    XWindowAttributes attributes() {
        XWindowAttributes a;
        std::memset(&a, 0, sizeof(a));
        XSync(x, False);
        XGetWindowAttributes(x, window, &a);
        return a;
    }

    // The window's parent: the root without a window manager, a frame with one.
    Window parent() {
        Window root_return, parent_return = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(x, window, &root_return, &parent_return, &children, &n) && children) XFree(children);
        return parent_return;
    }

    // A pixel of the window as the server holds it (24-bit TrueColor).
    Rgb pixel(int px, int py) {
        XSync(x, False);
        XImage* img = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
        if (!img) return {999, 999, 999};
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return {(unsigned int)(p >> 16) & 255, (unsigned int)(p >> 8) & 255, (unsigned int)p & 255};
    }

    // Whether a blob's body covers (px, py): every blob colour has a channel of 255 there, which
    // neither the background (254 at most) nor the empty black frame has.
    bool shows_blob(int px, int py) {
        const Rgb c = pixel(px, py);
        return c.r == 255 || c.g == 255 || c.b == 255;
    }

    // Where (px, py) of the window is on the screen.
    void to_screen(int px, int py, int& sx, int& sy) {
        Window child;
        XTranslateCoordinates(x, window, DefaultRootWindow(x), px, py, &sx, &sy, &child);
    }

    // Moves the real pointer to (px, py) of the window (which may lie outside it).
    void point_at(int px, int py) {
        int sx = 0, sy = 0;
        to_screen(px, py, sx, sy);
        XTestFakeMotionEvent(x, DefaultScreen(x), sx, sy, 0);
        XSync(x, False);
    }

    void button(unsigned int number, bool down) {
        XTestFakeButtonEvent(x, number, down ? True : False, 0);
        XSync(x, False);
    }

    // Presses a button and keeps it down for a while: long enough for the editor, which samples
    // the buttons once per frame, to see it.
    void click(unsigned int number, int hold_ms = 80) {
        button(number, true);
        sleep_ms(hold_ms);
        button(number, false);
    }

    // Gives the window the keyboard focus, then presses (and with hold_ms >= 0 releases) a key.
    void key(KeySym keysym, int hold_ms = -1) {
        XSetInputFocus(x, window, RevertToPointerRoot, CurrentTime);
        const KeyCode code = XKeysymToKeycode(x, keysym);
        XTestFakeKeyEvent(x, code, True, 0);
        XSync(x, False);
        if (hold_ms < 0) return;
        sleep_ms(hold_ms);
        XTestFakeKeyEvent(x, code, False, 0);
        XSync(x, False);
    }

    // A property of the window as xprop prints it, e.g. `WM_CLASS(STRING) = "a", "b"`.
    std::string xprop(const char* property) {
        XSync(x, False);
        return command_output("xprop -id " + std::to_string(window) + " " + property + " 2>&1");
    }

  private:
    Window find_below(Window w) {
        Window root_return, parent_return, *children = nullptr;
        unsigned int n = 0;
        Window found = 0;
        if (!XQueryTree(x, w, &root_return, &parent_return, &children, &n)) return 0;
        for (unsigned int i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(x, children[i], &name) && name) {
                if (std::string(name) == "Blobs Editor") found = children[i];
                XFree(name);
            }
            if (!found) found = find_below(children[i]);
        }
        if (children) XFree(children);
        return found;
    }
};

}  // namespace editor_test

#endif
