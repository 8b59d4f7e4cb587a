// How an exception reports itself before it is thrown.
//
// This path is free of X: it writes the console form, and the banner in mode 3 and above, and it
// reaches the message dialog only through report_in_dialog, which it declares and the display
// layer defines (diagnostics/dialog_report.h). The declaration is weak, so the link resolves it:
// to the definition when any translation unit of the program has the display layer and constructs
// an exception (that unit compiles the dialog), and to null otherwise, when modes 2 and 3 report
// on the console, as they do when no dialog can open. Nothing is installed at run time, so
// there is no order of static initialisation to get wrong: every report of the program, the
// first included, sees the same answer. A unit that only includes the display layer, or that
// raises nothing, compiles no dialog.
#ifndef VEXA_DIAGNOSTICS_REPORT_H
#define VEXA_DIAGNOSTICS_REPORT_H

#include "../detail/begin.h"

#include <cstdarg>
#include <cstdio>

#include "../core/exception.h"
#include "info.h"

namespace vexa_library {
namespace detail {

// Shows a report in the message dialog; returns false when it could not (the dialog failed, or
// one is open on this thread already), and the caller then writes the console form. Defined by
// the display layer; a template, so that a unit without the display layer may use it undefined.
template <typename = void>
bool report_in_dialog(const char* class_name, const char* message) __attribute__((weak));

using dialog_reporter = bool (*)(const char* class_name, const char* message);

// The dialog reporter the program was linked with, or null. The empty asm hides the address from
// the optimiser, which would otherwise take the address of a function for non-null even when the
// function is weak and may be left undefined.
inline dialog_reporter linked_dialog_reporter() {
    dialog_reporter reporter = &report_in_dialog<>;
    __asm__("" : "+r"(reporter));
    return reporter;
}

// Writes the console form of a report: the class name, then the message.
inline void report_console(const char* class_name, const char* message) {
    std::fprintf(stderr, "\n# %s :\n%s\n\n", class_name, message);
    std::fflush(stderr);
}

// Reports an exception of the given class according to the current mode, unless this thread's
// reports are held back (reports_held). Display failures never open a dialog, since the dialog
// needs the display. Nothing escapes: a failing dialog or banner
// has reported itself already, and the banner leaves out a banner asked for from inside itself.
VEXA_DETAIL_HEADER_ONLY_INLINE void report(const char* class_name, const char* message, bool is_display);

#if VEXA_DETAIL_WITH_DEFINITIONS

VEXA_DETAIL_HEADER_ONLY_INLINE void report(const char* class_name, const char* message, bool is_display) {
    const unsigned int mode = vexa::exception_mode();
    if (!mode || reports_held()) return;
    const dialog_reporter in_dialog = linked_dialog_reporter();
    if (is_display || mode == 1 || !in_dialog || !in_dialog(class_name, message)) report_console(class_name, message);
    if (mode >= 3) {
        try {
            vexa::info();
        } catch (const VexaException&) {
            // No temporary directory for the banner; that failure has reported itself.
        }
    }
}

VEXA_DETAIL_HEADER_ONLY_INLINE void report_caught() {
    try {
        throw;
    } catch (const VexaDisplayException& e) {
        report("VexaDisplayException", e.message, true);
    } catch (const VexaArgumentException& e) {
        report("VexaArgumentException", e.message, false);
    } catch (const VexaInstanceException& e) {
        report("VexaInstanceException", e.message, false);
    } catch (const VexaIOException& e) {
        report("VexaIOException", e.message, false);
    } catch (...) {
        // Not one of ours (an allocation failure, say), or the base class, which reports nothing.
    }
}

#endif

}  // namespace detail

#if VEXA_DETAIL_WITH_DEFINITIONS

// Each constructor formats its arguments into the 1024-byte message (truncating), then reports.
#define VEXA_DETAIL_DEFINE_EXCEPTION_CONSTRUCTOR(Class, is_display)                  \
    VEXA_DETAIL_HEADER_ONLY_INLINE Class::Class(const char* format, ...) {           \
        std::va_list ap;                                                             \
        va_start(ap, format);                                                        \
        detail::format_bounded(message, sizeof(message), format, ap);                \
        va_end(ap);                                                                  \
        detail::report(#Class, message, is_display);                                 \
    }

VEXA_DETAIL_DEFINE_EXCEPTION_CONSTRUCTOR(VexaArgumentException, false)
VEXA_DETAIL_DEFINE_EXCEPTION_CONSTRUCTOR(VexaInstanceException, false)
VEXA_DETAIL_DEFINE_EXCEPTION_CONSTRUCTOR(VexaIOException, false)
VEXA_DETAIL_DEFINE_EXCEPTION_CONSTRUCTOR(VexaDisplayException, true)

#undef VEXA_DETAIL_DEFINE_EXCEPTION_CONSTRUCTOR

#endif

}  // namespace vexa_library

#include "../detail/end.h"
#endif
