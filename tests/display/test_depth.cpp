// A screen depth the library cannot convert to (run on a 15-bit server): creation is refused
// with the depth in the message, before the lock or the event thread, and the display stays
// empty. The connection is closed again, so the next creation tests the depth anew.
#include "display_support.h"

using namespace display_test;
using vexa_library::VexaDisplayException;

namespace {

class DepthTest : public DisplayTest {};

TEST_F(DepthTest, UnsupportedDepthIsRefusedEveryTime) {
    const unsigned int depth = (unsigned int)DefaultDepth(peer_, DefaultScreen(peer_));
    ASSERT_TRUE(depth != 8 && depth != 16 && depth != 24 && depth != 32) << "run this on a 15-bit server";
    const std::string message = format_string(
        "VexaDisplay::_create_window() : %u bits mode is not supported (only 8, 16, 24 and 32 bits modes are "
        "supported)",
        depth);
    for (int attempt = 0; attempt < 2; ++attempt) {
        VexaDisplay d;
        EXPECT_THROW_MSG(d.assign(100, 100, "refused", 0, 3, false, false), VexaDisplayException, message.c_str());
        EXPECT_TRUE(d.is_empty());
        EXPECT_EQ(d.window, 0u);
        EXPECT_EQ(d.title, nullptr);
        EXPECT_EQ(X11attr().event_thread, nullptr);
        EXPECT_EQ(X11attr().connection, nullptr);
        EXPECT_EQ(X11attr().window_count, 0u);
    }
    // The screen size is still available through a temporary connection.
    EXPECT_EQ(VexaDisplay::screen_dimx(), (unsigned int)DisplayWidth(peer_, DefaultScreen(peer_)));
}

TEST_F(DepthTest, RefusalIsReportedOnTheConsoleInMode1) {
    ExceptionMode console(1);
    testing::internal::CaptureStderr();
    try {
        VexaDisplay d(10, 10, "refused", 0, 3, false, false);
        ADD_FAILURE() << "created a display on an unsupported depth";
    } catch (const VexaDisplayException&) {
    }
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("\n# VexaDisplayException :\nVexaDisplay::_create_window() : 15 bits mode is not supported"),
              std::string::npos)
        << text;
}

}  // namespace
