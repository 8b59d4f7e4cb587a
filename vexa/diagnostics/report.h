// How an exception reports itself before it is thrown.
//
// Included last by vexa/Vexa, after every subsystem, so that the reporting path may use any part
// of the library: in mode 2 and above an exception opens the message dialog with the logo and an
// "Abort" button, and falls back to the console when the dialog itself fails.
#ifndef VEXA_DIAGNOSTICS_REPORT_H
#define VEXA_DIAGNOSTICS_REPORT_H

#include "../detail/begin.h"

#include "../image/image.h"
#include "dialog.h"
#include "exception.h"
#include "info.h"
#include "logo.h"

namespace vexa_library {
namespace detail {

// Writes the console form of a report: the class name, then the message.
inline void report_console(const char* class_name, const char* message) {
    std::fprintf(stderr, "\n# %s :\n%s\n\n", class_name, message);
    std::fflush(stderr);
}

// Reports an exception of the given class according to the current mode. Display failures never
// open a dialog, since the dialog needs the display, and neither does a report raised while a
// dialog is open on this thread (from the dialog's own drawing, say): one dialog cannot open
// another, so reports never recurse. Nothing escapes: a failing dialog or banner has reported
// itself already, and the banner leaves out a banner asked for from inside itself.
inline void report(const char* class_name, const char* message, bool is_display) {
    const unsigned int mode = vexa::exception_mode();
    if (!mode) return;
    if (is_display || mode == 1 || dialogs_open() > 0) {
        report_console(class_name, message);
    } else {
        try {
            const Vexa<unsigned char> logo = Vexa<unsigned char>::get_logo40x38();
            vexa::dialog(class_name, message, "Abort", nullptr, nullptr, nullptr, nullptr, nullptr, logo, false);
        } catch (const VexaException&) {
            report_console(class_name, message);
        }
    }
    if (mode >= 3) {
        try {
            vexa::info();
        } catch (const VexaException&) {
            // No temporary directory for the banner; that failure has reported itself.
        }
    }
}

}  // namespace detail

// Each constructor formats its arguments into the 1024-byte message (truncating), then reports.
#define VEXA_DEFINE_EXCEPTION_CONSTRUCTOR(Class, is_display)                     \
    inline Class::Class(const char* format, ...) {                               \
        std::va_list ap;                                                         \
        va_start(ap, format);                                                    \
        detail::format_bounded(message, sizeof(message), format, ap);             \
        va_end(ap);                                                              \
        detail::report(#Class, message, is_display);                             \
    }

VEXA_DEFINE_EXCEPTION_CONSTRUCTOR(VexaArgumentException, false)
VEXA_DEFINE_EXCEPTION_CONSTRUCTOR(VexaInstanceException, false)
VEXA_DEFINE_EXCEPTION_CONSTRUCTOR(VexaIOException, false)
VEXA_DEFINE_EXCEPTION_CONSTRUCTOR(VexaDisplayException, true)

#undef VEXA_DEFINE_EXCEPTION_CONSTRUCTOR

}  // namespace vexa_library

#include "../detail/end.h"
#endif
