// Exceptions report themselves by the mode before they are thrown; warnings go to the console.
#include <string>

#include "support.h"

using namespace vexa_library;

namespace {

// Constructs an exception of class E in the given mode and returns what it wrote to stderr.
template <typename E> std::string report_of(unsigned int mode, const char* text, std::string* message = nullptr) {
    ExceptionMode m(mode);
    ::testing::internal::CaptureStderr();
    E e("%s", text);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (message) *message = e.message;
    return err;
}

}  // namespace

TEST(Exception, ConsoleReportInModeOneForEveryClass) {
    EXPECT_EQ(report_of<VexaArgumentException>(1, "abc"), "\n# VexaArgumentException :\nabc\n\n");
    EXPECT_EQ(report_of<VexaInstanceException>(1, "abc"), "\n# VexaInstanceException :\nabc\n\n");
    EXPECT_EQ(report_of<VexaIOException>(1, "abc"), "\n# VexaIOException :\nabc\n\n");
    EXPECT_EQ(report_of<VexaDisplayException>(1, "abc"), "\n# VexaDisplayException :\nabc\n\n");
    // A display exception is reported on the console in every non-zero mode.
    EXPECT_EQ(report_of<VexaDisplayException>(2, "no server"), "\n# VexaDisplayException :\nno server\n\n");
}

TEST(Exception, ModeZeroIsSilentButKeepsTheMessage) {
    std::string message;
    EXPECT_EQ(report_of<VexaArgumentException>(0, "quiet", &message), "");
    EXPECT_EQ(message, "quiet");
    EXPECT_EQ(report_of<VexaDisplayException>(0, "quiet"), "");
}

TEST(Exception, FormatsArgumentsAndIsCaughtThroughTheBase) {
    ExceptionMode m(0);
    try {
        throw VexaArgumentException("Vexa<%s>::f() : %d and %u.", "float", -3, 7u);
    } catch (const VexaException& e) {
        EXPECT_STREQ(e.message, "Vexa<float>::f() : -3 and 7.");
        EXPECT_STREQ(e.what(), e.message);
    }
    static_assert(sizeof(VexaException) == 1024, "the whole object is the message");
    static_assert(!std::is_polymorphic<VexaException>::value, "no virtual functions");
    static_assert(std::is_base_of<VexaException, VexaDisplayException>::value, "class tree");
}

TEST(Exception, LongMessagesAreTruncatedToTheBuffer) {
    ExceptionMode m(0);
    const std::string longer(3000, 'x');
    VexaIOException e("%s", longer.c_str());
    EXPECT_EQ(std::string(e.message), std::string(1023, 'x'));
}

TEST(Exception, ExceptionModeStartsAtTwo) {
    // Read before any fixture changes it: the process-wide default.
    EXPECT_EQ(vexa::exception_mode(), 2u);
}

TEST(Warning, PrintedUnlessModeZero) {
    for (unsigned int mode : {1u, 2u, 3u}) {
        ExceptionMode m(mode);
        ::testing::internal::CaptureStderr();
        vexa::warn("value %d of %s", 5, "five");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\n<Vexa Warning> value 5 of five\n") << mode;
    }
    ExceptionMode m(0);
    ::testing::internal::CaptureStderr();
    vexa::warn("hidden");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Warning, LongWarningsAreTruncated) {
    ExceptionMode m(1);
    const std::string longer(20000, 'w');
    ::testing::internal::CaptureStderr();
    vexa::warn("%s", longer.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\n<Vexa Warning> " + std::string(8191, 'w') + "\n");
}
