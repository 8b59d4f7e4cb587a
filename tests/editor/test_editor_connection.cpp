// The editor when its window or its X server goes away under it: another client destroying the
// window ends the editor normally, and the server ending (this test kills its own Xvfb) ends it
// at once with a message and a non-zero status, leaving no shared-memory segment behind.
#include "editor_support.h"

#include <X11/extensions/XShm.h>

using namespace editor_test;

namespace {

// XDestroyWindow from another connection, as `xdotool windowclose` does it: a close.
TEST(EditorConnectionTest, WindowDestroyedByAnotherClientEndsTheEditorWithStatusZero) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr) << "no X server: run through scripts/with_xvfb.sh";
    {
        EditorRun editor(x);
        ASSERT_TRUE(editor.start());
        editor.point_at(100, 100);
        XDestroyWindow(x, editor.window());
        XSync(x, False);
        EXPECT_TRUE(editor.ends_with_status_zero());
        EXPECT_EQ(editor.standard_error(), "");
        EXPECT_TRUE(segments_of(editor.pid()).empty());
    }
    XCloseDisplay(x);
}

// A private Xvfb, ended by the test: the display number comes back through -displayfd.
class PrivateServer {
  public:
    PrivateServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd_text = std::to_string(fds[1]);
        const char* const argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "640x480x24",
                                    "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            pid_ = -1;
            close(fds[0]);
            return;
        }
        const std::string number = x_test::read_until(fds[0], '\n', 10000);
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~PrivateServer() { end(); }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    const std::string& name() const { return name_; }
    // Kills the server as a crash would and waits until it is gone.
    void end() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

TEST(EditorConnectionTest, TheServerGoingAwayEndsTheEditorWithAMessage) {
    PrivateServer server;
    ASSERT_FALSE(server.name().empty()) << "the private Xvfb did not start";
    Display* x = XOpenDisplay(server.name().c_str());
    ASSERT_NE(x, nullptr);
    EditorRun editor(x);
    ASSERT_TRUE(editor.start());
    // A blob, so that the editor's frames have something to draw.
    editor.point_at(150, 150);
    editor.button(1, true);
    ASSERT_TRUE(eventually([&] { return editor.shows_blob_colour(150, 150); }));
    editor.button(1, false);
    if (XShmQueryExtension(x)) {
        EXPECT_FALSE(segments_of(editor.pid()).empty()) << "the editor holds no segment";
    }
    XCloseDisplay(x);  // the test's own connection must not see the server go

    const auto killed = std::chrono::steady_clock::now();
    server.end();
    int status = -1;
    ASSERT_TRUE(eventually([&] { return editor.exited(&status); }, 1000)) << "the editor still runs after 1 s";
    const auto waited = std::chrono::steady_clock::now() - killed;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 1000);
    ASSERT_TRUE(WIFEXITED(status)) << "the editor did not exit but was ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_EQ(editor.standard_error(),
              "VexaDisplay : Lost the connection to the X server \"" + server.name() + "\"; the program ends.\n");
    EXPECT_TRUE(segments_of(editor.pid()).empty()) << "a shared-memory segment of the editor remains";
}

}  // namespace
