// How an exception reports itself before it is thrown.
//
// Included last by vexa/Vexa, after every subsystem, so that the reporting path may use any part
// of the library. Until the message dialog exists, every mode from 1 up prints the console form,
// which is also what the dialog path falls back to when it cannot open a window.
#ifndef VEXA_DIAGNOSTICS_REPORT_H
#define VEXA_DIAGNOSTICS_REPORT_H

#include "../detail/begin.h"

#include "exception.h"

namespace vexa_library {
namespace detail {

// Writes the console form of a report: the class name, then the message.
inline void report_console(const char* class_name, const char* message) {
    std::fprintf(stderr, "\n# %s :\n%s\n\n", class_name, message);
    std::fflush(stderr);
}

// Reports an exception of the given class according to the current mode.
inline void report(const char* class_name, const char* message, bool /*is_display*/) {
    if (!vexa::exception_mode()) return;
    report_console(class_name, message);
}

}  // namespace detail

// Each constructor formats its arguments into the 1024-byte message (truncating), then reports.
#define VEXA_DEFINE_EXCEPTION_CONSTRUCTOR(Class, is_display)                     \
    inline Class::Class(const char* format, ...) {                               \
        std::va_list ap;                                                         \
        va_start(ap, format);                                                    \
        detail::format_bounded(message, sizeof(message), format, ap);             \
        va_end(ap);                                                              \
        detail::report(#Class, message, is_display);                              \
    }

VEXA_DEFINE_EXCEPTION_CONSTRUCTOR(VexaArgumentException, false)
VEXA_DEFINE_EXCEPTION_CONSTRUCTOR(VexaInstanceException, false)
VEXA_DEFINE_EXCEPTION_CONSTRUCTOR(VexaIOException, false)
VEXA_DEFINE_EXCEPTION_CONSTRUCTOR(VexaDisplayException, true)

#undef VEXA_DEFINE_EXCEPTION_CONSTRUCTOR

}  // namespace vexa_library

#include "../detail/end.h"
#endif
