// Exceptions report themselves by the mode before they are thrown; warnings go to the console.
#include <functional>
#include <new>
#include <string>

#include "support.h"

#include <vexa/image/parallel.h>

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

// ---- Reporting through the dialog, without an X server -------------------------------------------

namespace {

// The console report of the display failure that a dialog meets when no server can be reached.
const std::string no_server = "\n# VexaDisplayException :\nVexaDisplay::_create_window() : Can't open X11 display\n\n";

// Points the library at a display where no server runs.
void unreachable_server() { setenv("DISPLAY", ":64999", 1); }

}  // namespace

TEST(Exception, ModeTwoWithoutAServerReportsTheDisplayFailureThenItsOwnMessage) {
    unreachable_server();
    EXPECT_EQ(report_of<VexaInstanceException>(2, "abc"), no_server + "\n# VexaInstanceException :\nabc\n\n");
    EXPECT_EQ(report_of<VexaArgumentException>(2, "def"), no_server + "\n# VexaArgumentException :\ndef\n\n");
    EXPECT_EQ(report_of<VexaIOException>(2, "ghi"), no_server + "\n# VexaIOException :\nghi\n\n");
    // No window was made: the library holds no display and the dialog is closed again.
    EXPECT_EQ(vexa::X11attr().window_count, 0u);
    EXPECT_EQ(detail::dialogs_open(), 0u);
}

TEST(Exception, ModeThreeAddsTheBannerAfterTheReport) {
    // Each report of mode 3 is followed by the banner: the display failure met by the dialog is
    // one (console, banner), then the exception's own fallback (console, banner).
    unreachable_server();
    const std::string err = report_of<VexaArgumentException>(3, "abc");
    const std::string banner_start = "\n \033[4;31;59mVexa Library 1.2.9\033[0;0;0m, compiled ";
    const std::string own = "\n# VexaArgumentException :\nabc\n\n";
    ASSERT_EQ(err.rfind(no_server + banner_start, 0), 0u) << err;
    const std::size_t own_at = err.find(own);
    ASSERT_NE(own_at, std::string::npos) << err;
    const std::string first_banner = err.substr(no_server.size(), own_at - no_server.size());
    EXPECT_EQ(err.substr(own_at + own.size()), first_banner) << "the same banner after the exception's own report";
    EXPECT_NE(first_banner.find("  > Temporary path :         \033[1m\""), std::string::npos) << first_banner;
    EXPECT_EQ(first_banner.substr(first_banner.size() - 2), "\n\n");
}

TEST(Exception, ModeThreeDisplayExceptionsPrintTheConsoleMessageThenTheBanner) {
    const std::string err = report_of<VexaDisplayException>(3, "abc");
    const std::string own = "\n# VexaDisplayException :\nabc\n\n";
    ASSERT_EQ(err.rfind(own, 0), 0u) << err;
    EXPECT_EQ(err.find("\n \033[4;31;59mVexa Library"), own.size());
}

TEST(Exception, AReportWhileADialogIsOpenGoesToTheConsole) {
    unreachable_server();
    const detail::dialog_scope open;
    EXPECT_EQ(report_of<VexaArgumentException>(2, "inner"), "\n# VexaArgumentException :\ninner\n\n");
}

// A call to vexa::parallel_for reports the exception it hands to its caller once, on the calling
// thread, whatever its thread count: in mode 1 the console shows exactly that exception's report,
// and nothing of the other ranges that raised. A call inside a body leaves the report to the
// outermost one; other exceptions and those a body catches itself are not reported.
TEST(Exception, ParallelForReportsTheExceptionItHandsOnOnceWhateverTheThreadCount) {
    struct Case {
        const char* what;
        std::function<void(std::size_t, std::size_t)> range;  // the body
        bool reaches_caller;
    };
    const Case cases[] = {
        {"every range raises", [](std::size_t first, std::size_t) { throw VexaIOException("range %u", (unsigned int)first); },
         true},
        {"one range raises",
         [](std::size_t first, std::size_t last) {
             if (first <= 20 && 20 < last) throw VexaInstanceException("item 20 of range %u", (unsigned int)first);
         },
         true},
        {"a nested call raises",
         [](std::size_t first, std::size_t) {
             vexa::parallel_for(8, 8, [&](std::size_t inner, std::size_t) {
                 throw VexaArgumentException("range %u, inner %u", (unsigned int)first, (unsigned int)inner);
             });
         },
         true},
        {"a range catches its own",
         [](std::size_t first, std::size_t) {
             try {
                 throw VexaArgumentException("range %u", (unsigned int)first);
             } catch (const VexaException&) {
             }
         },
         false},
        {"not a library exception", [](std::size_t, std::size_t) { throw std::bad_alloc(); }, false},
    };
    for (unsigned int thread_count : {1U, 4U}) {
        ThreadCount threads(thread_count);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << thread_count << " threads");
            ExceptionMode m(1);
            std::string caught;
            ::testing::internal::CaptureStderr();
            try {
                vexa::parallel_for(32, 32, [&](std::size_t first, std::size_t last) { c.range(first, last); });
            } catch (const VexaException& e) {
                caught = e.message;
            } catch (const std::bad_alloc&) {
            }
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(!caught.empty(), c.reaches_caller);
            if (!c.reaches_caller) {
                EXPECT_EQ(err, "");
                continue;
            }
            const std::size_t head = err.find(" :\n");
            ASSERT_NE(head, std::string::npos) << err;
            EXPECT_EQ(err.rfind("\n# Vexa", 0), 0u) << err;
            EXPECT_EQ(err.substr(head), " :\n" + caught + "\n\n") << "one report, of the exception caught";
        }
    }
}
